/*
 * Keeps the columns of a result set in order and finds them by zero-based number or by name.
 * Lookups by name are reduced to an index, and the narrow string overloads convert and forward to
 * the wide ones. Whether the list deletes its columns is fixed at construction and governs the
 * destructor, RemoveAllColumns and a failed AddColumn alike.
 */
#include "DSI/DSIResultSetColumns.h"

#include "DSI/IColumn.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <limits>

namespace Quarn {
namespace DSI {

using Support::quarn_wstring;

namespace {

// The 16-bit column numbers of the interface reach this many columns.
const std::size_t MAX_COLUMNS = std::numeric_limits<std::uint16_t>::max();

}

DSIResultSetColumns::DSIResultSetColumns(bool in_ownsColumns)
    : m_ownsColumns(in_ownsColumns)
{
    // Only reserves capacity; the list still starts empty.
    m_columns.reserve(10);
}

DSIResultSetColumns::~DSIResultSetColumns()
{
    if (m_ownsColumns)
    {
        for (IColumn* column : m_columns)
            delete column;
    }
}

// In an owning list, pointers obtained earlier from GetColumn dangle after this call.
void DSIResultSetColumns::RemoveAllColumns()
{
    if (m_ownsColumns)
    {
        for (IColumn* column : m_columns)
            delete column;
    }
    // Outside the condition, because a list that does not own its columns must be emptied too.
    m_columns.clear();
}

// An owning list takes the column over even when the call throws, so the caller must not delete it
// afterwards.
void DSIResultSetColumns::AddColumn(IColumn* in_newColumn)
{
    QUARN_ASSERT(in_newColumn);
    try
    {
        // At most 65535 columns are accepted. The highest index is then 65534, and the count
        // itself still fits in 16 bits.
        if (m_columns.size() >= MAX_COLUMNS)
        {
            QUARN_THROW(DSIException(
                Support::LocalizableDiagnosticBuilder(Support::DSI_ERROR, "TooManyColumns", 1)
                    .AddParameter(Support::NumberConverter::ConvertUInt16ToWString(
                        static_cast<std::uint16_t>(MAX_COLUMNS)))
                    .Build()));
        }
        m_columns.push_back(in_newColumn);
    }
    catch (...)
    {
        // A list that does not own its columns leaves the column to its owner.
        if (m_ownsColumns)
            delete in_newColumn;
        QUARN_RETHROW();
    }
}

IColumn* DSIResultSetColumns::GetColumn(std::uint16_t in_index) const
{
    // With three columns the valid numbers are 0 to 2; an empty list refuses every number.
    if (in_index >= m_columns.size())
    {
        QUARN_THROW(BadColumnException(
            Support::LocalizableDiagnosticBuilder(Support::DSI_ERROR, "InvalidColumnNum", 1)
                .AddParameter(Support::NumberConverter::ConvertUInt16ToWString(in_index))
                .Build()));
    }
    return m_columns[in_index];
}

std::uint16_t DSIResultSetColumns::GetColumnCount() const
{
    // The cast loses nothing, since AddColumn enforces the limit.
    return static_cast<std::uint16_t>(m_columns.size());
}

void DSIResultSetColumns::LogColumns(Support::ILogger* in_log) const
{
    QUARN_ASSERT(in_log);
    QUARN_TRACE(4, "%s", "Entering function");
    // Only the entry line depends on the log level here; LogColumn is called for each column
    // regardless.
    if (in_log->GetLogLevel() >= Support::LOG_TRACE)
        in_log->LogFunctionEntrance("Quarn::DSI", "DSIResultSetColumns", "LogColumns");
    for (IColumn* column : m_columns)
        column->LogColumn(in_log);
}

IColumn* DSIResultSetColumns::GetColumn(const std::string& in_name) const
{
    return GetColumn(quarn_wstring(in_name));
}

IColumn* DSIResultSetColumns::GetColumn(const quarn_wstring& in_name) const
{
    // Needs no range check: GetColumnIndex returns an existing position or throws.
    return m_columns[GetColumnIndex(in_name)];
}

std::uint16_t DSIResultSetColumns::GetColumnIndex(const std::string& in_name) const
{
    return GetColumnIndex(quarn_wstring(in_name));
}

// Searches from the front, so the first of several equal names wins: among A, B, B the name B
// gives 1. The cost grows with the number of columns.
std::uint16_t DSIResultSetColumns::GetColumnIndex(const quarn_wstring& in_name) const
{
    quarn_wstring name;
    for (std::size_t index = 0; index < m_columns.size(); ++index)
    {
        m_columns[index]->GetName(name);
        if (name == in_name)
            return static_cast<std::uint16_t>(index);
    }
    QUARN_THROW(BadColumnException(
        Support::LocalizableDiagnosticBuilder(Support::DSI_ERROR, "InvalidColumnName", 1)
            .AddParameter(in_name)
            .Build()));
}

}
}
