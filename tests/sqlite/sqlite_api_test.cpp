// SPDX-License-Identifier: MIT
// The SQLite extension through SQLite's C API: the built quorbel.so loaded into real connections
// of the system's libsqlite3, its answers compared with the library's for the same bytes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "name_fixture.hpp"
#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"

namespace {

using namespace std::string_literals;

using Connection = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;
using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// A connection with the extension loaded by its path alone, so that SQLite derives the entry
// point from the file name as it does for users. An encoding, when given, is set before anything
// is stored.
Connection open(const std::string& path = ":memory:", const char* encoding = nullptr) {
  sqlite3* raw = nullptr;
  const int status = sqlite3_open_v2(
      path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
  // Owned before the status is checked, because SQLite usually hands back a handle even when
  // opening fails, and that handle must be closed. sqlite3_close refuses while statements are
  // unfinalized, so a Statement has to be destroyed before its Connection; the tests get this by
  // declaring it later.
  Connection database(raw, sqlite3_close);
  EXPECT_EQ(status, SQLITE_OK) << sqlite3_errmsg(raw);
  // Loading extensions is off by default. This switches on the C function alone and leaves the SQL
  // function load_extension() disabled.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_load_extension(raw, QUORBEL_SQLITE_MODULE, nullptr, &error), SQLITE_OK)
      << (error != nullptr ? error : "");
  sqlite3_free(error);
  if (encoding != nullptr) {
    const std::string pragma = "PRAGMA encoding = '"s + encoding + "'";
    EXPECT_EQ(sqlite3_exec(raw, pragma.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  return database;
}

// ASSERT_EQ needs a function returning void, and its failure leaves only this function: the
// calling test goes on.
void execute(sqlite3* database, const std::string& sql) {
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << sql << ": " << (error != nullptr ? error : "");
}

// A type of its own, so that the variant can tell bytes to bind as a BLOB from a std::string to
// bind as text.
struct Blob {
  std::string bytes;
};
struct Text16 {  // UTF-16 in the machine's order, left where it is (SQLITE_STATIC)
  std::u16string text;
};
using Argument = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob, Text16>;

// Text and blobs are bound with SQLITE_STATIC, so SQLite reads them from the arguments' own
// memory: the vector must outlive every step of the statement. When preparing fails, the failure
// is recorded here and the returned Statement is empty.
Statement prepare(sqlite3* database, const std::string& sql,
                  const std::vector<Argument>& arguments) {
  sqlite3_stmt* raw = nullptr;
  const int status = sqlite3_prepare_v2(database, sql.c_str(), -1, &raw, nullptr);
  Statement statement(raw, sqlite3_finalize);
  EXPECT_EQ(status, SQLITE_OK) << sql << ": " << sqlite3_errmsg(database);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // SQLite counts parameters from 1. A nullptr argument matches no branch below, which is
    // enough, since an unbound parameter is NULL.
    const int at = static_cast<int>(i) + 1;
    const Argument& argument = arguments[i];
    if (const auto* integer = std::get_if<std::int64_t>(&argument)) {
      sqlite3_bind_int64(raw, at, *integer);
    } else if (const auto* real = std::get_if<double>(&argument)) {
      sqlite3_bind_double(raw, at, *real);
    } else if (const auto* text = std::get_if<std::string>(&argument)) {
      sqlite3_bind_text(raw, at, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
    } else if (const auto* blob = std::get_if<Blob>(&argument)) {
      // Blob{} binds as a blob of zero bytes, not as NULL, because data() of an empty std::string
      // is not a null pointer.
      sqlite3_bind_blob(raw, at, blob->bytes.data(), static_cast<int>(blob->bytes.size()),
                        SQLITE_STATIC);
    } else if (const auto* text16 = std::get_if<Text16>(&argument)) {
      // The length is in bytes, not code units: 8 for u"Anna".
      sqlite3_bind_text16(raw, at, text16->text.data(),
                          static_cast<int>(text16->text.size() * sizeof(char16_t)), SQLITE_STATIC);
    }
  }
  return statement;
}

// A result as SQLite hands it over: its type and its bytes (text in UTF-8, an integer in
// decimal), so that a NUL or an ill-formed byte in it is compared too.
struct Value {
  // A default Value is SQL's NULL. The type takes part in the comparison, so the integer 0 and the
  // text "0" differ.
  int type = SQLITE_NULL;
  std::string bytes;
  bool operator==(const Value&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Value& value) {
  if (value.type == SQLITE_NULL) return out << "NULL";
  // Keeps the megabyte names out of the failure messages.
  if (value.bytes.size() > 40) return out << value.bytes.size() << " bytes";
  out << (value.type == SQLITE_TEXT ? "text \"" : "value \"");
  for (const char byte : value.bytes) {
    // Unsigned, so that bytes from 0x80 up do not turn negative: 0xf6 gives the digits at 15 and 6
    // and prints as \xf6.
    const auto code = static_cast<unsigned char>(byte);
    if (code < 0x20 || code >= 0x7f) {
      out << "\\x"
          << "0123456789abcdef"[code >> 4U] << "0123456789abcdef"[code & 15U];
    } else {
      out << byte;
    }
  }
  return out << '"';
}

Value text(std::string_view bytes) { return {SQLITE_TEXT, std::string(bytes)}; }
Value integer(int number) { return {SQLITE_INTEGER, std::to_string(number)}; }
const Value null;

Value column(sqlite3_stmt* statement, int at) {
  switch (sqlite3_column_type(statement, at)) {
    case SQLITE_NULL:
      return null;
    case SQLITE_INTEGER:
      return {SQLITE_INTEGER, std::to_string(sqlite3_column_int64(statement, at))};
    default: {
      // The order of these calls matters. The type is read first, as it is undefined after a
      // conversion; sqlite3_column_text then converts to UTF-8, and only after it does
      // sqlite3_column_bytes give the length of that form.
      const int type = sqlite3_column_type(statement, at);
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, at));
      return {type,
              std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, at)))};
    }
  }
}

// Reads the row the statement stands on, so the last step must have returned SQLITE_ROW. The
// values are copies and stay valid after the next step.
std::vector<Value> values(sqlite3_stmt* statement) {
  std::vector<Value> row;
  row.reserve(static_cast<std::size_t>(sqlite3_column_count(statement)));
  for (int at = 0; at < sqlite3_column_count(statement); ++at) row.push_back(column(statement, at));
  return row;
}

// The one row a query gives.
std::vector<Value> row(sqlite3* database, const std::string& sql,
                       const std::vector<Argument>& arguments = {}) {
  const Statement statement = prepare(database, sql, arguments);
  // prepare has recorded the failure already; the empty row then also fails the caller's
  // comparison.
  if (!statement) return {};
  EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_ROW) << sql << ": " << sqlite3_errmsg(database);
  std::vector<Value> result = values(statement.get());
  // The second step proves that there was just one row. It comes after the values are copied,
  // since stepping invalidates SQLite's pointers to them.
  EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_DONE) << sql;
  return result;
}

