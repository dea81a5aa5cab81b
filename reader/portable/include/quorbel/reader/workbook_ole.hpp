// SPDX-License-Identifier: MIT
// What an OLE compound file holds, from its directory: an encrypted Office workbook (its
// EncryptionInfo and EncryptedPackage streams) or an old binary .xls (its Workbook or Book
// stream). The check reads no more than it needs: it asks for each byte range in turn (the
// header, a directory sector, the allocation entry that says which sector follows).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorbel::batch {

enum class OleVerdict : std::uint8_t {
  undecided,    // give the range wanted()
  encrypted,    // a password-protected workbook (.xlsx or .ods)
  oldWorkbook,  // an old .xls
  other,        // neither, or a file whose directory cannot be followed
};

class OleDirectory {
 public:
  struct Range {
    std::uint64_t offset = 0;
    std::size_t size = 0;  // 0: nothing more is wanted
  };
  [[nodiscard]] Range wanted() const noexcept;
  // The bytes of the range wanted (fewer where the file ends).
  void give(std::string_view bytes) noexcept;
  [[nodiscard]] OleVerdict verdict() const noexcept { return verdict_; }

 private:
  enum class Step : std::uint8_t { header, directory, allocation };
  Step step_ = Step::header;
  OleVerdict verdict_ = OleVerdict::undecided;
  std::uint32_t sectorShift_ = 9;
  std::uint32_t sector_ = 0;  // the directory sector wanted, or whose successor is
  std::uint32_t sectorsRead_ = 0;
  static constexpr std::size_t headerAllocations = 109;
  std::array<std::uint32_t, headerAllocations>
      allocations_{};  // the allocation table's first sectors
};

}  // namespace quorbel::batch
