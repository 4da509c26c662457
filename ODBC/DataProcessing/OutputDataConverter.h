// Converters of one output value into one application buffer: the fixed-width converter (one
// per-value conversion) and the multipart converter, which hands character and binary values
// to a strategy that can deliver them in parts.
#ifndef QUARN_ODBC_OUTPUTDATACONVERTER_H
#define QUARN_ODBC_OUTPUTDATACONVERTER_H

#include "DSI/CellValue.h"
#include "DataProcessing/ApplicationSlot.h"
#include "DataProcessing/OutputDataSourceAdaptor.h"
#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"

#include <cstdint>

namespace Quarn {
namespace Support {
class ConversionResult;
class ISqlToCConverter;
class SqlData;
}
namespace DSI {
class IConnection;
class IResult;
}
namespace ODBC {

class DiagManager;
class OutputDataMultipartStrategy;
class OutputDataSourceAdaptor;
class ResultSetAdaptor;

class OutputDataConverter {
public:
    virtual ~OutputDataConverter();

    OutputDataConverter(const OutputDataConverter&) = delete;
    OutputDataConverter& operator=(const OutputDataConverter&) = delete;

    DiagManager* GetDiagManager() const { return m_diagMgr; }
    DSI::IConnection& GetConnection() const { return *m_connection; }
    OutputDataSourceAdaptor& GetAdaptor() const { return *m_adaptor; }
    std::uint16_t GetColumn() const { return m_column; }

    // The row that diagnostics of the value carry.
    std::uint64_t GetRow() const { return m_row; }
    void SetRow(std::uint64_t in_row) { m_row = in_row; }

    // Points the adaptor at another value (an output parameter's next set).
    void ResetSqlData(Support::SqlData* in_data);

    // SQL_NULL_DATA into the indicator; without one, 22002 "NullIndPtrNotSupplied".
    void SetTargetNull(std::int64_t* out_indicator) const;

    // Whether a value of in_sqlType into a buffer of in_cType goes through a multipart
    // converter: both are character or binary types.
    static bool RequiresMultipartConverter(DSI::IConnection& in_connection, std::int16_t in_sqlType,
                                           std::int16_t in_cType);

protected:
    OutputDataConverter(DSI::IConnection& in_connection,
                        Support::AutoPtr<OutputDataSourceAdaptor> in_adaptor,
                        DiagManager* in_diagMgr, std::uint16_t in_column);

    DSI::IConnection* m_connection;
    Support::AutoPtr<OutputDataSourceAdaptor> m_adaptor;
    DiagManager* m_diagMgr;
    std::uint64_t m_row;
    std::uint16_t m_column;
};

class OutputDataFixedWidthConverter : public OutputDataConverter {
public:
    ~OutputDataFixedWidthConverter() override;

    // An output parameter's converter; the value stays its owner's.
    static Support::AutoPtr<OutputDataFixedWidthConverter>
    MakeNewOutputParameterFixedWidthConverter(DSI::IConnection& in_connection,
                                              DiagManager* in_diagMgr, std::uint16_t in_parameter,
                                              Support::SqlData* in_data);

    // Aims at in_target (null is ignored); the per-value converter is made again when
    // in_remake is set or none exists for the same C type and buffer length. Inline, as it
    // comes before every cell that SQLGetData reads.
    void UpdateTargetData(Support::SqlCData* in_target, bool in_remake = false)
    {
        if (nullptr == in_target)
            return;
        m_target = in_target;
        // A converter made for another buffer length would write to that length.
        if (in_remake || m_valueConverter.IsNull() ||
            (in_target->GetMetadata()->GetSqlCType() != m_cType) ||
            (TargetSize(*in_target) != m_targetSize))
            RemakeValueConverter();
    }

    // Converts the whole value; either pointer may be null and both may be the same. True
    // when the conversion posted a warning for the value.
    bool ConvertFixedWidthType(std::int64_t* out_length, std::int64_t* out_indicator,
                               std::int64_t in_row);

