// SPDX-License-Identifier: MIT
// The SQLite extension: quorbel(name), quorbel(name, labels), quorbel_oestrogen(name) and
// quorbel_testosteron(name) as pure SQL functions over the library.
#include <sqlite3ext.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"

// SQLite's routine table, handed over on loading: the extension calls SQLite through it, so it
// needs no libsqlite3 of its own.
SQLITE_EXTENSION_INIT1

namespace {

// The bytes a value of the given type stands for: a BLOB as it is; any other value as its UTF-8
// text, which SQLite converts from UTF-16 and writes for a number. Nothing when SQLite ran out
// of memory making them (a conversion, a zeroblob expanded). Not for NULL.
std::optional<std::string_view> bytesOf(sqlite3_value* value, int type) {
  const bool blob = type == SQLITE_BLOB;
  // The pointer first and the size after it, so that the size is the one of the form just made.
  const void* bytes = blob ? sqlite3_value_blob(value) : sqlite3_value_text(value);
  const int size = sqlite3_value_bytes(value);
  // Only an empty BLOB comes without a pointer; anything else without one had no memory.
  if (bytes == nullptr && !(blob && size == 0)) return std::nullopt;
  return std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

// The name's scores, or nothing when the result is already set: NULL for a NULL name (a
// function that sets no result returns NULL), SQLite's out-of-memory error when memory ran out.
std::optional<quorbel::Scores> scoresOf(sqlite3_context* context, sqlite3_value* name) {
  const int type = sqlite3_value_type(name);
  if (type == SQLITE_NULL) return std::nullopt;
  const std::optional<std::string_view> bytes = bytesOf(name, type);
  if (!bytes) {
    sqlite3_result_error_nomem(context);
    return std::nullopt;
  }
  return quorbel::ScoreName(*bytes);
}

void labelWithDefaults(sqlite3_context* context, int /*count*/, sqlite3_value** arguments) {
  const std::optional<quorbel::Scores> scores = scoresOf(context, arguments[0]);
  if (!scores) return;
  const std::string_view label = quorbel::LabelFor(quorbel::defaultLabels, *scores);
  // The default labels are string literals, so SQLite may keep pointing at them.
  sqlite3_result_text(context, label.data(), static_cast<int>(label.size()), SQLITE_STATIC);
}

void labelFromList(sqlite3_context* context, int /*count*/, sqlite3_value** arguments) {
  const int listType = sqlite3_value_type(arguments[1]);
  if (listType == SQLITE_NULL) return;
  const std::optional<quorbel::Scores> scores = scoresOf(context, arguments[0]);
  if (!scores) return;
  const std::optional<std::string_view> list = bytesOf(arguments[1], listType);
  if (!list) {
    sqlite3_result_error_nomem(context);
    return;
  }
  quorbel::Labels labels = quorbel::defaultLabels;
  quorbel::SetLabels(labels, *list);
  const std::string_view label = quorbel::LabelFor(labels, *scores);
  // An empty piece may have no pointer at all (an empty BLOB's), and SQLite would make that NULL.
  if (label.empty()) {
    sqlite3_result_text(context, "", 0, SQLITE_STATIC);
    return;
  }
  // A piece of the list points into the argument, which SQLite may free once this function
  // returns, so SQLite copies it; a default that no piece replaced is a literal.
  const bool fromList = label.data() != quorbel::LabelFor(quorbel::defaultLabels, *scores).data();
  sqlite3_result_text(context, label.data(), static_cast<int>(label.size()),
                      fromList ? SQLITE_TRANSIENT : SQLITE_STATIC);
}

void oestrogen(sqlite3_context* context, int /*count*/, sqlite3_value** arguments) {
  const std::optional<quorbel::Scores> scores = scoresOf(context, arguments[0]);
  if (scores) sqlite3_result_int(context, scores->oestrogen);
}

void testosteron(sqlite3_context* context, int /*count*/, sqlite3_value** arguments) {
  const std::optional<quorbel::Scores> scores = scoresOf(context, arguments[0]);
  if (scores) sqlite3_result_int(context, scores->testosteron);
}

struct Function {
  const char* name;
  int arguments;
  void (*call)(sqlite3_context*, int, sqlite3_value**);
};

constexpr std::array<Function, 4> functions = {{
    {"quorbel", 1, labelWithDefaults},
    {"quorbel", 2, labelFromList},
    {"quorbel_oestrogen", 1, oestrogen},
    {"quorbel_testosteron", 1, testosteron},
}};

}  // namespace

// The entry point SQLite derives from the file name quorbel.so; the only exported symbol.
extern "C" __attribute__((visibility("default"))) int sqlite3_quorbel_init(
    sqlite3* database, char** error, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  // Pure functions of their arguments: usable in indexes, generated columns and views, also
  // with PRAGMA trusted_schema=OFF.
  constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  for (const Function& function : functions) {
    const int status = sqlite3_create_function(database, function.name, function.arguments, flags,
                                               nullptr, function.call, nullptr, nullptr);
    if (status != SQLITE_OK) {
      // Say why, as SQLite's own message would (say, functions still in use by a statement).
      if (error != nullptr) *error = sqlite3_mprintf("%s", sqlite3_errmsg(database));
      return status;
    }
  }
  return SQLITE_OK;
}
