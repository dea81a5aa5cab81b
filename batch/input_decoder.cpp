// SPDX-License-Identifier: MIT
#include "input_decoder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorbel::batch {

namespace {

// Input converted at a time: its UTF-8 stays well inside the second-level cache.
constexpr std::size_t chunkBytes = std::size_t{64} * 1024;

// Held bytes of an unfinished line beyond which it is shortened (lines) or passed on (CSV).
constexpr std::size_t holdLimit = std::size_t{16} * 1024;
// What a shortened line keeps: more than the bytes that decide a name, and its CR.
constexpr std::size_t keptLineEnd = 64;

// Changes only a to z, so the result does not depend on the locale.
std::string upperCase(std::string_view name) {
  std::string upper(name);
  for (char& letter : upper)
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return upper;
}

// The name without case, hyphens and underscores, to recognise UTF-8, UTF-16 and UTF-32.
std::string compactName(std::string_view name) {
  // Spellings such as "utf-16_le" and "UTF16LE" both end up as UTF16LE.
  std::string compact;
  for (const char letter : upperCase(name))
    if (letter != '-' && letter != '_') compact += letter;
  return compact;
}

// Converts the whole input at once; false when iconv does not take all of it.
bool convertAll(iconv_t converter, std::string_view in, std::string& out) {
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  // Allows four UTF-8 bytes for each input byte and 16 more for shift sequences. Should that be
  // too little, iconv reports an error and the conversion counts as failed.
  out.assign(4 * in.size() + 16, '\0');
  char* from = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char* to = out.data();
  std::size_t room = out.size();
  if (::iconv(converter, &from, &left, &to, &room) == static_cast<std::size_t>(-1)) return false;
  // A call without input makes iconv write what it still holds back, so a character waiting for
  // its neighbour is not lost.
  if (::iconv(converter, nullptr, nullptr, &to, &room) == static_cast<std::size_t>(-1))
    return false;
  out.resize(out.size() - room);
  return true;
}

// The table of a single-byte encoding, or nullopt when the encoding is not one: some byte
// begins a longer sequence, or a byte's character depends on its neighbours.
std::optional<ByteTable> byteTable(iconv_t converter) {
  // Tries the 256 bytes one at a time, then checks them in pairs. Success lets convertBytes()
  // replace iconv with a look-up for each byte.
  ByteTable table;
  std::string valid;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char single = static_cast<char>(byte);
    std::string text;
    if (!convertAll(converter, {&single, 1}, text)) {
      if (errno != EILSEQ) return std::nullopt;  // EINVAL: the start of a longer sequence
      // A byte without a character does not rule the encoding out, as single-byte encodings may
      // have gaps; it is just left out of the pair test.
      continue;
    }
    // An entry holds four bytes of UTF-8. No output at all means that the byte does not stand for
    // a character by itself.
    if (text.empty() || text.size() > 4) return std::nullopt;
    std::memcpy(&table.utf8[byte], text.data(), text.size());
    table.length[byte] = static_cast<std::uint8_t>(text.size());
    table.longest = std::max(table.longest, text.size());
    valid += single;
  }
  // Every pair of characters converts as the two alone, so no character depends on another.
  std::string pairs;
  std::string expected;
  // With 256 valid bytes this makes 65,536 pairs, or 131,072 bytes, converted in one go.
  for (const char first : valid) {
    for (const char second : valid) {
      pairs.append({first, second});
      for (const char byte : {first, second}) {
        const auto index = static_cast<unsigned char>(byte);
        expected.append(reinterpret_cast<const char*>(&table.utf8[index]), table.length[index]);
      }
    }
  }
  std::string converted;
  // A difference shows that some byte changes the meaning of another, which a table cannot
  // express.
  if (!convertAll(converter, pairs, converted) || converted != expected) return std::nullopt;
  table.asciiAsIs = true;
  // A single ASCII byte that maps elsewhere turns off the eight-byte copy in convertBytes().
  for (unsigned byte = 0; byte < 0x80; ++byte)
    table.asciiAsIs = table.asciiAsIs && table.length[byte] == 1 && table.utf8[byte] == byte;
  return table;
}

