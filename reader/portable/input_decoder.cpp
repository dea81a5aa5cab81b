// SPDX-License-Identifier: MIT
#include "quorbel/reader/input_decoder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quorbel::batch {

namespace {

// Input converted at a time: its UTF-8 stays well inside the second-level cache.
constexpr std::size_t chunkBytes = std::size_t{64} * 1024;

// What a shortened line keeps: more than the bytes that decide a name, and its CR.
constexpr std::size_t keptLineEnd = 64;

// The unit of two bytes also limits what stopAt() copies into a fault, so a lone surrogate half is
// reported as its own two bytes.
Decoding utf16Decoding(std::string shown, bool bigEndian) {
  Decoding decoding;
  decoding.kind = Decoding::Kind::utf16;
  decoding.shown = std::move(shown);
  decoding.unit = 2;
  decoding.bigEndian = bigEndian;
  return decoding;
}

// Converts UTF-16 of one byte order; see convertUtf16.
template <bool bigEndian>
Converted convertUtf16As(std::string_view in, char* out) noexcept {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t size = in.size();
  // Reads two bytes at any alignment, whatever the machine's byte order; callers check first that
  // both lie in the input. The bytes 20 AC give 0x20AC when big-endian.
  const auto unitAt = [bytes](std::size_t at) -> unsigned {
    const unsigned first = bytes[at];
    const unsigned second = bytes[at + 1];
    return bigEndian ? first << 8U | second : second << 8U | first;
  };
  const auto put = [&out](unsigned byte) { *out++ = static_cast<char>(byte); };
  char* const begin = out;
  std::size_t at = 0;
  // An odd last byte ends the loop uncounted, so the caller sees it as unread and can put it
  // before the next piece.
  while (at + 2 <= size) {
    const unsigned unit = unitAt(at);
    if (unit < 0x80) {
      put(unit);
    } else if (unit < 0x800) {
      put(0xC0U | unit >> 6U);
      put(0x80U | (unit & 0x3FU));
    } else if (unit < 0xD800 || unit > 0xDFFF) {
      // Three bytes for the rest outside the surrogates: 0x20AC gives E2, 82, AC.
      put(0xE0U | unit >> 12U);
      put(0x80U | ((unit >> 6U) & 0x3FU));
      put(0x80U | (unit & 0x3FU));
    } else {
      const auto written = [&] { return static_cast<std::size_t>(out - begin); };
      if (unit >= 0xDC00) return {at, written(), true};  // a second half without a first
      // The second half has not come yet: the first is left unread and not called invalid, since
      // the next piece may complete it.
      if (at + 4 > size) return {at, written(), false};
      const unsigned low = unitAt(at + 2);
      if (low < 0xDC00 || low > 0xDFFF) return {at, written(), true};
      // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600, written as F0 9F 98 80.
      const unsigned point = 0x10000U + ((unit - 0xD800U) << 10U) + (low - 0xDC00U);
      put(0xF0U | point >> 18U);
      put(0x80U | ((point >> 12U) & 0x3FU));
      put(0x80U | ((point >> 6U) & 0x3FU));
      put(0x80U | (point & 0x3FU));
      at += 2;
    }
    at += 2;
  }
  return {at, static_cast<std::size_t>(out - begin), false};
}

}  // namespace

Encoding Encoding::utf8(std::string shown, bool wellFormed) {
  Encoding encoding;
  encoding.marks_ = Marks::none;
  encoding.decoding_.shown = std::move(shown);
  encoding.decoding_.wellFormed = wellFormed;
  return encoding;
}

Encoding Encoding::table(std::string shown, const ByteTable& table, std::uint64_t notUtf8Line) {
  Encoding encoding = utf8(std::move(shown));
  encoding.decoding_.kind = Decoding::Kind::table;
  encoding.decoding_.notUtf8Line = notUtf8Line;
  encoding.table_ = table;
  return encoding;
}

Encoding Encoding::utf16(std::string shown, bool bigEndian) {
  Encoding encoding;
  encoding.marks_ = Marks::none;
  encoding.decoding_ = utf16Decoding(std::move(shown), bigEndian);
  return encoding;
}

// Only the marks are set, because forFile() builds the whole decoding once it has seen the first
// bytes.
Encoding Encoding::utf16ByMark() {
  Encoding encoding;
  encoding.marks_ = Marks::utf16;
  return encoding;
}

// With byMark, forFile() replaces the name, the shown name and the unit given here; the maker is
// kept in either case.
Encoding Encoding::converted(std::string shown, std::string name, ConverterMaker maker,
                             std::size_t unit, bool byMark) {
  Encoding encoding = utf8(std::move(shown));
  encoding.marks_ = byMark ? Marks::utf32 : Marks::none;
  encoding.decoding_.kind = Decoding::Kind::converter;
  encoding.decoding_.converterName = std::move(name);
  encoding.decoding_.makeConverter = maker;
  encoding.decoding_.unit = unit;
  return encoding;
}

