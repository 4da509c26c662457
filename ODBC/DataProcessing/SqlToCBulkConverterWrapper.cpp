/*
 * Converts column segments straight into the application's bound arrays, continuing through the
 * rowset from one Process call to the next. A converter from the factory fills data and lengths
 * and reports warnings to the listener, which gathers equal ones into runs and keeps string
 * truncations aside until they are drained. Process then gives NULLs the form the bound length and
 * indicator arrays call for. Wrapper and listener share one row counter, and Reset must start each
 * new set of buffers.
 */
#include "DataProcessing/SqlToCBulkConverterWrapper.h"

#include "DSI/ISqlToCBulkConverterFactory.h"
#include "DataProcessing/ApplicationSlot.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportError.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/AbstractColumnSegment.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

namespace Quarn {
namespace ODBC {

namespace {

// Having no factory and having a factory that offers no converter for this pair of types end in
// the same exception, which names both types. The result is therefore never null, and Process uses
// it unchecked.
Support::AutoPtr<Support::ISqlToCBulkConverter>
MakeConverter(const Support::SqlTypeMetadata& in_sqlType, const Support::SqlCTypeMetadata& in_cType,
              DiagManager& in_diagMgr, Support::TypeConversionInfo& in_info,
              DSI::ISqlToCBulkConverterFactory* in_factory)
{
    Support::AutoPtr<Support::ISqlToCBulkConverter> converter;
    if (nullptr != in_factory)
        converter = in_factory->Create(in_sqlType, in_cType, in_diagMgr);
    if (converter.IsNull())
    {
        QUARN_THROW(Support::InvalidTypeConversionException(
            Support::SupportError(Support::SI_ERR_DATA_CONV_ALG_NOT_SUPPORTED),
            std::vector<Support::LocalizableString>{
                Support::LocalizableString(in_info.GetNameStringForTypeMetadata(&in_sqlType)),
                Support::LocalizableString(in_info.GetNameStringForTypeMetadata(&in_cType))}));
    }
    return converter;
}

}

namespace {
// The key of the string-truncation warning the converters post.
const Support::quarn_wstring& TruncationWarningKey()
{
    // Built once on first use, so comparing a result's key does not construct a string each time.
    static const Support::NeverDestroyed<Support::quarn_wstring> key("StrRightTrunc");
    return key.Get();
}
}

// The shared truncation result is recognized by its address. One built separately must match in
// every field, without preformatted text or its own SQLSTATE, because the listener keeps nothing
// but the row number of a truncation and such details would be lost.
bool IsTruncationWarning(const Support::ConversionResult& in_result)
{
    if (&in_result == Support::ConversionResult::MAKE_STRING_TRUNCATION())
        return true;
    // The cheap tests first: most other results differ in their state.
    return (Support::CONV_STRING_TRUNCATION == in_result.conversionState) &&
           !in_result.isPreformatted && (Support::SUPPORT_ERROR == in_result.componentId) &&
           !in_result.sqlState.IsSet() && (in_result.messageKey == TruncationWarningKey());
}

// The counter is held by reference, so each warning gets the row the counter shows at the moment
// it is posted.
SqlToCBulkConverterWrapper::DiagnosticListener::DiagnosticListener(std::uint16_t in_columnIndex,
                                                                   std::uint64_t& io_rowNumber,
                                                                   DiagManager& in_diagMgr)
    : MultiRowsConversionListener(in_columnIndex, io_rowNumber, in_diagMgr),
      m_diagMgr(in_diagMgr)
{
}

// Equal warnings are collected and posted with one call. If rows 1, 2 and 4 give warning A, row 3
// a string truncation and row 5 warning B, the cells 1, 2 and 4 form one run that is posted when B
// arrives, and row 3 waits in m_truncatedRows. A truncation does not end the run.
void SqlToCBulkConverterWrapper::DiagnosticListener::Post(
    const Support::ConversionResult& in_result)
{
    // The next cell of the run: the same warning. A string truncation takes the long road,
    // which tells a truncation held back from the other warnings of its kind.
    if (!m_runCells.empty() && (in_result.conversionState == m_runConversionState) &&
        (Support::CONV_STRING_TRUNCATION != m_runConversionState) && !in_result.isPreformatted &&
        (in_result.componentId == m_runComponentId) && (in_result.messageKey == m_runKey))
    {
        m_runCells.push_back({static_cast<std::int64_t>(*m_rowNumberSource), m_columnNumber});
        m_warningRows.insert(*m_rowNumberSource);
        return;
    }
    if (IsTruncationWarning(in_result))
    {
        m_truncatedRows.push_back(*m_rowNumberSource);
        OnWarning();
        return;
    }
    // The open run goes out before a different warning is recorded, which keeps the diagnostics in
    // the order they arose.
    Flush();
    Support::DiagState state = Support::DIAG_GENERAL_WARNING;
    // A keyed warning is fully described by key, state and component, so its cells can be
    // gathered. Any other result goes to the base class by itself.
    if (in_result.IsKeyedWarning(state))
    {
        m_runKey = in_result.messageKey;
        m_runState = state;
        m_runConversionState = in_result.conversionState;
        m_runComponentId = in_result.componentId;
        m_runCells.push_back({static_cast<std::int64_t>(*m_rowNumberSource), m_columnNumber});
        OnWarning();
        return;
    }
    MultiRowsConversionListener::Post(in_result);
}

// Has to run before anything else is posted for this column, as OnRowError does, or the run would
// appear after later diagnostics.
void SqlToCBulkConverterWrapper::DiagnosticListener::Flush()
{
    if (m_runCells.empty())
        return;
    try
    {
        m_diagMgr.PostConversionWarnings(m_runState, m_runComponentId, m_runKey, m_runCells.data(),
                                         m_runCells.size());
    }
    catch (...)
    {
        // What was posted stays posted; nothing is posted twice.
        m_runCells.clear();
        QUARN_RETHROW();
    }
    m_runCells.clear();
}

// Drops an open run and undrained truncations without posting them, so they must be flushed or
// drained before the wrapper is reset.
void SqlToCBulkConverterWrapper::DiagnosticListener::Reset()
{
    m_truncatedRows.clear();
    m_runCells.clear();
    MultiRowsConversionListener::Reset();
}

// Appends to io_cells, leaving what it already holds, and forgets the rows, so a second call adds
// nothing.
void SqlToCBulkConverterWrapper::DiagnosticListener::DrainCachedWarnings(
    std::vector<DiagManager::CellCoordinate>& io_cells)
{
    for (std::uint64_t row : m_truncatedRows)
        io_cells.push_back({static_cast<std::int64_t>(row), m_columnNumber});
    m_truncatedRows.clear();
}

// A missing converter throws from the first initializer, before any array is taken over. The
// bindings are set through Reset, so a new wrapper and a rebound one start from the same state.
SqlToCBulkConverterWrapper::SqlToCBulkConverterWrapper(
    std::uint16_t in_columnIndex, const Support::SqlTypeMetadata& in_sqlType,
    const Support::SqlCTypeMetadata& in_cType, void* in_data, std::int64_t in_elementLength,
    std::int64_t in_dataStride, std::int64_t* in_lengths, std::int64_t* in_indicators,
    std::int64_t in_lengthStride, DiagManager& in_diagMgr,
    Support::TypeConversionInfo& in_typeConversionInfo,
    DSI::ISqlToCBulkConverterFactory* in_factory)
    : m_converter(
          MakeConverter(in_sqlType, in_cType, in_diagMgr, in_typeConversionInfo, in_factory)),
      m_columnIndex(in_columnIndex),
      m_data(nullptr),
      m_elementLength(0),
      m_dataStride(0),
      m_lengths(nullptr),
      m_indicators(nullptr),
      m_lengthStride(0),
      m_rowNumber(1),
      m_rowsProcessed(0),
      m_diagMgr(in_diagMgr),
      m_listener(in_columnIndex, m_rowNumber, in_diagMgr)
{
    Reset(in_data, in_elementLength, in_dataStride, in_lengths, in_indicators, in_lengthStride);
}

SqlToCBulkConverterWrapper::~SqlToCBulkConverterWrapper() {}

// Keeps the converter and starts a new rowset. m_rowNumber counts from 1 for diagnostics, while
// m_rowsProcessed counts from 0 and serves for offsets.
void SqlToCBulkConverterWrapper::Reset(void* in_data, std::int64_t in_elementLength,
                                       std::int64_t in_dataStride, std::int64_t* in_lengths,
                                       std::int64_t* in_indicators, std::int64_t in_lengthStride)
{
    m_data = static_cast<unsigned char*>(in_data);
    m_elementLength = in_elementLength;
    m_dataStride = in_dataStride;
    m_lengths = in_lengths;
    m_indicators = in_indicators;
    m_lengthStride = in_lengthStride;
    m_rowNumber = 1;
    m_rowsProcessed = 0;
    m_listener.Reset();
}

// Returns the rows really converted, which may be fewer than the segment holds, and moves on by
// that count alone. After 100 rows with a length stride of 8, the next segment's lengths start 800
// bytes into the array.
std::uint64_t SqlToCBulkConverterWrapper::Process(const Support::AbstractColumnSegment& in_segment)
{
    if (0 == in_segment.m_rowCount)
        return 0;
    // Saved before the conversion because the listener shares this counter, and
    // EmitNullValueErrors needs the segment's first row.
    const std::uint64_t start = m_rowNumber;
    // The segment continues the rowset: every array moves past the rows already converted.
    const std::int64_t lengthOffset = static_cast<std::int64_t>(m_rowsProcessed) * m_lengthStride;
    std::int64_t* lengths = nullptr;
    std::int64_t stride = m_lengthStride;
    // The length array is preferred and the indicators stand in for it. With neither bound,
    // lengths stays null and the scratch array is used, so that NULLs can still be found.
    if (nullptr != m_lengths)
        lengths = OffsetSlot(m_lengths, lengthOffset);
    else if (nullptr != m_indicators)
        lengths = OffsetSlot(m_indicators, lengthOffset);

    // The converter writes lengths through typed pointers: slots that are not 8-byte aligned
    // (a packed row-wise struct) receive them through the aligned scratch array.
    const bool isAligned =
        (nullptr != lengths) &&
        (0 == reinterpret_cast<std::uintptr_t>(lengths) % alignof(std::int64_t)) &&
        (0 == stride % static_cast<std::int64_t>(alignof(std::int64_t)));
    std::int64_t* converterLengths = lengths;
    std::int64_t converterStride = stride;
    if (!isAligned)
    {
        // Only ever grows, so later segments of the same size reuse it.
        if (m_scratchLengths.size() < in_segment.m_rowCount)
            m_scratchLengths.resize(static_cast<std::size_t>(in_segment.m_rowCount));
        converterLengths = m_scratchLengths.data();
        converterStride = sizeof(std::int64_t);
    }
    std::int64_t converted = 0;
    try
    {
        converted = m_converter->Convert(
            in_segment, m_data + static_cast<std::int64_t>(m_rowsProcessed) * m_dataStride,
            m_elementLength, m_dataStride, converterLengths, converterStride, m_listener);
    }
    catch (...)
    {
        // The warnings of the rows before the failure are posted, as they were as they came.
        m_listener.Flush();
        QUARN_RETHROW();
    }
    // A negative result counts as no rows, so nothing below touches the application's arrays.
    const std::uint64_t count = (converted > 0) ? static_cast<std::uint64_t>(converted) : 0;
    if (nullptr == lengths)
    {
        lengths = converterLengths;
        stride = converterStride;
    }
    else if (!isAligned)
    {
        // Copies back only the converted rows; slots after them keep what the application had
        // there.
        for (std::uint64_t i = 0; i < count; ++i)
            StoreSlot(OffsetSlot(lengths, static_cast<std::int64_t>(i) * stride),
                      m_scratchLengths[static_cast<std::size_t>(i)]);
    }
    // Must run before m_rowsProcessed advances, since the indicator offset is computed from it,
    // and before the flush, so that what it posts is included.
    ProcessConvertedLengths(lengths, stride, start, count);
    m_listener.Flush();
    m_rowsProcessed += count;
    return count;
}

// in_row counts from 0 within the segment: after 100 processed rows, in_row 4 is row 105 of the
// rowset. The error is copied because it arrives const and needs its row and column added. Marking
// the row keeps EmitNullValueErrors from reporting it a second time.
void SqlToCBulkConverterWrapper::OnRowError(std::uint64_t in_row,
                                            const Support::ErrorException& in_error)
{
    const std::uint64_t row = m_rowsProcessed + in_row + 1;
    Support::ErrorException error(in_error);
    error.SetColumnNumber(static_cast<std::int32_t>(m_columnIndex) + 1, true);
    error.SetRowNumber(static_cast<std::int64_t>(row), true);
    // The warnings of the rows before come first, as they came.
    m_listener.Flush();
    m_diagMgr.PostError(error);
    m_listener.MarkErrorRow(row);
}

// Unlike in OnRowError, in_row counts from 1 over the whole rowset, so the offset starts at the
// bound arrays and not at the current segment.
void SqlToCBulkConverterWrapper::SetRowNull(std::uint64_t in_row)
{
    const std::int64_t offset = static_cast<std::int64_t>(in_row - 1) * m_lengthStride;
    StoreErrorRowNull(OffsetSlot(m_lengths, offset), OffsetSlot(m_indicators, offset));
}

// The converter marks NULL in the length slot, and what follows depends on the bound arrays. With
// separate arrays, lengths 5, NULL, 3 become 5, 0, 3 and the indicators 0, NULL, 0. With only a
// length array, or none, a NULL cannot be reported and becomes an error.
void SqlToCBulkConverterWrapper::ProcessConvertedLengths(std::int64_t* in_lengths,
                                                         std::int64_t in_stride,
                                                         std::uint64_t in_start,
                                                         std::uint64_t in_count)
{
    // One array serves both purposes, so the NULL mark is already where the application looks for
    // it.
    if ((nullptr != m_lengths) && (m_indicators == m_lengths))
        return;
    if ((nullptr != m_lengths) && (nullptr != m_indicators))
    {
        std::int64_t* indicators =
            OffsetSlot(m_indicators, static_cast<std::int64_t>(m_rowsProcessed) * m_lengthStride);
        for (std::uint64_t i = 0; i < in_count; ++i)
        {
            const std::int64_t offset = static_cast<std::int64_t>(i) * in_stride;
            std::int64_t* length = OffsetSlot(in_lengths, offset);
            std::int64_t* indicator = OffsetSlot(indicators, offset);
            if (NULL_DATA_LENGTH == LoadSlot(length))
            {
                StoreSlot<std::int64_t>(length, 0);
                StoreSlot(indicator, NULL_DATA_LENGTH);
            }
            else
            {
                StoreSlot<std::int64_t>(indicator, 0);
            }
        }
        return;
    }
    if ((nullptr == m_lengths) && (nullptr != m_indicators))
    {
        // The converter wrote lengths into the indicators: a non-NULL value gets 0, as on the
        // row-by-row road.
        for (std::uint64_t i = 0; i < in_count; ++i)
        {
            // in_lengths is here the indicator array itself, already moved to this segment, so
            // only the row offset is added.
            std::int64_t* indicator =
                OffsetSlot(in_lengths, static_cast<std::int64_t>(i) * in_stride);
            if (NULL_DATA_LENGTH != LoadSlot(indicator))
                StoreSlot<std::int64_t>(indicator, 0);
        }
        return;
    }
    EmitNullValueErrors(in_lengths, in_stride, in_start, in_count);
}

void SqlToCBulkConverterWrapper::EmitNullValueErrors(const std::int64_t* in_lengths,
                                                     std::int64_t in_stride, std::uint64_t in_start,
                                                     std::uint64_t in_count)
{
    // Set back to the segment's first row because the listener takes the row from this counter.
    // Starting at 101 with 3 rows, the loop leaves it at 104, the first row of the next segment.
    m_rowNumber = in_start;
    for (std::uint64_t i = 0; i < in_count; ++i, ++m_rowNumber)
    {
        const std::int64_t* length = OffsetSlot(const_cast<std::int64_t*>(in_lengths),
                                                static_cast<std::int64_t>(i) * in_stride);
        // A row in error stands as NULL: its own error is its only one.
        if ((NULL_DATA_LENGTH == LoadSlot(length)) &&
            (0 == m_listener.GetErrorRows().count(m_rowNumber)))
            m_listener.Post(*Support::ConversionResult::MAKE_INDICATOR_VAR_NOT_SUPPLIED());
    }
}

}
}