// The name has to include the byte order. The width follows from the unit: 2 for UTF-16, 4 for
// UTF-32.
Decoding markedDecoding(std::string_view name, std::size_t unit, bool bigEndian) {
  Decoding decoding;
  decoding.kind = Decoding::Kind::iconv;
  decoding.iconvName = name;
  decoding.shown = name;
  decoding.unit = unit;
  decoding.utf16 = unit == 2;
  decoding.bigEndian = bigEndian;
  return decoding;
}

}  // namespace

// Sorts a name into one of three ways to decode: as UTF-8, through a byte table or through iconv.
// Plain UTF-16 and UTF-32 are picked out before the table is tried, because their byte order is
// settled file by file in forFile(). Only the compact form is compared, while iconv gets the name
// as it was given; a name that iconv does not know yields nullopt.
std::optional<Encoding> Encoding::named(std::string_view name) {
  const std::string compact = compactName(name);
  const std::string spelled(name);
  Encoding encoding;
  encoding.marks_ = Marks::none;
  encoding.decoding_.shown = spelled;
  if (compact == "UTF8") return encoding;  // Kind::utf8, without a look for UTF-16 marks
  if (name.empty()) return std::nullopt;   // iconv would take the locale's
  iconv_t converter = ::iconv_open("UTF-8", spelled.c_str());
  if (converter == noIconv()) return std::nullopt;
  if (compact == "UTF16") {
    encoding.marks_ = Marks::utf16;
  } else if (compact == "UTF32") {
    encoding.marks_ = Marks::utf32;
  } else if (std::optional<ByteTable> table = byteTable(converter)) {
    encoding.table_ = *table;
    encoding.decoding_.kind = Decoding::Kind::table;
  } else {
    encoding.decoding_.kind = Decoding::Kind::iconv;
    encoding.decoding_.iconvName = spelled;
    const bool utf16 = compact == "UTF16LE" || compact == "UTF16BE";
    encoding.decoding_.utf16 = utf16;
    encoding.decoding_.bigEndian = compact == "UTF16BE";
    // The unit limits how many bytes stopAt() keeps to show a fault.
    if (utf16) encoding.decoding_.unit = 2;
    if (compact == "UTF32LE" || compact == "UTF32BE") encoding.decoding_.unit = 4;
  }
  ::iconv_close(converter);
  return encoding;
}

// InputDecoder::feed() holds back this many bytes before it asks forFile(), so the number must
// cover the longest mark compared there.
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
      // In this mode a file without a UTF-16 mark is UTF-8, and the bytes looked at are ordinary
      // text.
      if (marks_ == Marks::utf8OrUtf16 && !little && !big) return Decoding{};
      // Without either mark little is false, so plain UTF-16 is read as big-endian and fromMark
      // tells that this was assumed.
      decoding = markedDecoding(little ? "UTF-16LE" : "UTF-16BE", 2, !little);
      decoding.fromMark = little || big;
      return decoding;
    }
    case Marks::utf32: {
      // The length is given because the literal contains zero bytes, at which a C string would
      // end.
      const bool little = first.starts_with(std::string_view("\xFF\xFE\0\0", 4));
      const bool big = first.starts_with(std::string_view("\0\0\xFE\xFF", 4));
      decoding = markedDecoding(little ? "UTF-32LE" : "UTF-32BE", 4, !little);
      decoding.fromMark = little || big;
      return decoding;
    }
  }
  return decoding;
}

// Needs room in out for the longest sequence per input byte and a few bytes more, since four bytes
// are stored whatever the length. On a byte without a character it stops, with read as that byte's
// offset, so the caller can pass on what came before and report the rest.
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
      // One byte from 0x80 up, such as 0xE9, sets a high bit and sends these eight through the
      // table.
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
        std::memcpy(to, &table.utf8[*at], 4);
        to += length;
      }
      continue;
    }
    // Reached for the last seven bytes or fewer, or for the whole input when ASCII is not kept as
    // it is.
    const std::uint8_t length = table.length[*at];
    if (length == 0)
      return {static_cast<std::size_t>(at - begin), static_cast<std::size_t>(to - out), true};
    std::memcpy(to, &table.utf8[*at], 4);
    to += length;
    ++at;
  }
  return {in.size(), static_cast<std::size_t>(to - out), false};
}

