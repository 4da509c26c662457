// The identifier, ordinary and pattern filters: one argument each, compared with one cell.
#include "DSI/DSIMetadataFilters.h"

#include "DSI/DSIColumnMetadata.h"
#include "DSI/DSIMetadataRestrictionGenerator.h"
#include "DSI/ICollation.h"
#include "MetadataFilterLog.h"
#include "Support/QuarnAbort.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <cstring>

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::quarn_wstring;

namespace {

std::string DescribeValue(const quarn_wstring& in_value)
{
    return "Filter string (in UTF-8) is " +
           (in_value.IsNull() ? std::string("<NULL>") : in_value.GetAsUTF8());
}

}

IDMetadataFilter::IDMetadataFilter(IConnection* in_connection, const quarn_wstring& in_identifier,
                                   const quarn_wstring& in_identifierQuote,
                                   DSIOutputMetadataColumnTag in_tag, bool in_isWide)
    : StringMetadataFilter(in_connection, in_tag, in_isWide),
      m_identifier(ProcessIdentifier(in_identifier, in_identifierQuote))
{
}

IDMetadataFilter::IDMetadataFilter(IConnection* in_connection, const quarn_wstring& in_processed,
                                   DSIOutputMetadataColumnTag in_tag, bool in_isWide, Processed)
    : StringMetadataFilter(in_connection, in_tag, in_isWide),
      m_identifier(in_processed)
{
}

quarn_wstring IDMetadataFilter::ProcessIdentifier(const quarn_wstring& in_identifier,
                                                  const quarn_wstring& in_quote)
{
    if (in_identifier.IsNull())
        return quarn_wstring();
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
    quarn_wstring trimmed(in_identifier);
    trimmed.RTrim();
    return trimmed;
}

AutoPtr<DSIMetadataFilter> IDMetadataFilter::Clone() const
{
    return AutoPtr<DSIMetadataFilter>(
        new IDMetadataFilter(GetConnection(), m_identifier, GetTag(), IsWide(), Processed()));
}

bool IDMetadataFilter::Filter() const
{
    return m_identifier.IsNull() || GetCellAsWString().IsEqual(m_identifier, false);
}

void IDMetadataFilter::LogFilter(Support::ILogger* in_log) const
{
    LogFilterText(in_log, "IDMetadataFilter", DescribeValue(m_identifier));
}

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
    ConvertToEncoding(m_value, m_bytes, m_length);
}

AutoPtr<DSIMetadataFilter> OAMetadataFilter::Clone() const
{
    return AutoPtr<DSIMetadataFilter>(
        new OAMetadataFilter(GetConnection(), m_value, GetTag(), IsWide()));
}

bool OAMetadataFilter::Filter() const
{
    if (m_value.IsNull())
        return true;
    Support::SqlData* cell = GetSqlData();
    // A NULL cell counts as empty: its length may be left from an earlier row.
    const std::uint32_t length = cell->IsNull() ? 0 : cell->GetLength();
    if (length != m_length)
        return false;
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
        ConvertToEncoding(m_filterValue, pattern, patternLength);
        Support::AutoArrayPtr<unsigned char> escape;
        std::uint32_t escapeLength = 0;
        ConvertToEncoding(m_escape, escape, escapeLength);
        m_likeMatcher = DSIColumnMetadata::GetDefaultCollation()->CreateLikeMatcher(
            pattern.Get(), patternLength, escape.Get(), escapeLength, GetEncoding());
    }
    QUARN_ASSERT(m_filterValue.IsNull() == m_likeMatcher.IsNull());
}

PVMetadataFilter::~PVMetadataFilter() {}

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

void PVMetadataFilter::GetStringFilterValue(quarn_wstring& out_value) const
{
    out_value = m_filterValue;
}

bool PVMetadataFilter::HasSearchPattern() const
{
    if (m_filterValue.IsNull())
        return false;
    return (m_filterValue.Find(quarn_wstring("_")) >= 0) ||
           (m_filterValue.Find(quarn_wstring("%")) >= 0) || (m_filterValue.Find(m_escape) >= 0);
}

}
}
