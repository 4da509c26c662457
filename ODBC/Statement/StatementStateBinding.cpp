// The binding and column-description operations of the state base: they write the ARD, APD and
// IPD and read the IRD on behalf of the application.
#include "Statement/StatementState.h"

#include "DSI/IConnection.h"
#include "DSI/ODBCSemantics.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/AppDescriptorRecord.h"
#include "Descriptor/DescriptorHelper.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplParamDescriptorRecord.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "ODBCDiagnostics/QuarnWStringHelper.h"
#include "Statement/Statement.h"
#include "Statement/StatementStateSupport.h"
#include "Support/AttributeData.h"
#include "Support/CriticalSection.h"
#include "Support/ILogger.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <sqlext.h>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

void LogCurrentException(Statement& in_statement, const char* in_function)
{
    ILogger* log = in_statement.GetLog();
    if (nullptr != log)
        ErrorException::LogCurrentException(*log, "Quarn::ODBC", "StatementState", in_function);
}

std::int16_t GetCount(Descriptor& in_descriptor)
{
    std::int16_t count = 0;
    in_descriptor.GetHeaderField(SQL_DESC_COUNT, &count, nullptr);
    return count;
}

}

void StatementState::SQLBindCol(SQLUSMALLINT in_column, SQLSMALLINT in_targetType,
                                SQLPOINTER in_targetValue, SQLLEN in_bufferLength,
                                SQLLEN* in_strLenOrInd)
{
    EnterFunction("StatementState", "SQLBindCol");
    if (0 == in_column)
        Refuse(DIAG_OPTL_FEAT_NOT_IMPLD, L"BookmarkColumnNotSupported");
    DSI::IConnection& dsiConnection = m_statement->GetDSIConnection();
    if (nullptr != in_targetValue)
    {
        if (!dsiConnection.GetTypeConversionInfo()->IsSupportedCType(in_targetType))
            Refuse(DIAG_OPTL_FEAT_NOT_IMPLD, L"SqlCTypeNotSupported");
        // The converters take a negative length as its magnitude and would write past the
        // application's buffer.
        if (in_bufferLength < 0)
            Refuse(DIAG_INVALID_STR_OR_BUFFER_LENGTH, L"InvalidStrOrBuffLen");
    }
    AppDescriptor* ard = m_statement->GetARD();
    QUARN_ASSERT(ard);
    try
    {
        const AttributeData* maxColumns = m_statement->GetConnectionInfo(SQL_MAX_COLUMNS_IN_SELECT);
        const std::int64_t limit =
            (nullptr == maxColumns) ? 0 : StatementStateSupport::ToInt64(*maxColumns);
        if ((0 != limit) && (limit < in_column))
            Refuse(DIAG_INVALID_DSCPTR_INDEX, L"InvalidDescIndex");
        if (nullptr != in_targetValue)
            ard->SqlBindCol(in_column, in_targetType, in_bufferLength, in_targetValue,
                            in_strLenOrInd, in_strLenOrInd);
        else
            ard->DropRecord(in_column);
    }
    catch (...)
    {
        LogCurrentException(*m_statement, "SQLBindCol");
        ard->DropRecord(in_column);
        QUARN_RETHROW();
    }
}

