// Removing a known catalog qualifier from SQL text.
#include "DriverSupport/DSCatalogStripUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using Quarn::DriverSupport::DSCatalogStripUtil;
using Quarn::Support::quarn_wstring;

namespace {

quarn_wstring Utf8(const std::string& in_text)
{
    return quarn_wstring(reinterpret_cast<const unsigned char*>(in_text.data()),
                         static_cast<int>(in_text.size()), Quarn::Support::ENC_UTF8);
}

std::string Strip(const std::string& in_sql, const std::vector<std::string>& in_catalogs)
{
    std::vector<quarn_wstring> catalogs;
    for (const std::string& catalog : in_catalogs)
        catalogs.push_back(Utf8(catalog));
    const quarn_wstring pattern = DSCatalogStripUtil::GenerateCatalogPatterns(catalogs, nullptr);
    return DSCatalogStripUtil::StripCatalog(Utf8(in_sql), pattern, nullptr).GetAsUTF8();
}

TEST(CatalogStrip, RemovesOnlyALeadingKnownCatalog)
{
    const struct {
        const char* m_sql;
        const char* m_expected;
    } cases[] = {
        {"SELECT * FROM RAZIV.files.t1", "SELECT * FROM files.t1"},
        {"SELECT * FROM raziv.files.t1", "SELECT * FROM files.t1"},
        {"SELECT * FROM \"RAZIV\".files.t1", "SELECT * FROM files.t1"},
        {"SELECT * FROM `RaZiV`.files.t1", "SELECT * FROM files.t1"},
        {"SELECT * FROM [RAZIV].files.t1", "SELECT * FROM files.t1"},
        {"SELECT 'RAZIV.a.b' FROM t", "SELECT 'RAZIV.a.b' FROM t"},
        // Two dots and no catalog: the segment keeps the blank put in front of it.
        {"SELECT * FROM x.y.z", "SELECT * FROM  x.y.z"},
        {"SELECT COUNT(RAZIV.s.t)", "SELECT COUNT(s.t)"},
        {"SELECT RAZIV.s.t.c FROM RAZIV.t", "SELECT RAZIV.s.t.c FROM RAZIV.t"},
        {"SELECT a.RAZIV.s", "SELECT  a.RAZIV.s"},
        {"SELECT \"x.RAZIV.y\" FROM t", "SELECT \"x.RAZIV.y\" FROM t"},
        // A blank inside a quoted identifier does not start a qualifier.
        {"SELECT `a [RAZIV].b`.s.t", "SELECT  `a [RAZIV].b`.s.t"},
        {"SELECT \"a RAZIV.b\".s.t", "SELECT  \"a RAZIV.b\".s.t"},
        {"SELECT a FROM RAZIV.s.t WHERE b=RAZIV.s.u", "SELECT a FROM s.t WHERE b=s.u"},
        {"SELECT a,RAZIV.s.t\nFROM x", "SELECT a,s.t\nFROM x"},
        // Unterminated literal or identifier: the rest is left as it is.
        {"SELECT 'RAZIV.s.t", "SELECT 'RAZIV.s.t"},
        {"SELECT [RAZIV.s.t", "SELECT [RAZIV.s.t"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.m_expected, Strip(c.m_sql, {"RAZIV"})) << c.m_sql;
}

TEST(CatalogStrip, BuildsPatternsFromTheNames)
{
    EXPECT_EQ("", DSCatalogStripUtil::GenerateCatalogPatterns({}, nullptr).GetAsUTF8());
    EXPECT_EQ("", DSCatalogStripUtil::GeneratePartialRegex(quarn_wstring(""), nullptr).GetAsUTF8());
    const std::string ab = "[Aa][Bb]";
    const std::string partial = ab + "\\.|\"" + ab + "\"\\.|`" + ab + "`\\.|\\[" + ab + "\\]\\.";
    EXPECT_EQ(partial, DSCatalogStripUtil::GeneratePartialRegex(quarn_wstring("ab"), nullptr).GetAsUTF8());
    const std::string c9 = "[Cc][99]";
    const std::string partial2 = c9 + "\\.|\"" + c9 + "\"\\.|`" + c9 + "`\\.|\\[" + c9 + "\\]\\.";
    EXPECT_EQ(" (" + partial + "|" + partial2 + ")",
              DSCatalogStripUtil::GenerateCatalogPatterns({quarn_wstring("aB"), quarn_wstring("c9")},
                                                          nullptr)
                  .GetAsUTF8());
    // Each of several catalogs is removed; a name that is only a prefix of another is not.
    EXPECT_EQ("SELECT * FROM s.t JOIN s.u JOIN  RAZ.s.v",
              Strip("SELECT * FROM RAZIV.s.t JOIN dfs.s.u JOIN RAZ.s.v", {"RAZIV", "dfs"}));
}

// Characters that mean something inside a class must not break the pattern or widen it.
TEST(CatalogStrip, CatalogNamesWithRegexCharacters)
{
    const struct {
        const char* m_catalog;
        const char* m_sql;
        const char* m_expected;
    } cases[] = {
        {"a]b", "SELECT * FROM a]b.s.t", "SELECT * FROM s.t"},
        {"a\\b", "SELECT * FROM a\\b.s.t", "SELECT * FROM s.t"},
        {"^x", "SELECT * FROM ^x.s.t", "SELECT * FROM s.t"},
        {"^x", "SELECT * FROM yx.s.t", "SELECT * FROM  yx.s.t"},
        {"a-z", "SELECT * FROM m.s.t", "SELECT * FROM  m.s.t"},
        {"a-z", "SELECT * FROM a-z.s.t", "SELECT * FROM s.t"},
        {"x.y", "SELECT * FROM xzy.s.t", "SELECT * FROM  xzy.s.t"},
        {"\xC3\xA9t\xC3\xA9", "SELECT * FROM \xC3\x89T\xC3\x89.s.t", "SELECT * FROM s.t"},
        {"\xF0\x9F\x98\x80", "SELECT * FROM \xF0\x9F\x98\x80.s.t", "SELECT * FROM s.t"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.m_expected, Strip(c.m_sql, {c.m_catalog})) << c.m_catalog << " in " << c.m_sql;
}

// Text without a segment of exactly two dots comes back as it was, whatever it holds.
TEST(CatalogStrip, TextsWithoutTwoDotSegmentsAreUnchanged)
{
    const std::string alphabet = "RAZIVraziv.'\"`[] (,<=>\t\nxyz1";
    std::mt19937 random(20261212);
    const quarn_wstring pattern =
        DSCatalogStripUtil::GenerateCatalogPatterns({quarn_wstring("RAZIV")}, nullptr);
    int checked = 0;
    for (int round = 0; round < 3000; ++round)
    {
        std::string sql;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            sql.push_back(alphabet[random() % alphabet.size()]);
        // Keep only texts where no piece between separators holds two dots; quotes can join
        // pieces, so a text with quotes must hold fewer than two dots in all.
        bool hasTwoDots = false;
        int dots = 0;
        int allDots = 0;
        bool hasQuotes = false;
        for (char c : sql)
        {
            if (c == '.')
            {
                hasTwoDots |= (++dots >= 2);
                ++allDots;
            }
            else if (std::string(" (,<=>\t\n").find(c) != std::string::npos)
                dots = 0;
            hasQuotes |= std::string("'\"`[").find(c) != std::string::npos;
        }
        hasTwoDots |= hasQuotes && allDots >= 2;
        if (hasTwoDots)
            continue;
        ++checked;
        EXPECT_EQ(sql, DSCatalogStripUtil::StripCatalog(Utf8(sql), pattern, nullptr).GetAsUTF8());
    }
    EXPECT_GT(checked, 500);
}

TEST(CatalogStrip, SeparatorsAreFoundByTheSearch)
{
    for (int c = 0; c < 0x10000; ++c)
    {
        const bool expected = (9 <= c && c <= 13) || c == ' ' || c == '(' || c == ',' ||
                              c == '<' || c == '=' || c == '>';
        EXPECT_EQ(expected, DSCatalogStripUtil::BinarySearch(static_cast<UChar>(c), nullptr)) << c;
    }
}

}  // namespace
