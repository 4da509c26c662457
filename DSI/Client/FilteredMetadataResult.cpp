/*
 * Presents a metadata source as a forward-only result set and can drop the rows that fail a list
 * of filters. The constructor takes over the source, the output columns and the filters, and
 * builds the select list from the output columns and the source's custom columns. Move then steps
 * the source, with RowPasses deciding which rows are shown, and RetrieveData reads cells from the
 * row the source stands on. Bulk fetch, cell marking and other cursor types are refused with an
 * exception.
 */
#include "DSI/FilteredMetadataResult.h"

#include "DSI/DSIColumn.h"
#include "DSI/DSIMetadataColumns.h"
#include "DSI/DSIMetadataSource.h"
#include "DSI/DSIOutputMetadataColumn.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlData.h"

namespace Quarn {
namespace DSI {

using Support::quarn_wstring;

namespace {

// Being noreturn lets BulkFetch, which has a return type, end in this call without a return
// statement.
[[noreturn]] void ThrowGeneral(const wchar_t* in_key, std::vector<quarn_wstring> in_params = {})
{
    QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, in_key, in_params));
}

}

FilteredMetadataResult::FilteredMetadataResult(DSIMetadataSource* in_source,
                                               std::vector<DSIOutputMetadataColumn*>& io_columns,
                                               DSIMetadataFilterList& io_filters, Support::ILogger*,
                                               bool in_isFilteringRows)
    : m_rawData(in_source),
      m_selectColumns(nullptr),
      m_isFilteringRows(in_isFilteringRows)
{
    // Thrown before the try block, so nothing has been taken over and the caller still owns the
    // columns and filters.
    if (nullptr == m_rawData)
        ThrowGeneral(L"MetadataSourceNotFound");
    try
    {
        // Comes before the swap, so m_filters receives the list as the source leaves it. If this
        // throws, both lists are still the caller's and only the source is deleted.
        if (m_isFilteringRows)
            m_rawData->PassdownFilters(io_filters);
        m_outputColumns.swap(io_columns);
        m_filters.swap(io_filters);
        m_rawData->GetCustomColumns(m_customColumns);
        m_selectColumns = new DSIMetadataColumns(m_outputColumns, m_customColumns);
    }
    catch (...)
    {
        // What was taken over is freed here; the caller keeps only what was never handed over.
        for (DSIMetadataFilter* filter : m_filters)
            delete filter;
        for (DSIOutputMetadataColumn* column : m_outputColumns)
            delete column;
        for (DSICustomMetadataColumn* column : m_customColumns)
            delete column;
        delete m_rawData;
        throw;
    }
}

FilteredMetadataResult::~FilteredMetadataResult()
{
    // The select list was built from the columns freed below, so it goes first.
    delete m_selectColumns;
    for (DSIMetadataFilter* filter : m_filters)
        delete filter;
    for (DSIOutputMetadataColumn* column : m_outputColumns)
        delete column;
    delete m_rawData;
    for (DSICustomMetadataColumn* column : m_customColumns)
        delete column;
}

std::uint64_t FilteredMetadataResult::BulkFetch(std::uint64_t, const std::vector<IBulkProcessor*>&)
{
    ThrowGeneral(L"FuncNotSupported");
}

void FilteredMetadataResult::CloseCursor()
{
    m_rawData->CloseCursor();
}

void FilteredMetadataResult::SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded)
{
    // Grows on demand with zeros: setting column 4 in an empty list makes five entries, of which 0
    // to 3 read as not needed.
    if (m_dataNeeded.size() <= in_column)
        m_dataNeeded.resize(static_cast<std::size_t>(in_column) + 1, 0);
    m_dataNeeded[in_column] = in_dataNeeded ? 1 : 0;
}

bool FilteredMetadataResult::GetDataNeeded(std::uint16_t in_column)
{
    return (in_column < m_dataNeeded.size()) && (0 != m_dataNeeded[in_column]);
}

