// One bound column of a column-wise fetch: converts the column segments a result pushes
// straight into the application's arrays and collects each row's warnings and errors, holding
// truncations back so that the cursor posts them in one batch.
#ifndef QUARN_ODBC_SQLTOCBULKCONVERTERWRAPPER_H
#define QUARN_ODBC_SQLTOCBULKCONVERTERWRAPPER_H

#include "DSI/IBulkProcessor.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/MultiRowsConversionListener.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace Support {
class ConversionResult;
class ISqlToCBulkConverter;
class SqlCTypeMetadata;
class SqlTypeMetadata;
class TypeConversionInfo;
}
namespace DSI {
class ISqlToCBulkConverterFactory;
}
namespace ODBC {

// Whether a converter's result is its plain string truncation, which the fetch roads post as
// the one cached truncation warning.
bool IsTruncationWarning(const Support::ConversionResult& in_result);

class SqlToCBulkConverterWrapper : public DSI::IBulkProcessor {
public:
    // The arrays of one rowset: the first element of the data, length and indicator arrays
    // (either may be null, or both the same), the element length and the byte strides. A
    // factory without a converter for the pair throws.
    SqlToCBulkConverterWrapper(std::uint16_t in_columnIndex,
                               const Support::SqlTypeMetadata& in_sqlType,
                               const Support::SqlCTypeMetadata& in_cType, void* in_data,
                               std::int64_t in_elementLength, std::int64_t in_dataStride,
                               std::int64_t* in_lengths, std::int64_t* in_indicators,
                               std::int64_t in_lengthStride, DiagManager& in_diagMgr,
                               Support::TypeConversionInfo& in_typeConversionInfo,
                               DSI::ISqlToCBulkConverterFactory* in_factory);
    ~SqlToCBulkConverterWrapper() override;

    std::uint16_t GetColumnIndex() const override { return m_columnIndex; }
    std::uint64_t Process(const Support::AbstractColumnSegment& in_segment) override;
    // Posts the error for the row and the column, and counts the row among the error rows.
    void OnRowError(std::uint64_t in_row, const Support::ErrorException& in_error) override;

    // Row in_row (1-based within the rowset) reads SQL_NULL_DATA in the indicator, or in the
    // length when only that was bound; a separate length gets 0, as for a NULL value.
    void SetRowNull(std::uint64_t in_row);

    // Re-aims at the next rowset's arrays and forgets the previous rowset's rows.
    void Reset(void* in_data, std::int64_t in_elementLength, std::int64_t in_dataStride,
               std::int64_t* in_lengths, std::int64_t* in_indicators, std::int64_t in_lengthStride);

    // Rows (1-based within the rowset) with errors and with warnings.
    const Support::RowNumberSet& GetErrorRows() const { return m_listener.GetErrorRows(); }
    const Support::RowNumberSet& GetWarningRows() const { return m_listener.GetWarningRows(); }

    // Appends one cell per truncated row and forgets them.
    void DrainCachedWarnings(std::vector<DiagManager::CellCoordinate>& io_cells)
    {
        m_listener.DrainCachedWarnings(io_cells);
    }

private:
    class DiagnosticListener : public Support::MultiRowsConversionListener {
    public:
        DiagnosticListener(std::uint16_t in_columnIndex, std::uint64_t& io_rowNumber,
                           DiagManager& in_diagMgr);

        // Truncations are held back; a run of the same keyed warning on consecutive posts
        // waits for the next other post or Flush; everything else is posted for the current
        // row.
        void Post(const Support::ConversionResult& in_result) override;
        void Reset() override;

        // Posts the run of the same keyed warning held back, in one step.
        void Flush();

        void DrainCachedWarnings(std::vector<DiagManager::CellCoordinate>& io_cells);

        // Records in_row as an error row, its diagnostic posted by the caller.
        void MarkErrorRow(std::uint64_t in_row) { m_errorRows.insert(in_row); }

    private:
        DiagManager& m_diagMgr;
        std::vector<std::uint64_t> m_truncatedRows;
        // The run held back: its results' conversion state, its warning's state, component
        // and key, and its cells.
        Support::ConversionState m_runConversionState = Support::CONV_LOGIC_ERROR;
        Support::DiagState m_runState = Support::DIAG_GENERAL_WARNING;
        std::int32_t m_runComponentId = 0;
        Support::quarn_wstring m_runKey;
        std::vector<DiagManager::CellCoordinate> m_runCells;
    };

    // Fixes the lengths of in_count rows from in_start for the arrays the application bound.
    void ProcessConvertedLengths(std::int64_t* in_lengths, std::int64_t in_stride,
                                 std::uint64_t in_start, std::uint64_t in_count);
    void EmitNullValueErrors(const std::int64_t* in_lengths, std::int64_t in_stride,
                             std::uint64_t in_start, std::uint64_t in_count);

    Support::AutoPtr<Support::ISqlToCBulkConverter> m_converter;
    std::uint16_t m_columnIndex;
    unsigned char* m_data;
    std::int64_t m_elementLength;
    std::int64_t m_dataStride;
    std::int64_t* m_lengths;
    std::int64_t* m_indicators;
    std::int64_t m_lengthStride;
    std::uint64_t m_rowNumber;
    std::uint64_t m_rowsProcessed;
    DiagManager& m_diagMgr;
    DiagnosticListener m_listener;
    std::vector<std::int64_t> m_scratchLengths;
};

}
}

#endif