Converted convertWithIconv(iconv_t converter, std::string_view in, char* out,
                           std::size_t room) noexcept {
  char* from = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char* to = out;
  std::size_t space = room;
  const std::size_t result = ::iconv(converter, &from, &left, &to, &space);
  // Full output and a sequence cut off at the end also make iconv return -1, but they are no
  // fault: the caller goes on from the bytes read.
  const bool invalid = result == static_cast<std::size_t>(-1) && errno == EILSEQ;
  return {in.size() - left, room - space, invalid};
}

// Gives the sink text up to the last LF and keeps the rest. With "ab" held, "c\nde" sends "ab",
// then "c\n", and leaves "de". Returns false when the sink wants no more.
bool HeldLine::pass(std::string_view text, TextSink sink, void* context) {
  const std::size_t lastLine = text.rfind('\n');
  if (lastLine != std::string_view::npos) {
    if (!bytes_.empty() && !sink(context, {bytes_.data(), bytes_.size()})) return false;
    bytes_.assign(text.begin() + static_cast<std::ptrdiff_t>(lastLine) + 1, text.end());
    return sink(context, text.substr(0, lastLine + 1));
  }
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  if (bytes_.size() <= holdLimit) return true;
  if (reader_.lines && reader_.naming == Naming::plain) {
    // More than 16 KiB are held here, so cutting back to the last 64 bytes stays in range, and a
    // line of any length needs bounded memory.
    bytes_.erase(bytes_.begin(), bytes_.end() - keptLineEnd);
    return true;
  }
  if (reader_.lines) {
    // The name may lie anywhere before white space of any length.
    ShapedTail shaped(reader_.naming);
    shaped.add({bytes_.data(), bytes_.size()});
    const std::string_view standIn = shaped.view();
    bytes_.assign(standIn.begin(), standIn.end());
    return true;
  }
  // A CSV reader takes its input in any pieces, so an unfinished record can go on as it is.
  const bool wanted = sink(context, {bytes_.data(), bytes_.size()});
  bytes_.clear();
  return wanted;
}

bool HeldLine::flush(TextSink sink, void* context) {
  const bool wanted = bytes_.empty() || sink(context, {bytes_.data(), bytes_.size()});
  bytes_.clear();
  return wanted;
}

InputDecoder::InputDecoder(const Encoding& encoding, ReadAs reader, TextSink sink, void* context)
    : encoding_(encoding), sink_(sink), context_(context), held_(reader) {}

InputDecoder::~InputDecoder() {
  if (converter_ != noIconv()) ::iconv_close(converter_);
}