// How many first bytes feed() gathers before decide() may run; with 0 the choice is made on the
// first call.
std::size_t Encoding::markBytes() const noexcept {
  switch (marks_) {
    case Marks::none:
      return 0;
    case Marks::utf8OrUtf16:
    case Marks::utf16:
      return 2;
    case Marks::utf32:
      return 4;
  }
  return 0;
}

// `first` may be shorter than markBytes() when the whole input is; no mark matches then, and the
// defaults below apply.
Decoding Encoding::forFile(std::string_view first) const {
  Decoding decoding = decoding_;
  switch (marks_) {
    case Marks::none:
      return decoding;
    case Marks::utf8OrUtf16:
    case Marks::utf16: {
      // The mark is read as the character it is (ZERO WIDTH NO-BREAK SPACE), so that it
      // comes out as UTF-8's mark.
      const bool little = first.starts_with("\xFF\xFE");
      const bool big = first.starts_with("\xFE\xFF");
      if (marks_ == Marks::utf8OrUtf16 && !little && !big) return Decoding{};
      // Under Marks::utf16, input without a mark is read as big-endian, and fromMark stays false
      // to tell the two cases apart.
      decoding = utf16Decoding(little ? "UTF-16LE" : "UTF-16BE", !little);
      decoding.fromMark = little || big;
      return decoding;
    }
    case Marks::utf32: {
      // The length is given because the marks hold zero bytes: taken as C strings, the first would
      // shrink to FF FE and the second to nothing, which every input starts with.
      const bool little = first.starts_with(std::string_view("\xFF\xFE\0\0", 4));
      const bool big = first.starts_with(std::string_view("\0\0\xFE\xFF", 4));
      decoding.converterName = little ? "UTF-32LE" : "UTF-32BE";
      decoding.shown = decoding.converterName;
      decoding.unit = 4;
      decoding.bigEndian = !little;
      decoding.fromMark = little || big;
      return decoding;
    }
  }
  return decoding;
}

ByteTable byteTableOf(const std::array<std::string_view, 256>& characters) noexcept {
  ByteTable table;
  for (std::size_t byte = 0; byte < characters.size(); ++byte) {
    // An entry has room for four bytes, so a longer character is cut. An empty one gets length 0,
    // by which convertBytes() knows a byte that has no character.
    const std::string_view character = characters[byte].substr(0, 4);
    std::memcpy(&table.utf8[byte], character.data(), character.size());
    table.length[byte] = static_cast<std::uint8_t>(character.size());
    table.longest = std::max(table.longest, character.size());
  }
  // True only if all 128 ASCII bytes map to themselves; one mapped to a two-byte character clears
  // it. The integer comparison needs the low byte first in memory; elsewhere the flag comes out
  // false and convertBytes() uses the table for each byte, with the same result.
  table.asciiAsIs = true;
  for (unsigned byte = 0; byte < 0x80; ++byte)
    table.asciiAsIs = table.asciiAsIs && table.length[byte] == 1 && table.utf8[byte] == byte;
  return table;
}

// Each table write stores four bytes whatever the length, so `out` needs up to three bytes of room
// past the text itself. On an invalid byte, `read` is that byte's offset, and the text before it
// is already written.
Converted convertBytes(const ByteTable& table, std::string_view in, char* out) noexcept {
  const auto* const begin = reinterpret_cast<const unsigned char*>(in.data());
  const unsigned char* const end = begin + in.size();
  const unsigned char* at = begin;
  char* to = out;
  constexpr std::uint64_t highBits = 0x8080808080808080U;
  while (at < end) {
    if (table.asciiAsIs && end - at >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, at, 8);
      // A byte of 0x80 or more has its top bit set, so one test settles all eight.
      if ((word & highBits) == 0) {  // eight ASCII bytes stay as they are
        std::memcpy(to, &word, 8);
        to += 8;
        at += 8;
        continue;
      }
      // Byte by byte through the table, each written as four bytes of which its length count.
      for (const unsigned char* stop = at + 8; at < stop; ++at) {
        const std::uint8_t length = table.length[*at];
        if (length == 0)
          return {static_cast<std::size_t>(at - begin), static_cast<std::size_t>(to - out), true};
        // A fixed size keeps the copy cheap; the next character overwrites the surplus, as `to`
        // moves by the length alone.
        std::memcpy(to, &table.utf8[*at], 4);
        to += length;
      }
      continue;
    }
    // Reached for the last bytes, fewer than eight, or for the whole input when the table changes
    // ASCII.
    const std::uint8_t length = table.length[*at];
    if (length == 0)
      return {static_cast<std::size_t>(at - begin), static_cast<std::size_t>(to - out), true};
    std::memcpy(to, &table.utf8[*at], 4);
    to += length;
    ++at;
  }
  return {in.size(), static_cast<std::size_t>(to - out), false};
}

