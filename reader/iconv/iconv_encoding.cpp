// SPDX-License-Identifier: MIT
#include "quorbel/reader/iconv_encoding.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quorbel::batch {

namespace {

// What iconv_open returns when it fails.
iconv_t noIconv() noexcept {
  return reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr): iconv's own value
}

class IconvConverter final : public Converter {
 public:
  explicit IconvConverter(iconv_t converter) : converter_(converter) {}
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;
  IconvConverter(IconvConverter&&) = delete;
  IconvConverter& operator=(IconvConverter&&) = delete;
  ~IconvConverter() override { ::iconv_close(converter_); }

  Converted convert(std::string_view in, char* out, std::size_t room) noexcept override {
    char* from = const_cast<char*>(in.data());
    std::size_t left = in.size();
    char* to = out;
    std::size_t space = room;
    const std::size_t result = ::iconv(converter_, &from, &left, &to, &space);
    const bool invalid = result == static_cast<std::size_t>(-1) && errno == EILSEQ;
    return {in.size() - left, room - space, invalid};
  }

  std::size_t reset(char* out, std::size_t room) noexcept override {
    char* to = out;
    std::size_t space = room;
    ::iconv(converter_, nullptr, nullptr, &to, &space);
    return room - space;
  }

 private:
  iconv_t converter_;
};

std::string upperCase(std::string_view name) {
  std::string upper(name);
  for (char& letter : upper)
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return upper;
}

// The name without case, hyphens and underscores, to recognise UTF-8, UTF-16 and UTF-32.
std::string compactName(std::string_view name) {
  std::string compact;
  for (const char letter : upperCase(name))
    if (letter != '-' && letter != '_') compact += letter;
  return compact;
}

// Converts the whole input at once; false when iconv does not take all of it.
bool convertAll(iconv_t converter, std::string_view in, std::string& out) {
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  out.assign(4 * in.size() + 16, '\0');
  char* from = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char* to = out.data();
  std::size_t room = out.size();
  if (::iconv(converter, &from, &left, &to, &room) == static_cast<std::size_t>(-1)) return false;
  if (::iconv(converter, nullptr, nullptr, &to, &room) == static_cast<std::size_t>(-1))
    return false;
  out.resize(out.size() - room);
  return true;
}

// The table of a single-byte encoding, or nullopt when the encoding is not one: some byte
// begins a longer sequence, or a byte's character depends on its neighbours.
std::optional<ByteTable> byteTable(iconv_t converter) {
  ByteTable table;
  std::string valid;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char single = static_cast<char>(byte);
    std::string text;
    if (!convertAll(converter, {&single, 1}, text)) {
      if (errno != EILSEQ) return std::nullopt;  // EINVAL: the start of a longer sequence
      continue;
    }
    if (text.empty() || text.size() > 4) return std::nullopt;
    std::memcpy(&table.utf8[byte], text.data(), text.size());
    table.length[byte] = static_cast<std::uint8_t>(text.size());
    table.longest = std::max(table.longest, text.size());
    valid += single;
  }
  // Every pair of characters converts as the two alone, so no character depends on another.
  std::string pairs;
  std::string expected;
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
  if (!convertAll(converter, pairs, converted) || converted != expected) return std::nullopt;
  table.asciiAsIs = true;
  for (unsigned byte = 0; byte < 0x80; ++byte)
    table.asciiAsIs = table.asciiAsIs && table.length[byte] == 1 && table.utf8[byte] == byte;
  return table;
}

}  // namespace

std::unique_ptr<Converter> iconvConverter(const std::string& name) {
  iconv_t converter = ::iconv_open("UTF-8", name.c_str());
  if (converter == noIconv()) return nullptr;
  return std::make_unique<IconvConverter>(converter);
}

std::optional<Encoding> namedEncoding(std::string_view name) {
  const std::string compact = compactName(name);
  std::string spelled(name);
  if (compact == "UTF8") return Encoding::utf8(spelled);  // without a look for UTF-16 marks
  if (name.empty()) return std::nullopt;                  // iconv would take the locale's
  iconv_t converter = ::iconv_open("UTF-8", spelled.c_str());
  if (converter == noIconv()) return std::nullopt;
  std::optional<Encoding> encoding;
  if (compact == "UTF16") {
    encoding = Encoding::utf16ByMark();
  } else if (compact == "UTF32") {
    encoding = Encoding::converted(spelled, spelled, iconvConverter, 4, true);
  } else if (std::optional<ByteTable> table = byteTable(converter)) {
    encoding = Encoding::table(spelled, *table);
  } else if (compact == "UTF16LE" || compact == "UTF16BE") {
    encoding = Encoding::utf16(spelled, compact == "UTF16BE");
  } else {
    const bool utf32 = compact == "UTF32LE" || compact == "UTF32BE";
    encoding = Encoding::converted(spelled, spelled, iconvConverter, utf32 ? 4 : 1);
  }
  ::iconv_close(converter);
  return encoding;
}

}  // namespace quorbel::batch
