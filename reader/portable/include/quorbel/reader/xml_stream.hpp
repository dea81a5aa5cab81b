// SPDX-License-Identifier: MIT
// A small streaming XML tokenizer for the well-known parts of a workbook (an .xlsx sheet and its
// shared strings, an .ods content.xml): pieces of any size, split anywhere (inside a tag, an
// attribute or an entity), no more held than the tag being read. It hands a handler each tag
// whole and each run of text as it comes, and, when given an output, passes every byte through
// unless the handler inserts, replaces or drops bytes at a tag, so that a rewrite changes only
// what it means to. Strict enough for these parts: end tags must match, entities must be known.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/reader/output_buffer.hpp"
#include "quorbel/utf8.hpp"

namespace quorbel::batch {

enum class XmlTagKind : std::uint8_t {
  start,  // <a ...>
  end,    // </a>
  empty,  // <a .../>
  other,  // <?...?>, <!--...-->, <!DOCTYPE ...>
  cdata,  // <![CDATA[...]]>: its content is text, as it is
};

struct XmlTag {
  XmlTagKind kind = XmlTagKind::other;
  std::string_view name;        // as written, with its prefix
  std::string_view attributes;  // the bytes between the name and the tag's end
  std::string_view raw;         // the whole tag, from '<' to '>'
};

// The longest tag the tokenizer holds across pieces: longer is taken as not well-formed.
inline constexpr std::size_t maxXmlTagBytes = std::size_t{1} << 20;

// The attribute's value as written (entities not decoded), found in a tag's attributes.
bool xmlAttribute(std::string_view attributes, std::string_view name,
                  std::string_view& value) noexcept;

// Calls `each(name, value)` for the tag's attributes in turn, their values as written, until it
// returns false; false when the attributes are not well-formed.
template <typename Each>
bool forEachXmlAttribute(std::string_view attributes, Each&& each) {
  const auto space = [](char byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
  };
  std::size_t at = 0;
  for (;;) {
    while (at < attributes.size() && space(attributes[at])) ++at;
    if (at == attributes.size()) return true;
    const std::size_t nameStart = at;
    while (at < attributes.size() && attributes[at] != '=' && !space(attributes[at])) ++at;
    const std::string_view name = attributes.substr(nameStart, at - nameStart);
    while (at < attributes.size() && space(attributes[at])) ++at;
    if (at == attributes.size() || attributes[at] != '=' || name.empty()) return false;
    ++at;
    while (at < attributes.size() && space(attributes[at])) ++at;
    if (at == attributes.size()) return false;
    const char quote = attributes[at];
    if (quote != '"' && quote != '\'') return false;
    const std::size_t close = attributes.find(quote, at + 1);
    if (close == std::string_view::npos) return false;
    if (!each(name, attributes.substr(at + 1, close - at - 1))) return true;
    at = close + 1;
  }
}

// An attribute's value decoded (entities, character references); false when it holds an
// unknown or broken entity.
bool decodeXmlValue(std::string_view raw, std::string& decoded);

// Escapes text for an element's content or an attribute value: & < > " and '.
void appendXmlEscaped(std::string& out, std::string_view text);

// The local part of a qualified name (after its prefix).
constexpr std::string_view xmlLocalName(std::string_view name) noexcept {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Decodes an element's text as it streams in: the five entities, character references and
// XML's line ends (CR LF and CR read as LF), an entity split between pieces held until whole.
// The decoded bytes go to `sink(std::string_view)`.
class XmlTextDecoder {
 public:
  template <typename Sink>
  void add(std::string_view raw, Sink&& sink) {
    while (!raw.empty()) {
      if (held_ > 0) {
        // Inside an entity: up to its ';'.
        while (!raw.empty() && held_ < entity_.size()) {
          const char byte = raw.front();
          raw.remove_prefix(1);
          entity_[held_++] = byte;
          if (byte == ';') break;
        }
        if (entity_[held_ - 1] == ';') {
          std::array<char, 4> decoded{};
          const std::size_t size = decodeEntity({entity_.data(), held_}, decoded.data());
          if (size == 0) failed_ = true;
          sink(std::string_view(decoded.data(), size));
          held_ = 0;
        } else if (held_ == entity_.size()) {
          failed_ = true;
          held_ = 0;
        }
        continue;
      }
      std::size_t plain = 0;
      while (plain < raw.size() && raw[plain] != '&' && raw[plain] != '\r' && raw[plain] != '\n')
        ++plain;
      if (afterCarriageReturn_ && !raw.empty() && raw.front() == '\n') {
        raw.remove_prefix(1);
        afterCarriageReturn_ = false;
        continue;
      }
      afterCarriageReturn_ = false;
      if (plain > 0) sink(raw.substr(0, plain));
      if (plain == raw.size()) return;
      const char stop = raw[plain];
      raw.remove_prefix(plain + 1);
      if (stop == '&') {
        entity_[0] = '&';
        held_ = 1;
      } else {
        sink(std::string_view("\n"));
        afterCarriageReturn_ = stop == '\r';
      }
    }
  }

  // Whether every entity so far was known and whole (an unfinished one is not).
  [[nodiscard]] bool good() const noexcept { return !failed_ && held_ == 0; }
  // Whether every entity so far was known (one may be unfinished).
  [[nodiscard]] bool known() const noexcept { return !failed_; }
  void clear() noexcept {
    held_ = 0;
    afterCarriageReturn_ = false;
  }

  // The entity from '&' to ';' as UTF-8 into `out` (four bytes of room): its size, 0 when it
  // is none of XML's.
  static std::size_t decodeEntity(std::string_view entity, char* out) noexcept;

 private:
  std::array<char, 12> entity_{};  // "&#x10FFFF;" and a byte more
  std::size_t held_ = 0;
  bool afterCarriageReturn_ = false;
  bool failed_ = false;
};

// Decodes xlsx's escapes of characters in strings, `_xHHHH_` (so `_x000D_` is a CR and
// `_x005F_` a '_'), as decoded text streams in; an escape split between pieces is held.
class XlsxEscapeDecoder {
 public:
  template <typename Sink>
  void add(std::string_view text, Sink&& sink) {
    while (!text.empty()) {
      if (held_ > 0) {
        while (!text.empty() && held_ < escape_.size()) {
          escape_[held_++] = text.front();
          text.remove_prefix(1);
          if (!fits()) break;
        }
        if (!fits()) {
          settle(sink);
          continue;
        }
        if (held_ == escape_.size()) {
          std::array<char, 4> decoded{};
          sink(std::string_view(decoded.data(), utf8::EncodeAt(code(), decoded.data())));
          held_ = 0;
        }
        continue;
      }
      const std::size_t underscore = text.find('_');
      if (underscore == std::string_view::npos) {
        sink(text);
        return;
      }
      if (underscore > 0) sink(text.substr(0, underscore));
      escape_[0] = '_';
      held_ = 1;
      text.remove_prefix(underscore + 1);
    }
  }
  // The text has ended: what is held is text.
  template <typename Sink>
  void finish(Sink&& sink) {
    if (held_ > 0) sink(std::string_view(escape_.data(), held_));
    held_ = 0;
  }

 private:
  // The held bytes are no escape: those that cannot begin one are text.
  template <typename Sink>
  void settle(Sink& sink) {
    while (held_ > 0 && (escape_[0] != '_' || !fits())) {
      sink(std::string_view(escape_.data(), 1));
      std::memmove(escape_.data(), escape_.data() + 1, held_ - 1);
      --held_;
    }
  }
  static constexpr bool isHex(char byte) noexcept {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') ||
           (byte >= 'A' && byte <= 'F');
  }
  // Whether the held bytes may still be an escape.
  [[nodiscard]] bool fits() const noexcept {
    for (std::size_t at = 1; at < held_; ++at) {
      const char byte = escape_[at];
      if (at == 1 ? byte != 'x' : at == 6 ? byte != '_' : !isHex(byte)) return false;
    }
    return true;
  }
  [[nodiscard]] char32_t code() const noexcept {
    char32_t value = 0;
    for (std::size_t at = 2; at < 6; ++at) {
      const char byte = escape_[at];
      const unsigned digit = byte <= '9'   ? static_cast<unsigned>(byte - '0')
                             : byte <= 'F' ? static_cast<unsigned>(byte - 'A' + 10)
                                           : static_cast<unsigned>(byte - 'a' + 10);
      value = value * 16 + digit;
    }
    return value;
  }
  std::array<char, 7> escape_{};
  std::size_t held_ = 0;
};

// The tokenizer. The handler has `void text(std::string_view raw)` (raw text, entities not
// decoded, in pieces as they come; CDATA's content comes as a tag of kind cdata) and
// `void tag(const XmlTag&)`; inside tag() it may call the output operations below. Tags of kind
// other and cdata reach tag() too.
template <typename Handler>
class XmlStream {
 public:
  // `out`: where the bytes pass through (null: a scan, nothing written).
  XmlStream(Handler& handler, OutputBuffer* out) noexcept : handler_(handler), out_(out) {}

  // The next bytes; false once the XML is not well-formed (the rest is of no use).
  bool feed(std::string_view piece) {
    if (failed_) return false;
    const char* at = piece.data();
    const char* const end = at + piece.size();
    copyFrom_ = at;
    if (!held_.empty()) {
      at = continueTag(at, end);
      if (at == nullptr) {
        copyFrom_ = end;
        return !failed_;
      }
    }
    while (at < end && !failed_) {
      // Most text between a sheet's tags is a few bytes or none: looked at before memchr.
      const char* open = at;
      const char* const near = end - at > 16 ? at + 16 : end;
      while (open < near && *open != '<') ++open;
      if (open == end || *open != '<')
        open =
            static_cast<const char*>(std::memchr(open, '<', static_cast<std::size_t>(end - open)));
      if (open == nullptr) {
        text(at, end);
        break;
      }
      if (open > at) text(at, open);
      // Text that is not well-formed ends the reading here, wherever the piece ends: the
      // handler sees no tag after it.
      if (failed_) break;
      const auto* const close = tagEnd(open, end);
      if (close == nullptr) {
        emitTo(open);
        held_.assign(open, end);
        copyFrom_ = end;
        if (held_.size() > maxXmlTagBytes) failed_ = true;
        return !failed_;
      }
      inPlace_ = true;
      tagWritten_ = false;
      tagStart_ = open;
      tagEnd_ = close + 1;
      readTag({open, static_cast<std::size_t>(close + 1 - open)});
      at = close + 1;
    }
    emitTo(end);
    return !failed_;
  }

  // The XML has ended: false when it is not well-formed (a tag or an element left open, or
  // no element at all).
  [[nodiscard]] bool finish() const noexcept {
    return !failed_ && held_.empty() && depth_ == 0 && seenElement_;
  }
  [[nodiscard]] bool failed() const noexcept { return failed_; }
  // Makes the XML count as not well-formed (the handler found it so).
  void fail() noexcept { failed_ = true; }
  // How deep the current tag is: 1 for the root element's own tags.
  [[nodiscard]] std::size_t depth() const noexcept { return depth_; }

  // Output operations, for the handler's tag(): bytes written before the tag, in its place,
  // or after it; or the tag and everything after it dropped until stopDropping() (at a later
  // tag, which is dropped too).
  void insertBefore(std::string_view bytes) noexcept {
    if (out_ == nullptr) return;
    if (inPlace_) emitTo(tagStart_);
    out_->append(bytes);
  }
  void replace(std::string_view bytes) noexcept {
    if (out_ == nullptr) return;
    if (inPlace_) {
      emitTo(tagStart_);
      copyFrom_ = tagEnd_;
    }
    tagWritten_ = true;
    out_->append(bytes);
  }
  void insertAfter(std::string_view bytes) noexcept {
    if (out_ == nullptr) return;
    if (inPlace_) {
      emitTo(tagEnd_);
    } else if (!tagWritten_ && !dropping_) {
      out_->append(heldTag_);
    }
    tagWritten_ = true;
    out_->append(bytes);
  }
  void startDropping() noexcept {
    if (inPlace_) emitTo(tagStart_);
    tagWritten_ = true;
    dropping_ = true;
  }
  void stopDropping() noexcept {
    if (inPlace_) copyFrom_ = tagEnd_;
    tagWritten_ = true;
    dropping_ = false;
  }

 private:
  void text(const char* from, const char* to) {
    if (depth_ == 0) {
      // Only white space (and a byte order mark before it) may stand outside the root element.
      for (const char* byte = from; byte < to; ++byte) {
        const auto value = static_cast<unsigned char>(*byte);
        const bool mark = !seenElement_ && (value == 0xEF || value == 0xBB || value == 0xBF);
        if (!mark && !isSpace(*byte)) failed_ = true;
      }
      return;
    }
    handler_.text({from, static_cast<std::size_t>(to - from)});
  }

  void emitTo(const char* to) noexcept {
    if (to <= copyFrom_) return;
    if (out_ != nullptr && !dropping_)
      out_->append({copyFrom_, static_cast<std::size_t>(to - copyFrom_)});
    copyFrom_ = to;
  }

  // Where the tag that begins at `open` ends (its '>'), or null when the piece ends first.
  static const char* tagEnd(const char* open, const char* end) noexcept {
    if (end - open >= 2 && (open[1] == '!' || open[1] == '?')) {
      const std::string_view rest(open, static_cast<std::size_t>(end - open));
      std::string_view terminator = ">";
      if (rest.starts_with("<!--")) {
        terminator = "-->";
      } else if (rest.starts_with("<![CDATA[")) {
        terminator = "]]>";
      } else if (open[1] == '?') {
        terminator = "?>";
      } else if (rest.size() < 9 && (std::string_view("<![CDATA[").starts_with(rest) ||
                                     std::string_view("<!--").starts_with(rest))) {
        return nullptr;
      }
      const std::size_t found = rest.find(terminator, 2);
      return found == std::string_view::npos ? nullptr : open + found + terminator.size() - 1;
    }
    char quote = 0;
    for (const char* byte = open + 1; byte < end; ++byte) {
      const char value = *byte;
      if (quote != 0) {
        if (value == quote) quote = 0;
      } else if (value == '>') {
        return byte;
      } else if (value == '"' || value == '\'') {
        quote = value;
      }
    }
    return nullptr;
  }

  // The held tag goes on in this piece: returns where the rest begins, or null when the piece
  // ends inside it too.
  const char* continueTag(const char* at, const char* end) {
    const std::size_t before = held_.size();
    held_.append(at, end);
    const char* const close = tagEnd(held_.data(), held_.data() + held_.size());
    if (close == nullptr) {
      if (held_.size() > maxXmlTagBytes) failed_ = true;
      return nullptr;
    }
    const auto size = static_cast<std::size_t>(close + 1 - held_.data());
    held_.resize(size);
    heldTag_.swap(held_);
    held_.clear();
    inPlace_ = false;
    tagWritten_ = false;
    readTag(heldTag_);
    if (out_ != nullptr && !tagWritten_ && !dropping_) out_->append(heldTag_);
    const char* const rest = at + (size - before);
    copyFrom_ = rest;
    return rest;
  }

  void readTag(std::string_view raw) {
    XmlTag tag;
    tag.raw = raw;
    if (raw.size() < 3) {
      failed_ = true;
      return;
    }
    if (raw[1] == '!' || raw[1] == '?') {
      tag.kind = raw.starts_with("<![CDATA[") ? XmlTagKind::cdata : XmlTagKind::other;
      if (tag.kind == XmlTagKind::cdata && depth_ == 0) failed_ = true;
      if (!failed_) handler_.tag(tag);
      return;
    }
    std::size_t nameStart = 1;
    std::size_t last = raw.size() - 1;  // the '>'
    if (raw[1] == '/') {
      tag.kind = XmlTagKind::end;
      nameStart = 2;
    } else if (raw[last - 1] == '/') {
      tag.kind = XmlTagKind::empty;
      --last;
    } else {
      tag.kind = XmlTagKind::start;
    }
    std::size_t nameEnd = nameStart;
    while (nameEnd < last && !isSpace(raw[nameEnd])) ++nameEnd;
    tag.name = raw.substr(nameStart, nameEnd - nameStart);
    tag.attributes = raw.substr(nameEnd, last - nameEnd);
    if (tag.name.empty()) {
      failed_ = true;
      return;
    }
    switch (tag.kind) {
      case XmlTagKind::start:
        if (depth_ == 0 && seenElement_) {
          failed_ = true;  // a second root element
          return;
        }
        seenElement_ = true;
        ++depth_;
        names_.append(tag.name);
        nameEnds_.push_back(names_.size());
        handler_.tag(tag);
        break;
      case XmlTagKind::empty:
        if (depth_ == 0 && seenElement_) {
          failed_ = true;
          return;
        }
        seenElement_ = true;
        ++depth_;
        handler_.tag(tag);
        --depth_;
        break;
      case XmlTagKind::end: {
        const std::size_t from = nameEnds_.size() > 1 ? nameEnds_[nameEnds_.size() - 2] : 0;
        if (nameEnds_.empty() || std::string_view(names_).substr(from) != tag.name) {
          failed_ = true;
          return;
        }
        handler_.tag(tag);
        names_.resize(from);
        nameEnds_.pop_back();
        --depth_;
        break;
      }
      case XmlTagKind::other:
      case XmlTagKind::cdata:
        break;
    }
  }

  static constexpr bool isSpace(char byte) noexcept {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
  }

  Handler& handler_;
  OutputBuffer* out_;
  const char* copyFrom_ = nullptr;
  std::string held_;     // a tag begun in an earlier piece
  std::string heldTag_;  // such a tag, whole, while the handler reads it
  bool inPlace_ = true;  // the current tag lies in the piece (else in heldTag_)
  const char* tagStart_ = nullptr;
  const char* tagEnd_ = nullptr;
  bool tagWritten_ = false;
  bool dropping_ = false;
  bool failed_ = false;
  bool seenElement_ = false;
  std::size_t depth_ = 0;
  // The open elements' names, one after another, and where each ends.
  std::string names_;
  std::vector<std::size_t> nameEnds_;
};

}  // namespace quorbel::batch