Converted convertUtf16(std::string_view in, bool bigEndian, char* out) noexcept {
  return bigEndian ? convertUtf16As<true>(in, out) : convertUtf16As<false>(in, out);
}

// Passes on whole lines and holds back what follows the last LF. With "x" held, "a\nb\nc" sends
// "x", then "a\nb\n", and holds "c". False means that the sink wants no more.
bool HeldLine::pass(std::string_view text, TextSink sink, void* context) {
  const std::size_t lastLine = text.rfind('\n');
  if (lastLine != std::string_view::npos) {
    if (!bytes_.empty() && !sink(context, {bytes_.data(), bytes_.size()})) return false;
    bytes_.assign(text.begin() + static_cast<std::ptrdiff_t>(lastLine) + 1, text.end());
    return sink(context, text.substr(0, lastLine + 1));
  }
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  if (bytes_.size() <= reader_.holdBytes) return true;
  if (reader_.lines && reader_.naming == Naming::plain) {
    // Only the end of the line is kept: of 100 bytes held, the first 36 go.
    if (bytes_.size() > keptLineEnd) bytes_.erase(bytes_.begin(), bytes_.end() - keptLineEnd);
    return true;
  }
  if (reader_.lines) {
    // The name may lie anywhere before white space of any length.
    ShapedTail shaped(reader_.naming);
    shaped.add({bytes_.data(), bytes_.size()});
    const std::string_view standIn = shaped.view();
    // White space alone has no stand-in, but is still a line: one space stands for it.
    if (standIn.empty()) {
      bytes_.assign(1, ' ');
    } else {
      bytes_.assign(standIn.begin(), standIn.end());
    }
    return true;
  }
  // A reader that does not go by lines gets the long line in parts, so that the memory held stays
  // bounded.
  const bool wanted = sink(context, {bytes_.data(), bytes_.size()});
  bytes_.clear();
  return wanted;
}

bool HeldLine::flush(TextSink sink, void* context) {
  const bool wanted = bytes_.empty() || sink(context, {bytes_.data(), bytes_.size()});
  bytes_.clear();
  return wanted;
}

InputDecoder::InputDecoder(const Encoding& encoding, ReadAs reader, TextSink sink, void* context,
                           bool checkUtf8)
    : encoding_(encoding), sink_(sink), context_(context), held_(reader), checkUtf8_(checkUtf8) {}

// Runs once, before any conversion, and sizes the buffers by kind. UTF-8 needs none, as its bytes
// go to the sink directly.
void InputDecoder::decide() {
  decided_ = true;
  decoding_ = encoding_.forFile({head_.data(), headSize_});
  if (decoding_.kind == Decoding::Kind::converter) {
    converter_ = decoding_.makeConverter(decoding_.converterName);
    if (converter_ == nullptr) {
      fault_.kind = DecodeFault::Kind::noConverter;
      // Read straight after the maker, before another call can change errno.
      fault_.error = errno;
      stopped_ = true;
      return;
    }
  }
  if (decoding_.kind == Decoding::Kind::converter || decoding_.kind == Decoding::Kind::utf16)
    raw_.resize(chunkBytes + 16);
  if (decoding_.kind != Decoding::Kind::utf8) {
    const std::size_t longest =
        decoding_.kind == Decoding::Kind::table ? encoding_.table().longest : 4;
    // A table whose longest character has 2 bytes gets 2 * 65552 + 4 = 131108 bytes, while a full
    // chunk fills at most 131072; the rest takes the four-byte writes.
    out_.resize(longest * (chunkBytes + 16) + 4);
  }
}

void InputDecoder::stopAt(DecodeFault::Kind kind, std::string_view bytes) {
  fault_.kind = kind;
  fault_.line = lineFeeds_ + 1;
  fault_.size = std::min({bytes.size(), decoding_.unit, fault_.bytes.size()});
  std::memcpy(fault_.bytes.data(), bytes.data(), fault_.size);
  stopped_ = true;
}

// A sink that wants no more stops the decoder without setting a fault, so finish() still returns
// true.
bool InputDecoder::passConverted(std::size_t written) {
  const std::string_view text(out_.data(), written);
  lineFeeds_ += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  if (held_.pass(text, sink_, context_)) return true;
  stopped_ = true;
  return false;
}

