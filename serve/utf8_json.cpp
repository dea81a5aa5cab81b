// SPDX-License-Identifier: MIT
#include "utf8_json.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace quorbel::serve {

// Turns arbitrary bytes into JSON strings and reads an array of JSON strings back into names. Both
// directions lean on the UTF-8 check, which needs a start position inside the text and gives a
// length of at least 1 even on failure, so a caller that adds it always advances. The writer
// replaces ill-formed bytes, while the reader stops at them with an error. The reader moves one
// position through the text and hands out views, so the text and the arena must both outlive the
// names and stay unchanged.
Utf8Step Utf8StepAt(std::string_view bytes, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {1, true};
  std::size_t following = 0;
  unsigned low = 0x80;  // the second byte's range; the rest are always 80..BF
  unsigned high = 0xBF;
  // C0 and C1 are left out because they could only spell values below 0x80 in two bytes; they end
  // in the last branch, as stray 80..BF bytes do.
  if (lead >= 0xC2 && lead <= 0xDF) {
    following = 1;
  } else if (lead == 0xE0) {
    following = 2;
    low = 0xA0;
  } else if (lead == 0xED) {  // no surrogates
    following = 2;
    high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    following = 2;
  } else if (lead == 0xF0) {
    following = 3;
    // A second byte below 0x90 would spell a value under 0x10000, which has a shorter form.
    low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    following = 3;
  } else if (lead == 0xF4) {  // nothing above U+10FFFF
    following = 3;
    high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t index = 1; index <= following; ++index) {
    // The failing byte is not counted, since it may begin a sequence of its own: E2 82 41 gives
    // length 2, and 41 is looked at afresh.
    if (at + index >= bytes.size()) return {index, false};
    const auto byte = static_cast<unsigned char>(bytes[at + index]);
    if (byte < (index == 1 ? low : 0x80U) || byte > (index == 1 ? high : 0xBFU))
      return {index, false};
  }
  return {following + 1, true};
}

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Bytes that a JSON string holds as they are.
constexpr bool plainByte(unsigned char byte) noexcept {
  return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

void appendEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  constexpr std::string_view hex = "0123456789abcdef";
  out += "\\u00";
  out += hex[byte >> 4U];
  out += hex[byte & 0xFU];
}

}  // namespace

// The bytes must not lie inside `out`, which may reallocate as it grows.
void AppendJsonString(std::string& out, std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && plainByte(static_cast<unsigned char>(bytes[at]))) ++at;
  if (at == bytes.size()) {  // most names: one copy
    // With 5 bytes already in `out` and a name of 3, the size becomes 10: quotes at 5 and 9, the
    // name at 6 to 8.
    const std::size_t size = out.size();
    out.resize(size + bytes.size() + 2);
    out[size] = '"';
    std::memcpy(out.data() + size + 1, bytes.data(), bytes.size());
    out.back() = '"';
    return;
  }
  out += '"';
  out.append(bytes.substr(0, at));
  while (at < bytes.size()) {
    std::size_t run = at;
    while (run < bytes.size() && plainByte(static_cast<unsigned char>(bytes[run]))) ++run;
    out.append(bytes.substr(at, run - at));
    at = run;
    if (at == bytes.size()) break;
    const auto byte = static_cast<unsigned char>(bytes[at]);
    // The run stopped here, so an ASCII byte at this point needs an escape; higher bytes go
    // through the UTF-8 check instead.
    if (byte < 0x80) {
      appendEscape(out, byte);
      ++at;
      continue;
    }
    const Utf8Step step = Utf8StepAt(bytes, at);
    if (step.valid) {
      out.append(bytes.substr(at, step.length));
    } else {
      out.append(replacement);
    }
    // Skips the whole sequence, valid or not, so a cut-off sequence of two bytes yields one U+FFFD
    // rather than two.
    at += step.length;
  }
  out += '"';
}

namespace {

// Good for a single read, as the position is never reset. Every helper works at at_ and leaves it
// at the next unread byte, or on failure at the byte to report.
class Reader {
 public:
  Reader(std::string_view text, std::string& arena) : text_(text), arena_(arena) {}

  JsonResult read(std::size_t maxNames, std::vector<std::string_view>& names) {
    // Tested before anything is skipped, to give the mark its own message instead of "not a JSON
    // array".
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") return fail("a byte order mark");
    skipSpace();
    if (!take('[')) return fail("not a JSON array");
    skipSpace();
    if (!take(']')) {
      while (true) {
        // Also refuses a trailing comma: ["a",] fails at byte 5, where a quote had to follow.
        if (at_ == text_.size() || text_[at_] != '"')
          return fail("an element that is not a string");
        std::string_view name;
        if (!readString(name)) return result_;
        // Checked after the string is read, so exactly maxNames strings pass, and a malformed
        // string beyond the limit is reported as bad, not as tooMany.
        if (names.size() == maxNames) return {JsonStatus::tooMany, {}};
        names.push_back(name);
        skipSpace();
        if (take(']')) break;
        if (!take(',')) return fail("neither ',' nor ']' after an element");
        skipSpace();
      }
    }
    skipSpace();
    if (at_ != text_.size()) return fail("more after the array");
    return {};
  }