void StatementState::SQLBindParameter(SQLUSMALLINT in_parameter, SQLSMALLINT in_ioType,
                                      SQLSMALLINT in_valueType, SQLSMALLINT in_parameterType,
                                      SQLULEN in_columnSize, SQLSMALLINT in_decimalDigits,
                                      SQLPOINTER in_value, SQLLEN in_bufferLength,
                                      SQLLEN* in_strLenOrInd)
{
    EnterFunction("StatementState", "SQLBindParameter");
    DSI::ODBCSemantics& semantics = m_statement->GetODBCSemantics();
    DSI::IStatement& dsiStatement = *m_statement->GetDSIStatement();
    std::uint16_t parameter = in_parameter;
    std::int16_t ioType = in_ioType;
    std::int16_t cType = in_valueType;
    std::int16_t sqlType = in_parameterType;
    std::uint64_t columnSize = in_columnSize;
    std::int16_t decimalDigits = in_decimalDigits;
    void* value = in_value;
    std::int64_t bufferLength = in_bufferLength;
    std::int64_t* strLenOrInd = in_strLenOrInd;
    semantics.SqlBindParameterPreHook(dsiStatement, parameter, ioType, cType, sqlType, columnSize,
                                      decimalDigits, value, bufferLength, strLenOrInd);

    DSI::IConnection& dsiConnection = m_statement->GetDSIConnection();
    TypeConversionInfo& conversions = *dsiConnection.GetTypeConversionInfo();
    if (!conversions.IsSupportedCType(cType))
        Refuse(DIAG_INVALID_APP_BUFFER_TYPE, L"SqlCTypeNotSupported");
    if (!conversions.IsSupportedSQLType(sqlType))
        Refuse(DIAG_INVALID_SQL_DATA_TYPE, L"SqlTypeNotSupported");
    if (!conversions.CanConvertCToSql(cType, sqlType))
        Refuse(DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, L"DataConvNotSupported");
    if ((SQL_PARAM_OUTPUT == ioType) && (nullptr == value) &&
        ((SQL_C_CHAR == cType) || (SQL_C_BINARY == cType)) && (bufferLength > 0))
        Refuse(DIAG_INVALID_NULL_PTR, L"InvalidArgumentValue");

    AppDescriptor& apd = *m_statement->GetAPD();
    ImplParamDescriptor& ipd = *m_statement->GetIPD();
    CriticalSectionGuard apdGuard(apd.GetCriticalSection());
    CriticalSectionGuard ipdGuard(ipd.GetCriticalSection());
    const std::int16_t apdCount = GetCount(apd);
    const std::int16_t ipdCount = GetCount(ipd);
    try
    {
        apd.SetField(parameter, SQL_DESC_OCTET_LENGTH_PTR, strLenOrInd, 0);
        apd.SetField(parameter, SQL_DESC_INDICATOR_PTR, strLenOrInd, 0);
        apd.SetField(parameter, SQL_DESC_CONCISE_TYPE, &cType, 0);
        apd.SetField(parameter, SQL_DESC_OCTET_LENGTH, &bufferLength, 0);

        ipd.SetField(parameter, SQL_DESC_CONCISE_TYPE, &sqlType, 0);
        ipd.SetField(parameter, SQL_DESC_PARAMETER_TYPE, &ioType, 0);
        SqlDataTypeUtilities& types = *dsiConnection.GetSqlDataTypeUtilities();
        if (types.IsCharacterOrBinaryType(sqlType))
        {
            ipd.SetField(parameter, SQL_DESC_LENGTH, &columnSize, 0);
        }
        else if (types.IsExactNumericType(sqlType))
        {
            std::int16_t precision = static_cast<std::int16_t>(columnSize);
            ipd.SetField(parameter, SQL_DESC_PRECISION, &precision, 0);
            ipd.SetField(parameter, SQL_DESC_SCALE, &decimalDigits, 0);
        }
        else if (types.IsIntegerType(sqlType))
        {
            if (SQL_PARAM_INPUT == ioType)
            {
                bool isUnsigned = false;
                SqlCTypeMetadata* cMetadata =
                    apd.GetRecordOrDefault(parameter).GetSqlCData().GetMetadata();
                SqlTypeMetadata* sqlMetadata = ipd.GetRecordOrDefault(parameter).GetMetadata();
                if ((nullptr != cMetadata) && (nullptr != sqlMetadata) &&
                    dsiConnection.GetSqlCDataTypeUtilities()->ChangeSignedness(
                        *cMetadata, *sqlMetadata, isUnsigned))
                {
                    std::int16_t unsignedFlag = isUnsigned ? SQL_TRUE : SQL_FALSE;
                    ipd.SetField(parameter, SQL_DESC_UNSIGNED, &unsignedFlag, 0);
                }
            }
        }
        else if (types.IsApproximateNumericType(sqlType))
        {
            std::int16_t precision = static_cast<std::int16_t>(columnSize);
            ipd.SetField(parameter, SQL_DESC_PRECISION, &precision, 0);
        }
        else if (StatementStateSupport::IsTimeOrTimestamp(sqlType) ||
                 StatementStateSupport::HasSecondsField(sqlType))
        {
            ipd.SetField(parameter, SQL_DESC_PRECISION, &decimalDigits, 0);
        }

        apd.SetField(parameter, SQL_DESC_DATA_PTR, value, 0);

        const ImplParamDescriptorRecord& ipdRecord = ipd.GetRecordOrDefault(parameter);
        SqlTypeMetadata* sqlMetadata = ipdRecord.GetMetadata();
        SqlCTypeMetadata* cMetadata = apd.GetRecordOrDefault(parameter).GetSqlCData().GetMetadata();
        if ((nullptr != sqlMetadata) && (nullptr != cMetadata))
            semantics.SqlBindParameterPostHook(
                dsiStatement, parameter,
                static_cast<DSI::DSIParameterType>(ipdRecord.GetParameterType()), cType, sqlType,
                columnSize, decimalDigits, nullptr == value, bufferLength, *sqlMetadata,
                *cMetadata);
    }
    catch (...)
    {
        LogCurrentException(*m_statement, "SQLBindParameter");
        if (GetCount(apd) != apdCount)
            apd.DropRecord(parameter);
        if (GetCount(ipd) != ipdCount)
            ipd.DropRecord(parameter);
        QUARN_RETHROW();
    }
}

