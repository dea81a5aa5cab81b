// SPDX-License-Identifier: MIT
// The extension's SQL functions: each reads its text arguments where the server holds them,
// asks the library and returns a score or one of the labels. What a call site keeps from one
// call to the next is kept with it, by the server's own means (fn_extra). The only other thing
// kept is the backend's table from a single-byte database encoding to UTF-8, which depends on
// the encoding alone (a backend serves one database, and runs one call at a time).
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"
#include "quorbel/utf8.hpp"

// The module is built with hidden symbols; the server looks up only these, by name.
#define PGDLLEXPORT __attribute__((visibility("default")))

extern "C" {
// postgres.h comes first, before the headers that build on it.
// clang-format off
#include <postgres.h>
#include <catalog/namespace.h>
#include <fmgr.h>
#include <mb/pg_wchar.h>
#include <utils/builtins.h>
// clang-format on

PG_MODULE_MAGIC;

// PG_FUNCTION_INFO_V1 exports the info function only; the functions are exported here.
PGDLLEXPORT Datum quorbel_label(PG_FUNCTION_ARGS);
PGDLLEXPORT Datum quorbel_label_from(PG_FUNCTION_ARGS);
PGDLLEXPORT Datum quorbel_oestrogen(PG_FUNCTION_ARGS);
PGDLLEXPORT Datum quorbel_testosteron(PG_FUNCTION_ARGS);
PG_FUNCTION_INFO_V1(quorbel_label);
PG_FUNCTION_INFO_V1(quorbel_label_from);
PG_FUNCTION_INFO_V1(quorbel_oestrogen);
PG_FUNCTION_INFO_V1(quorbel_testosteron);
}