 private:
  // Reports at_ as it stands, so callers set it back first where the fault began earlier. The
  // result is also kept for readString, which can only return false.
  JsonResult fail(std::string_view what) {
    result_ = {JsonStatus::bad, "the body is not a JSON array of strings: " + std::string(what) +
                                    " at byte " + std::to_string(at_)};
    return result_;
  }
  void skipSpace() noexcept {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool take(char byte) noexcept {
    if (at_ < text_.size() && text_[at_] == byte) {
      ++at_;
      return true;
    }
    return false;
  }

  // Four hexadecimal digits after "\u"; -1 when they are not.
  long hex4() noexcept {
    // The subtraction cannot wrap, because at_ never passes the end of the text.
    if (text_.size() - at_ < 4) return -1;
    long value = 0;
    for (std::size_t index = 0; index < 4; ++index) {
      const char digit = text_[at_ + index];
      value <<= 4;
      if (digit >= '0' && digit <= '9') {
        value += digit - '0';
      } else if (digit >= 'a' && digit <= 'f') {
        value += digit - 'a' + 10;
      } else if (digit >= 'A' && digit <= 'F') {
        value += digit - 'A' + 10;
      } else {
        return -1;
      }
    }
    at_ += 4;
    return value;
  }

  // Expects no surrogate and nothing above 0x10FFFF, which readString ensures. For 0xE9 the
  // two-byte branch writes C3 A9.
  void appendCodePoint(std::uint32_t code) {
    if (code < 0x80) {
      arena_ += static_cast<char>(code);
    } else if (code < 0x800) {
      arena_ += static_cast<char>(0xC0U | (code >> 6U));
      arena_ += static_cast<char>(0x80U | (code & 0x3FU));
    } else if (code < 0x10000) {
      arena_ += static_cast<char>(0xE0U | (code >> 12U));
      arena_ += static_cast<char>(0x80U | ((code >> 6U) & 0x3FU));
      arena_ += static_cast<char>(0x80U | (code & 0x3FU));
    } else {
      arena_ += static_cast<char>(0xF0U | (code >> 18U));
      arena_ += static_cast<char>(0x80U | ((code >> 12U) & 0x3FU));
      arena_ += static_cast<char>(0x80U | ((code >> 6U) & 0x3FU));
      arena_ += static_cast<char>(0x80U | (code & 0x3FU));
    }
  }

  // At the opening quote. A string without escapes is a view into the text; one with them is
  // decoded into the arena, which holds no more than the text's length in all.
  bool readString(std::string_view& name) {
    ++at_;
    const std::size_t begin = at_;
    bool escaped = false;
    std::size_t arenaBegin = 0;
    std::size_t copied = begin;  // the bytes before this are in the arena (once escaped)
    while (true) {
      if (at_ == text_.size()) {
        fail("a string without its closing quote");
        return false;
      }
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte == '"') break;
      if (byte < 0x20) {
        fail("a control character inside a string");
        return false;
      }
      if (byte >= 0x80) {
        const Utf8Step step = Utf8StepAt(text_, at_);
        if (!step.valid) {
          fail("a string that is not UTF-8");
          return false;
        }
        // Steps over the sequence without copying; it reaches the arena with the next run, if the
        // string has an escape at all.
        at_ += step.length;
        continue;
      }
      if (byte != '\\') {
        ++at_;
        continue;
      }
      if (!escaped) {
        escaped = true;
        // Earlier decoded names stay in the arena, so this string's part starts at the current
        // end.
        arenaBegin = arena_.size();
      }
      arena_.append(text_.substr(copied, at_ - copied));
      ++at_;
      if (at_ == text_.size()) {
        fail("a string without its closing quote");
        return false;
      }
      // Moves past the escape's letter, which puts the backslash at at_ - 2 for the error
      // positions below.
      const char kind = text_[at_++];
      switch (kind) {
        case '"':
        case '\\':
        case '/':
          arena_ += kind;
          break;
        case 'b':
          arena_ += '\b';
          break;
        case 'f':
          arena_ += '\f';
          break;
        case 'n':
          arena_ += '\n';
          break;
        case 'r':
          arena_ += '\r';
          break;
        case 't':
          arena_ += '\t';
          break;
        case 'u': {
          const std::size_t escapeStart = at_ - 2;
          const long code = hex4();
          if (code < 0) {
            at_ = escapeStart;
            fail("a \\u escape without four hexadecimal digits");
            return false;
          }
          if (code >= 0xDC00 && code <= 0xDFFF) {
            at_ = escapeStart;
            fail("a lone surrogate");
            return false;
          }
          if (code >= 0xD800 && code <= 0xDBFF) {
            // Stays -1 when no second escape follows, and so fails the range check below like a
            // wrong value does.
            long low = -1;
            if (text_.substr(at_, 2) == "\\u") {
              at_ += 2;
              low = hex4();
            }
            if (low < 0xDC00 || low > 0xDFFF) {
              at_ = escapeStart;
              fail("a lone surrogate");
              return false;
            }
            appendCodePoint(0x10000U + ((static_cast<std::uint32_t>(code) - 0xD800U) << 10U) +
                            (static_cast<std::uint32_t>(low) - 0xDC00U));
          } else {
            appendCodePoint(static_cast<std::uint32_t>(code));
          }
          break;
        }
        default:
          at_ -= 2;
          fail("an unknown escape");
          return false;
      }
      // The next run starts after the escape, so its raw characters are never copied.
      copied = at_;
    }
    if (escaped) {
      arena_.append(text_.substr(copied, at_ - copied));
      // Runs to the arena's end, which is right only because this string was the last one written
      // there.
      name = std::string_view(arena_).substr(arenaBegin);
    } else {
      name = text_.substr(begin, at_ - begin);
    }
    ++at_;
    return true;
  }

  std::string_view text_;
  std::string& arena_;
  std::size_t at_ = 0;
  JsonResult result_;
};

}  // namespace

JsonResult ReadNameArray(std::string_view text, std::size_t maxNames, std::string& arena,
                         std::vector<std::string_view>& names) {
  // Ends the life of views that an earlier call made into this arena.
  arena.clear();
  // Decoding never makes a string longer than its escaped form, so views stay valid.
  arena.reserve(text.size());
  names.clear();
  return Reader(text, arena).read(maxNames, names);
}

}  // namespace quorbel::serve
