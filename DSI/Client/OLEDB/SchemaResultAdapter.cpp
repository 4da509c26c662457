/*
 * Implements the forwarding base of the schema adapters and the column list that overlays
 * replacements on a wrapped one. SchemaResultAdapter owns the wrapped result and passes cursor,
 * row count and cell calls straight to it, so a derived class overrides just what it changes. Bulk
 * fetching is reported as unsupported and throws when called. ColumnsMetadataAdapter borrows the
 * wrapped columns and owns the replacements, so it must not be used after the wrapped result is
 * gone.
 */
#include "SchemaResultAdapter.h"

#include "ColumnsMetadataAdapter.h"
#include "Support/AsciiWString.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/ILogger.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

namespace Quarn {
namespace DSI {

SchemaResultAdapter::SchemaResultAdapter() {}

SchemaResultAdapter::~SchemaResultAdapter() {}

void SchemaResultAdapter::SetWrappedResult(Support::AutoPtr<IResult> in_result)
{
    // If the caller passes the pointer already held, the parameter gives it up instead; otherwise
    // its destructor would delete the result that m_result still points to.
    if (in_result.Get() != m_result.Get())
        m_result = std::move(in_result);
    else
        in_result.Detach();
}

IResult& SchemaResultAdapter::GetWrappedResult() const
{
    // A derived class has to call SetWrappedResult before any forwarded call, or the process stops
    // here.
    QUARN_ASSERT(!m_result.IsNull());
    return *m_result;
}

std::uint64_t SchemaResultAdapter::BulkFetch(std::uint64_t, const std::vector<IBulkProcessor*>&)
{
    QUARN_THROW(Support::InvalidOperationException(
        Support::SupportError(Support::SI_ERR_INVALID_OPR),
        std::vector<Support::quarn_wstring>{
            Support::MakeAsciiWString("FuncNotSupported"),
            Support::MakeAsciiWString("Client/OLEDB/SchemaResultAdapter"),
            Support::NumberConverter::ConvertInt32ToWString(__LINE__)}));
}

void SchemaResultAdapter::CloseCursor()
{
    GetWrappedResult().CloseCursor();
}

bool SchemaResultAdapter::GetDataNeeded(std::uint16_t in_column)
{
    return GetWrappedResult().GetDataNeeded(in_column);
}

void SchemaResultAdapter::MarkCell(std::uint16_t in_column)
{
    GetWrappedResult().MarkCell(in_column);
}

DSIResultType SchemaResultAdapter::GetResultType()
{
    return GetWrappedResult().GetResultType();
}

bool SchemaResultAdapter::HasRowCount()
{
    return GetWrappedResult().HasRowCount();
}

bool SchemaResultAdapter::GetRowCount(std::uint64_t& out_rowCount)
{
    return GetWrappedResult().GetRowCount(out_rowCount);
}

bool SchemaResultAdapter::IsBulkFetchSupported(std::set<std::uint32_t>&)
{
    return false;
}

void SchemaResultAdapter::SetCursorType(DSICursorType in_cursorType)
{
    GetWrappedResult().SetCursorType(in_cursorType);
}

void SchemaResultAdapter::SetFetchRowsetSize(std::uint64_t in_rowsetSize)
{
    GetWrappedResult().SetFetchRowsetSize(in_rowsetSize);
}

bool SchemaResultAdapter::Move(DSIDirection in_direction, std::int64_t in_offset)
{
    return GetWrappedResult().Move(in_direction, in_offset);
}

ColumnsMetadataAdapter::ColumnsMetadataAdapter(IColumns* in_columns)
    : m_columns(in_columns)
{
    QUARN_ASSERT(in_columns);
}

ColumnsMetadataAdapter::~ColumnsMetadataAdapter() {}

IColumn* ColumnsMetadataAdapter::GetColumn(std::uint16_t in_index) const
{
    // A replacement hides the wrapped column at the same index. Indexes without one fall through,
    // so callers see a complete list.
    if (IColumn* mapped = m_mappedColumns.Find(in_index))
        return mapped;
    return m_columns->GetColumn(in_index);
}

std::uint16_t ColumnsMetadataAdapter::GetColumnCount() const
{
    // Replacements stand in for existing positions and do not change the count.
    return m_columns->GetColumnCount();
}

void ColumnsMetadataAdapter::LogColumns(Support::ILogger* in_log) const
{
    QUARN_ASSERT(in_log);
    QUARN_TRACE(4, "%s", "Entering function");
    if (in_log->GetLogLevel() > Support::LOG_DEBUG)
        in_log->LogFunctionEntrance("Quarn::DSI", "ColumnsMetadataAdapter", "LogColumns");
    // Logs the replacements; the wrapped columns are left out.
    for (const auto& entry : m_mappedColumns)
        entry.second->LogColumn(in_log);
}

void ColumnsMetadataAdapter::AddMappedColumn(std::uint16_t in_index,
                                             Support::AutoPtr<IColumn> in_column)
{
    // Detach passes ownership to the map, which the adapter keeps for its own lifetime.
    m_mappedColumns.TakeOwnership(in_index, in_column.Detach());
}

}
}