    // ConvertFixedWidthType(io_lengthOrIndicator, io_lengthOrIndicator, 1) for a result's cell:
    // inline, as SQLGetData pays it once per value; a cell the result lends that converts
    // without a word completes here, anything else there.
    bool ConvertCell(std::int64_t* io_lengthOrIndicator);

protected:
    OutputDataFixedWidthConverter(DSI::IConnection& in_connection,
                                  Support::AutoPtr<OutputDataSourceAdaptor> in_adaptor,
                                  DiagManager* in_diagMgr, std::uint16_t in_column);

private:
    // The buffer length a converter for in_target writes to.
    static std::int64_t TargetSize(const Support::SqlCData& in_target)
    {
        const Support::SqlCTypeMetadata* metadata = in_target.GetMetadata();
        return static_cast<std::int64_t>(metadata->IsFixedLength() ? metadata->GetFixedOctetLength()
                                                                   : metadata->GetOctetLength());
    }

    // A converter for m_target.
    void RemakeValueConverter();

    // Converts the cell into m_target as it lies when the converter reads such bytes and the
    // result lends it (asked only then); false, having done nothing, otherwise.
    bool ConvertLentCell(Support::AutoPtr<Support::ConversionResult>& out_result)
    {
        DSI::CellValue cell;
        return (nullptr != m_cells) && m_valueConverter->ReadsBytes() && m_cells->PeekCell(cell) &&
               m_valueConverter->ConvertBytes(cell.m_bytes, cell.m_length, *m_target, out_result);
    }

    // The end of a conversion into m_target that answered in_result: the lengths, a warning
    // posted, NULL marked; what ConvertFixedWidthType returns.
    bool FinishConversion(Support::AutoPtr<Support::ConversionResult> in_result,
                          std::int64_t* out_length, std::int64_t* out_indicator,
                          std::int64_t in_row);

    // Posts what the conversion of the value in row in_row warned of.
    void PostWarning(Support::AutoPtr<Support::ConversionResult> in_result, std::int64_t in_row);

    Support::AutoPtr<Support::ISqlToCConverter> m_valueConverter;
    // m_adaptor when it reads a result's cells (read then without a virtual call), else null.
    ResultSetAdaptor* m_cells;
    Support::SqlCData* m_target;
    std::int16_t m_cType;
    std::int64_t m_targetSize;
};

class OutputDataMultipartConverter : public OutputDataConverter {
public:
    ~OutputDataMultipartConverter() override;

    // A result column's converter (in_column is 1-based).
    static Support::AutoPtr<OutputDataMultipartConverter>
    MakeNewResultSetMultipartConverter(DSI::IConnection& in_connection, DiagManager* in_diagMgr,
                                       std::uint16_t in_column, DSI::IResult* in_result,
                                       bool in_calculateTotalLength);

    // An output parameter's converter; total lengths are always reported.
    static Support::AutoPtr<OutputDataMultipartConverter>
    MakeNewOutputParameterMultipartConverter(DSI::IConnection& in_connection,
                                             DiagManager* in_diagMgr, std::uint16_t in_parameter,
                                             Support::SqlData* in_data);

    // Chooses the strategy for in_cType (a concrete C type, not SQL_C_DEFAULT), replacing any
    // earlier one.
    void InitializeStrategy(std::int16_t in_cType);

    // Null before InitializeStrategy.
    OutputDataMultipartStrategy* GetStrategy() const { return m_strategy.Get(); }

    // Starts a new value: the adaptor has data again and the strategy starts from byte 0.
    void Restart();

private:
    OutputDataMultipartConverter(DSI::IConnection& in_connection,
                                 Support::AutoPtr<OutputDataSourceAdaptor> in_adaptor,
                                 DiagManager* in_diagMgr, std::uint16_t in_column,
                                 bool in_calculateTotalLength);

    Support::AutoPtr<OutputDataMultipartStrategy> m_strategy;
    bool m_calculateTotalLength;
};

inline bool OutputDataFixedWidthConverter::ConvertCell(std::int64_t* io_lengthOrIndicator)
{
    Support::AutoPtr<Support::ConversionResult> result;
    if (ConvertLentCell(result))
    {
        m_row = 1;
        if (result.IsNull() && !m_target->IsNull())
        {
            // The indicator's 0 and then the length, into the one slot.
            StoreSlot(io_lengthOrIndicator, m_target->GetConvertedLength());
            return false;
        }
        return FinishConversion(std::move(result), io_lengthOrIndicator, io_lengthOrIndicator, 1);
    }
    return ConvertFixedWidthType(io_lengthOrIndicator, io_lengthOrIndicator, 1);
}

}
}

#endif