namespace {

// The bytes of a text argument. A short or plain value is read in place; only a compressed or
// out-of-line one is copied, by the server.
std::string_view textArgument(FunctionCallInfo fcinfo, int n) {
  const text* value = PG_GETARG_TEXT_PP(n);
  return {VARDATA_ANY(value), static_cast<std::size_t>(VARSIZE_ANY_EXHDR(value))};
}

Datum textDatum(std::string_view bytes) {
  return PointerGetDatum(cstring_to_text_with_len(bytes.data(), static_cast<int>(bytes.size())));
}

// What one call site (a call in a query, an index expression or a generated column) keeps, in
// memory that lasts as long as the call site: the three labels as text values, made at the
// first call and then returned without a copy, and the server's conversion to UTF-8. The
// server neither changes nor frees the values that functions return (a function may return
// one of its arguments), so one value can answer every call.
struct CallSite {
  MemoryContext memory;
  bool hasLabels;
  std::array<Datum, 3> labels;
  std::string_view list;  // what quorbel(name, labels) split them from
  bool conversionLookedUp;
  FmgrInfo conversion;  // fn_oid is InvalidOid when the server has none
};

// Null when the function is called without call site (directly from C).
CallSite* callSite(FunctionCallInfo fcinfo) {
  FmgrInfo* const flinfo = fcinfo->flinfo;
  if (flinfo == nullptr) return nullptr;
  if (flinfo->fn_extra == nullptr) {
    auto* const site = new (MemoryContextAlloc(flinfo->fn_mcxt, sizeof(CallSite))) CallSite{};
    site->memory = flinfo->fn_mcxt;
    flinfo->fn_extra = site;
  }
  return static_cast<CallSite*>(flinfo->fn_extra);
}

// Makes the call site's labels from the list (a copy of it is kept to recognise it), or from
// the defaults.
void keepLabels(CallSite& site, const std::string_view* list) {
  MemoryContext previous = MemoryContextSwitchTo(site.memory);
  quorbel::Labels labels = quorbel::defaultLabels;
  if (list != nullptr) {
    auto* const copy = static_cast<char*>(palloc(list->size() + 1));
    std::memcpy(copy, list->data(), list->size());
    site.list = {copy, list->size()};
    quorbel::SetLabels(labels, site.list);
  }
  for (std::size_t position = 0; position < labels.size(); ++position) {
    site.labels[position] = textDatum(labels[position]);
  }
  site.hasLabels = true;
  MemoryContextSwitchTo(previous);
}

bool isAscii(std::string_view bytes) {
  return std::ranges::all_of(
      bytes, [](char byte) { return (static_cast<unsigned char>(byte) & 0x80U) == 0; });
}

// A name of at most this many bytes is converted into a buffer on the stack; a longer one by
// the server into memory of its own.
constexpr std::size_t shortNameBytes = 64;

// The server's conversion from the database's encoding to UTF-8, looked up at the call site's
// first call that needs it.
FmgrInfo* conversionToUtf8(FunctionCallInfo fcinfo, int encoding) {
  CallSite* const site = callSite(fcinfo);
  if (site == nullptr) return nullptr;
  if (!site->conversionLookedUp) {
    const Oid function = FindDefaultConversionProc(encoding, PG_UTF8);
    if (OidIsValid(function)) fmgr_info_cxt(function, &site->conversion, site->memory);
    site->conversionLookedUp = true;
  }
  return OidIsValid(site->conversion.fn_oid) ? &site->conversion : nullptr;
}

// A character of a single-byte encoding in UTF-8, its bytes backwards (its last byte lowest),
// as the name's tail is built.
constexpr std::size_t maxCharacterBytes = quorbel::utf8::maxCharacterBytes;
struct Utf8Character {
  std::uint32_t backwards;
  std::uint32_t size;  // 0: the server has no UTF-8 for it
};

// Every byte of a single-byte encoding as the server converts it to UTF-8, made at the
// backend's first call that needs it. The server's conversion is then called only for a name
// with a byte that has no UTF-8 (WIN1252's 0x81, say), for the error it gives today.
struct SingleByteConversion {
  int encoding;   // the encoding the rest describes; -1 before the first use
  bool usable;    // the encoding is single-byte and the server converts it to UTF-8
  bool complete;  // every byte but NUL, which no text holds, has its UTF-8
  std::array<Utf8Character, 256> characters;
};
SingleByteConversion singleByte = {-1, false, false, {}};

void makeSingleByteConversion(SingleByteConversion& table, int encoding) {
  table.encoding = -1;
  table.usable = false;
  const Oid function = encoding != PG_SQL_ASCII && pg_encoding_max_length(encoding) == 1
                           ? FindDefaultConversionProc(encoding, PG_UTF8)
                           : InvalidOid;
  if (OidIsValid(function)) {
    FmgrInfo conversion;
    fmgr_info(function, &conversion);
    table.complete = true;
    table.characters[0] = {};
    for (std::size_t byte = 1; byte < table.characters.size(); ++byte) {
      std::array<char, 2> source = {static_cast<char>(byte), '\0'};
      std::array<char, MAX_CONVERSION_GROWTH + 1> utf8{};
      // noError: the number of bytes converted comes back, 0 for a byte without UTF-8.
      const int converted =
          DatumGetInt32(FunctionCall6(&conversion, Int32GetDatum(encoding), Int32GetDatum(PG_UTF8),
                                      CStringGetDatum(source.data()), CStringGetDatum(utf8.data()),
                                      Int32GetDatum(1), BoolGetDatum(true)));
      const std::size_t size = std::strlen(utf8.data());
      Utf8Character& character = table.characters[byte];
      character = {};
      if (converted == 1 && size >= 1 && size <= maxCharacterBytes) {
        for (std::size_t i = 0; i < size; ++i) {
          character.backwards |= std::uint32_t{static_cast<unsigned char>(utf8[i])}
                                 << (8 * (size - 1 - i));
        }
        character.size = static_cast<std::uint32_t>(size);
      } else {
        table.complete = false;
      }
    }
    table.usable = true;
  }
  // Only now: an error on the way leaves the table to be made again at the next call.
  table.encoding = encoding;
}

// The backend's table for the encoding, or null when it is not a single-byte one that the
// server converts to UTF-8.
const SingleByteConversion* singleByteConversion(int encoding) {
  if (singleByte.encoding != encoding) makeSingleByteConversion(singleByte, encoding);
  return singleByte.usable ? &singleByte : nullptr;
}

bool convertsAll(const SingleByteConversion& table, std::string_view name) {
  return table.complete || std::ranges::all_of(name, [&table](char byte) {
           return table.characters[static_cast<unsigned char>(byte)].size != 0;
         });
}

// The last UTF-8 bytes of a name, at the end of a word's bytes.
using Utf8Tail = std::array<char, sizeof(std::uint64_t)>;
static_assert(quorbel::decisiveBytes <= sizeof(Utf8Tail));

// The UTF-8 of the name's last characters, as many as give decisiveBytes bytes (or all of them),
// cut to the last eight bytes: these score as the whole name converted would. The bytes are
// gathered backwards in a register and stored once, where the library reads them back.
std::string_view utf8Tail(const SingleByteConversion& table, std::string_view name,
                          Utf8Tail& tail) {
  std::uint64_t backwards = 0;
  std::size_t size = 0;
  for (const char* at = name.data() + name.size();
       at != name.data() && size < quorbel::decisiveBytes;) {
    const Utf8Character character = table.characters[static_cast<unsigned char>(*--at)];
    backwards |= std::uint64_t{character.backwards} << (8 * size);
    size += character.size;
  }
  if constexpr (std::endian::native == std::endian::little) {
    backwards = __builtin_bswap64(backwards);
  }
  std::memcpy(tail.data(), &backwards, tail.size());
  size = std::min(size, tail.size());
  return {tail.end() - size, size};
}

// Whether the name's last eight bytes (all of a shorter name) are ASCII, which every encoding
// shares with UTF-8: the name then scores as it is. Read as the library reads them
// (quorbel::utf8::PackedEnd), with no branch on the bytes themselves.
bool asciiEnding(std::string_view name) {
  return (quorbel::utf8::PackedEnd(name) & 0x8080808080808080U) == 0;
}

// The library scores UTF-8. A UTF8 database holds that already and an SQL_ASCII one declares
// no encoding, so its bytes are scored as they are. In a single-byte encoding (LATIN1, say) a
// name that ends in ASCII is scored as it is too, and any other by its last characters,
// converted through the backend's table. In the other encodings, which all agree with ASCII, a
// name with other bytes is converted by the server.
quorbel::Scores scoreName(FunctionCallInfo fcinfo, std::string_view name) {
  const int encoding = GetDatabaseEncoding();
  if (encoding == PG_UTF8 || encoding == PG_SQL_ASCII) return quorbel::ScoreName(name);
  if (const SingleByteConversion* const table = singleByteConversion(encoding)) {
    if (convertsAll(*table, name)) {
      if (asciiEnding(name)) return quorbel::ScoreName(name);
      Utf8Tail tail;
      return quorbel::ScoreName(utf8Tail(*table, name, tail));
    }
  } else if (isAscii(name)) {
    return quorbel::ScoreName(name);
  }
  const auto length = static_cast<int>(name.size());
  FmgrInfo* const conversion =
      name.size() <= shortNameBytes ? conversionToUtf8(fcinfo, encoding) : nullptr;
  if (conversion != nullptr) {
    std::array<char, shortNameBytes * MAX_CONVERSION_GROWTH + 1> utf8;
    FunctionCall6(conversion, Int32GetDatum(encoding), Int32GetDatum(PG_UTF8),
                  CStringGetDatum(name.data()), CStringGetDatum(utf8.data()), Int32GetDatum(length),
                  BoolGetDatum(false));
    return quorbel::ScoreName({utf8.data(), std::strlen(utf8.data())});
  }
  char* const utf8 = pg_server_to_any(name.data(), length, PG_UTF8);
  // A converted copy ends with a NUL, and text has none inside.
  const quorbel::Scores scores = quorbel::ScoreName({utf8, std::strlen(utf8)});
  if (utf8 != name.data()) pfree(utf8);
  return scores;
}

quorbel::Scores nameScores(FunctionCallInfo fcinfo) {
  return scoreName(fcinfo, textArgument(fcinfo, 0));
}

}  // namespace

