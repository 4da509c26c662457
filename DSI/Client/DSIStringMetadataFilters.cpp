// The identifier, ordinary and pattern filters: one argument each, compared with one cell.
#include "DSI/DSIMetadataFilters.h"

#include "DSI/DSIColumnMetadata.h"
#include "DSI/DSIMetadataRestrictionGenerator.h"
#include "DSI/ICollation.h"
#include "MetadataFilterLog.h"
#include "Support/AsciiWString.h"
#include "Support/QuarnAbort.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <cstring>

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::quarn_wstring;

namespace {

// Null is shown as a marker of its own, so that a log tells it from an empty filter.
std::string DescribeValue(const quarn_wstring& in_value)
{
    return "Filter string (in UTF-8) is " +
           (in_value.IsNull() ? std::string("<NULL>") : in_value.GetAsUTF8());
}

}

// The identifier is processed once, here, so that Filter, the log and the restriction map work
// with the same unquoted text.
IDMetadataFilter::IDMetadataFilter(IConnection* in_connection, const quarn_wstring& in_identifier,
                                   const quarn_wstring& in_identifierQuote,
                                   DSIOutputMetadataColumnTag in_tag, bool in_isWide)
    : StringMetadataFilter(in_connection, in_tag, in_isWide),
      m_identifier(ProcessIdentifier(in_identifier, in_identifierQuote))
{
}

// Takes the identifier as already processed, as the tag argument says. Clone needs this because
// processing is not repeatable: """a""" becomes "a" with its quotes, and a second pass would
// reduce that to a.
IDMetadataFilter::IDMetadataFilter(IConnection* in_connection, const quarn_wstring& in_processed,
                                   DSIOutputMetadataColumnTag in_tag, bool in_isWide, Processed)
    : StringMetadataFilter(in_connection, in_tag, in_isWide),
      m_identifier(in_processed)
{
}

quarn_wstring IDMetadataFilter::ProcessIdentifier(const quarn_wstring& in_identifier,
                                                  const quarn_wstring& in_quote)
{
    // Null stays null, which Filter later reads as no restriction.
    if (in_identifier.IsNull())
        return quarn_wstring();
    // A quoted argument loses the blanks around it and its quotes, and is taken literally. The
    // double quote and the backtick delimit too, whatever quote the server reports, so that an
    // argument finds the same rows on every catalog road.
    quarn_wstring delimited(in_identifier);
    delimited.Trim();
    for (const quarn_wstring& quote :
         {in_quote, Support::MakeAsciiWString("\""), Support::MakeAsciiWString("`")})
    {
        // Unquote writes its output only on success, so a failed attempt with one quote does not
        // affect the next.
        quarn_wstring inner;
        if (Unquote(delimited, quote, inner))
            return inner;
    }
    // Reached when the argument as a whole is not delimited. A quoted part within it is then used
    // alone, but only for the server's own quote: x"ab"y has quotes at 1 and 4, so two characters
    // from position 2 give ab. An empty quote has to be skipped, as there is nothing to search
    // for.
    if (!in_quote.IsEmpty())
    {
        const int first = in_identifier.Find(in_quote);
        if (first >= 0)
        {
            const int start = first + in_quote.GetLength();
            const int second = in_identifier.Find(in_quote, start);
            if (second >= 0)
                return in_identifier.Substr(start, second - start);
        }
    }
    // An unquoted identifier loses only its trailing blanks; leading ones are kept.
    quarn_wstring trimmed(in_identifier);
    trimmed.RTrim();
    return trimmed;
}

