/*
 * Builds a regular expression from catalog names and uses it to drop the catalog from three-part
 * names in SQL text. StripCatalog walks the text once, tracks whether it is inside a literal or a
 * quoted identifier, and cuts it into segments at separators. Each segment cut outside quotes goes
 * through StripCatalogInSegment, which alone applies the pattern, and is then appended to the
 * result. GenerateCatalogPatterns starts its pattern with a blank, and StripCatalogInSegment
 * supplies that blank, so the two must change together.
 */
#include "DriverSupport/DSCatalogStripUtil.h"

#include "DSShared.h"
#include "Support/ILogger.h"
#include "Support/QuarnTrace.h"

#include <unicode/uchar.h>

#include <cstdio>

namespace Quarn {
namespace DriverSupport {

using Support::quarn_wstring;

namespace {

const char* const STRIP_CLASS = "DSCatalogStripUtil";

// Ascending, for the binary search.
const UChar EON_TAG_SETS[] = {9, 10, 11, 12, 13, u' ', u'(', u',', u'<', u'=', u'>'};
// Taken from the array, so a separator added in its sorted place is searched without further
// change.
const int EON_TAG_COUNT = sizeof(EON_TAG_SETS) / sizeof(EON_TAG_SETS[0]);

// The code points of in_text, each that is not a letter or digit written as \x{...}, so that
// a name holding "]", "\" or "^" cannot break or widen the class it stands in.
quarn_wstring EscapeForClass(const quarn_wstring& in_text)
{
    quarn_wstring result("");
    for (int i = 0; i < in_text.GetLength();)
    {
        // Whole code points are read, so a surrogate pair becomes one escape and the index moves
        // by two code units.
        const UChar32 c = in_text.Char32At(i);
        if (u_isalnum(c))
        {
            result += in_text.Substr(i, U16_LENGTH(c));
        }
        else
        {
            // The longest escape, \x{10FFFF}, takes 10 characters and the terminator, so 16 are
            // enough.
            char escaped[16];
            std::snprintf(escaped, sizeof(escaped), "\\x{%X}", static_cast<unsigned>(c));
            result += quarn_wstring(escaped);
        }
        i += U16_LENGTH(c);
    }
    return result;
}

// One class per character of the name, holding its upper and lower case (en-US).
quarn_wstring LetterClasses(const quarn_wstring& in_name)
{
    quarn_wstring result("");
    for (int i = 0; i < in_name.GetLength();)
    {
        const UChar32 c = in_name.Char32At(i);
        // For example, "my-1" becomes [Mm][Yy][\x{2D}\x{2D}][11]: the hyphen takes the path below
        // and is escaped, so it cannot form a range.
        if ((c < 0x80) && u_isalnum(c))
        {
            // ASCII letters and digits map as in every locale: no case mapper is needed, and
            // every connection builds this pattern.
            const char pair[] = {'[', static_cast<char>(u_toupper(c)),
                                 static_cast<char>(u_tolower(c)), ']', '\0'};
            result += quarn_wstring(pair);
            i += 1;
            continue;
        }
        const quarn_wstring character = in_name.Substr(i, U16_LENGTH(c));
        quarn_wstring upper(character);
        upper.ToUpper(quarn_wstring::LOCALE_EN_US);
        quarn_wstring lower(character);
        lower.ToLower(quarn_wstring::LOCALE_EN_US);
        result +=
            quarn_wstring("[") + EscapeForClass(upper) + EscapeForClass(lower) + quarn_wstring("]");
        i += U16_LENGTH(c);
    }
    return result;
}

// Double quotes and backquotes close with the same character; only the square bracket has a
// partner.
UChar ClosingQuote(UChar in_opening)
{
    return (u'[' == in_opening) ? u']' : in_opening;
}

}

quarn_wstring
DSCatalogStripUtil::GenerateCatalogPatterns(const std::vector<quarn_wstring>& in_catalogs,
                                            Support::ILogger* in_log)
{
    LogEntrance(in_log, STRIP_CLASS, "GenerateCatalogPatterns");
    if (in_catalogs.empty())
        return quarn_wstring("");
    std::vector<quarn_wstring> partials;
    partials.reserve(in_catalogs.size());
    for (const quarn_wstring& catalog : in_catalogs)
        partials.push_back(GeneratePartialRegex(catalog, in_log));
    // The parentheses make the leading blank apply to every name; without them it would belong to
    // the first alternative only.
    return quarn_wstring(" (") +
           quarn_wstring::Join(partials.begin(), partials.end(), quarn_wstring("|")) +
           quarn_wstring(")");
}

quarn_wstring DSCatalogStripUtil::GeneratePartialRegex(const quarn_wstring& in_catalog,
                                                       Support::ILogger* in_log)
{
    LogEntrance(in_log, STRIP_CLASS, "GeneratePartialRegex");
    if (in_catalog.IsEmpty())
        return quarn_wstring("");
    const quarn_wstring m = LetterClasses(in_catalog);
    // For "db" the first alternative is [Dd][Bb]\. and the last \[[Dd][Bb]\]\. The dot at the end
    // keeps "db" from matching the start of a longer name such as "dbx".
    return m + quarn_wstring("\\.|\"") + m + quarn_wstring("\"\\.|`") + m +
           quarn_wstring("`\\.|\\[") + m + quarn_wstring("\\]\\.");
}

quarn_wstring DSCatalogStripUtil::StripCatalog(const quarn_wstring& in_sql,
                                               const quarn_wstring& in_pattern,
                                               Support::ILogger* in_log)
{
    LogEntrance(in_log, STRIP_CLASS, "StripCatalog");
    const std::string narrow = in_sql.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
    if (nullptr != in_log)
        in_log->LogInfo(DS_LOG_NAMESPACE, STRIP_CLASS, "StripCatalog", "Query: %s", narrow.c_str());
    QUARN_TRACE(3, "Query: %s", narrow.c_str());

    quarn_wstring result("");
    quarn_wstring segment("");
    int dotCount = 0;
    bool inLiteral = false;
    // Zero means outside a quoted identifier; otherwise this is the character that ends it.
    UChar closingQuote = 0;
    const int length = in_sql.GetLength();
    for (int i = 0; i < length; ++i)
    {
        const UChar c = in_sql.CodeUnitAt(i);
        // The separator or closing quote joins the segment before it is examined, so a flush
        // carries it along and no character of the text is lost.
        segment += in_sql.Substr(i, 1);
        if (0 != closingQuote)
        {
            // This test comes first, so apostrophes, dots and separators inside a quoted
            // identifier have no effect. A doubled double quote closes the name and reopens it at
            // the next character, with no cut in between.
            if (c == closingQuote)
                closingQuote = 0;
        }
        else if (u'\'' == c)
        {
            if (inLiteral)
            {
                // The whole segment, literal included, goes out untouched.
                result += segment;
                segment = "";
                dotCount = 0;
            }
            // A doubled apostrophe, as in 'it''s', ends the literal and at once starts another, so
            // the rest is still treated as literal text.
            inLiteral = !inLiteral;
        }
        else if (!inLiteral)
        {
            if (u'"' == c || u'`' == c || u'[' == c)
            {
                closingQuote = ClosingQuote(c);
            }
            else if (BinarySearch(c, nullptr))
            {
                // In "FROM cat.dbo.t WHERE", the segment "cat.dbo.t " holds two dots and becomes
                // "dbo.t " when the pattern names cat, while "FROM " has none and passes
                // unchanged.
                StripCatalogInSegment(segment, in_pattern, dotCount, in_log);
                result += segment;
                segment = "";
                dotCount = 0;
            }
            else if (u'.' == c)
            {
                // Dots inside quotes never get here, so "my.cat".dbo.t still counts two.
                ++dotCount;
            }
        }
    }
    // The text after the last separator has not been handled yet. If it ends inside an open
    // literal or quoted identifier, it is copied as it stands.
    if (0 == closingQuote && !inLiteral)
        StripCatalogInSegment(segment, in_pattern, dotCount, in_log);
    result += segment;
    return result;
}

void DSCatalogStripUtil::StripCatalogInSegment(quarn_wstring& io_segment,
                                               const quarn_wstring& in_pattern, int in_dotCount,
                                               Support::ILogger* in_log)
{
    LogEntrance(in_log, STRIP_CLASS, "StripCatalogInSegment");
    // In a name with one dot the first part may be a schema spelled like the catalog, so it must
    // stay.
    if (2 != in_dotCount)
        return;
    // The blank lets the pattern's leading blank match a catalog that opens the segment. The
    // match is anchored there too: a quoted identifier later in the segment may hold a blank
    // followed by a catalog name, and must stay as it is.
    io_segment = quarn_wstring(" ") + io_segment;
    // A match takes the added blank away with the catalog; without a match, or with an empty
    // pattern, the blank stays in the output.
    if (!in_pattern.IsEmpty())
        io_segment.RegexReplace(quarn_wstring("^(?:") + in_pattern + quarn_wstring(")"),
                                quarn_wstring(""), quarn_wstring::REGEX_REPLACE_FIRST);
}

// StripCatalog passes a null log, so its calls, made character by character, write no entrance
// lines.
bool DSCatalogStripUtil::BinarySearch(UChar in_char, Support::ILogger* in_log)
{
    LogEntrance(in_log, STRIP_CLASS, "BinarySearch");
    int low = 0;
    int high = EON_TAG_COUNT - 1;
    while (low <= high)
    {
        // At most four probes settle the 11 entries. For ")" (41) they are 32, 60, 40 and 44,
        // after which low passes high and the answer is false.
        const int middle = (low + high) / 2;
        if (EON_TAG_SETS[middle] < in_char)
            low = middle + 1;
        else if (EON_TAG_SETS[middle] > in_char)
            high = middle - 1;
        else
            return true;
    }
    return false;
}

}
}