void StatementState::SQLDescribeColW(SQLUSMALLINT in_column, SQLWCHAR* out_name,
                                     SQLSMALLINT in_bufferLength, SQLSMALLINT* out_nameLength,
                                     SQLSMALLINT* out_dataType, SQLULEN* out_columnSize,
                                     SQLSMALLINT* out_decimalDigits, SQLSMALLINT* out_nullable)
{
    EnterFunction("StatementState", "SQLDescribeColW");
    ImplRowDescriptor& ird = *m_statement->GetIRD();
    CriticalSectionGuard guard(ird.GetCriticalSection());
    if (!ird.HasRecord(in_column))
        Refuse(DIAG_INVALID_DSCPTR_INDEX, L"InvalidDescIndex");
    IWarningListener* listener = &m_statement->GetDiagManager();

    if ((nullptr != out_name) || (nullptr != out_nameLength))
    {
        std::int32_t nameLength = 0;
        ird.GetField(listener, in_column, SQL_DESC_NAME, out_name, in_bufferLength, &nameLength,
                     true);
        if (nullptr != out_nameLength)
            *out_nameLength = QuarnWStringHelper::SaturateToInt16(nameLength);
    }

    std::int16_t type = 0;
    ird.GetField(listener, in_column, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr, false);
    if (nullptr != out_dataType)
        *out_dataType = type;

    if (nullptr != out_columnSize)
    {
        SqlDataTypeUtilities& types = *m_statement->GetDSIConnection().GetSqlDataTypeUtilities();
        if (types.IsApproximateNumericType(type) &&
            StatementStateSupport::IsApproximateSizePrecision())
        {
            std::int16_t precision = 0;
            ird.GetField(listener, in_column, SQL_DESC_PRECISION, &precision, 0, nullptr, false);
            *out_columnSize = static_cast<SQLULEN>(static_cast<SQLLEN>(precision));
        }
        else
        {
            std::uint64_t length = 0;
            ird.GetField(listener, in_column, SQL_DESC_LENGTH, &length, 0, nullptr, false);
            *out_columnSize = length;
        }
    }
    if (nullptr != out_decimalDigits)
    {
        const SQLSMALLINT field =
            StatementStateSupport::IsTimeOrTimestamp(type) ? SQL_DESC_PRECISION : SQL_DESC_SCALE;
        ird.GetField(listener, in_column, field, out_decimalDigits, 0, nullptr, false);
    }
    if (nullptr != out_nullable)
        ird.GetField(listener, in_column, SQL_DESC_NULLABLE, out_nullable, 0, nullptr, false);
}

