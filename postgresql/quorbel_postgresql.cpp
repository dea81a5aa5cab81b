// SPDX-License-Identifier: MIT
// The extension's SQL functions: each reads its text arguments where the server holds them,
// asks the library and returns a score or a slice of the labels. Nothing is kept between calls.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "labels.hpp"
#include "quorbel/quorbel.hpp"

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

bool isAscii(std::string_view bytes) {
  return std::ranges::all_of(
      bytes, [](char byte) { return (static_cast<unsigned char>(byte) & 0x80U) == 0; });
}

// A name of at most this many bytes is converted into a buffer on the stack; a longer one by
// the server into memory of its own.
constexpr std::size_t shortNameBytes = 64;

// The server's conversion from the database's encoding to UTF-8, looked up at the first call
// from a query (or index) and kept with its call site, as the server keeps its own.
FmgrInfo* conversionToUtf8(FunctionCallInfo fcinfo, int encoding) {
  FmgrInfo* const site = fcinfo->flinfo;
  if (site->fn_extra == nullptr) {
    const Oid function = FindDefaultConversionProc(encoding, PG_UTF8);
    if (!OidIsValid(function)) return nullptr;
    auto* const conversion =
        static_cast<FmgrInfo*>(MemoryContextAlloc(site->fn_mcxt, sizeof(FmgrInfo)));
    fmgr_info_cxt(function, conversion, site->fn_mcxt);
    site->fn_extra = conversion;
  }
  return static_cast<FmgrInfo*>(site->fn_extra);
}

// The library scores UTF-8. A UTF8 database holds that already and an SQL_ASCII one declares
// no encoding, so its bytes are scored as they are; every server encoding agrees with ASCII,
// so only a name with other bytes in another encoding (LATIN1, say) is converted first.
quorbel::Scores scoreName(FunctionCallInfo fcinfo, std::string_view name) {
  const int encoding = GetDatabaseEncoding();
  if (encoding == PG_UTF8 || encoding == PG_SQL_ASCII || isAscii(name)) {
    return quorbel::ScoreName(name);
  }
  const auto length = static_cast<int>(name.size());
  FmgrInfo* const conversion = name.size() <= shortNameBytes && fcinfo->flinfo != nullptr
                                   ? conversionToUtf8(fcinfo, encoding)
                                   : nullptr;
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

Datum textDatum(std::string_view bytes) {
  return PointerGetDatum(cstring_to_text_with_len(bytes.data(), static_cast<int>(bytes.size())));
}

Datum labelDatum(FunctionCallInfo fcinfo, const quorbel::Labels& labels) {
  const quorbel::Scores scores = scoreName(fcinfo, textArgument(fcinfo, 0));
  return textDatum(labels[static_cast<std::size_t>(quorbel::LabelPosition(scores))]);
}

}  // namespace

extern "C" {

// quorbel(name text) -> text, with the default labels.
Datum quorbel_label(PG_FUNCTION_ARGS) { return labelDatum(fcinfo, quorbel::defaultLabels); }

// quorbel(name text, labels text) -> text: the labels split at commas as quorbel -g splits them.
// In every server encoding a byte below 0x80 is that ASCII character, so the list is split at
// its comma bytes whatever the encoding, and the pieces are returned in it.
Datum quorbel_label_from(PG_FUNCTION_ARGS) {
  quorbel::Labels labels = quorbel::defaultLabels;
  quorbel::setLabels(labels, textArgument(fcinfo, 1));
  return labelDatum(fcinfo, labels);
}

Datum quorbel_oestrogen(PG_FUNCTION_ARGS) {
  PG_RETURN_INT32(scoreName(fcinfo, textArgument(fcinfo, 0)).oestrogen);
}

Datum quorbel_testosteron(PG_FUNCTION_ARGS) {
  PG_RETURN_INT32(scoreName(fcinfo, textArgument(fcinfo, 0)).testosteron);
}
}
