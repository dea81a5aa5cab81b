// SPDX-License-Identifier: MIT
// The extension's SQL functions: each reads its text arguments where the server holds them,
// asks the library and returns a score or one of the labels. What a call site keeps from one
// call to the next is kept with it, by the server's own means (fn_extra); nothing else is kept.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>

#include "quorbel/labels.hpp"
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

// The library scores UTF-8. A UTF8 database holds that already and an SQL_ASCII one declares
// no encoding, so its bytes are scored as they are; every server encoding agrees with ASCII,
// so only a name with other bytes in another encoding (LATIN1, say) is converted first.
quorbel::Scores scoreName(FunctionCallInfo fcinfo, std::string_view name) {
  const int encoding = GetDatabaseEncoding();
  if (encoding == PG_UTF8 || encoding == PG_SQL_ASCII || isAscii(name)) {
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

std::size_t labelPosition(FunctionCallInfo fcinfo) {
  const quorbel::Scores scores = scoreName(fcinfo, textArgument(fcinfo, 0));
  return static_cast<std::size_t>(quorbel::LabelPosition(scores));
}

}  // namespace

extern "C" {

// quorbel(name text) -> text, with the default labels.
Datum quorbel_label(PG_FUNCTION_ARGS) {
  const std::size_t position = labelPosition(fcinfo);
  CallSite* const site = callSite(fcinfo);
  if (site == nullptr) return textDatum(quorbel::defaultLabels[position]);
  if (!site->hasLabels) keepLabels(*site, nullptr);
  return site->labels[position];
}

// quorbel(name text, labels text) -> text: the labels split at commas as quorbel -g splits them.
// In every server encoding a byte below 0x80 is that ASCII character, so the list is split at
// its comma bytes whatever the encoding, and the pieces are returned in it. A call site keeps
// the labels of the first list it is given; another list (one per row, say) is split anew.
Datum quorbel_label_from(PG_FUNCTION_ARGS) {
  const std::size_t position = labelPosition(fcinfo);
  const std::string_view list = textArgument(fcinfo, 1);
  CallSite* const site = callSite(fcinfo);
  if (site != nullptr) {
    if (!site->hasLabels) keepLabels(*site, &list);
    if (list == site->list) return site->labels[position];
  }
  quorbel::Labels labels = quorbel::defaultLabels;
  quorbel::SetLabels(labels, list);
  return textDatum(labels[position]);
}

Datum quorbel_oestrogen(PG_FUNCTION_ARGS) {
  PG_RETURN_INT32(scoreName(fcinfo, textArgument(fcinfo, 0)).oestrogen);
}

Datum quorbel_testosteron(PG_FUNCTION_ARGS) {
  PG_RETURN_INT32(scoreName(fcinfo, textArgument(fcinfo, 0)).testosteron);
}
}
