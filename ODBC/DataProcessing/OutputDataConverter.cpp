/*
 * Brings one output value, a result's cell or an output parameter, from its adaptor into an
 * application buffer and its length and indicator slots. On the fixed-width path UpdateTargetData
 * must have set a target before ConvertFixedWidthType runs; the value is then converted whole, and
 * FinishConversion writes the slots, posts a warning and marks NULL. The multipart path does no
 * conversion here: InitializeStrategy picks the strategy that does, and Restart prepares it for
 * the next value. Both paths share the base's adaptor, diagnostics manager, row and column.
 */
#include "DataProcessing/OutputDataConverter.h"

#include "DSI/CellValue.h"
#include "DSI/DSIDriverPropertyKey.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/IConnection.h"
#include "DSI/IDriver.h"
#include "DataProcessing/ApplicationSlot.h"
#include "DataProcessing/OutputDataAnsiBinaryStrategy.h"
#include "DataProcessing/OutputDataSourceAdaptor.h"
#include "DataProcessing/OutputDataWStreamStrategy.h"
#include "DataProcessing/SqlToCBulkConverterWrapper.h"
#include "ODBCDiagnostics/DataWarningOrError.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <sqlext.h>

namespace Quarn {
namespace ODBC {

namespace {

// The default answers both for a missing driver and for a driver without the property, so callers
// need not tell the two apart.
std::uint32_t DriverProperty(DSI::DSIDriverPropertyKey in_key, std::uint32_t in_default)
{
    DSI::IDriver* driver = DSI::DSIDriverSingleton::GetDSIDriver();
    const Support::AttributeData* value =
        (nullptr == driver) ? nullptr : driver->GetProperty(in_key);
    return (nullptr == value) ? in_default : value->GetUInt32Value();
}
}

// The converter takes over the adaptor, but only points at the connection and the diagnostics
// manager, which must outlive it.
OutputDataConverter::OutputDataConverter(DSI::IConnection& in_connection,
                                         Support::AutoPtr<OutputDataSourceAdaptor> in_adaptor,
                                         DiagManager* in_diagMgr, std::uint16_t in_column)
    : m_connection(&in_connection),
      m_adaptor(std::move(in_adaptor)),
      m_diagMgr(in_diagMgr),
      m_row(0),
      m_column(in_column)
{
}

OutputDataConverter::~OutputDataConverter() {}

// Only the source changes here. A multipart strategy keeps its place in the earlier value, so
// Restart is needed as well before the new one is read.
void OutputDataConverter::ResetSqlData(Support::SqlData* in_data)
{
    m_adaptor->ResetSqlData(in_data);
}

// The diagnostic carries m_row, so the row has to be set before a value turns out to be NULL;
// ConvertFixedWidthType does that first.
void OutputDataConverter::SetTargetNull(std::int64_t* out_indicator) const
{
    if (nullptr == out_indicator)
    {
        QUARN_THROW(DataWarningOrError(true, Support::DIAG_INDICATOR_VAR_REQUIRED,
                                       Support::quarn_wstring("NullIndPtrNotSupplied"),
                                       static_cast<std::int64_t>(m_row), m_column));
    }
    StoreSlot(out_indicator, NULL_DATA_LENGTH);
}

bool OutputDataConverter::RequiresMultipartConverter(DSI::IConnection& in_connection,
                                                     std::int16_t in_sqlType, std::int16_t in_cType)
{
    // Both sides must qualify: a character value going into an integer buffer is converted whole
    // by the fixed-width converter.
    return in_connection.GetSqlDataTypeUtilities()->IsCharacterOrBinaryType(in_sqlType) &&
           in_connection.GetSqlCDataTypeUtilities()->IsCharacterOrBinaryType(in_cType);
}

// The cast reads m_adaptor, which the base has already filled, because in_adaptor has been moved
// from by then. m_valueConverter starts null, so the first UpdateTargetData with a target makes
// one.
OutputDataFixedWidthConverter::OutputDataFixedWidthConverter(
    DSI::IConnection& in_connection, Support::AutoPtr<OutputDataSourceAdaptor> in_adaptor,
    DiagManager* in_diagMgr, std::uint16_t in_column)
    : OutputDataConverter(in_connection, std::move(in_adaptor), in_diagMgr, in_column),
      m_cells(dynamic_cast<ResultSetAdaptor*>(m_adaptor.Get())),
      m_target(nullptr),
      m_cType(0),
      m_targetSize(-1)
{
}

OutputDataFixedWidthConverter::~OutputDataFixedWidthConverter() {}

Support::AutoPtr<OutputDataFixedWidthConverter>
OutputDataFixedWidthConverter::MakeNewOutputParameterFixedWidthConverter(
    DSI::IConnection& in_connection, DiagManager* in_diagMgr, std::uint16_t in_parameter,
    Support::SqlData* in_data)
{
    Support::AutoPtr<OutputDataSourceAdaptor> adaptor(
        new OutputParamAdaptor(in_data, in_parameter));
    // The parameter number takes the column's place, so diagnostics about the value name the
    // parameter.
    return Support::AutoPtr<OutputDataFixedWidthConverter>(new OutputDataFixedWidthConverter(
        in_connection, std::move(adaptor), in_diagMgr, in_parameter));
}

void OutputDataFixedWidthConverter::RemakeValueConverter()
{
    m_valueConverter = m_connection->GetSqlConverterFactory()->CreateNewSqlToCConverter(
        *m_adaptor->GetSqlData(), *m_target, m_diagMgr);
    // Type and size are what UpdateTargetData compares: a converter made for a 10-byte SQL_C_CHAR
    // buffer is replaced when a 20-byte one comes, but kept for another buffer of 10.
    m_cType = m_target->GetMetadata()->GetSqlCType();
    m_targetSize = TargetSize(*m_target);
}

// m_target and m_valueConverter are used unchecked, so UpdateTargetData must have been called with
// a target that is not null.
bool OutputDataFixedWidthConverter::ConvertFixedWidthType(std::int64_t* out_length,
                                                          std::int64_t* out_indicator,
                                                          std::int64_t in_row)
{
    m_row = static_cast<std::uint64_t>(in_row);
    Support::AutoPtr<Support::ConversionResult> result;
    // A cell the result lends goes to the converter as it lies, without the copy into the
    // adaptor's value.
    if (!ConvertLentCell(result))
    {
        Support::SqlData* value;
        if (nullptr != m_cells)
        {
            value = m_cells->GetData(0, -1);
        }
        else
        {
            // One converter can serve several values of a parameter through ResetSqlData, so the
            // adaptor is marked as having data before each whole read from byte 0.
            m_adaptor->SetHasMoreData(true);
            value = m_adaptor->GetData(0, -1);
        }
        result = m_valueConverter->Convert(*value, *m_target);
    }
    return FinishConversion(std::move(result), out_length, out_indicator, in_row);
}

bool OutputDataFixedWidthConverter::FinishConversion(
    Support::AutoPtr<Support::ConversionResult> in_result, std::int64_t* out_length,
    std::int64_t* out_indicator, std::int64_t in_row)
{
    const bool isNull = m_target->IsNull();
    if (!isNull)
    {
        // The indicator goes first because both pointers may name one slot: for a 5-byte value it
        // gets 0 and then 5, while the reverse order would leave 0. A NULL skips both stores, so a
        // separate length slot keeps its old content.
        StoreSlot<std::int64_t>(out_indicator, 0);
        StoreSlot(out_length, m_target->GetConvertedLength());
    }
    // An error is thrown; anything else that comes back was posted as a warning.
    const bool warned = !in_result.IsNull();
    if (warned)
        PostWarning(std::move(in_result), in_row);
    // Done last, since SetTargetNull throws when there is no indicator, and a warning not yet
    // posted would be lost.
    if (isNull)
        SetTargetNull(out_indicator);
    return warned;
}

void OutputDataFixedWidthConverter::PostWarning(
    Support::AutoPtr<Support::ConversionResult> in_result, std::int64_t in_row)
{
    if (IsTruncationWarning(*in_result))
    {
        // A cut text reads as on the other fetch roads, column-wise and character sources.
        const DiagManager::CellCoordinate cell = {in_row, m_column};
        m_diagMgr->PostTruncationWarnings(&cell, 1);
        return;
    }
    // The column goes before the row here, while CellCoordinate above takes the row first. Detach
    // gives up ownership, so the result must not be used afterwards.
    Support::ConversionUtilities::CheckConversionResult(
        m_diagMgr, in_result.Detach(), static_cast<std::int16_t>(m_column), in_row);
}

OutputDataMultipartConverter::OutputDataMultipartConverter(
    DSI::IConnection& in_connection, Support::AutoPtr<OutputDataSourceAdaptor> in_adaptor,
    DiagManager* in_diagMgr, std::uint16_t in_column, bool in_calculateTotalLength)
    : OutputDataConverter(in_connection, std::move(in_adaptor), in_diagMgr, in_column),
      m_calculateTotalLength(in_calculateTotalLength)
{
}

// The strategy works through plain pointers to this converter and its adaptor. As a member of the
// derived class it is destroyed before the base's m_adaptor.
OutputDataMultipartConverter::~OutputDataMultipartConverter() {}

Support::AutoPtr<OutputDataMultipartConverter>
OutputDataMultipartConverter::MakeNewResultSetMultipartConverter(DSI::IConnection& in_connection,
                                                                 DiagManager* in_diagMgr,
                                                                 std::uint16_t in_column,
                                                                 DSI::IResult* in_result,
                                                                 bool in_calculateTotalLength)
{
    Support::AutoPtr<OutputDataSourceAdaptor> adaptor(
        new ResultSetAdaptor(*in_connection.GetSqlDataFactory(), in_result, in_column));
    return Support::AutoPtr<OutputDataMultipartConverter>(new OutputDataMultipartConverter(
        in_connection, std::move(adaptor), in_diagMgr, in_column, in_calculateTotalLength));
}

Support::AutoPtr<OutputDataMultipartConverter>
OutputDataMultipartConverter::MakeNewOutputParameterMultipartConverter(
    DSI::IConnection& in_connection, DiagManager* in_diagMgr, std::uint16_t in_parameter,
    Support::SqlData* in_data)
{
    Support::AutoPtr<OutputDataSourceAdaptor> adaptor(
        new OutputParamAdaptor(in_data, in_parameter));
    return Support::AutoPtr<OutputDataMultipartConverter>(new OutputDataMultipartConverter(
        in_connection, std::move(adaptor), in_diagMgr, in_parameter, true));
}

// The order of the tests matters. SQL_C_BINARY comes first, as it takes character and binary
// sources alike; a binary source into text then has to become hexadecimal digits; only character
// to character is left for the choice between copying and transcoding.
void OutputDataMultipartConverter::InitializeStrategy(std::int16_t in_cType)
{
    const Support::SqlTypeMetadata& source = m_adaptor->GetMetadata();
    OutputDataSourceAdaptor* adaptor = m_adaptor.Get();
    Support::AutoPtr<OutputDataMultipartStrategy> strategy;
    if (SQL_C_BINARY == in_cType)
    {
        // Re-encoding needs the property to be exactly 1; without a driver or the property, the
        // source bytes go out as they are.
        const bool reencodes =
            source.IsAnyCharacterType() &&
            (1 == DriverProperty(DSI::DSI_DRIVER_BINARY_REENCODES_CHARACTER_DATA, 0));
        Support::EncodingType encoding = source.GetEncoding();
        if (reencodes)
        {
            // The source's own encoding is the default, so when the driver names none, the next
            // test finds no difference and chooses the raw bytes.
            encoding = static_cast<Support::EncodingType>(
                DriverProperty(source.IsWideCharacterType() ? DSI::DSI_DRIVER_WSTRING_DATA_ENCODING
                                                            : DSI::DSI_DRIVER_STRING_DATA_ENCODING,
                               static_cast<std::uint32_t>(source.GetEncoding())));
        }
        if (reencodes && (encoding != source.GetEncoding()))
        {
            strategy.Attach(new OutputDataWStreamStrategy(this, adaptor, in_cType, encoding,
                                                          m_calculateTotalLength));
        }
        else
        {
            strategy.Attach(
                new OutputDataAnsiBinaryStrategy(this, adaptor, in_cType, m_calculateTotalLength));
        }
    }
    else if (source.IsBinaryType())
    {
        strategy.Attach(
            new OutputDataAnsiBinaryStrategy(this, adaptor, in_cType, m_calculateTotalLength));
    }
    else if (OutputDataMultipartStrategy::CanCopy(*adaptor, in_cType, *m_connection))
    {
        strategy = OutputDataMultipartStrategy::CreateNewOutputDataCopyStrategy(
            this, adaptor, in_cType, m_calculateTotalLength);
    }
    else
    {
        strategy.Attach(new OutputDataWStreamStrategy(
            this, adaptor, in_cType,
            OutputDataMultipartStrategy::GetTargetEncoding(in_cType, *m_connection),
            m_calculateTotalLength));
    }
    // The earlier strategy is dropped only once the new one exists, so a constructor that throws
    // leaves it in place. Its progress through a partly delivered value goes with it.
    m_strategy = std::move(strategy);
}

// Both halves are needed: the adaptor may still say that the previous value has ended, and the
// strategy would go on from its old offset. Before InitializeStrategy there is only the adaptor to
// reset.
void OutputDataMultipartConverter::Restart()
{
    m_adaptor->SetHasMoreData(true);
    if (!m_strategy.IsNull())
        m_strategy->ReInitialize();
}

}
}
