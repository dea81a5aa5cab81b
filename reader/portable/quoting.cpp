// SPDX-License-Identifier: MIT
#include "quorbel/reader/quoting.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <optional>

namespace quorbel::batch {

namespace {

// One pass of gnulib's quotearg_buffer_restyled for the shell styles. With `bare`, the text is
// tried without quotes and nullopt means that it needs them.
std::optional<std::string> shellQuoted(std::string_view text, bool bare, bool colon) {
  std::string out;
  if (!bare) out += '\'';
  bool inEscapes = false;  // within $'...'
  bool singleQuote = false;
  bool allPlain = true;  // every character fits a plain "..." too
  // The locale in force decides which bytes above 0x7F are printable, so the same name can be
  // quoted differently under another one.
  const bool unibyte = MB_CUR_MAX == 1;

  // Opens (or continues) a $'...' run for one escape; false when bare text cannot hold it.
  const auto escape = [&] {
    if (bare) return false;
    if (!inEscapes) {
      // Closes the open '...' and starts $'...'. A line feed between a and b gives 'a'$'\n''b'.
      out += "'$'";
      inEscapes = true;
    }
    out += '\\';
    return true;
  };
  const auto store = [&](char byte) {
    if (inEscapes) {
      // The first quote ends the $'...' run and the second reopens an ordinary one, where
      // backslashes are literal.
      out += "''";
      inEscapes = false;
    }
    out += byte;
  };
  // Writes three digits even for small values, so that a digit following in the text is not read
  // as part of the escape: 0x01 gives 001, 0xFF gives 377.
  const auto storeOctal = [&](unsigned char byte) {
    out += static_cast<char>('0' + (byte >> 6U));
    out += static_cast<char>('0' + ((byte >> 3U) & 7U));
    out += static_cast<char>('0' + (byte & 7U));
  };

  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    bool plain = false;
    char letter = 0;
    switch (byte) {
      case '\a':
        letter = 'a';
        break;
      case '\b':
        letter = 'b';
        break;
      case '\f':
        letter = 'f';
        break;
      case '\n':
        letter = 'n';
        break;
      case '\r':
        letter = 'r';
        break;
      case '\t':
        letter = 't';
        break;
      case '\v':
        letter = 'v';
        break;
      case '\\':
      case '?':
        if (bare) return std::nullopt;
        break;
      case '{':
      case '}':
        // A brace forces quotes only when it is the whole text, while # and ~ do so only at the
        // start. Elsewhere they pass bare, but leave plain false and so rule out the double-quoted
        // form.
        if (text.size() != 1) break;
        [[fallthrough]];
      case '#':
      case '~':
        if (at != 0) break;
        [[fallthrough]];
      case ' ':
        plain = true;
        [[fallthrough]];
      case '!':
      case '"':
      case '$':
      case '&':
      case '(':
      case ')':
      case '*':
      case ';':
      case '<':
      case '=':
      case '>':
      case '[':
      case '^':
      case '`':
      case '|':
        if (bare) return std::nullopt;
        break;
      case '\'':
        singleQuote = true;
        plain = true;
        if (bare) return std::nullopt;
        // Closes the quote and adds an escaped apostrophe; the store() below then writes the
        // text's own apostrophe, which reopens the quote. The closing quote ends a $'...' run just
        // as well, so inEscapes is cleared to keep store() from adding two more.
        out += "'\\'";
        inEscapes = false;
        break;
      case ':':
        if (bare && colon) return std::nullopt;
        plain = true;
        break;
      default: {
        if (byte < 0x80 && (std::isalnum(byte) != 0 ||
                            std::string_view("%+,-./]_").find(static_cast<char>(byte)) !=
                                std::string_view::npos)) {
          plain = true;
          break;
        }
        // A character of the locale, or else bytes that are none.
        std::size_t length = 1;
        bool printable = true;
        if (unibyte) {
          printable = std::isprint(byte) != 0;
        } else {
          std::mbstate_t state{};
          length = 0;
          do {
            wchar_t character = 0;
            const std::size_t got = std::mbrtowc(&character, text.data() + at + length,
                                                 text.size() - at - length, &state);
            if (got == 0) break;
            if (got == static_cast<std::size_t>(-1)) {
              printable = false;
              break;
            }
            // The text ends inside a character: everything left is escaped, byte by byte.
            if (got == static_cast<std::size_t>(-2)) {
              printable = false;
              length = text.size() - at;
              break;
            }
            // Old shells take such a later byte of a character for a special one.
            for (std::size_t later = 1; bare && later < got; ++later)
              if (std::string_view("[\\^`|").find(text[at + length + later]) !=
                  std::string_view::npos)
                return std::nullopt;
            if (std::iswprint(static_cast<wint_t>(character)) == 0) printable = false;
            length += got;
          } while (std::mbsinit(&state) == 0);
        }
        plain = printable;
        if (!printable) {
          // An invalid first byte leaves length at 0, yet one byte must still be consumed. The
          // loop stops on the last byte because the outer ++at steps past it.
          const std::size_t end = at + std::max<std::size_t>(length, 1);
          for (;; ++at) {
            if (!escape()) return std::nullopt;
            storeOctal(static_cast<unsigned char>(text[at]));
            if (at + 1 >= end) break;
          }
          allPlain = false;
          continue;
        }
        // Stores all but the last byte of the character, which the shared store() after the switch
        // writes.
        for (const std::size_t end = at + length; at + 1 < end; ++at) store(text[at]);
        break;
      }
    }
    if (letter != 0) {
      if (!escape()) return std::nullopt;
      out += letter;
      allPlain = false;
      continue;
    }
    store(text[at]);
    if (!plain) allPlain = false;
  }
  if (bare) {
    // Empty text would vanish from a command line, so it is refused here and comes out as ''.
    if (out.empty()) return std::nullopt;
    return out;
  }
  // An apostrophe alone among plain characters reads better in double quotes.
  if (singleQuote && allPlain) {
    // Discards what was built and starts again from the text, which allPlain shows to hold nothing
    // special within double quotes. So it's becomes "it's", but it's $5 becomes 'it'\''s $5'.
    out.assign(1, '"').append(text).append(1, '"');
    return out;
  }
  out += '\'';
  return out;
}

}  // namespace

// Tries the name bare first, where a colon also forces quotes. The second pass can be dereferenced
// unchecked, since nullopt is returned only when bare is set.
std::string quoteFileName(std::string_view name) {
  if (std::optional<std::string> bare = shellQuoted(name, true, true)) return *bare;
  return *shellQuoted(name, false, false);
}

// Quotes even a plain word, as the bare form is not tried: abc gives 'abc'.
std::string quoteText(std::string_view text) { return *shellQuoted(text, false, false); }

}  // namespace quorbel::batch