// Succeeds only if the quotes enclose the entire text and each quote inside is doubled. Otherwise
// it returns false and leaves out_inner as it was.
bool IDMetadataFilter::Unquote(const quarn_wstring& in_text, const quarn_wstring& in_quote,
                               quarn_wstring& out_inner)
{
    const int quoteLength = in_quote.GetLength();
    const int length = in_text.GetLength();
    // The length test keeps a lone quote from serving as both the opening and the closing one.
    if ((0 == quoteLength) || (length < 2 * quoteLength) || !in_text.StartsWith(in_quote) ||
        (in_text.Substr(length - quoteLength) != in_quote))
        return false;
    // Inside, a doubled quote stands for one; a single one would have ended the identifier.
    const quarn_wstring doubled = in_quote + in_quote;
    quarn_wstring inner = in_text.Substr(quoteLength, length - 2 * quoteLength);
    quarn_wstring result(Support::MakeAsciiWString(""));
    int position = 0;
    // Copies up to and including the first quote of each doubled pair, then skips the second. For
    // "a""b" the inner text is a""b: the quote is found at 1, a" is copied, position becomes 3,
    // and the remaining b completes a"b.
    while (position < inner.GetLength())
    {
        const int found = inner.Find(in_quote, position);
        if (found < 0)
        {
            result += inner.Substr(position);
            break;
        }
        // An undoubled quote, as in "a"b", means that the outer quotes do not belong together.
        if (inner.Substr(found, 2 * quoteLength) != doubled)
            return false;
        result += inner.Substr(position, found + quoteLength - position);
        position = found + 2 * quoteLength;
    }
    out_inner = result;
    return true;
}

AutoPtr<DSIMetadataFilter> IDMetadataFilter::Clone() const
{
    return AutoPtr<DSIMetadataFilter>(
        new IDMetadataFilter(GetConnection(), m_identifier, GetTag(), IsWide(), Processed()));
}

// True keeps the row. A null identifier keeps every row without reading the cell.
bool IDMetadataFilter::Filter() const
{
    return m_identifier.IsNull() || GetCellAsWString().IsEqual(m_identifier, false);
}

void IDMetadataFilter::LogFilter(Support::ILogger* in_log) const
{
    LogFilterText(in_log, "IDMetadataFilter", DescribeValue(m_identifier));
}

// The type of this selects the Visit overload, so each filter class needs its own Accept even
// though the bodies look alike.
void IDMetadataFilter::Accept(DSIMetadataRestrictionGenerator* in_generator) const
{
    QUARN_ASSERT(in_generator);
    in_generator->Visit(this);
}

void IDMetadataFilter::GetStringFilterValue(quarn_wstring& out_value) const
{
    out_value = m_identifier;
}

OAMetadataFilter::OAMetadataFilter(IConnection* in_connection, const quarn_wstring& in_value,
                                   DSIOutputMetadataColumnTag in_tag, bool in_isWide)
    : StringMetadataFilter(in_connection, in_tag, in_isWide),
      m_value(in_value),
      m_length(0)
{
    // Encoded once here, so that Filter can compare raw bytes for each row without converting the
    // cell.
    ConvertToEncoding(m_value, m_bytes, m_length);
}

AutoPtr<DSIMetadataFilter> OAMetadataFilter::Clone() const
{
    return AutoPtr<DSIMetadataFilter>(
        new OAMetadataFilter(GetConnection(), m_value, GetTag(), IsWide()));
}

// Compares exactly, byte for byte, while IDMetadataFilter compares strings. Trailing blanks count:
// a cell holding AB and a blank does not match AB.
bool OAMetadataFilter::Filter() const
{
    if (m_value.IsNull())
        return true;
    Support::SqlData* cell = GetSqlData();
    // A NULL cell counts as empty: its length may be left from an earlier row.
    const std::uint32_t length = cell->IsNull() ? 0 : cell->GetLength();
    if (length != m_length)
        return false;
    // Equal lengths of zero are already a match, and memcmp must not be given pointers that may be
    // null.
    return (0 == m_length) || (0 == std::memcmp(cell->GetBuffer(), m_bytes.Get(), m_length));
}

void OAMetadataFilter::LogFilter(Support::ILogger* in_log) const
{
    LogFilterText(in_log, "OAMetadataFilter", DescribeValue(m_value));
}