// The four functions for the first argument, the second being the labels of quorbel(name, labels).
const std::string allFour =
    "SELECT quorbel(?1), quorbel(?1, ?2), quorbel_oestrogen(?1), quorbel_testosteron(?1)";
// None of these equals a default label (m, w, n), so the one-argument answer cannot pass for the
// two-argument one.
const std::string someLabels = "male,female,neither";

// What allFour must give for these bytes: the library's answer.
std::vector<Value> library(std::string_view name, std::string_view list = someLabels) {
  // The results must stand in the order of allFour's columns, because rows are compared position
  // by position.
  const quorbel::Scores scores = quorbel::ScoreName(name);
  const quorbel::Labels labels = quorbel::LabelsFrom(list);
  return {text(quorbel::LabelFor(quorbel::defaultLabels, scores)),
          text(quorbel::LabelFor(labels, scores)), integer(scores.oestrogen),
          integer(scores.testosteron)};
}

// The shared names, and bytes that break a C string or UTF-8, and a megabyte.
std::vector<std::string> testNames() {
  std::vector<std::string> names = loadNames();
  // The s suffix keeps the NUL bytes, which a plain literal would be cut at. The last two names
  // are over or at 1 << 20 = 1048576 bytes, one with a known ending and one of nothing but stray
  // continuation bytes.
  for (std::string name : {"\0Anna"s, "Anna\0"s, "Ot\0to"s, "\xff"s, "Bj\xf6rn"s, "J\xc3"s,
                           std::string(1 << 20, 'x') + "Kirsten", std::string(1 << 20, '\x80')})
    names.push_back(std::move(name));
  return names;
}

