// The column-wise road of the forward-only cursor: a rowset of two or more rows handed to the
// result in one bulk fetch when the result can deliver the bound columns column-wise.
#include "Cursor/ForwardOnlyCursor.h"

#include "DSI/IColumn.h"
#include "DSI/IColumns.h"
#include "DSI/IConnection.h"
#include "DSI/IResult.h"
#include "DataProcessing/ApplicationSlot.h"
#include "DataProcessing/SqlToCBulkConverterWrapper.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/AppDescriptorRecord.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"

#include <sqlext.h>

#include <set>

namespace Quarn {
namespace ODBC {

namespace {

// Where one bound column's elements of the rowset start, and how far apart they are.
struct BulkArrays {
    // First element of the rowset, with the bind offset already added.
    void* m_data;
    std::int64_t m_elementLength;
    // Bytes from one row's value to the next: the element length for column-wise binding, the size
    // of the row structure for row-wise binding.
    std::int64_t m_dataStride;
    std::int64_t* m_lengths;
    std::int64_t* m_indicators;
    // Shared by the length and indicator arrays, which are spaced alike under either kind of
    // binding.
    std::int64_t m_lengthStride;
};

// in_elementLength: RecordCache::m_elementLength.
BulkArrays GetBulkArrays(const AppDescriptorRecord& in_record, std::int64_t in_elementLength,
                         std::uint64_t in_bindType, std::int64_t in_bindOffset)
{
    const Support::SqlCData& cData = in_record.GetSqlCData();
    // A record without a data pointer has no array to describe. FetchBulk catches this throw and
    // leaves the rowset to the row-by-row road.
    if (nullptr == cData.GetData())
        QUARN_THROW(ODBCInternalException(Support::quarn_wstring("GenErr")));
    BulkArrays arrays;
    arrays.m_elementLength = in_record.GetElementLength(in_elementLength);
    arrays.m_data = cData.GetData() + in_bindOffset;
    // A bind type of 0 is SQL_BIND_BY_COLUMN; another value is the row structure's size. For
    // 4-byte elements bound by column, values lie 4 bytes apart and lengths 8; with a bind type of
    // 24, both lie 24 apart.
    arrays.m_dataStride =
        (0 != in_bindType) ? static_cast<std::int64_t>(in_bindType) : arrays.m_elementLength;
    // ODBC applies the bind offset to the length and indicator pointers as well as to the data
    // pointer.
    arrays.m_lengths = OffsetSlot(in_record.GetOctetLengthPtr(), in_bindOffset);
    arrays.m_indicators = OffsetSlot(in_record.GetIndicatorPtr(), in_bindOffset);
    arrays.m_lengthStride = (0 != in_bindType) ? static_cast<std::int64_t>(in_bindType)
                                               : static_cast<std::int64_t>(sizeof(std::int64_t));
    return arrays;
}

}

// Unchanged bindings keep their converters and only get fresh addresses, because the bind offset
// can differ from one fetch to the next. Changed bindings rebuild the whole list from the record
// caches.
void ForwardOnlyCursor::PrepareBulkProcessors()
{
    if (!m_bindingsChanged)
    {
        for (DSI::IBulkProcessor* processor : m_bulkProcessors.GetVector())
        {
            // Converters count columns from 0, while descriptor records count from 1.
            const std::uint16_t n = static_cast<std::uint16_t>(processor->GetColumnIndex() + 1);
            const RecordCache& cache = m_recordCaches[n];
            const BulkArrays arrays =
                GetBulkArrays(*cache.m_record, cache.m_elementLength, m_bindType, m_bindOffset);
            // The cast holds because this method alone fills the vector, and only with this
            // wrapper type.
            static_cast<SqlToCBulkConverterWrapper*>(processor)->Reset(
                arrays.m_data, arrays.m_elementLength, arrays.m_dataStride, arrays.m_lengths,
                arrays.m_indicators, arrays.m_lengthStride);
        }
        return;
    }
    m_bulkProcessors.DeleteClear();
    for (std::uint16_t n = 1; n <= m_columnCount; ++n)
    {
        const RecordCache& cache = m_recordCaches[n];
        // No C data means the column is not bound. FetchBulk builds its column set with the same
        // test, so the result is asked about exactly the columns that get a converter here.
        if (nullptr == cache.m_cData)
            continue;
        const BulkArrays arrays =
            GetBulkArrays(*cache.m_record, cache.m_elementLength, m_bindType, m_bindOffset);
        m_bulkProcessors.TakeOwnership(new SqlToCBulkConverterWrapper(
            static_cast<std::uint16_t>(n - 1), *m_columnTypes[n - 1].m_metadata,
            *cache.m_cData->GetMetadata(), arrays.m_data, arrays.m_elementLength,
            arrays.m_dataStride, arrays.m_lengths, arrays.m_indicators, arrays.m_lengthStride,
            *m_diagMgr, *m_typeConversionInfo, m_connection->GetSqlToCBulkConverterFactory()));
    }
    // Cleared only after the last converter is made, so a throw part way leaves the list marked
    // for rebuilding.
    m_bindingsChanged = false;
}

// Decides first whether this rowset can go column-wise, then fetches, then works out statuses and
// the return code. Each return of false comes before the first BulkFetch call, so the row-by-row
// road starts with no row consumed.
bool ForwardOnlyCursor::FetchBulk(AppDescriptor&, std::uint64_t in_rowsetSize,
                                  std::uint16_t* out_rowStatus, std::uint64_t* out_rowsFetched,
                                  std::int16_t& out_result)
{
    // The column-wise converters know no maximum length: the row road serves it, and the
    // bulk road is asked for again once there is none.
    if (0 != m_maxLength)
    {
        m_isBulkFetchSupported = false;
        m_bindingsChanged = true;
        return false;
    }
    if (m_isBulkFetchSupported)
    {
        if (in_rowsetSize < 2)
        {
            // Leaving the bulk road also marks the bindings as changed, because the support
            // question below is asked only while that flag is set. Without it, a later larger
            // rowset would stay on the row-by-row road.
            m_isBulkFetchSupported = false;
            m_bindingsChanged = true;
            return false;
        }
    }
    else
    {
        // A single row goes to the row-by-row road without touching the flags, so a later rowset
        // of two or more still asks the result.
        if ((in_rowsetSize < 2) || !m_bindingsChanged)
            return false;
        std::set<std::uint32_t> columns;
        for (std::uint16_t n = 1; n <= m_columnCount; ++n)
        {
            if (nullptr != m_recordCaches[n].m_cData)
                columns.insert(static_cast<std::uint32_t>(n - 1));
        }
        // With nothing bound there is nothing to convert, and the result is not asked.
        m_isBulkFetchSupported = !columns.empty() && m_result->IsBulkFetchSupported(columns);
        if (!m_isBulkFetchSupported)
        {
            // Asked again on the next fetch.
            m_bindingsChanged = true;
            return false;
        }
    }

    try
    {
        PrepareBulkProcessors();
    }
    catch (...)
    {
        // A converter that cannot be made is no error for the application: the partial list is
        // dropped, the reason logged, and the row-by-row road fetches the rowset. The flags make
        // the next fetch try again.
        m_isBulkFetchSupported = false;
        m_bindingsChanged = true;
        m_bulkProcessors.DeleteClear();
        const std::string message =
            Support::ErrorException::GetCurrentExceptionMessage().GetAsUTF8();
        Support::ILogger* log = m_statement.GetLog();
        if (nullptr != log)
            log->LogError("Quarn::ODBC", "ForwardOnlyCursor", "FetchBulk", "%s", message.c_str());
        QUARN_TRACE(2, "Column-wise fetch abandoned: %s", message.c_str());
        return false;
    }

    std::uint64_t fetched = 0;
    // The result may deliver the rowset in pieces. For a rowset of 100 where the first call yields
    // 60, the next call asks for 40; a call that yields 0 ends the data.
    while (fetched < in_rowsetSize)
    {
        std::uint64_t rows = 0;
        try
        {
            rows = m_result->BulkFetch(in_rowsetSize - fetched, m_bulkProcessors.GetVector());
        }
        catch (...)
        {
            // The rows already in the application's buffers are delivered; the next fetch
            // answers the failure.
            if (0 == fetched)
                QUARN_RETHROW();
            m_deferredFailure = std::current_exception();
            break;
        }
        if (0 == rows)
            break;
        fetched += rows;
    }
    // A count above the rowset size would take the status loops below past the end of the
    // application's array.
    if (fetched > in_rowsetSize)
        QUARN_THROW(ODBCInternalException(Support::quarn_wstring("InvalidRowStatus")));

    // Past the fetched rows, as the row-by-row road leaves them.
    for (DSI::IBulkProcessor* processor : m_bulkProcessors.GetVector())
    {
        const std::uint16_t n = static_cast<std::uint16_t>(processor->GetColumnIndex() + 1);
        m_recordCaches[n].m_record->SetOffset(m_bindType, m_bindOffset, fetched + 1,
                                              m_recordCaches[n].m_elementLength);
    }

    StoreSlot(out_rowsFetched, fetched);
    m_location = ON_ROW;
    // Adds the previous rowset's length, so it has to precede the assignment of the new one.
    m_rowsetStartRow += m_rowsInRowset;
    m_rowsInRowset = fetched;
    if (0 == fetched)
    {
        m_location = AFTER_RESULT_SET;
        out_result = SQL_NO_DATA;
        return true;
    }
    // A short rowset means the end of the result, unless a held failure cut it. In that case the
    // cursor stays on its rows and the next fetch rethrows the failure.
    if ((fetched < in_rowsetSize) && !m_deferredFailure)
        m_location = AFTER_RESULT_SET;

    std::uint16_t* status = out_rowStatus;
    // The statuses are needed even when the application gave no array, since the error count, the
    // NULL pass and the return code are worked out from them.
    if (nullptr == status)
    {
        m_bulkRowStatus.resize(static_cast<std::size_t>(fetched));
        status = m_bulkRowStatus.data();
    }
    // Clears an earlier rowset's statuses, which the tests below would otherwise take for this
    // one's.
    for (std::uint64_t i = 0; i < fetched; ++i)
        StoreSlot<std::uint16_t>(status + i, SQL_ROW_SUCCESS);
    // Every column's errors before any column's warnings: a row in error in one column is an
    // error row whatever the columns before it warned of.
    std::uint64_t errorRows = 0;
    for (DSI::IBulkProcessor* processor : m_bulkProcessors.GetVector())
    {
        for (std::uint64_t row :
             static_cast<SqlToCBulkConverterWrapper*>(processor)->GetErrorRows())
        {
            // Row numbers count from 1 within the rowset, and those outside the fetched rows are
            // ignored. The status test counts a row once: row 3 failing in two columns adds 1 to
            // errorRows, which must stay comparable with fetched.
            if ((row >= 1) && (row <= fetched) && (SQL_ROW_ERROR != LoadSlot(status + row - 1)))
            {
                StoreSlot<std::uint16_t>(status + row - 1, SQL_ROW_ERROR);
                ++errorRows;
            }
        }
    }
    // An error row reads NULL in every bound column, so that an application that does not read
    // the statuses never takes an earlier rowset's value, or a column's value beside the error,
    // for the row's.
    for (std::uint64_t i = 0; (0 != errorRows) && (i < fetched); ++i)
    {
        // This needs its own pass after all errors are known, because a column handled early may
        // hold a good value for a row that a later column fails. The loop does not run when no row
        // failed.
        if (SQL_ROW_ERROR != LoadSlot(status + i))
            continue;
        for (DSI::IBulkProcessor* processor : m_bulkProcessors.GetVector())
            static_cast<SqlToCBulkConverterWrapper*>(processor)->SetRowNull(i + 1);
    }
    bool warningRows = false;
    m_bulkTruncatedCells.clear();
    for (DSI::IBulkProcessor* processor : m_bulkProcessors.GetVector())
    {
        SqlToCBulkConverterWrapper& wrapper = *static_cast<SqlToCBulkConverterWrapper*>(processor);
        for (std::uint64_t row : wrapper.GetWarningRows())
        {
            // Only a row still marked as success is changed, so a warning never hides an error in
            // the same row.
            if ((row >= 1) && (row <= fetched) && (SQL_ROW_SUCCESS == LoadSlot(status + row - 1)))
            {
                StoreSlot<std::uint16_t>(status + row - 1, SQL_ROW_SUCCESS_WITH_INFO);
                warningRows = true;
            }
        }
        // Gathers the truncated cells of all columns, so that the rowset's warnings are posted in
        // one call.
        wrapper.DrainCachedWarnings(m_bulkTruncatedCells);
    }
    if (!m_bulkTruncatedCells.empty())
        m_diagMgr->PostTruncationWarnings(m_bulkTruncatedCells.data(), m_bulkTruncatedCells.size());

    // At least one row was fetched by this point, so equality means that every row failed. Of 10
    // rows, 10 errors give SQL_ERROR, while 3 errors or a lone warning give SQL_SUCCESS_WITH_INFO.
    if (errorRows == fetched)
        out_result = SQL_ERROR;
    else if ((0 != errorRows) || warningRows)
        out_result = SQL_SUCCESS_WITH_INFO;
    else
        out_result = SQL_SUCCESS;

    // Only the application's array has entries past the fetched rows; the internal one was sized
    // to them. Entries beyond in_rowsetSize that the row limit cut off were already marked by
    // DoFetchRowset.
    if (nullptr != out_rowStatus)
    {
        for (std::uint64_t i = fetched + 1; i <= in_rowsetSize; ++i)
            StoreSlot<std::uint16_t>(out_rowStatus + i - 1, SQL_ROW_NOROW);
    }
    return true;
}

}
}