bool InputDecoder::convert(std::string_view bytes) {
  switch (decoding_.kind) {
    case Decoding::Kind::utf8:
      if (checkUtf8_ && !decoding_.wellFormed) check_.feed(bytes);
      if (bytes.empty() || sink_(context_, bytes)) return true;
      stopped_ = true;
      return false;
    case Decoding::Kind::table:
      while (!bytes.empty()) {
        const std::string_view chunk = bytes.substr(0, chunkBytes);
        const Converted converted = convertBytes(encoding_.table(), chunk, out_.data());
        // The good text before an invalid byte is passed on and its lines counted first; stopAt()
        // relies on that count.
        if (!passConverted(converted.written)) return false;
        if (converted.invalid) {
          stopAt(DecodeFault::Kind::invalid, chunk.substr(converted.read));
          return false;
        }
        bytes.remove_prefix(chunk.size());
      }
      return true;
    case Decoding::Kind::utf16:
    case Decoding::Kind::converter:
      return convertCarried(bytes);
  }
  return true;
}

Converted InputDecoder::convertSome(std::string_view in) noexcept {
  if (decoding_.kind == Decoding::Kind::utf16)
    return convertUtf16(in, decoding_.bigEndian, out_.data());
  return converter_->convert(in, out_.data(), out_.size());
}

// Joins each piece to the bytes left from the one before. In little-endian UTF-16, 41 00 42 gives
// "A" and carries 42; a next piece starting with 00 completes "B".
bool InputDecoder::convertCarried(std::string_view bytes) {
  while (!bytes.empty()) {
    // After what a cut-off sequence left, as much as fits.
    const std::size_t taken = std::min(bytes.size(), raw_.size() - rawSize_);
    std::memcpy(raw_.data() + rawSize_, bytes.data(), taken);
    rawSize_ += taken;
    bytes.remove_prefix(taken);
    std::string_view rest(raw_.data(), rawSize_);
    // A converter may stop because the output is full, so it is called again for as long as it
    // writes something.
    for (;;) {
      const Converted converted = convertSome(rest);
      if (!passConverted(converted.written)) return false;
      rest.remove_prefix(converted.read);
      if (converted.invalid) {
        stopAt(DecodeFault::Kind::invalid, rest);
        return false;
      }
      if (rest.empty() || converted.written == 0) break;  // done, or cut off at the end
    }
    // The rest lies inside raw_ itself, so the ranges may overlap and memcpy would not do.
    std::memmove(raw_.data(), rest.data(), rest.size());
    rawSize_ = rest.size();
    // Going on with a full buffer would take no bytes in the next round, and the loop would never
    // end.
    if (rawSize_ == raw_.size()) {  // no progress on a whole chunk: no character there
      stopAt(DecodeFault::Kind::invalid, rest);
      return false;
    }
  }
  return true;
}

bool InputDecoder::feed(std::string_view bytes) {
  if (stopped_) return false;
  if (!decided_) {
    const std::size_t wanted = encoding_.markBytes();
    // Pieces may be as small as one byte, so the mark is gathered across calls.
    while (headSize_ < wanted && !bytes.empty()) {
      head_[headSize_++] = bytes.front();
      bytes.remove_prefix(1);
    }
    if (headSize_ < wanted) return true;
    decide();
    // The gathered bytes are input too, mark or not, and must be converted before the rest of the
    // piece to keep the order.
    if (stopped_ || !convert({head_.data(), headSize_})) return false;
  }
  return convert(bytes);
}

// Call once after the last feed(). True also when the sink ended the reading early; false only for
// a fault.
bool InputDecoder::finish() {
  if (!decided_) {
    decide();
    if (!stopped_) convert({head_.data(), headSize_});
  }
  if (stopped_) return fault_.kind == DecodeFault::Kind::none;
  stopped_ = true;
  switch (decoding_.kind) {
    case Decoding::Kind::utf8:
      check_.finish();
      return true;
    case Decoding::Kind::table:
      break;
    case Decoding::Kind::utf16:
    case Decoding::Kind::converter: {
      // Bytes still carried here are a character cut off by the end of the input, such as one odd
      // byte of UTF-16.
      if (rawSize_ > 0) {
        stopAt(DecodeFault::Kind::incomplete, {raw_.data(), rawSize_});
        return false;
      }
      // A stateful encoding may end with a return to its initial state.
      if (converter_ != nullptr && !passConverted(converter_->reset(out_.data(), out_.size())))
        return true;
      break;
    }
  }
  // Sends a last line that has no LF. The sink's answer no longer matters, as nothing follows.
  held_.flush(sink_, context_);
  return true;
}

}  // namespace quorbel::batch
