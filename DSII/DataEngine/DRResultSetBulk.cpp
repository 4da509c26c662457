// The column-wise road of a block fetch: each bound column's rows of the current batch handed
// over as one segment. Numbers point straight into the batch where its bytes are the values
// themselves; other fixed-size types are read into holders by the row-by-row road's own
// readers; character and binary values are listed by address inside the batch.
#include "DataEngine/DRResultSet.h"

#include "DSI/IBulkProcessor.h"
#include "DSI/IColumn.h"
#include "DataEngine/DRResultSetInternals.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Types.pb.h"
#include "raziv/FieldMetadata.h"
#include "raziv/NullableValueVectorTyped.h"
#include "raziv/RecordBatch.h"
#include "raziv/ValueVectorVarWidth.h"
#include "raziv/ValueVectorTypedHolders.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <limits>
#include <string>

namespace Quarn {
namespace Orvan {

using namespace ResultSetDetail;

namespace {

// The batch holds numbers little-endian: on such a host its bytes are the values, aligned or
// not (the converters copy each value out of its place).
bool IsBatchLayoutNative(std::int16_t in_sqlType)
{
#if defined(__BYTE_ORDER__) && (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
    return SQL_BIT != in_sqlType;
#else
    (void)in_sqlType;
    return false;
#endif
}

// Reads the non-NULL rows into holders of the column's type, as its SqlData would hold them.
template <typename T, typename Read>
const void* FillHolders(std::vector<T>& io_holders, const std::int64_t* in_lengths,
                        std::uint64_t in_count, Read in_read)
{
    if (io_holders.size() < in_count)
        io_holders.resize(static_cast<std::size_t>(in_count));
    for (std::uint64_t i = 0; i < in_count; ++i)
    {
        if (Support::SEGMENT_NULL_LENGTH != in_lengths[i])
            in_read(i, reinterpret_cast<unsigned char*>(&io_holders[static_cast<std::size_t>(i)]));
    }
    return io_holders.data();
}

// The dates of the non-NULL rows straight from their day counts in the batch; a date whose year
// a holder cannot take goes through in_read, which reports it as its row's error.
template <typename Read>
const void* FillDates(std::vector<Support::TDWDate>& io_dates, const Raziv::SlicedByteBuf& in_bytes,
                      std::uint64_t in_first, const std::int64_t* in_lengths,
                      std::uint64_t in_count, Read in_read)
{
    const std::size_t start = static_cast<std::size_t>(in_first * 8);
    if (!in_bytes.contains(start, static_cast<std::size_t>(in_count * 8)))
        return FillHolders(io_dates, in_lengths, in_count, in_read);
    if (io_dates.size() < in_count)
        io_dates.resize(static_cast<std::size_t>(in_count));
    // Nothing in the loop resizes the holders; the window is copied so that its fields stay in
    // registers across the holders' writes.
    Support::TDWDate* const dates = io_dates.data();
    const Raziv::SlicedByteBuf bytes = in_bytes;
    for (std::uint64_t i = 0; i < in_count; ++i)
    {
        if (Support::SEGMENT_NULL_LENGTH == in_lengths[i])
            continue;
        std::int32_t year = 0;
        std::int32_t month = 0;
        std::int32_t day = 0;
        Raziv::DateHolder::split(
            bytes.readInside<std::int64_t>(start + static_cast<std::size_t>(i * 8)), year, month,
            day);
        Support::TDWDate& date = dates[i];
        if ((year < INT16_MIN) || (year > INT16_MAX))
        {
            in_read(i, reinterpret_cast<unsigned char*>(&date));
            continue;
        }
        date.m_year = static_cast<std::int16_t>(year);
        date.m_month = static_cast<std::uint16_t>(month);
        date.m_day = static_cast<std::uint16_t>(day);
    }
    return io_dates.data();
}

// The values of in_count rows from in_first listed from their offsets read in one sweep, each
// read once, when all of them lie inside the offsets: the value each row's own reading gives
// (a pair that decreases or runs past the data is empty). False, with nothing listed, otherwise.
bool ListInsideOffsets(const Raziv::ValueVectorVarWidth& in_values, std::uint64_t in_first,
                       std::uint64_t in_count, const std::int64_t* in_nulls,
                       Support::ColumnSegmentEntry* out_entries)
{
    const Raziv::SlicedByteBuf& offsets = *in_values.getOffsetArray();
    const Raziv::SlicedByteBuf& data = *in_values.getData();
    const std::uint64_t limit = std::numeric_limits<std::size_t>::max() / 4 - 1;
    if ((in_first >= limit) || (in_count >= limit - in_first) ||
        !offsets.contains(static_cast<std::size_t>(in_first * 4),
                          static_cast<std::size_t>((in_count + 1) * 4)))
        return false;
    const std::size_t dataLength = data.getLength();
    const std::uint8_t* base = data.getAt(0);
    std::size_t at = static_cast<std::size_t>(in_first * 4);
    std::size_t start = offsets.readInside<std::uint32_t>(at);
    for (std::uint64_t i = 0; i < in_count; ++i)
    {
        at += 4;
        const std::size_t end = offsets.readInside<std::uint32_t>(at);
        if (Support::SEGMENT_NULL_LENGTH == in_nulls[i])
        {
            out_entries[i] = Support::ColumnSegmentEntry{EMPTY_VALUE, Support::SEGMENT_NULL_LENGTH};
        }
        else if ((start <= end) && (end <= dataLength) && (start != end))
        {
            out_entries[i] =
                Support::ColumnSegmentEntry{base + start, static_cast<std::int64_t>(end - start)};
        }
        else
        {
            out_entries[i] = Support::ColumnSegmentEntry{EMPTY_VALUE, 0};
        }
        start = end;
    }
    return true;
}

}

bool DRResultSet::IsBulkColumn(std::uint32_t in_column)
{
    if ((in_column >= m_sqlTypes.size()) || (in_column >= m_columns.GetColumnCount()) ||
        (in_column >= m_dataModes.size()))
        return false;
    // Other modes have no values the readers know.
    if ((common::DM_REQUIRED != m_dataModes[in_column]) &&
        (common::DM_OPTIONAL != m_dataModes[in_column]))
        return false;
    const int sourceType = m_columns.GetColumn(static_cast<std::uint16_t>(in_column))
                               ->GetMetadata()
                               ->GetDataSourceType();
    switch (m_sqlTypes[in_column])
    {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_TYPE_DATE:
    case SQL_INTERVAL_YEAR_TO_MONTH:
        return true;
    case SQL_TYPE_TIME:
        return common::TIME == sourceType;
    case SQL_TYPE_TIMESTAMP:
        return (common::TIMESTAMP == sourceType) || (common::TIMETZ == sourceType) ||
               (common::TIMESTAMPTZ == sourceType);
    case SQL_DECIMAL:
        // The fixed kinds' text always fits a holder.
        return Raziv::isDecimal(sourceType) && (common::MONEY != sourceType) &&
               (common::VARDECIMAL != sourceType);
    case SQL_VARCHAR:
    case SQL_VARBINARY:
        // The legacy retrieval sizes its values otherwise; a column without a buffer, or
        // binary from another source, reads as NULL on the row-by-row road.
        return !IsLegacyRetrieval() && (in_column < m_hasColumnBuffer.size()) &&
               m_hasColumnBuffer[in_column] &&
               (((SQL_VARCHAR == m_sqlTypes[in_column]) && (common::VARCHAR == sourceType)) ||
                ((SQL_VARBINARY == m_sqlTypes[in_column]) && (common::VARBINARY == sourceType)));
    default:
        // Day-second intervals fail for one row past their leading precision.
        return false;
    }
}

bool DRResultSet::IsBulkFetchSupported(std::set<std::uint32_t>& io_columns)
{
    if (io_columns.empty())
        return false;
    for (std::uint32_t column : io_columns)
    {
        if (!IsBulkColumn(column))
            return false;
    }
    return true;
}

std::uint64_t DRResultSet::DoBulkFetch(std::uint64_t in_rowsetSize,
                                       const std::vector<DSI::IBulkProcessor*>& in_processors)
{
    // The same waits, time-out, cancel and end as a row-by-row fetch of the first row.
    if ((0 == in_rowsetSize) || !MoveToNextRow())
        return 0;
    try
    {
        ResolveBatchColumns();
        const std::uint64_t count = std::min(in_rowsetSize, m_recordCount - m_currentRecord);
        // A value that cannot be read is its row's error, which the processor is told of: the
        // other rows go on.
        for (DSI::IBulkProcessor* processor : in_processors)
            processor->Process(MakeBulkSegment(*processor, count));
        // On the last row handed over, as the row-by-row road leaves it.
        m_currentRecord += count - 1;
        m_rowKey += count - 1;
        return count;
    }
    catch (...)
    {
        // None of the rows is taken: the next move comes back to the row moved to, as the
        // base puts its row number back.
        m_hasStartedBatchFetch = false;
        QUARN_RETHROW();
    }
}

const Support::AbstractColumnSegment&
DRResultSet::MakeBulkSegment(DSI::IBulkProcessor& io_processor, std::uint64_t in_count)
{
    const std::uint16_t in_column = io_processor.GetColumnIndex();
    const std::size_t needed = std::max<std::size_t>(in_column + 1u, m_sqlTypes.size());
    if (m_bulkColumns.size() < needed)
        m_bulkColumns.resize(needed);
    BulkColumn& bulk = m_bulkColumns[in_column];
    const BatchColumn* batchColumn =
        ((in_column < m_batchColumns.size()) && (nullptr != m_batchColumns[in_column].m_vector))
            ? &m_batchColumns[in_column]
            : nullptr;
    const std::int16_t sqlType = (in_column < m_sqlTypes.size()) ? m_sqlTypes[in_column] : 0;
    if ((nullptr != batchColumn) && ((SQL_VARCHAR == sqlType) || (SQL_VARBINARY == sqlType)))
    {
        FillBulkEntries(*batchColumn, in_count, io_processor, bulk);
        bulk.m_valueList.m_kind = Support::SEGMENT_KIND_VALUE_LIST;
        bulk.m_valueList.m_rowCount = in_count;
        bulk.m_valueList.m_entries = bulk.m_entries.data();
        return bulk.m_valueList;
    }
    if (bulk.m_lengths.size() < in_count)
        bulk.m_lengths.resize(static_cast<std::size_t>(in_count));
    bulk.m_strided.m_kind = Support::SEGMENT_KIND_STRIDED;
    bulk.m_strided.m_rowCount = in_count;
    bulk.m_strided.m_lengths = bulk.m_lengths.data();
    bulk.m_strided.m_lengthStride = sizeof(std::int64_t);
    bulk.m_strided.m_data = bulk.m_lengths.data();
    bulk.m_strided.m_dataStride = 0;
    if (nullptr == batchColumn)
        std::fill_n(bulk.m_lengths.begin(), in_count, Support::SEGMENT_NULL_LENGTH);
    else
        FillBulkValues(in_column, *batchColumn, in_count, io_processor, bulk);
    return bulk.m_strided;
}

void DRResultSet::FillBulkValues(std::uint16_t in_column, const BatchColumn& in_batchColumn,
                                 std::uint64_t in_count, DSI::IBulkProcessor& io_processor,
                                 BulkColumn& io_bulk)
{
    const std::int16_t sqlType = m_sqlTypes[in_column];
    const Raziv::ValueVectorBase& vector = *in_batchColumn.m_vector;
    const Raziv::SlicedByteBuf& bytes = *in_batchColumn.m_bytes;
    const std::uint64_t first = m_currentRecord;
    // The batch's own type: a later batch may lay the column's type out otherwise.
    const int sourceType = in_batchColumn.m_sourceType;
    const bool isConverted = (ROAD_CONVERT == in_batchColumn.m_road);
    std::int64_t* lengths = io_bulk.m_lengths.data();
    auto read = [&](std::uint64_t in_index, unsigned char* out_value) {
        try
        {
            if (isConverted)
                ConvertValue(in_batchColumn, first + in_index, out_value);
            else
                ReadFixedSizeValue(sqlType, sourceType, vector, bytes, first + in_index, m_settings,
                                   out_value);
        }
        catch (const Support::ErrorException& e)
        {
            // The row's error; the NULL in its place is never converted.
            io_processor.OnRowError(in_index, e);
            lengths[in_index] = Support::SEGMENT_NULL_LENGTH;
        }
    };

    // A value's length is its holder's size, as its SqlData reports it: known before any value
    // is read, so the flags and the lengths are written in one pass.
    std::int64_t width = NumberWidth(sqlType);
    if (0 == width)
    {
        switch (sqlType)
        {
        case SQL_DECIMAL:
            width = sizeof(Support::TDWExactNumericType);
            break;
        case SQL_TYPE_DATE:
            width = sizeof(Support::TDWDate);
            break;
        case SQL_TYPE_TIME:
            width = sizeof(Support::TDWTime);
            break;
        case SQL_TYPE_TIMESTAMP:
            width = sizeof(Support::TDWTimestamp);
            break;
        case SQL_INTERVAL_YEAR_TO_MONTH:
            width = sizeof(Support::TDWYearMonthInterval);
            break;
        default:
            // Not a type this road takes: NULL, never a guess.
            std::fill_n(lengths, in_count, Support::SEGMENT_NULL_LENGTH);
            return;
        }
    }
    // The flags first: a NULL row is never read, as on the row-by-row road.
    vector.markNulls(static_cast<std::size_t>(first), static_cast<std::size_t>(in_count),
                     Support::SEGMENT_NULL_LENGTH, width, lengths);
    const void* data = nullptr;
    switch (sqlType)
    {
    case SQL_DECIMAL:
        data = FillHolders(io_bulk.m_decimals, lengths, in_count, read);
        break;
    case SQL_TYPE_DATE:
        data = isConverted ? FillHolders(io_bulk.m_dates, lengths, in_count, read)
                           : FillDates(io_bulk.m_dates, bytes, first, lengths, in_count, read);
        break;
    case SQL_TYPE_TIME:
        data = FillHolders(io_bulk.m_times, lengths, in_count, read);
        break;
    case SQL_TYPE_TIMESTAMP:
        data = FillHolders(io_bulk.m_timestamps, lengths, in_count, read);
        break;
    case SQL_INTERVAL_YEAR_TO_MONTH:
        data = FillHolders(io_bulk.m_yearMonths, lengths, in_count, read);
        break;
    default:
    {
        const std::size_t start = static_cast<std::size_t>(first * width);
        if (!isConverted && bytes.contains(start, static_cast<std::size_t>(in_count * width)) &&
            IsBatchLayoutNative(sqlType))
        {
            data = bytes.getAt(start);
            break;
        }
        const std::size_t words = static_cast<std::size_t>((in_count * width + 7) / 8);
        if (io_bulk.m_numbers.size() < words)
            io_bulk.m_numbers.resize(words);
        unsigned char* values = reinterpret_cast<unsigned char*>(io_bulk.m_numbers.data());
        for (std::uint64_t i = 0; i < in_count; ++i)
        {
            if (Support::SEGMENT_NULL_LENGTH != lengths[i])
                read(i, values + i * width);
        }
        data = values;
        break;
    }
    }
    io_bulk.m_strided.m_data = data;
    io_bulk.m_strided.m_dataStride = width;
}

void DRResultSet::FillBulkEntries(const BatchColumn& in_batchColumn, std::uint64_t in_count,
                                  DSI::IBulkProcessor& io_processor, BulkColumn& io_bulk)
{
    const Raziv::ValueVectorBase& vector = *in_batchColumn.m_vector;
    const std::uint64_t first = m_currentRecord;
    if (io_bulk.m_entries.size() < in_count)
        io_bulk.m_entries.resize(static_cast<std::size_t>(in_count));
    Support::ColumnSegmentEntry* entries = io_bulk.m_entries.data();
    if (ROAD_TEXT == in_batchColumn.m_road)
    {
        // The texts one after another, their addresses taken once the buffer stops growing.
        io_bulk.m_copies.clear();
        std::string text;
        for (std::uint64_t i = 0; i < in_count; ++i)
        {
            const std::uint64_t row = first + i;
            if (vector.isNull(static_cast<std::size_t>(row)))
            {
                entries[i] = Support::ColumnSegmentEntry{EMPTY_VALUE, Support::SEGMENT_NULL_LENGTH};
                continue;
            }
            try
            {
                FormatValue(in_batchColumn, row, text);
            }
            catch (const Support::ErrorException& e)
            {
                io_processor.OnRowError(i, e);
                entries[i] = Support::ColumnSegmentEntry{EMPTY_VALUE, Support::SEGMENT_NULL_LENGTH};
                continue;
            }
            entries[i] =
                Support::ColumnSegmentEntry{EMPTY_VALUE, static_cast<std::int64_t>(text.size())};
            io_bulk.m_copies += text;
        }
        std::size_t at = 0;
        for (std::uint64_t i = 0; i < in_count; ++i)
        {
            if (entries[i].m_length <= 0)
                continue;
            entries[i].m_value = &io_bulk.m_copies[at];
            at += static_cast<std::size_t>(entries[i].m_length);
        }
        return;
    }
    const Raziv::ValueVectorVarWidth* values = in_batchColumn.m_values;
    if (nullptr != values)
    {
        // The flags first, all at once, where the strided road keeps its lengths.
        if (io_bulk.m_lengths.size() < in_count)
            io_bulk.m_lengths.resize(static_cast<std::size_t>(in_count));
        std::int64_t* nulls = io_bulk.m_lengths.data();
        vector.markNulls(static_cast<std::size_t>(first), static_cast<std::size_t>(in_count),
                         Support::SEGMENT_NULL_LENGTH, 1, nulls);
        if (ListInsideOffsets(*values, first, in_count, nulls, entries))
            return;
        for (std::uint64_t i = 0; i < in_count; ++i)
        {
            const std::size_t row = static_cast<std::size_t>(first + i);
            if (Support::SEGMENT_NULL_LENGTH == nulls[i])
            {
                entries[i] = Support::ColumnSegmentEntry{EMPTY_VALUE, Support::SEGMENT_NULL_LENGTH};
                continue;
            }
            const Raziv::VarWidthHolder value = values->get(row);
            entries[i] =
                Support::ColumnSegmentEntry{(0 == value.m_length) ? EMPTY_VALUE : value.m_data,
                                            static_cast<std::int64_t>(value.m_length)};
        }
        return;
    }
    // Any other vector gives its values only as copies: all of them go into one buffer, whose
    // addresses are taken once it has stopped growing.
    std::size_t total = 0;
    for (std::uint64_t i = 0; i < in_count; ++i)
    {
        const std::size_t row = static_cast<std::size_t>(first + i);
        const bool isNull = vector.isNull(row);
        const std::uint32_t size = isNull ? 0 : vector.getSize(row);
        entries[i] = Support::ColumnSegmentEntry{nullptr, isNull ? Support::SEGMENT_NULL_LENGTH
                                                                 : static_cast<std::int64_t>(size)};
        total += size;
    }
    if (io_bulk.m_copies.size() < total)
        io_bulk.m_copies.resize(total);
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < in_count; ++i)
    {
        if (entries[i].m_length <= 0)
        {
            entries[i].m_value = EMPTY_VALUE;
            continue;
        }
        const std::size_t size = static_cast<std::size_t>(entries[i].m_length);
        vector.getValueAt(static_cast<std::size_t>(first + i), &io_bulk.m_copies[at], size);
        entries[i].m_value = &io_bulk.m_copies[at];
        at += size;
    }
}

}
}
