// SPDX-License-Identifier: MIT
// The layer in front of quorbel-batch's readers: a file's bytes, in pieces of any size, become
// the UTF-8 that the readers take. UTF-8 passes as it is (checked once for the message that
// the file seems to be in another encoding); a single-byte encoding goes through a table built
// once from iconv; any other goes through iconv itself.
#pragma once

#include <iconv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "naming.hpp"
#include "utf8_check.hpp"

namespace quorbel::batch {

// What iconv_open returns when it fails.
inline iconv_t noIconv() noexcept {
  return reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr): iconv's own value
}

// A single-byte encoding's characters as UTF-8, up to 4 bytes each; length 0 for a byte that
// stands for no character.
struct ByteTable {
  std::array<std::uint32_t, 256> utf8{};  // the bytes as they lie in memory
  std::array<std::uint8_t, 256> length{};
  std::size_t longest = 0;
  bool asciiAsIs = false;  // 00..7F stand for themselves
};

// How one file is read: after -e and, where a byte order mark may decide, the file's first bytes.
struct Decoding {
  enum class Kind : std::uint8_t { utf8, table, iconv };
  Kind kind = Kind::utf8;
  std::string iconvName;  // for Kind::iconv
  std::string shown;      // the encoding's name in messages
  bool fromMark = false;  // chosen by the file's byte order mark
  std::size_t unit = 1;   // bytes of a code unit, shown for an invalid one
  bool utf16 = false;     // UTF-16 in a known byte order: may be cut between code points
  bool bigEndian = false;
};

class Encoding {
 public:
  // The default: UTF-8, except that a file that begins with FF FE or FE FF is UTF-16 in that
  // byte order.
  Encoding() = default;

  // The encoding that iconv knows by this name (in any case); nullopt when iconv knows none.
  static std::optional<Encoding> named(std::string_view name);

  // How many of a file's first bytes decide its decoding (0: none, it is known).
  [[nodiscard]] std::size_t markBytes() const noexcept;

  // A file's decoding, from its first markBytes() bytes (fewer when the file is shorter).
  [[nodiscard]] Decoding forFile(std::string_view first) const;

  [[nodiscard]] const ByteTable& table() const noexcept { return table_; }

 private:
  enum class Marks : std::uint8_t { none, utf8OrUtf16, utf16, utf32 };
  Marks marks_ = Marks::utf8OrUtf16;
  Decoding decoding_;  // for Marks::none
  ByteTable table_;
};

// Where and why a file's bytes stopped being text in its encoding.
struct DecodeFault {
  enum class Kind : std::uint8_t {
    none,
    invalid,      // a byte sequence that is not valid in the encoding
    incomplete,   // the file ends inside a character
    noConverter,  // iconv could not be opened for the file (`error` says why)
  };
  Kind kind = Kind::none;
  std::uint64_t line = 0;  // counted from 1
  std::array<unsigned char, 4> bytes{};
  std::size_t size = 0;  // of bytes
  int error = 0;
};

// Where converted text goes: false once it wants no more.
using TextSink = bool (*)(void* context, std::string_view utf8);

// Converts with the table: stops before a byte that is no character. `out` has room for
// longest * size + 4 bytes.
struct Converted {
  std::size_t read = 0;
  std::size_t written = 0;
  bool invalid = false;
};
Converted convertBytes(const ByteTable& table, std::string_view in, char* out) noexcept;

// Converts with iconv: stops at an invalid sequence (invalid), at one cut off by the end of
// `in` (read < in.size(), not invalid) or when `out` is full.
Converted convertWithIconv(iconv_t converter, std::string_view in, char* out,
                           std::size_t room) noexcept;

// What reads the decoded text: CSV, or lines whose names are taken as `naming` says.
struct ReadAs {
  bool lines = false;
  Naming naming = Naming::plain;
};

// The bytes after the last line feed so far, held back so that a file stopped by an invalid
// sequence ends with its last whole line (its last whole record, as a rule, in CSV). Holds a few
// kilobytes at most: a longer line keeps only what decides its answer (its last bytes, or with
// -f and -w the stand-in of its name, however much white space trails it); a longer CSV record,
// whose bytes are written out, is passed on.
class HeldLine {
 public:
  explicit HeldLine(ReadAs reader) : reader_(reader) {}

  // Passes on the held bytes and the new ones through their last line feed; keeps the rest.
  bool pass(std::string_view text, TextSink sink, void* context);
  // The end of the file: passes on what is held.
  bool flush(TextSink sink, void* context);

 private:
  ReadAs reader_;
  std::vector<char> bytes_;
};

// One file's decoding, fed in pieces, in front of a reader (the sink).
class InputDecoder {
 public:
  // `reader`: what the sink reads (a long unfinished line may be shortened).
  InputDecoder(const Encoding& encoding, ReadAs reader, TextSink sink, void* context);
  InputDecoder(const InputDecoder&) = delete;
  InputDecoder& operator=(const InputDecoder&) = delete;
  InputDecoder(InputDecoder&&) = delete;
  InputDecoder& operator=(InputDecoder&&) = delete;
  ~InputDecoder();

  // The file's next bytes. False once no more are wanted: the sink wants none, or the file
  // stopped being text (fault()).
  bool feed(std::string_view bytes);

  // The file has ended. False when it ended inside a character, or had stopped before.
  bool finish();

  [[nodiscard]] const DecodeFault& fault() const noexcept { return fault_; }
  // The file's decoding, once its first bytes are known.
  [[nodiscard]] const Decoding& decoding() const noexcept { return decoding_; }
  // In UTF-8, the first line that is not well-formed (0: none).
  [[nodiscard]] std::uint64_t illFormedLine() const noexcept { return check_.illFormedLine(); }

 private:
  void decide();
  bool convert(std::string_view bytes);
  bool passConverted(std::size_t written);
  void stopAt(DecodeFault::Kind kind, std::string_view bytes);

  const Encoding& encoding_;
  TextSink sink_;
  void* context_;
  std::array<char, 4> head_{};
  std::size_t headSize_ = 0;
  bool decided_ = false;
  bool stopped_ = false;
  Decoding decoding_;
  iconv_t converter_ = noIconv();
  std::vector<char> raw_;  // iconv's input: what a cut-off sequence left, then the next bytes
  std::size_t rawSize_ = 0;
  std::vector<char> out_;
  std::uint64_t lineFeeds_ = 0;  // in the text converted so far
  HeldLine held_;
  Utf8Check check_;
  DecodeFault fault_;
};

}  // namespace quorbel::batch
