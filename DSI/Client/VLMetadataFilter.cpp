/*
 * Filters rows by a comma-separated list of accepted values, such as a list of table types.
 * ParseFilter turns the text into m_values and m_matchNothing once, at construction, and Filter
 * then compares the cell with each value. An absent list or a lone percent sign accepts every row,
 * while a blank list accepts none.
 */
#include "DSI/DSIMetadataFilters.h"

#include "DSI/DSIMetadataRestrictionGenerator.h"
#include "MetadataFilterLog.h"
#include "Support/AsciiWString.h"
#include "Support/QuarnAbort.h"

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::quarn_wstring;

namespace {

// The text between the first two occurrences of in_quote; false when it is not there twice.
bool StripQuotes(const quarn_wstring& in_value, const quarn_wstring& in_quote,
                 quarn_wstring& out_value)
{
    // An empty quote string means there is nothing to strip.
    if (in_quote.IsEmpty())
        return false;
    const int first = in_value.Find(in_quote);
    if (first < 0)
        return false;
    const int start = first + in_quote.GetLength();
    const int second = in_value.Find(in_quote, start);
    if (second < 0)
        return false;
    // For 'VIEW' in single quotes, first is 0, start is 1 and second is 5, so the 4 characters
    // from 1 are kept. Text outside the pair is dropped.
    out_value = in_value.Substr(start, second - start);
    return true;
}

}

VLMetadataFilter::VLMetadataFilter(IConnection* in_connection, const quarn_wstring& in_list,
                                   const quarn_wstring& in_identifierQuote,
                                   DSIOutputMetadataColumnTag in_tag, bool in_isWide)
    : StringMetadataFilter(in_connection, in_tag, in_isWide),
      m_list(in_list),
      m_matchNothing(false)
{
    ParseFilter(m_list, in_identifierQuote, m_values, m_matchNothing);
}

void VLMetadataFilter::ParseFilter(const quarn_wstring& in_list,
                                   const quarn_wstring& in_identifierQuote,
                                   std::vector<quarn_wstring>& out_values, bool& out_matchNothing)
{
    out_values.clear();
    out_matchNothing = false;
    const quarn_wstring comma(Support::MakeAsciiWString(","));
    // Leaves no values and a false flag, which Filter reads as no restriction.
    if (in_list.IsNull() || (in_list == Support::MakeAsciiWString("%")))
        return;
    quarn_wstring list(in_list);
    list.Trim();
    if (list.IsEmpty())
    {
        out_matchNothing = true;
        return;
    }
    // Drops one trailing comma, so "TABLE,VIEW," is split as "TABLE,VIEW". Trimming first lets a
    // comma followed by blanks be found as well.
    if (list.CodeUnitAt(list.GetLength() - 1) == comma.CodeUnitAt(0))
        list = list.Substr(0, list.GetLength() - 1);

    const quarn_wstring singleQuote(Support::MakeAsciiWString("'"));
    int position = 0;
    while (position >= 0)
    {
        // Tokenize advances position; the loop ends when it turns negative or no token comes back.
        quarn_wstring value = list.Tokenize(position, comma);
        if (value.IsNull())
            break;
        quarn_wstring stripped;
        // The identifier quote is tried first and the single quote next; a value with neither pair
        // is kept as written.
        if (StripQuotes(value, in_identifierQuote, stripped) ||
            StripQuotes(value, singleQuote, stripped))
        {
            value = stripped;
        }
        value.Trim();
        out_values.push_back(value);
    }
}

AutoPtr<DSIMetadataFilter> VLMetadataFilter::Clone() const
{
    // Parsing the same list again gives the same values and the same match-nothing flag.
    AutoPtr<VLMetadataFilter> copy(new VLMetadataFilter(GetConnection(), quarn_wstring(),
                                                        quarn_wstring(), GetTag(), IsWide()));
    // These copies replace what the constructor made of the empty arguments.
    copy->m_list = m_list;
    copy->m_values = m_values;
    copy->m_matchNothing = m_matchNothing;
    return AutoPtr<DSIMetadataFilter>(std::move(copy));
}

bool VLMetadataFilter::Filter() const
{
    // Tested before the empty check, because a blank list also leaves m_values empty and would
    // otherwise accept every row.
    if (m_matchNothing)
        return false;
    if (m_values.empty())
        return true;
    const quarn_wstring cell = GetCellAsWString();
    // Once there is a list, a null cell matches none of its values.
    if (cell.IsNull())
        return false;
    for (const quarn_wstring& value : m_values)
    {
        if (cell.IsEqual(value, false))
            return true;
    }
    return false;
}

void VLMetadataFilter::LogFilter(Support::ILogger* in_log) const
{
    const quarn_wstring joined =
        quarn_wstring::Join(m_values.begin(), m_values.end(), Support::MakeAsciiWString(", "));
    LogFilterText(in_log, "VLMetadataFilter",
                  "Filter strings are (in UTF-8): " + joined.GetAsUTF8());
}

void VLMetadataFilter::Accept(DSIMetadataRestrictionGenerator* in_generator) const
{
    QUARN_ASSERT(in_generator);
    in_generator->Visit(this);
}

void VLMetadataFilter::GetStringFilterValue(quarn_wstring& out_value) const
{
    // Returns the list as it was given, with its quotes and commas, not the parsed values.
    out_value = m_list;
}

}
}
