// SPDX-License-Identifier: MIT
#include "quorbel/reader/workbook_ole.hpp"

#include <array>

namespace quorbel::batch {

namespace {

constexpr std::string_view signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::size_t headerBytes = 512;
constexpr std::size_t entryBytes = 128;
// Sector numbers from here on mark a chain's end or free sectors.
constexpr std::uint32_t lastSector = 0xFFFFFFFAU;
// A directory longer than this is not followed further.
constexpr std::uint32_t mostDirectorySectors = 4096;

// Builds the number from its last byte down, so the bytes 34 12 give 0x1234. The caller must see
// that at + size lies within bytes, and size may be at most 4.
std::uint32_t little(std::string_view bytes, std::size_t at, std::size_t size) noexcept {
  std::uint32_t value = 0;
  for (std::size_t byte = size; byte-- > 0;)
    value = value << 8U | static_cast<unsigned char>(bytes[at + byte]);
  return value;
}

// Whether the directory entry's name (UTF-16LE, its length in bytes with the final NUL) is
// this ASCII name.
bool named(std::string_view entry, std::string_view name) noexcept {
  const std::uint32_t length = little(entry, 64, 2);
  // For "Book" the length must be 2 * (4 + 1) = 10 bytes.
  if (length != 2 * (name.size() + 1)) return false;
  for (std::size_t at = 0; at < name.size(); ++at)
    if (entry[2 * at] != name[at] || entry[2 * at + 1] != 0) return false;
  return true;
}

}  // namespace

OleDirectory::Range OleDirectory::wanted() const noexcept {
  // An empty range tells the caller that the verdict is reached and no more bytes are needed.
  if (verdict_ != OleVerdict::undecided) return {};
  const std::uint64_t sectorSize = std::uint64_t{1} << sectorShift_;
  switch (step_) {
    case Step::header:
      return {0, headerBytes};
    case Step::directory:
      // The header takes the place of one sector, so sector 0 starts at one sector size. The sum
      // is made in 64 bits so that a high sector number can't wrap.
      return {(std::uint64_t{sector_} + 1) * sectorSize, static_cast<std::size_t>(sectorSize)};
    case Step::allocation: {
      const std::uint64_t perSector = sectorSize / 4;
      // With 512-byte sectors, one allocation sector holds 128 entries: the entry for sector 130
      // is number 2 in the second one, 8 bytes in. The directory step checks that this index is
      // within allocations_ before it moves to this step.
      const std::uint32_t table = allocations_[sector_ / perSector];
      return {(std::uint64_t{table} + 1) * sectorSize + (sector_ % perSector) * 4, 4};
    }
  }
  return {};
}

void OleDirectory::give(std::string_view bytes) noexcept {
  // The bytes must be those of the range that wanted() gives now; after a verdict they are
  // ignored.
  const Range range = wanted();
  if (range.size == 0) return;
  if (bytes.size() < range.size) {
    verdict_ = OleVerdict::other;
    return;
  }
  switch (step_) {
    case Step::header: {
      sectorShift_ = little(bytes, 30, 2);
      // A shift of 9 or 12 means sectors of 512 or 4096 bytes; any other ends the reading before
      // the shift is used for an offset.
      if (!bytes.starts_with(signature) || (sectorShift_ != 9 && sectorShift_ != 12)) {
        verdict_ = OleVerdict::other;
        return;
      }
      for (std::size_t index = 0; index < headerAllocations; ++index)
        allocations_[index] = little(bytes, 76 + 4 * index, 4);
      sector_ = little(bytes, 48, 4);
      step_ = Step::directory;
      if (sector_ >= lastSector) verdict_ = OleVerdict::other;
      return;
    }
    case Step::directory: {
      bool encrypted = false;
      bool workbook = false;
      for (std::size_t at = 0; at + entryBytes <= bytes.size(); at += entryBytes) {
        const std::string_view entry = bytes.substr(at, entryBytes);
        // Both flags are gathered over the whole sector before deciding, so encryption wins
        // wherever its entry stands in it.
        encrypted = encrypted || named(entry, "EncryptionInfo") || named(entry, "EncryptedPackage");
        workbook = workbook || named(entry, "Workbook") || named(entry, "Book");
      }
      if (encrypted) {
        verdict_ = OleVerdict::encrypted;
      } else if (workbook) {
        verdict_ = OleVerdict::oldWorkbook;
      } else if (++sectorsRead_ >= mostDirectorySectors ||
                 sector_ / ((std::uint32_t{1} << sectorShift_) / 4) >= headerAllocations) {
        verdict_ = OleVerdict::other;
      } else {
        step_ = Step::allocation;
      }
      return;
    }
    case Step::allocation:
      // The entry names the directory's next sector, which is then read in turn; a chain that ends
      // without a known name gives the verdict other.
      sector_ = little(bytes, 0, 4);
      step_ = Step::directory;
      if (sector_ >= lastSector) verdict_ = OleVerdict::other;
      return;
  }
}

}  // namespace quorbel::batch
