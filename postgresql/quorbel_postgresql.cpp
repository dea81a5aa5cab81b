// SPDX-License-Identifier: MIT
// The extension's SQL functions: each reads its text arguments where the server holds them,
// asks the library and returns a score or a slice of the labels. Nothing is kept between calls.
#include <cstddef>
#include <cstring>
#include <string_view>

#include "labels.hpp"
#include "quorbel/quorbel.hpp"

// The module is built with hidden symbols; the server looks up only these, by name.
#define PGDLLEXPORT __attribute__((visibility("default")))

extern "C" {
// clang-format off: postgres.h must come first.
#include <postgres.h>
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
  for (const char byte : bytes) {
    if ((static_cast<unsigned char>(byte) & 0x80U) != 0) return false;
  }
  return true;
}

// The library scores UTF-8. A UTF8 database holds that already and an SQL_ASCII one declares
// no encoding, so its bytes are scored as they are; every server encoding agrees with ASCII,
// so only a name with other bytes in another encoding (LATIN1, say) is converted first.
quorbel::Scores scoreName(std::string_view name) {
  const int encoding = GetDatabaseEncoding();
  if (encoding == PG_UTF8 || encoding == PG_SQL_ASCII || isAscii(name)) {
    return quorbel::ScoreName(name);
  }
  char* const utf8 = pg_server_to_any(name.data(), static_cast<int>(name.size()), PG_UTF8);
  // A converted copy ends with a NUL, and text has none inside.
  const quorbel::Scores scores = quorbel::ScoreName({utf8, std::strlen(utf8)});
  if (utf8 != name.data()) pfree(utf8);
  return scores;
}

Datum textDatum(std::string_view bytes) {
  return PointerGetDatum(cstring_to_text_with_len(bytes.data(), static_cast<int>(bytes.size())));
}

Datum labelDatum(FunctionCallInfo fcinfo, const quorbel::Labels& labels) {
  const quorbel::Scores scores = scoreName(textArgument(fcinfo, 0));
  return textDatum(labels[static_cast<std::size_t>(quorbel::LabelPosition(scores))]);
}

}  // namespace

extern "C" {

// quorbel(name text) -> text, with the default labels.
Datum quorbel_label(PG_FUNCTION_ARGS) { return labelDatum(fcinfo, quorbel::defaultLabels); }

// quorbel(name text, labels text) -> text: the labels split at commas as quorbel -g splits them.
Datum quorbel_label_from(PG_FUNCTION_ARGS) {
  quorbel::Labels labels = quorbel::defaultLabels;
  quorbel::setLabels(labels, textArgument(fcinfo, 1));
  return labelDatum(fcinfo, labels);
}

Datum quorbel_oestrogen(PG_FUNCTION_ARGS) {
  PG_RETURN_INT32(scoreName(textArgument(fcinfo, 0)).oestrogen);
}

Datum quorbel_testosteron(PG_FUNCTION_ARGS) {
  PG_RETURN_INT32(scoreName(textArgument(fcinfo, 0)).testosteron);
}
}