TEST(SqliteExtension, AnswersAsTheLibraryForTextAndBlobs) {
  const Connection database = open();
  for (const std::string& name : testNames()) {
    ASSERT_EQ(row(database.get(), allFour, {name, someLabels}), library(name))
        << Value{SQLITE_BLOB, name};
    // The same bytes as a BLOB must score like the text, ill-formed ones included.
    ASSERT_EQ(row(database.get(), allFour, {Blob{name}, someLabels}), library(name))
        << Value{SQLITE_BLOB, name};
  }
  // A NUL does not end a name: what follows it counts.
  EXPECT_EQ(row(database.get(), "SELECT quorbel(?1)", {Blob{"\0Anna"s}}), std::vector{text("w")});
  // X'00416E6E61' is a NUL followed by "Anna", and zeroblob(3) is three NULs; index 0 picks the
  // quorbel(name) column of the library's answer.
  EXPECT_EQ(row(database.get(), "SELECT quorbel(X'00416E6E61'), quorbel(zeroblob(3))"),
            (std::vector{library("\0Anna"s)[0], library("\0\0\0"s)[0]}));
}

// SQLite converts a stored UTF-16 text to UTF-8 for the function; a BLOB stays bytes.
class Utf16Database : public testing::TestWithParam<const char*> {};