bool FilteredMetadataResult::RetrieveData(std::uint16_t in_column, Support::SqlData* io_data,
                                          std::int64_t in_offset, std::int64_t in_maxSize)
{
    QUARN_ASSERT(m_rawData);
    if (in_column < m_outputColumns.size())
    {
        DSIOutputMetadataColumn* column = m_outputColumns[in_column];
        if (DSI_NOT_DERIVED == column->GetDerivedColumnID())
            return m_rawData->GetMetadata(column->GetColumnTag(), io_data, in_offset, in_maxSize);
        return GetDerivedMetadata(column->GetDerivedColumnID(), io_data, in_offset, in_maxSize);
    }
    // Custom columns are numbered after the output columns. With 18 output and 2 custom columns,
    // 18 and 19 give custom 0 and 1, and 20 falls through to the exception. The test above keeps
    // the subtraction from going below zero.
    const std::size_t custom = in_column - m_outputColumns.size();
    if (custom < m_customColumns.size())
    {
        return m_rawData->GetCustomMetadata(m_customColumns[custom]->GetCustomMetadataColumnTag(),
                                            io_data, in_offset, in_maxSize);
    }
    QUARN_THROW(BadColumnException(Support::LocalizableDiagnostic(
        Support::DSI_ERROR, L"InvalidColumnNum",
        {Support::NumberConverter::ConvertUInt16ToWString(in_column)})));
}

bool FilteredMetadataResult::GetDerivedMetadata(DSIDerivedMetadataColumnID in_id,
                                                Support::SqlData* io_data, std::int64_t,
                                                std::int64_t)
{
    if (DSI_DERIVED_NULL != in_id)
        ThrowGeneral(L"InvalidDerivedColumnID");
    io_data->SetNull(true);
    return false;
}

void FilteredMetadataResult::MarkCell(std::uint16_t)
{
    ThrowGeneral(L"CellmarkingNotSupported");
}

DSIResultType FilteredMetadataResult::GetResultType()
{
    return RESULT_SET;
}

bool FilteredMetadataResult::HasRowCount()
{
    std::uint64_t count = 0;
    return GetRowCount(count);
}

bool FilteredMetadataResult::GetRowCount(std::uint64_t& out_rowCount)
{
    // The rows that survive the filters are not known before they are read.
    if (m_isFilteringRows && !m_filters.empty())
        return false;
    // Written even when the source reports ROW_COUNT_UNKNOWN, so the value means something only
    // when true is returned.
    out_rowCount = m_rawData->GetRowCount();
    return ROW_COUNT_UNKNOWN != out_rowCount;
}

IColumns* FilteredMetadataResult::GetSelectColumns()
{
    return m_selectColumns;
}

bool FilteredMetadataResult::IsBulkFetchSupported(std::set<std::uint32_t>&)
{
    return false;
}

void FilteredMetadataResult::SetCursorType(DSICursorType in_cursorType)
{
    if (DSI_FORWARD_ONLY != in_cursorType)
    {
        ThrowGeneral(L"CursorTypeNotSupported",
                     {Support::NumberConverter::ConvertInt32ToWString(in_cursorType)});
    }
}

void FilteredMetadataResult::SetFetchRowsetSize(std::uint64_t) {}

bool FilteredMetadataResult::Move(DSIDirection in_direction, std::int64_t in_offset)
{
    if (!m_isFilteringRows)
        return m_rawData->Move(in_direction, in_offset);
    // Each turn repeats the caller's direction and offset until a row passes. False means the
    // source ran out of rows, not that a single row was refused.
    while (m_rawData->Move(in_direction, in_offset))
    {
        if (RowPasses())
            return true;
    }
    return false;
}

bool FilteredMetadataResult::RowPasses()
{
    // The filters are joined by AND: the first refusal ends the test, and an empty list lets the
    // row pass.
    for (DSIMetadataFilter* filter : m_filters)
    {
        // The value goes into the filter's own SqlData, which Filter then judges, so the read has
        // to come first.
        m_rawData->GetMetadata(filter->GetTag(), filter->GetSqlData(), 0, -1);
        if (!filter->Filter())
            return false;
    }
    return true;
}

}
}