StatementStateResult StatementState::DoColAttributeAllFields(
    SQLUSMALLINT in_column, SQLUSMALLINT in_field, SQLPOINTER out_characterAttribute,
    SQLSMALLINT in_bufferLength, SQLSMALLINT* out_stringLength, SQLLEN* out_numericAttribute)
{
    // A header field: the column number does not matter, not even a bookmark column's.
    if (SQL_DESC_COUNT == in_field)
        return DoColAttributeOnlyCount(in_field, out_stringLength, out_numericAttribute);
    switch (in_field)
    {
    case SQL_DESC_ARRAY_STATUS_PTR:
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    case SQL_DESC_ROWS_PROCESSED_PTR:
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_ALLOC_TYPE:
        Refuse(DIAG_INVALID_DSCPTR_FIELD_IDENT, L"InvalidColAttrFieldIdent");
    default:
        break;
    }
    ImplRowDescriptor& ird = *m_statement->GetIRD();
    CriticalSectionGuard guard(ird.GetCriticalSection());
    IWarningListener* listener = &m_statement->GetDiagManager();
    SqlDataTypeUtilities& types = *m_statement->GetDSIConnection().GetSqlDataTypeUtilities();
    try
    {
        std::int16_t type = 0;
        ird.GetField(listener, in_column, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr, false);

        std::int16_t field = static_cast<std::int16_t>(in_field);
        if (nullptr != out_numericAttribute)
        {
            if ((SQL_DESC_LENGTH == field) && types.IsApproximateNumericType(type))
                field = SQL_DESC_PRECISION;
            else if ((SQL_DESC_OCTET_LENGTH == field) && types.IsExactNumericType(type))
                field = SQL_DESC_DISPLAY_SIZE;
        }

        const DescFieldType kind = DescriptorHelper::GetFieldType(field, types);
        if (DESC_FIELD_STRING == kind)
        {
            std::int32_t length = 0;
            ird.GetField(listener, in_column, field, out_characterAttribute, in_bufferLength,
                         &length, false);
            if (nullptr != out_stringLength)
                *out_stringLength = QuarnWStringHelper::SaturateToInt16(length);
            return {nullptr, SQL_SUCCESS};
        }

        if (nullptr != out_numericAttribute)
        {
            switch (kind)
            {
            case DESC_FIELD_INT16:
            {
                std::int16_t value = 0;
                ird.GetField(listener, in_column, field, &value, 0, nullptr, false);
                *out_numericAttribute = value;
                break;
            }
            case DESC_FIELD_INT32:
            {
                std::int32_t value = 0;
                ird.GetField(listener, in_column, field, &value, 0, nullptr, false);
                *out_numericAttribute = value;
                break;
            }
            case DESC_FIELD_UINT16:
            {
                std::uint16_t value = 0;
                ird.GetField(listener, in_column, field, &value, 0, nullptr, false);
                *out_numericAttribute = value;
                break;
            }
            case DESC_FIELD_UINT32:
            {
                std::uint32_t value = 0;
                ird.GetField(listener, in_column, field, &value, 0, nullptr, false);
                *out_numericAttribute = value;
                break;
            }
            case DESC_FIELD_LEN:
            case DESC_FIELD_ULEN:
                ird.GetField(listener, in_column, field, out_numericAttribute, 0, nullptr, false);
                break;
            default:
                Refuse(DIAG_INVALID_DSCPTR_FIELD_IDENT, L"InvalidDescFieldIdent");
            }
        }
        else if (DESC_FIELD_POINTER == kind)
        {
            Refuse(DIAG_INVALID_DSCPTR_FIELD_IDENT, L"InvalidDescFieldIdent");
        }
        if (nullptr != out_stringLength)
            *out_stringLength = sizeof(SQLLEN);
        return {nullptr, SQL_SUCCESS};
    }
    catch (const NoDataException&)
    {
        Refuse(DIAG_INVALID_DSCPTR_INDEX, L"InvalidDescIndex");
    }
}

StatementStateResult StatementState::DoColAttributeWithoutResultSet(SQLUSMALLINT in_field,
                                                                    SQLSMALLINT* out_stringLength,
                                                                    SQLLEN* out_numericAttribute)
{
    if (SQL_DESC_COUNT != in_field)
        Refuse(DIAG_PREPD_STMT_NOT_CURSOR_SPEC, L"PreparedStmtNotCursorSpec");
    return DoColAttributeOnlyCount(in_field, out_stringLength, out_numericAttribute);
}

StatementStateResult StatementState::DoColAttributeOnlyCount(SQLUSMALLINT in_field,
                                                             SQLSMALLINT* out_stringLength,
                                                             SQLLEN* out_numericAttribute)
{
    EnterFunction("StatementState", "SQLColAttribute");
    if (SQL_DESC_COUNT != in_field)
        Refuse(DIAG_INVALID_DSCPTR_FIELD_IDENT, L"InvalidDescFieldIdent");
    if (nullptr != out_numericAttribute)
    {
        ImplRowDescriptor& ird = *m_statement->GetIRD();
        CriticalSectionGuard guard(ird.GetCriticalSection());
        try
        {
            *out_numericAttribute = GetCount(ird);
        }
        catch (const NoDataException&)
        {
            *out_numericAttribute = 0;
        }
    }
    if (nullptr != out_stringLength)
        *out_stringLength = sizeof(SQLLEN);
    return {nullptr, SQL_SUCCESS};
}

}
}