// Runs once, when the head is complete or the input has ended. It opens the converter and sizes
// the buffers, so convert() must not run before it.
void InputDecoder::decide() {
  decided_ = true;
  decoding_ = encoding_.forFile({head_.data(), headSize_});
  if (decoding_.kind == Decoding::Kind::iconv) {
    converter_ = ::iconv_open("UTF-8", decoding_.iconvName.c_str());
    if (converter_ == noIconv()) {
      fault_.kind = DecodeFault::Kind::noConverter;
      fault_.error = errno;
      stopped_ = true;
      return;
    }
    // The 16 bytes beyond a chunk leave room for an unfinished sequence in front of new input.
    raw_.resize(chunkBytes + 16);
  }
  if (decoding_.kind != Decoding::Kind::utf8) {
    // A full raw_ or chunk must fit even at its longest: a table with sequences of up to 3 bytes
    // gets 3 * 65,552 + 4 = 196,660 bytes. The last 4 cover the fixed four-byte stores.
    const std::size_t longest =
        decoding_.kind == Decoding::Kind::table ? encoding_.table().longest : 4;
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

bool InputDecoder::passConverted(std::size_t written) {
  const std::string_view text(out_.data(), written);
  // Counted in the converted text, since in UTF-16 a byte 0x0A may be half of another character.
  lineFeeds_ += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  if (held_.pass(text, sink_, context_)) return true;
  // Stops without a fault, by which finish() tells a reader that wants no more from bad input.
  stopped_ = true;
  return false;
}

bool InputDecoder::convert(std::string_view bytes) {
  switch (decoding_.kind) {
    case Decoding::Kind::utf8:
      // UTF-8 goes to the sink as it came, past held_; check_ only watches it.
      check_.feed(bytes);
      if (bytes.empty() || sink_(context_, bytes)) return true;
      stopped_ = true;
      return false;
    case Decoding::Kind::table:
      while (!bytes.empty()) {
        const std::string_view chunk = bytes.substr(0, chunkBytes);
        const Converted converted = convertBytes(encoding_.table(), chunk, out_.data());
        // Comes before the test for a fault, so the text ahead of a bad byte still reaches held_
        // and its line feeds are counted.
        if (!passConverted(converted.written)) return false;
        if (converted.invalid) {
          stopAt(DecodeFault::Kind::invalid, chunk.substr(converted.read));
          return false;
        }
        bytes.remove_prefix(chunk.size());
      }
      return true;
    case Decoding::Kind::iconv:
      while (!bytes.empty()) {
        // After what a cut-off sequence left, as much as fits.
        const std::size_t taken = std::min(bytes.size(), raw_.size() - rawSize_);
        std::memcpy(raw_.data() + rawSize_, bytes.data(), taken);
        rawSize_ += taken;
        bytes.remove_prefix(taken);
        std::string_view rest(raw_.data(), rawSize_);
        for (;;) {
          const Converted converted = convertWithIconv(converter_, rest, out_.data(), out_.size());
          if (!passConverted(converted.written)) return false;
          rest.remove_prefix(converted.read);
          if (converted.invalid) {
            stopAt(DecodeFault::Kind::invalid, rest);
            return false;
          }
          // If something was written, iconv may merely have run out of room, so the rest is tried
          // again.
          if (rest.empty() || converted.written == 0) break;  // done, or cut off at the end
        }
        // An unfinished sequence moves to the front to meet its other bytes: in UTF-16LE, 41 00 42
        // leaves 42 waiting for 00. The ranges may overlap, hence memmove.
        std::memmove(raw_.data(), rest.data(), rest.size());
        rawSize_ = rest.size();
        if (rawSize_ == raw_.size()) {  // no progress on a whole chunk: no character there
          stopAt(DecodeFault::Kind::invalid, rest);
          return false;
        }
      }
      return true;
  }
  return true;
}

bool InputDecoder::feed(std::string_view bytes) {
  if (stopped_) return false;
  if (!decided_) {
    const std::size_t wanted = encoding_.markBytes();
    while (headSize_ < wanted && !bytes.empty()) {
      head_[headSize_++] = bytes.front();
      bytes.remove_prefix(1);
    }
    // Too few bytes to decide yet; if the input ends here, finish() decides with what there is.
    if (headSize_ < wanted) return true;
    decide();
    // The held bytes are input like the rest and must go first. With no mark to look for, the head
    // is empty and this converts nothing.
    if (stopped_ || !convert({head_.data(), headSize_})) return false;
  }
  return convert(bytes);
}

bool InputDecoder::finish() {
  if (!decided_) {
    decide();
    // The result can be ignored, because convert() sets stopped_ whenever it returns false.
    if (!stopped_) convert({head_.data(), headSize_});
  }
  // True if the reader had simply had enough, false after a fault.
  if (stopped_) return fault_.kind == DecodeFault::Kind::none;
  stopped_ = true;
  switch (decoding_.kind) {
    case Decoding::Kind::utf8:
      check_.finish();
      return true;
    case Decoding::Kind::table:
      break;
    case Decoding::Kind::iconv: {
      // Bytes left over mean that the input ends inside a character, as UTF-16 with an odd number
      // of bytes does.
      if (rawSize_ > 0) {
        stopAt(DecodeFault::Kind::incomplete, {raw_.data(), rawSize_});
        return false;
      }
      // A stateful encoding may end with a return to its initial state.
      char* to = out_.data();
      std::size_t room = out_.size();
      ::iconv(converter_, nullptr, nullptr, &to, &room);
      if (!passConverted(out_.size() - room)) return true;
      break;
    }
  }
  // Must follow the converter's closing output, which may still belong to the last line. That line
  // has no LF, so held_ has kept it until now.
  held_.flush(sink_, context_);
  return true;
}

}  // namespace quorbel::batch
