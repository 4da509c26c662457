/*
 * Tests the LIKE matcher and the collator that the binary collation makes, in UTF-8, UTF-16LE and
 * UTF-32LE. Test text is written in UTF-8, converted to the encoding under test, compiled into a
 * matcher and then matched against converted values. Random patterns are judged against SQLite,
 * while fixed tables pin the rules where the two differ, above all trailing blanks. Further tests
 * cover escape errors, characters whose bytes look like an escape, and lengths that cut a code
 * unit in half.
 */
#include "ClientTestSupport.h"

#include "DSI/DSIBinaryCollation.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/SharedPtr.h"

#include <sqlite3.h>
#include <unicode/ucnv.h>

#include <random>
#include <string>
#include <vector>

using namespace Quarn::DSI;
using namespace Quarn::Support;

namespace {

// Code units of one, two and four bytes, so stepping by the wrong width shows up in at least one
// of them.
const EncodingType ENCODINGS[] = {ENC_UTF8, ENC_UTF16_LE, ENC_UTF32_LE};

std::string Encode(const std::string& in_utf8, EncodingType in_encoding)
{
    if (ENC_UTF8 == in_encoding)
        return in_utf8;
    const char* target = (ENC_UTF16_LE == in_encoding) ? "UTF-16LE" : "UTF-32LE";
    // One UTF-8 byte becomes at most four bytes in either target, and the 8 extra leave room for a
    // terminator. For "ab" the buffer has 16 bytes, of which UTF-16LE fills 4 and UTF-32LE fills
    // 8; the resize below cuts the rest.
    std::string out(in_utf8.size() * 4 + 8, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = ucnv_convert(target, "UTF-8", &out[0], static_cast<int32_t>(out.size()),
                                         in_utf8.data(), static_cast<int32_t>(in_utf8.size()),
                                         &status);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

AutoPtr<ILikeMatcher> Compile(const std::string& in_pattern, const std::string& in_escape,
                              EncodingType in_encoding)
{
    // The collation and both encoded strings die when this function returns, so the matcher has to
    // keep what it needs from them. An empty escape is passed on with length 0.
    DSIBinaryCollation collation;
    const std::string pattern = Encode(in_pattern, in_encoding);
    const std::string escape = Encode(in_escape, in_encoding);
    return collation.CreateLikeMatcher(
        reinterpret_cast<const unsigned char*>(pattern.data()),
        static_cast<std::uint32_t>(pattern.size()),
        reinterpret_cast<const unsigned char*>(escape.data()),
        static_cast<std::uint32_t>(escape.size()), in_encoding);
}

bool Matches(const ILikeMatcher& in_matcher, const std::string& in_value, EncodingType in_encoding)
{
    const std::string value = Encode(in_value, in_encoding);
    return in_matcher.Match(value.data(), static_cast<std::uint32_t>(value.size()));
}

// Serves as the reference for LIKE: one in-memory database with one prepared statement that is
// bound anew for each question.
class SqliteLike {
public:
    SqliteLike()
    {
        EXPECT_EQ(SQLITE_OK, sqlite3_open(":memory:", &m_db));
        // SQLite's LIKE ignores ASCII case by default, whereas the matcher under test is compared
        // as case-sensitive.
        EXPECT_EQ(SQLITE_OK,
                  sqlite3_exec(m_db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr));
        EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(m_db, "SELECT ?1 LIKE ?2 ESCAPE '\\'", -1,
                                                &m_statement, nullptr));
    }
    ~SqliteLike()
    {
        // The statement goes first, because sqlite3_close refuses to close a connection that still
        // has one.
        sqlite3_finalize(m_statement);
        sqlite3_close(m_db);
    }
    bool Like(const std::string& in_value, const std::string& in_pattern)
    {
        // Needed before binding: SQLite rejects new bindings on a statement that has been stepped
        // and not reset. Without it, later calls would answer for the first pair of strings.
        sqlite3_reset(m_statement);
        sqlite3_bind_text(m_statement, 1, in_value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(m_statement, 2, in_pattern.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(SQLITE_ROW, sqlite3_step(m_statement));
        return 0 != sqlite3_column_int(m_statement, 0);
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// A small alphabet makes repeats, so searches must restart.
std::string RandomText(std::mt19937& io_random, const std::string& in_alphabet, int in_maxLength)
{
    std::uniform_int_distribution<int> length(0, in_maxLength);
    // The upper bound is inclusive, and an empty alphabet would make it wrap round to a huge
    // index, so in_alphabet must hold at least one character.
    std::uniform_int_distribution<std::size_t> pick(0, in_alphabet.size() - 1);
    std::string text;
    for (int n = length(io_random); n > 0; --n)
        text += in_alphabet[pick(io_random)];
    return text;
}

// Well-formed: every backslash escapes '%', '_' or a backslash.
std::string RandomPattern(std::mt19937& io_random)
{
    // Escapes are whole pieces, so joining pieces in any order cannot leave a lone backslash. The
    // 8 in pick below is the last index of these nine pieces and must change with them.
    static const char* const PIECES[] = {"a", "b", "c", "%", "_", "\\%", "\\_", "\\\\", "ab"};
    std::uniform_int_distribution<int> length(0, 7);
    std::uniform_int_distribution<std::size_t> pick(0, 8);
    std::string pattern;
    for (int n = length(io_random); n > 0; --n)
        pattern += PIECES[pick(io_random)];
    return pattern;
}

class LikeMatcherTest : public PlatformFixture {};

}

TEST_F(LikeMatcherTest, AgreesWithSqliteInEveryUnicodeEncoding)
{
    SqliteLike sqlite;
    // A fixed seed, so that a failing round comes back on the next run.
    std::mt19937 random(20261212);
    for (int round = 0; round < 400; ++round)
    {
        const std::string pattern = RandomPattern(random);
        std::vector<std::string> values;
        // The alphabet has no blank on purpose. The matcher lets "ab" match "ab  ", which SQLite
        // does not, so blanks are left to the table in the next test.
        for (int v = 0; v < 25; ++v)
            values.push_back(RandomText(random, "abc%_\\", 9));
        for (EncodingType encoding : ENCODINGS)
        {
            // Compiled once per encoding and used for 25 values, so a matcher must carry no state
            // from one match to the next.
            AutoPtr<ILikeMatcher> matcher = Compile(pattern, "\\", encoding);
            for (const std::string& value : values)
            {
                ASSERT_EQ(sqlite.Like(value, pattern), Matches(*matcher, value, encoding))
                    << "pattern '" << pattern << "' value '" << value << "' encoding "
                    << encoding;
            }
        }
    }
}

TEST_F(LikeMatcherTest, BlankRulesAndNamedCases)
{
    struct Case {
        const char* pattern;
        const char* value;
        bool matches;
    };
    // Extra trailing spaces in the value are ignored, a tab is not: "ab" takes "ab  " but refuses
    // "ab\t". Two rows need a search to restart. In "xaay", "%a_" first tries the earlier a, which
    // leaves y over, and succeeds with the second. In "acaYbd", "a_b" fits only "aYb", which
    // leaves "d" and nothing for "Y_d", so there is no match.
    const Case CASES[] = {
        {"", "", true},        {"", "   ", true},      {"", "a", false},
        {"ab", "ab", true},    {"ab", "ab  ", true},   {"ab", "ab\t", false},
        {"ab", "abc", false},  {"ab", "a", false},     {"ab ", "ab", false},
        {"ab ", "ab\t", true}, {"%", "", true},        {"_", "x  ", true},
        {"_", "", false},      {"%_", "", false},      {"_%", "", false},
        {"%_", "x", true},     {"%a_", "xaay", true},  {"%a_b%Y_d", "acaYbd", false},
        {"%a", "xa  ", true},  {"a%", "a\t", true},    {"a_", "a ", true},
    };
    for (EncodingType encoding : ENCODINGS)
    {
        for (const Case& c : CASES)
        {
            AutoPtr<ILikeMatcher> matcher = Compile(c.pattern, "", encoding);
            EXPECT_EQ(c.matches, Matches(*matcher, c.value, encoding))
                << "'" << c.pattern << "' vs '" << c.value << "' encoding " << encoding;
        }
    }
}

TEST_F(LikeMatcherTest, EscapeErrorsCarryStateKeyAndParameter)
{
    struct Case {
        const char* pattern;
        const char* escape;
        DiagState state;
        const char* key;
        const char* parameter;
    };
    // The first two patterns fail because the escape ends the pattern or stands before an ordinary
    // character. In the other three the pattern is a harmless "a", so the fault lies in the escape
    // itself: a wildcard, or more than one character. A null parameter means the error must carry
    // none.
    const Case CASES[] = {
        {"a\\", "\\", DIAG_INVALID_ESC_SQNCE, "InvalidEscapeSequence", nullptr},
        {"a\\x", "\\", DIAG_INVALID_ESC_SQNCE, "InvalidEscapeSequence", nullptr},
        {"a", "%", DIAG_INVALID_ESC_CHAR, "InvalidEscapeChar", "%"},
        {"a", "_", DIAG_INVALID_ESC_CHAR, "InvalidEscapeChar", "_"},
        {"a", "\\\\", DIAG_INVALID_ESC_CHAR, "InvalidEscapeChar", "\\\\"},
    };
    for (EncodingType encoding : ENCODINGS)
    {
        for (const Case& c : CASES)
        {
            try
            {
                // The error must come while compiling, before there is a value to match. Reaching
                // the next line means nothing was thrown.
                Compile(c.pattern, c.escape, encoding);
                ADD_FAILURE() << c.pattern << " with escape " << c.escape;
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ(c.state, e.GetStateKey());
                EXPECT_EQ(DSI_ERROR, e.GetComponentId());
                EXPECT_EQ(quarn_wstring(c.key), e.GetMessageKeyOrText());
                if (c.parameter)
                {
                    ASSERT_EQ(1u, e.GetMessageParams().size());
                    EXPECT_EQ(quarn_wstring(c.parameter), e.GetMessageParams()[0]);
                }
                else
                {
                    EXPECT_FALSE(e.HasMessageParams());
                }
            }
        }
    }
}

TEST_F(LikeMatcherTest, Utf16EscapeByteStraddlingTwoCharactersIsNoEscape)
{
    // U+5C71 U+4E00 in UTF-16LE: 71 5C 00 4E; the bytes 5C 00 are no backslash.
    const unsigned char pattern[] = {0x71, 0x5C, 0x00, 0x4E};
    // A search byte by byte would find this escape at offset 1 of the pattern. Stepping by
    // two-byte units sees two ordinary characters, so the pattern has to match itself.
    const unsigned char escape[] = {0x5C, 0x00};
    DSIBinaryCollation collation;
    AutoPtr<ILikeMatcher> matcher =
        collation.CreateLikeMatcher(pattern, sizeof(pattern), escape, sizeof(escape), ENC_UTF16_LE);
    EXPECT_TRUE(matcher->Match(pattern, sizeof(pattern)));
}

TEST_F(LikeMatcherTest, PartialCodeUnitsNeverMatchAndAreNotReadPast)
{
    DSIBinaryCollation collation;
    // Heap copies of the exact length, so that a read past the end shows under ASan.
    const std::vector<unsigned char> pattern{'%', 0, 'a'};
    // Three bytes are one whole character and half of the next. "%" accepts the first two bytes
    // but refuses all three, and a pattern cut in the same way refuses both lengths.
    std::vector<unsigned char> value{'a', 0, 'a'};
    AutoPtr<ILikeMatcher> percent = collation.CreateLikeMatcher(
        pattern.data(), 2, nullptr, 0, ENC_UTF16_LE);
    EXPECT_FALSE(percent->Match(value.data(), 3));
    EXPECT_TRUE(percent->Match(value.data(), 2));
    AutoPtr<ILikeMatcher> cut = collation.CreateLikeMatcher(pattern.data(), 3, nullptr, 0,
                                                            ENC_UTF16_LE);
    EXPECT_FALSE(cut->Match(value.data(), 3));
    EXPECT_FALSE(cut->Match(value.data(), 2));

    AutoPtr<ICollator> collator = collation.CreateCollator(ENC_UTF16_LE);
    // With 5 bytes the value ends in half a blank, which is not trimmed, so it differs from "a".
    // With 4 bytes the last unit is a whole blank, is trimmed, and the two are equal.
    const std::vector<unsigned char> blank{'a', 0, ' ', 0, ' '};
    EXPECT_NE(0, collator->Compare(blank.data(), 5, value.data(), 2));
    EXPECT_EQ(0, collator->Compare(blank.data(), 4, value.data(), 2));
}

TEST_F(LikeMatcherTest, CollatorOrdersTrimmedValues)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // The collator trims tabs as well as spaces, so "ab\t" equals "ab" here although the pattern
    // "ab" refuses that value above.
    const Case CASES[] = {{"abc", "ab", 1}, {"ab", "ab  ", 0}, {"a", "b", -1},
                          {"ab\t", "ab", 0}, {"", "  ", 0},     {"a", "ab", -1}};
    DSIBinaryCollation collation;
    for (EncodingType encoding : ENCODINGS)
    {
        AutoPtr<ICollator> collator = collation.CreateCollator(encoding);
        for (const Case& c : CASES)
        {
            const std::string a = Encode(c.a, encoding);
            const std::string b = Encode(c.b, encoding);
            const int result = collator->Compare(
                reinterpret_cast<const unsigned char*>(a.data()), static_cast<std::uint32_t>(a.size()),
                reinterpret_cast<const unsigned char*>(b.data()), static_cast<std::uint32_t>(b.size()));
            // Reduces the result to -1, 0 or 1, because the tests rely on its sign and not on its
            // size.
            EXPECT_EQ(c.sign, (result > 0) - (result < 0)) << c.a << " vs " << c.b;
        }
    }
}

TEST_F(LikeMatcherTest, BinaryCollationsAreEqualAndNamedBinary)
{
    // Two separate objects, so equality has to rest on the kind of collation and not on the
    // address. The name and type ID are pinned as literals, so changing either breaks this test.
    SharedPtr<ICollation> one(new DSIBinaryCollation());
    SharedPtr<ICollation> two(new DSIBinaryCollation());
    EXPECT_TRUE(one->IsEqual(*two));
    EXPECT_EQ(quarn_wstring(L"BINARY"), one->GetCollationName());
    EXPECT_EQ(TDWGuid("2AD49772-9E07-4671-8B5E-957A00EA36C7", true), one->GetTypeID());
}
