// The test server's LIKE for the metadata requests: long runs of '%' and '_', escapes and long
// names, each case also asked of SQLite's LIKE (case-sensitive) wherever SQLite can take it: a
// pattern of at most 50,000 bytes and an escape of one character.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "LikePattern.h"

using Raziv::TestServer::LikeInterrupted;
using Raziv::TestServer::LikePattern;

namespace {

std::string repeat(const std::string& in_piece, size_t in_count) {
  std::string text;
  text.reserve(in_piece.size() * in_count);
  for (size_t i = 0; i < in_count; ++i) {
    text += in_piece;
  }
  return text;
}

// SQLite's answer to in_name LIKE in_pattern ESCAPE in_escape.
class SqliteLike {
 public:
  SqliteLike() {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
      throw std::runtime_error("sqlite3_open failed");
    }
    m_db.reset(db);
    sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
  }

  // True when SQLite can match the pattern at all. SQLite also refuses a pattern that ends in
  // its escape character, which here stands for itself.
  static bool takes(const std::string& in_pattern, const std::string& in_escape) {
    return in_pattern.size() <= 50000 && in_escape.size() <= 1 &&
           (in_escape.empty() || in_pattern.back() != in_escape[0]);
  }

  bool like(const std::string& in_name, const std::string& in_pattern,
            const std::string& in_escape) const {
    const std::string sql = in_escape.empty() ? "SELECT ?1 LIKE ?2" : "SELECT ?1 LIKE ?2 ESCAPE ?3";
    sqlite3_stmt* raw = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(m_db.get(), sql.c_str(), -1, &raw, nullptr), SQLITE_OK);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, sqlite3_finalize);
    sqlite3_bind_text(raw, 1, in_name.data(), static_cast<int>(in_name.size()), SQLITE_STATIC);
    sqlite3_bind_text(raw, 2, in_pattern.data(), static_cast<int>(in_pattern.size()),
                      SQLITE_STATIC);
    if (!in_escape.empty()) {
      sqlite3_bind_text(raw, 3, in_escape.data(), static_cast<int>(in_escape.size()),
                        SQLITE_STATIC);
    }
    EXPECT_EQ(sqlite3_step(raw), SQLITE_ROW) << sqlite3_errmsg(m_db.get());
    return sqlite3_column_int(raw, 0) != 0;
  }

 private:
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> m_db{nullptr, sqlite3_close};
};

}  // namespace

TEST(LikePattern, MatchesAsSqlLikeDoes) {
  struct Case {
    std::string pattern;
    std::string escape;
    std::string name;
    bool matches;
  };
  const std::string a130 = repeat("a", 130);
  const std::string long20k = repeat("ab", 10000);
  const Case cases[] = {
      // The two patterns that once overflowed the stack and ran for minutes.
      {repeat("%", 200000), "\\", a130, true},
      {"%%%%%%Z", "\\", a130, false},
      {"%%%%%%Z", "\\", a130 + "Z", true},
      {repeat("%", 200000) + "Z" + repeat("%", 200000), "\\", long20k, false},
      // Runs of '_' count characters; runs of "%_" need at least as many.
      {repeat("_", 130), "\\", a130, true},
      {repeat("_", 131), "\\", a130, false},
      {"%" + repeat("_", 130) + "%", "\\", a130, true},
      {repeat("%_", 130) + "%", "\\", a130, true},
      {repeat("%_", 131), "\\", a130, false},
      {repeat("_%", 2000), "\\", long20k, true},
      {repeat("%a%b", 1000), "\\", long20k, true},
      {repeat("%b%a", 998) + "%", "\\", repeat("ab", 999), true},
      {repeat("%b%a", 999) + "%", "\\", repeat("ab", 999), false},
      {"%" + repeat("ab", 9999), "\\", long20k, true},
      {"%" + repeat("ab", 9999) + "a", "\\", long20k, false},
      {repeat("a%", 129) + "a", "\\", a130, true},
      {repeat("a%", 130) + "a", "\\", a130, false},
      // Escapes: the character after the escape text is literal; one at the end is itself.
      {"\\%", "\\", "%", true},
      {"\\%", "\\", "a", false},
      {"a\\_b", "\\", "a_b", true},
      {"a\\_b", "\\", "axb", false},
      {"a\\\\b", "\\", "a\\b", true},
      {repeat("\\%", 1000), "\\", repeat("%", 1000), true},
      {repeat("\\%", 1000), "\\", repeat("%", 999) + "a", false},
      {"%\\%%", "\\", repeat("x", 500) + "%" + repeat("y", 500), true},
      {"%\\%%", "\\", repeat("x", 1000), false},
      {"ab\\", "\\", "ab\\", true},
      {"!!%x", "!!", "%x", true},
      {"!!%x", "!!", "ax", false},
      {"a!!", "!!", "a!!", true},
      {"50\\%", "", "50\\ and more", true},
      // Characters, not bytes: '_' takes a whole UTF-8 character.
      {"caf_", "\\", "caf\xC3\xA9", true},
      {"caf__", "\\", "caf\xC3\xA9", false},
      {"%\xC3\xA9%", "\\", "un caf\xC3\xA9 noir", true},
      {repeat("_", 1000), "\\", repeat("\xE2\x82\xAC", 1000), true},
      {repeat("_", 1001), "\\", repeat("\xE2\x82\xAC", 1000), false},
      // Case counts; empty patterns and names.
      {"ABC", "\\", "abc", false},
      {"", "\\", "", true},
      {"", "\\", "a", false},
      {"%", "\\", "", true},
      {"_", "\\", "", false},
  };
  const SqliteLike sqlite;
  for (const Case& c : cases) {
    SCOPED_TRACE("pattern " + c.pattern.substr(0, 40) + " (" + std::to_string(c.pattern.size()) +
                 " bytes), name " + c.name.substr(0, 40) + " (" + std::to_string(c.name.size()) +
                 " bytes)");
    EXPECT_EQ(LikePattern(c.pattern, c.escape).matches(c.name), c.matches);
    if (SqliteLike::takes(c.pattern, c.escape)) {
      EXPECT_EQ(sqlite.like(c.name, c.pattern, c.escape), c.matches) << "SQLite disagrees";
    }
  }
}

// A long match asks its stop check as it goes and ends at the first true answer.
TEST(LikePattern, AMatchStopsWhenAsked) {
  const std::string name = repeat("a", 20000);
  const LikePattern pattern(repeat("%_", 20000), "\\");
  int asked = 0;
  EXPECT_THROW(pattern.matches(name, [&] { return ++asked == 3; }), LikeInterrupted);
  EXPECT_EQ(asked, 3);
  // Without a stop check, or with one that never answers true, it runs to the end.
  asked = 0;
  EXPECT_TRUE(LikePattern(repeat("%_", 2000), "\\").matches(name, [&] { return ++asked < 0; }));
  EXPECT_GT(asked, 0);
}