extern "C" {

// quorbel(name text) -> text, with the default labels.
Datum quorbel_label(PG_FUNCTION_ARGS) {
  const quorbel::Scores scores = nameScores(fcinfo);
  CallSite* const site = callSite(fcinfo);
  if (site == nullptr) return textDatum(quorbel::LabelFor(quorbel::defaultLabels, scores));
  if (!site->hasLabels) keepLabels(*site, nullptr);
  return quorbel::LabelFor(site->labels, scores);
}

// quorbel(name text, labels text) -> text: the labels split at commas as quorbel -g splits them.
// In every server encoding a byte below 0x80 is that ASCII character, so the list is split at
// its comma bytes whatever the encoding, and the pieces are returned in it. A call site keeps
// the labels of the first list it is given; another list (one per row, say) is split anew.
Datum quorbel_label_from(PG_FUNCTION_ARGS) {
  const quorbel::Scores scores = nameScores(fcinfo);
  const std::string_view list = textArgument(fcinfo, 1);
  CallSite* const site = callSite(fcinfo);
  if (site != nullptr) {
    if (!site->hasLabels) keepLabels(*site, &list);
    if (list == site->list) return quorbel::LabelFor(site->labels, scores);
  }
  return textDatum(quorbel::LabelFor(quorbel::LabelsFrom(list), scores));
}

Datum quorbel_oestrogen(PG_FUNCTION_ARGS) { PG_RETURN_INT32(nameScores(fcinfo).oestrogen); }

Datum quorbel_testosteron(PG_FUNCTION_ARGS) { PG_RETURN_INT32(nameScores(fcinfo).testosteron); }
}