TEST_P(Utf16Database, ScoresTheUtf8FormOfItsText) {
  const Connection database = open(":memory:", GetParam());
  execute(database.get(), "CREATE TABLE names(name TEXT, labels TEXT)");
  // "Kir", the start of the first name, in the database's byte order: K is U+004B, so 4B00 in
  // little-endian and 004B in big-endian. Comparing it with the stored bytes proves that the text
  // really is held as UTF-16.
  const std::string hex = GetParam() == "UTF-16le"s ? "4B0069007200" : "004B00690072";
  // The labels hold an ä, so they too must survive the way to UTF-16 and back.
  const Statement insert =
      prepare(database.get(), "INSERT INTO names VALUES (?1, 'männlich,weiblich,sächlich')", {});
  const std::vector<std::string> names = loadNames();
  for (const std::string& name : names) {
    sqlite3_bind_text(insert.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
    // A statement must be reset before it can be bound again; the binding itself stays until the
    // next one replaces it.
    sqlite3_reset(insert.get());
  }
  EXPECT_EQ(row(database.get(), "SELECT hex(substr(name, 1, 3)) FROM names LIMIT 1"),
            std::vector{text(hex)});

  const Statement query = prepare(database.get(),
                                  "SELECT name, quorbel(name), quorbel(name, labels), "
                                  "quorbel_oestrogen(name), quorbel_testosteron(name) FROM names",
                                  {});
  std::size_t unchanged = 0;
  // The expected answer comes from the name in the row itself, so the pairing with names matters
  // only to the unchanged count.
  for (const std::string& name : names) {
    ASSERT_EQ(sqlite3_step(query.get()), SQLITE_ROW);
    std::vector<Value> result = values(query.get());
    // Ill-formed names come back as SQLite converted them; the answer is for those bytes.
    const std::string utf8 = result[0].bytes;
    unchanged += static_cast<std::size_t>(utf8 == name);
    // Without the name, the remaining four columns line up with library's answer.
    result.erase(result.begin());
    ASSERT_EQ(result, library(utf8, "männlich,weiblich,sächlich")) << Value{SQLITE_BLOB, utf8};
  }
  // At most 33 names may come back altered. Without this bound the loop could pass on text that
  // the conversion had mangled throughout.
  EXPECT_GE(unchanged, names.size() - 33);

  const std::u16string anna = u"Anna";
  // Bound in the machine's byte order, which differs from the database's in one of the two
  // encodings.
  EXPECT_EQ(row(database.get(), allFour, {Text16{anna}, "m,f"}), library("Anna", "m,f"));
  EXPECT_EQ(row(database.get(), allFour, {Blob{"Anna"}, "m,f"}), library("Anna", "m,f"));
}

INSTANTIATE_TEST_SUITE_P(Encodings, Utf16Database, testing::Values("UTF-16le", "UTF-16be"));

TEST(SqliteExtension, ScoresNumbersAsTheirText) {
  const Connection database = open();
  struct Case {
    Argument number;
    std::string form;  // SQLite's text for it
  };
  // The smallest 64-bit integer is written as a subtraction because 9223372036854775808 alone does
  // not fit the type before the minus applies.
  const std::vector<Case> cases = {{std::int64_t{42}, "42"},
                                   {std::int64_t{-9223372036854775807 - 1}, "-9223372036854775808"},
                                   {1.5, "1.5"},
                                   {1e100, "1.0e+100"},
                                   {-0.25, "-0.25"}};
  for (const auto& [number, form] : cases) {
    // Checks SQLite's own text form first, so that a different number format shows up here and not
    // as a wrong score.
    ASSERT_EQ(row(database.get(), "SELECT CAST(?1 AS TEXT)", {number}), std::vector{text(form)});
    EXPECT_EQ(row(database.get(), allFour, {number, someLabels}), library(form)) << form;
  }
}

TEST(SqliteExtension, NullInNullOut) {
  const Connection database = open();
  // NULL in either argument gives NULL, so 'Anna' with NULL labels does not fall back to the
  // default ones.
  EXPECT_EQ(row(database.get(),
                "SELECT quorbel(NULL), quorbel(NULL, 'a,b,c'), quorbel('Anna', NULL), "
                "quorbel(NULL, NULL), quorbel_oestrogen(NULL), quorbel_testosteron(NULL)"),
            std::vector<Value>(6, null));
}

TEST(SqliteExtension, EmptyNameHasNoEndings) {
  const Connection database = open();
  // Both scores are 0, which makes the name a neither: "n" by default and "c", the third label,
  // from the list.
  const std::vector<Value> answer = {text("n"), text("c"), integer(0), integer(0)};
  EXPECT_EQ(row(database.get(), allFour, {""s, "a,b,c"s}), answer);
  EXPECT_EQ(row(database.get(), allFour, {Blob{}, "a,b,c"s}), answer);
  EXPECT_EQ(row(database.get(), allFour, {Blob{}, Blob{"a,b,c"}}), answer);
}

// Labels split as quorbel -g splits them, for a male (Otto), a female (Anna) and a neither (Alex).
TEST(SqliteExtension, SplitsLabelsAsTheCommand) {
  const Connection database = open();
  // The cases below rest on these three names covering the three answers, so the test stops if one
  // of them is scored differently.
  ASSERT_EQ(library("Otto")[0], text("m"));
  ASSERT_EQ(library("Anna")[0], text("w"));
  ASSERT_EQ(library("Alex")[0], text("n"));
  const std::string megabyte(1 << 20, 'x');
  struct Case {
    Argument labels;
    std::string male, female, neither;
  };
  // A label that is absent keeps its default, while one that is present but empty replaces it:
  // "a,b" leaves "n" for neither, ",," blanks all three, and "" is a list of one empty label, so
  // only the male one is blanked. Labels after the third are ignored and spaces are kept.
  const std::vector<Case> cases = {
      {"a,b,c"s, "a", "b", "c"},
      {"a,b"s, "a", "b", "n"},
      {"a"s, "a", "w", "n"},
      {""s, "", "w", "n"},
      {","s, "", "", "n"},
      {",,"s, "", "", ""},
      {"a,,c"s, "a", "", "c"},
      {"a,b,c,d,e"s, "a", "b", "c"},
      {"a,b,c,"s, "a", "b", "c"},
      {" a , b "s, " a ", " b ", "n"},
      {"männlich,weiblich,sächlich"s, "männlich", "weiblich", "sächlich"},
      {Blob{"\0,\xff,"s}, "\0"s, "\xff", ""},
      {Blob{}, "", "w", "n"},
      {std::int64_t{42}, "42", "w", "n"},
      {1.5, "1.5", "w", "n"},
      {megabyte + "," + megabyte, megabyte, megabyte, "n"},
  };
  for (const auto& [labels, male, female, neither] : cases) {
    // ?1 stands three times but is one parameter, so a single bound list labels all three names.
    EXPECT_EQ(row(database.get(),
                  "SELECT quorbel('Otto', ?1), quorbel('Anna', ?1), quorbel('Alex', ?1)", {labels}),
              (std::vector{text(male), text(female), text(neither)}))
        << male << "|" << female << "|" << neither;
  }
}

TEST(SqliteExtension, WrongArgumentCountIsSqlitesError) {
  const Connection database = open();
  for (const std::string call : {"quorbel()", "quorbel('a', 'b', 'c')", "quorbel_oestrogen()",
                                 "quorbel_testosteron('a', 'b')"}) {
    sqlite3_stmt* statement = nullptr;
    // SQLite matches functions by argument count while compiling, so the error comes from
    // preparing, and the statement stays null with nothing to finalize.
    EXPECT_EQ(
        sqlite3_prepare_v2(database.get(), ("SELECT " + call).c_str(), -1, &statement, nullptr),
        SQLITE_ERROR);
    EXPECT_EQ(statement, nullptr);
    const std::string function = call.substr(0, call.find('('));
    EXPECT_EQ(sqlite3_errmsg(database.get()),
              "wrong number of arguments to function " + function + "()");
  }
}

// Deterministic and innocuous: the functions serve an index and generated columns, also for a
// connection that does not trust the schema it reads.
TEST(SqliteExtension, ServesIndexesAndGeneratedColumns) {
  // An in-memory database shared by the connections of this process, gone with the last one.
  const std::string path = "file:/quorbel_schema?vfs=memdb";
  // Has to stay open until user has connected, or the schema would be gone before the second
  // connection could see it.
  const Connection creator = open(path);
  // STORED computes the label on insert and VIRTUAL the score on each read, so the functions run
  // at both times. SQLite refuses a function in an index or a generated column unless it is
  // registered as deterministic.
  execute(creator.get(),
          "CREATE TABLE people(name TEXT, label TEXT AS (quorbel(name)) STORED, "
          "  oestrogen INTEGER AS (quorbel_oestrogen(name)) VIRTUAL);"
          "CREATE INDEX people_by_label ON people(quorbel(name, 'male,female,neither'))");

  const Connection user = open(path);
  execute(user.get(), "PRAGMA trusted_schema = OFF");
  const std::vector<std::string> names = loadNames();
  const Statement insert = prepare(user.get(), "INSERT INTO people(name) VALUES (?1)", {});
  int female = 0;
  for (const std::string& name : names) {
    sqlite3_bind_text(insert.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE) << sqlite3_errmsg(user.get());
    sqlite3_reset(insert.get());
    // Index 1 is the answer for someLabels, the same list that the index is built with.
    female += static_cast<int>(library(name)[1] == text("female"));
  }
  // With no female name among them, the count below would match at 0 and prove nothing.
  ASSERT_GT(female, 0);

  // The expression has to match the indexed one, list included, for SQLite to use the index.
  const std::string byLabel = "FROM people WHERE quorbel(name, 'male,female,neither') = 'female'";
  EXPECT_EQ(row(user.get(), "SELECT count(*) " + byLabel), std::vector{integer(female)});
  const std::vector<Value> plan = row(user.get(), "EXPLAIN QUERY PLAN SELECT count(*) " + byLabel);
  ASSERT_EQ(plan.size(), 4U);
  // The fourth column of a query plan row is its description, which names the index in use.
  // Without this check a full table scan would give the same count and pass.
  EXPECT_NE(plan[3].bytes.find("INDEX people_by_label"), std::string::npos) << plan[3];
  // Computes both functions anew and compares them with the columns, so every inserted row must
  // agree.
  EXPECT_EQ(row(user.get(),
                "SELECT count(*) FROM people "
                "WHERE label = quorbel(name) AND oestrogen = quorbel_oestrogen(name)"),
            std::vector{integer(static_cast<int>(names.size()))});
  // Also checks the index's entries against the table's rows.
  EXPECT_EQ(row(user.get(), "PRAGMA integrity_check"), std::vector{text("ok")});
}

// A value SQLite cannot make in memory (a zeroblob expanded, a UTF-16 text converted) ends the
// statement with SQLite's out-of-memory error, as SQLite's own functions do.
TEST(SqliteExtension, OutOfMemoryIsSqlitesError) {
  const Connection utf8 = open();
  const Connection utf16 = open(":memory:", "UTF-16le");
  // 4 << 20 = 4194304 code units, which need 4 MiB as UTF-8, well above the 1 MiB left free below.
  const std::u16string large(4 << 20, u'a');
  struct Case {
    sqlite3* database;
    std::string sql;
    std::vector<Argument> arguments;
  };
  const std::vector<Case> cases = {
      {utf8.get(), "SELECT quorbel(zeroblob(16000000))", {}},
      {utf8.get(), "SELECT quorbel_testosteron(zeroblob(16000000))", {}},
      {utf8.get(), "SELECT quorbel('Anna', zeroblob(16000000))", {}},
      {utf16.get(), "SELECT quorbel_oestrogen(?1)", {Text16{large}}},
      {utf16.get(), "SELECT quorbel('Anna', ?1)", {Text16{large}}},
  };
  // The limit is set 1 MiB above what SQLite holds now: enough to prepare the statements, too
  // little for the values they make. The call returns the previous limit, which is put back after
  // the loop, as it applies to the whole process.
  const sqlite3_int64 limit = sqlite3_hard_heap_limit64(sqlite3_memory_used() + (1 << 20));
  for (const auto& [database, sql, arguments] : cases) {
    const Statement statement = prepare(database, sql, arguments);
    // EXPECT and not ASSERT, so that a failure still reaches the line that restores the limit.
    EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_NOMEM) << sql;
  }
  sqlite3_hard_heap_limit64(limit);
  // The connections are usable again.
  EXPECT_EQ(row(utf8.get(), "SELECT quorbel(zeroblob(3))"), std::vector{library("\0\0\0"s)[0]});
  EXPECT_EQ(row(utf16.get(), "SELECT quorbel('Anna')"), std::vector{text("w")});
}

}  // namespace
