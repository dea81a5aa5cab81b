// SPDX-License-Identifier: MIT
// The layer in front of the readers: a file's bytes, in pieces of any size, become the UTF-8
// that the readers take. UTF-8 passes as it is (checked once for the message that the file
// seems to be in another encoding); a single-byte encoding goes through a table of its
// characters; UTF-16 is decoded here; any other goes through a converter that the encoding
// brings (the iconv layer's, see iconv_encoding.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/reader/naming.hpp"
#include "quorbel/reader/utf8_check.hpp"

namespace quorbel::batch {

// A single-byte encoding's characters as UTF-8, up to 4 bytes each; length 0 for a byte that
// stands for no character.
struct ByteTable {
  std::array<std::uint32_t, 256> utf8{};  // the bytes as they lie in memory
  std::array<std::uint8_t, 256> length{};
  std::size_t longest = 0;
  bool asciiAsIs = false;  // 00..7F stand for themselves
};

// What one conversion step did: bytes read and written, and whether it stopped at an invalid
// sequence.
struct Converted {
  std::size_t read = 0;
  std::size_t written = 0;
  bool invalid = false;
};

// Converts an encoding that this layer does not decode itself: stops at an invalid sequence
// (invalid), at one cut off by the end of `in` (read < in.size(), not invalid) or when `out`
// is full. One converter reads one file, or one block of it at a time.
class Converter {
 public:
  Converter() = default;
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  Converter(Converter&&) = delete;
  Converter& operator=(Converter&&) = delete;
  virtual ~Converter() = default;
  virtual Converted convert(std::string_view in, char* out, std::size_t room) noexcept = 0;
  // Back to the initial state, for a new block; at the end of a file, what returns a stateful
  // encoding to its initial state is written to `out`: returns its size.
  virtual std::size_t reset(char* out, std::size_t room) noexcept = 0;
};

// Makes a converter from the encoding of this name; null (errno set) when it cannot.
using ConverterMaker = std::unique_ptr<Converter> (*)(const std::string& name);

// How one file is read: after -e and, where a byte order mark may decide, the file's first bytes.
struct Decoding {
  enum class Kind : std::uint8_t { utf8, table, utf16, converter };
  Kind kind = Kind::utf8;
  std::string converterName;  // for Kind::converter
  ConverterMaker makeConverter = nullptr;
  std::string shown;              // the encoding's name in messages
  bool fromMark = false;          // chosen by the file's byte order mark
  std::size_t unit = 1;           // bytes of a code unit, shown for an invalid one
  bool bigEndian = false;         // for UTF-16
  std::uint64_t notUtf8Line = 0;  // detected (-e auto): the first line not well-formed UTF-8
  bool wellFormed = false;        // UTF-8 detected so: the whole file is known well-formed
};

class Encoding {
 public:
  // The default: UTF-8, except that a file that begins with FF FE or FE FF is UTF-16 in that
  // byte order.
  Encoding() = default;

  // UTF-8, whatever the file begins with; `shown` names it in messages. `wellFormed`: every
  // file read so is known to be well-formed (detected so), and is not checked again.
  static Encoding utf8(std::string shown, bool wellFormed = false);
  // A single-byte encoding, through its table; `notUtf8Line` when it was chosen since that
  // line of the file is not well-formed UTF-8 (see encoding_detection.hpp).
  static Encoding table(std::string shown, const ByteTable& table, std::uint64_t notUtf8Line = 0);
  // UTF-16 in one byte order, a mark at the start being a character.
  static Encoding utf16(std::string shown, bool bigEndian);
  // UTF-16 in the byte order of a file's mark (big-endian without one).
  static Encoding utf16ByMark();
  // Any other encoding, through a converter made by this name; UTF-32 ("UTF-32" itself with
  // `byMark`: in the byte order of a file's mark, big-endian without one) shows its invalid
  // units of `unit` bytes.
  static Encoding converted(std::string shown, std::string name, ConverterMaker maker,
                            std::size_t unit = 1, bool byMark = false);

  // How many of a file's first bytes decide its decoding (0: none, it is known).
  [[nodiscard]] std::size_t markBytes() const noexcept;

  // A file's decoding, from its first markBytes() bytes (fewer when the file is shorter).
  [[nodiscard]] Decoding forFile(std::string_view first) const;

  [[nodiscard]] const ByteTable& table() const noexcept { return table_; }

 private:
  enum class Marks : std::uint8_t { none, utf8OrUtf16, utf16, utf32 };
  Marks marks_ = Marks::utf8OrUtf16;
  Decoding decoding_;  // for Marks::none, and the converter for Marks::utf32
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

// The table of the characters that each byte stands for, as UTF-8 (empty: no character).
ByteTable byteTableOf(const std::array<std::string_view, 256>& characters) noexcept;

// Converts with the table: stops before a byte that is no character. `out` has room for
// longest * size + 4 bytes.
Converted convertBytes(const ByteTable& table, std::string_view in, char* out) noexcept;

// Converts UTF-16 of this byte order: stops at a surrogate without its other half (invalid:
// at the first of them), or before a code unit or pair cut off by the end of `in` (read <
// in.size(), not invalid). `out` has room for 3 bytes of every 2 of `in`.
Converted convertUtf16(std::string_view in, bool bigEndian, char* out) noexcept;

// Held bytes of an unfinished line beyond which it is shortened (lines) or passed on (CSV).
inline constexpr std::size_t heldLineBytes = std::size_t{16} * 1024;

// What reads the decoded text: CSV, or lines whose names are taken as `naming` says; and how
// much of an unfinished line is held (the tests hold a few bytes).
struct ReadAs {
  bool lines = false;
  Naming naming = Naming::plain;
  std::size_t holdBytes = heldLineBytes;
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
  // `checkUtf8`: UTF-8 is checked for illFormedLine() (a page may skip the cost).
  InputDecoder(const Encoding& encoding, ReadAs reader, TextSink sink, void* context,
               bool checkUtf8 = true);
  InputDecoder(const InputDecoder&) = delete;
  InputDecoder& operator=(const InputDecoder&) = delete;
  InputDecoder(InputDecoder&&) = delete;
  InputDecoder& operator=(InputDecoder&&) = delete;
  ~InputDecoder() = default;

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
  // UTF-16 and a converter's: a sequence cut off by a piece's end waits for the next.
  bool convertCarried(std::string_view bytes);
  Converted convertSome(std::string_view in) noexcept;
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
  std::unique_ptr<Converter> converter_;
  std::vector<char> raw_;  // what a cut-off sequence left, then the next bytes
  std::size_t rawSize_ = 0;
  std::vector<char> out_;
  std::uint64_t lineFeeds_ = 0;  // in the text converted so far
  HeldLine held_;
  Utf8Check check_;
  bool checkUtf8_;
  DecodeFault fault_;
};

}  // namespace quorbel::batch