void OAMetadataFilter::Accept(DSIMetadataRestrictionGenerator* in_generator) const
{
    QUARN_ASSERT(in_generator);
    in_generator->Visit(this);
}

void OAMetadataFilter::GetStringFilterValue(quarn_wstring& out_value) const
{
    out_value = m_value;
}

// Prepares the matcher once for all rows. A null pattern creates none, which Filter takes as no
// restriction.
PVMetadataFilter::PVMetadataFilter(IConnection* in_connection, const quarn_wstring& in_pattern,
                                   const quarn_wstring& in_escape,
                                   DSIOutputMetadataColumnTag in_tag, bool in_isWide)
    : StringMetadataFilter(in_connection, in_tag, in_isWide),
      m_filterValue(in_pattern),
      m_escape(in_escape)
{
    if (!m_filterValue.IsNull())
    {
        Support::AutoArrayPtr<unsigned char> pattern;
        std::uint32_t patternLength = 0;
        // Pattern and escape are converted to the encoding passed to the matcher, since Filter
        // hands it the raw bytes of the cell.
        ConvertToEncoding(m_filterValue, pattern, patternLength);
        Support::AutoArrayPtr<unsigned char> escape;
        std::uint32_t escapeLength = 0;
        ConvertToEncoding(m_escape, escape, escapeLength);
        m_likeMatcher = DSIColumnMetadata::GetDefaultCollation()->CreateLikeMatcher(
            pattern.Get(), patternLength, escape.Get(), escapeLength, GetEncoding());
    }
    // Filter tests only the matcher, so it must be missing exactly when the pattern is null.
    QUARN_ASSERT(m_filterValue.IsNull() == m_likeMatcher.IsNull());
}

PVMetadataFilter::~PVMetadataFilter() {}

// Builds a new matcher from the stored pattern and escape, so the clone does not share the one
// held here.
AutoPtr<DSIMetadataFilter> PVMetadataFilter::Clone() const
{
    return AutoPtr<DSIMetadataFilter>(
        new PVMetadataFilter(GetConnection(), m_filterValue, m_escape, GetTag(), IsWide()));
}

bool PVMetadataFilter::Filter() const
{
    if (m_likeMatcher.IsNull())
        return true;
    Support::SqlData* cell = GetSqlData();
    // A NULL cell counts as empty ("%" keeps it): its length may be left from an earlier row.
    static const unsigned char s_empty = 0;
    // The length of zero keeps the byte itself out of the match; s_empty only provides a valid
    // address.
    if (cell->IsNull())
        return m_likeMatcher->Match(&s_empty, 0);
    return m_likeMatcher->Match(cell->GetBuffer(), cell->GetLength());
}

void PVMetadataFilter::LogFilter(Support::ILogger* in_log) const
{
    LogFilterText(in_log, "PVMetadataFilter", DescribeValue(m_filterValue));
}

void PVMetadataFilter::Accept(DSIMetadataRestrictionGenerator* in_generator) const
{
    QUARN_ASSERT(in_generator);
    in_generator->Visit(this);
}

// Gives the pattern as it was passed in, with wildcards and escapes still in place.
void PVMetadataFilter::GetStringFilterValue(quarn_wstring& out_value) const
{
    out_value = m_filterValue;
}

// Tells the restriction generator whether the value can be used for an exact lookup. The test is
// cautious: an escape character anywhere counts, so with a backslash as escape A\_B is a pattern
// although it matches only A_B, because its raw text differs from the name sought.
bool PVMetadataFilter::HasSearchPattern() const
{
    if (m_filterValue.IsNull())
        return false;
    return (m_filterValue.Find(quarn_wstring("_")) >= 0) ||
           (m_filterValue.Find(quarn_wstring("%")) >= 0) || (m_filterValue.Find(m_escape) >= 0);
}

}
}
