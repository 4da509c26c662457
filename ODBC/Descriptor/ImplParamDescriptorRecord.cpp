/*
 * Keeps the SQL-side description of one statement parameter and answers reads and writes of its
 * ODBC descriptor fields. SetField marks the binding as changed and passes the value to
 * SetFieldValue, which stores it either in the SqlTypeMetadata object or in the record's own
 * members; GetField reads from the same two places. Choosing a type reapplies that type's defaults
 * to the metadata, so a caller sets the type first and then length, precision and scale. The
 * general type in m_type decides how those three fields map onto the metadata, in both directions.
 * Custom fields bypass the switches and go straight to the metadata.
 */
#include "Descriptor/ImplParamDescriptorRecord.h"

#include "DSI/DSIEnvPropertyKey.h"
#include "DSI/IConnection.h"
#include "DSI/IEnvironment.h"
#include "Descriptor/DescriptorHelper.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/IODBCStringConverter.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace Quarn {
namespace ODBC {

using Support::quarn_wstring;

namespace {

// Falls back to SQL_OV_ODBC3 both when the connection has no parent environment and when the
// environment has no version property, so the caller always gets a usable number.
std::uint32_t ReadODBCVersion(DSI::IConnection& in_connection)
{
    DSI::IEnvironment* environment = in_connection.GetParentEnvironment();
    const Support::AttributeData* version =
        (nullptr == environment) ? nullptr : environment->GetProperty(DSI::DSI_ENV_ODBC_VERSION);
    return (nullptr == version) ? SQL_OV_ODBC3
                                : static_cast<std::uint32_t>(version->GetInt32Value());
}

}  // namespace

// A new record describes a nullable, unnamed input parameter and starts with its binding marked as
// changed. The ODBC version is read once here and kept, so a later change of the environment
// property does not reach an existing record.
ImplParamDescriptorRecord::ImplParamDescriptorRecord(DSI::IConnection& in_connection,
                                                     std::uint16_t in_recordNumber)
    : DescriptorRecord(in_connection, SQL_C_DEFAULT, 0),
      m_metadata(in_connection.GetSqlTypeMetadataFactory()->CreateNewSqlTypeMetadata(
          0, false, Support::TDW_BUFFER_OWNED)),
      m_parameterType(SQL_PARAM_INPUT),
      m_nullable(SQL_NULLABLE),
      m_caseSensitive(0),
      m_name(""),
      m_unnamed(SQL_UNNAMED),
      m_recordNumber(in_recordNumber),
      m_hasBindingChanged(true),
      m_odbcVersion(ReadODBCVersion(in_connection))
{
}

// Clones the metadata instead of sharing it, because SetFieldValue and SetConciseType modify that
// object in place. The record number and the changed flag are carried over as they are, so a copy
// keeps the number of its source.
ImplParamDescriptorRecord::ImplParamDescriptorRecord(const ImplParamDescriptorRecord& in_other)
    : DescriptorRecord(in_other),
      m_metadata(in_other.m_metadata->Clone()),
      m_parameterType(in_other.m_parameterType),
      m_nullable(in_other.m_nullable),
      m_caseSensitive(in_other.m_caseSensitive),
      m_name(in_other.m_name),
      m_unnamed(in_other.m_unnamed),
      m_recordNumber(in_other.m_recordNumber),
      m_hasBindingChanged(in_other.m_hasBindingChanged),
      m_odbcVersion(in_other.m_odbcVersion)
{
}

ImplParamDescriptorRecord::~ImplParamDescriptorRecord() {}

// The answer comes from the connection's type conversion info, so the set of accepted types can
// differ between connections.
bool ImplParamDescriptorRecord::IsLegalGeneralType(std::int16_t in_type) const
{
    return m_connection->GetTypeConversionInfo()->IsSupportedSQLType(in_type);
}

// Returns whether the type code differs from the previous one. The defaults are applied even when
// it does not: setting the current type again returns false, yet still runs SetTypeDefaults over
// earlier length, precision or scale settings. An illegal type throws before anything is modified.
bool ImplParamDescriptorRecord::SetConciseType(std::int16_t in_concise)
{
    if (!IsLegalConciseType(in_concise))
        QUARN_THROW(InvalidSQLTypeException(quarn_wstring("IllegalDescConciseType")));
    // Must be evaluated before SetTypeDefaults, which rewrites the metadata being compared.
    const bool changed = (m_metadata->GetSqlType() != in_concise);
    m_connection->GetSqlTypeMetadataFactory()->SetTypeDefaults(in_concise, *m_metadata);
    // The general type and interval code live outside the metadata and have to follow the concise
    // type, since later length, precision and scale calls branch on m_type.
    SetTypeAndIntervalCode(in_concise);
    return changed;
}

std::int16_t ImplParamDescriptorRecord::GetParameterType() const
{
    return m_parameterType;
}

void ImplParamDescriptorRecord::SetField(std::int16_t in_field, void* in_value,
                                         std::int32_t in_length)
{
    // Raised before the write, so the record counts as changed even if SetFieldValue throws or the
    // new value equals the old one.
    m_hasBindingChanged = true;
    SetFieldValue(in_field, in_value, in_length);
}

// Does the actual store without touching the changed flag. in_length matters only for
// SQL_DESC_NAME; the other fields have a fixed size.
void ImplParamDescriptorRecord::SetFieldValue(std::int16_t in_field, void* in_value,
                                              std::int32_t in_length)
{
    Support::SqlTypeMetadata& metadata = *m_metadata;
    // Tests the general type, so one check covers all datetime and interval concise types;
    // SQL_TYPE_TIMESTAMP, for instance, has the general type SQL_DATETIME.
    const bool isDatetimeOrInterval = (SQL_DATETIME == m_type) || (SQL_INTERVAL == m_type);
    switch (in_field)
    {
    case SQL_DESC_CONCISE_TYPE:
        SetConciseType(DescriptorHelper::ReadValue<std::int16_t>(in_value));
        return;
    case SQL_DESC_UNSIGNED:
        metadata.SetIsUnsigned(1 == DescriptorHelper::ReadValue<std::int16_t>(in_value));
        return;
    case SQL_DESC_CASE_SENSITIVE:
        m_caseSensitive = DescriptorHelper::ReadValue<std::int32_t>(in_value);
        return;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    {
        const std::int32_t value = DescriptorHelper::ReadValue<std::int32_t>(in_value);
        // Widening through int64_t keeps the sign bits: -1 is stored as the 64-bit pattern of all
        // ones, not as 4294967295.
        metadata.SetLengthOrIntervalPrecision(
            static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
        // Character, exact numeric and similar types mirror the value into the precision. Negative
        // values take a plain cast because SaturateToInt16 works on unsigned input and would see
        // -1 as a huge number; a positive 40000 is capped at 32767.
        if (!isDatetimeOrInterval && !metadata.IsApproximateNumericType())
            metadata.SetPrecision(
                (value < 0) ? static_cast<std::int16_t>(value)
                            : DescriptorHelper::SaturateToInt16(static_cast<std::uint64_t>(value)));
        return;
    }
    case SQL_DESC_PARAMETER_TYPE:
    {
        const std::int16_t type = DescriptorHelper::ReadValue<std::int16_t>(in_value);
        // Only these three directions are accepted; another value throws and leaves
        // m_parameterType as it was.
        if ((SQL_PARAM_INPUT != type) && (SQL_PARAM_INPUT_OUTPUT != type) &&
            (SQL_PARAM_OUTPUT != type))
        {
            // Adds a trace line for applications using ODBC 3.80 or later; the values 8 and 16 are
            // still rejected below like any other.
            if (((8 == type) || (16 == type)) && (m_odbcVersion >= SQL_OV_ODBC3_80))
                QUARN_TRACE(1, "%s", "Stream parameters not supported YET");
            QUARN_TRACE(1, "InvalidParameterType: %d", static_cast<int>(type));
            QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_PARAM_TYPE,
                                                Support::ODBC_ERROR,
                                                quarn_wstring("InvalidParameterType")));
        }
        m_parameterType = type;
        return;
    }
    case SQL_DESC_TYPE:
    {
        const std::int16_t type = DescriptorHelper::ReadValue<std::int16_t>(in_value);
        // Many codes, such as SQL_INTEGER, are both a general and a concise type. A code that is
        // legal as a concise type takes the full path, including the metadata defaults; only the
        // rest are set as a bare general type.
        if (IsLegalConciseType(type))
            SetConciseType(type);
        else
            SetType(type);
        return;
    }
    case SQL_DESC_LENGTH:
    {
        const std::uint64_t length = DescriptorHelper::ReadValue<std::uint64_t>(in_value);
        // For an interval, the shared length slot holds the interval precision, so the length goes
        // to the column size instead of overwriting it.
        if (SQL_INTERVAL == m_type)
            metadata.SetColumnSize(static_cast<std::uint32_t>(length));
        else
            metadata.SetLengthOrIntervalPrecision(length);
        // A long length saturates: wrapped, 65538 became precision 2 and passed the checks.
        if (!isDatetimeOrInterval && !metadata.IsApproximateNumericType())
            metadata.SetPrecision(DescriptorHelper::SaturateToInt16(length));
        return;
    }
    case SQL_DESC_PRECISION:
    {
        // Approximate numeric types ignore the request without an error and keep their present
        // precision.
        if (metadata.IsApproximateNumericType())
            return;
        const std::int16_t precision = DescriptorHelper::ReadValue<std::int16_t>(in_value);
        metadata.SetPrecision(precision);
        // For datetime and interval types, precision and scale both carry the fractional seconds
        // digits and are kept equal: precision 3 on a timestamp also sets scale 3. For other types
        // the precision doubles as the length, so 10 on a decimal also sets length 10.
        if (isDatetimeOrInterval)
            metadata.SetScale(precision);
        else
            metadata.SetLengthOrIntervalPrecision(
                static_cast<std::uint64_t>(static_cast<std::int64_t>(precision)));
        return;
    }
    case SQL_DESC_SCALE:
    {
        const std::int16_t scale = DescriptorHelper::ReadValue<std::int16_t>(in_value);
        metadata.SetScale(scale);
        // The counterpart of the SQL_DESC_PRECISION case: GetField reports the scale of these
        // types from the precision, so both must be written.
        if (isDatetimeOrInterval)
            metadata.SetPrecision(scale);
        return;
    }
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        m_intervalCode = DescriptorHelper::ReadValue<std::int16_t>(in_value);
        return;
    case SQL_DESC_NULLABLE:
        m_nullable = DescriptorHelper::ReadValue<std::int16_t>(in_value);
        return;
    case SQL_DESC_DATA_PTR:
        // Nothing is stored and in_value is not read; setting the data pointer on this descriptor
        // serves only to trigger the consistency check, so the type fields should be in place
        // beforehand.
        CheckConsistency(metadata.GetSqlType(), &metadata);
        return;
    case SQL_DESC_NAME:
    {
        // Converted into a local first, so a conversion that throws leaves the old name and the
        // unnamed flag intact.
        quarn_wstring name;
        Support::Platform::GetInstance()->GetODBCStringConverter()->ConvertSQLWCHARCharsToWString(
            static_cast<const unsigned char*>(in_value), in_length, true, name);
        m_name = name;
        m_unnamed = SQL_NAMED;
        return;
    }
    case SQL_DESC_UNNAMED:
        m_unnamed = DescriptorHelper::ReadValue<std::int16_t>(in_value);
        return;
    case SQL_DESC_OCTET_LENGTH:
        // GetField applies the opposite cast, so a negative length such as -1 survives the trip
        // through the unsigned slot.
        metadata.SetOctetLength(
            static_cast<std::uint64_t>(DescriptorHelper::ReadValue<std::int64_t>(in_value)));
        return;
    default:
        // Fields that can be read but not set, such as SQL_DESC_TYPE_NAME and
        // SQL_DESC_NUM_PREC_RADIX, also end up here.
        QUARN_THROW(ODBCInternalException(quarn_wstring("InvalidDescFieldIdent")));
    }
}

// The listener, buffer length and in_lengthsInChars affect only the string fields; the others are
// written at the fixed width named in each WriteValue call, which must match what the ODBC
// caller's buffer expects.
void ImplParamDescriptorRecord::GetField(Support::IWarningListener* in_listener,
                                         std::int16_t in_field, void* out_value,
                                         std::int32_t in_bufferLength,
                                         std::int32_t* out_stringLength,
                                         bool in_lengthsInChars) const
{
    const Support::SqlTypeMetadata& metadata = *m_metadata;
    const bool isDatetimeOrInterval = (SQL_DATETIME == m_type) || (SQL_INTERVAL == m_type);
    const std::uint64_t length = metadata.GetLengthOrIntervalPrecision();
    switch (in_field)
    {
    case SQL_DESC_CONCISE_TYPE:
        DescriptorHelper::WriteValue<std::int16_t>(metadata.GetSqlType(), out_value,
                                                   out_stringLength);
        return;
    case SQL_DESC_UNSIGNED:
        DescriptorHelper::WriteValue<std::int16_t>(metadata.IsUnsigned() ? 1 : 0, out_value,
                                                   out_stringLength);
        return;
    case SQL_DESC_FIXED_PREC_SCALE:
        DescriptorHelper::WriteValue<std::int16_t>(metadata.IsFixedPrecScale() ? 1 : 0, out_value,
                                                   out_stringLength);
        return;
    case SQL_DESC_CASE_SENSITIVE:
        DescriptorHelper::WriteValue<std::int32_t>(m_caseSensitive, out_value, out_stringLength);
        return;
    case SQL_DESC_TYPE_NAME:
        DescriptorHelper::ExtractStringData(in_listener, metadata.GetTypeName(), in_bufferLength,
                                            out_value, out_stringLength, in_lengthsInChars);
        return;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        // Exact numerics answer with their precision, so a decimal(10,2) gives 10; the others
        // answer with the shared length slot.
        DescriptorHelper::WriteValue<std::int32_t>(metadata.IsExactNumericType()
                                                       ? metadata.GetPrecision()
                                                       : static_cast<std::int32_t>(length),
                                                   out_value, out_stringLength);
        return;
    case SQL_DESC_LOCAL_TYPE_NAME:
        DescriptorHelper::ExtractStringData(in_listener, metadata.GetLocalTypeName(),
                                            in_bufferLength, out_value, out_stringLength,
                                            in_lengthsInChars);
        return;
    case SQL_DESC_NUM_PREC_RADIX:
        DescriptorHelper::WriteValue<std::int32_t>(metadata.GetNumPrecRadix(), out_value,
                                                   out_stringLength);
        return;
    case SQL_DESC_PARAMETER_TYPE:
        DescriptorHelper::WriteValue<std::int16_t>(m_parameterType, out_value, out_stringLength);
        return;
    case SQL_DESC_TYPE:
        DescriptorHelper::WriteValue<std::int16_t>(m_type, out_value, out_stringLength);
        return;
    case SQL_DESC_LENGTH:
        // The stored length is passed through GetColumnSize, so the answer is the metadata's
        // column size and not necessarily the raw number.
        DescriptorHelper::WriteValue<std::uint64_t>(metadata.GetColumnSize(length), out_value,
                                                    out_stringLength);
        return;
    case SQL_DESC_PRECISION:
        DescriptorHelper::WriteValue<std::int16_t>(
            DescriptorHelper::GetPrecisionField(metadata, length), out_value, out_stringLength);
        return;
    case SQL_DESC_SCALE:
        // Mirrors the setter: for datetime and interval types the fractional seconds digits are
        // taken from the precision.
        DescriptorHelper::WriteValue<std::int16_t>(isDatetimeOrInterval ? metadata.GetPrecision()
                                                                        : metadata.GetScale(),
                                                   out_value, out_stringLength);
        return;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        DescriptorHelper::WriteValue<std::int16_t>(m_intervalCode, out_value, out_stringLength);
        return;
    case SQL_DESC_NULLABLE:
        DescriptorHelper::WriteValue<std::int16_t>(m_nullable, out_value, out_stringLength);
        return;
    case SQL_DESC_NAME:
        DescriptorHelper::ExtractStringData(in_listener, m_name, in_bufferLength, out_value,
                                            out_stringLength, in_lengthsInChars);
        return;
    case SQL_DESC_UNNAMED:
        DescriptorHelper::WriteValue<std::int16_t>(m_unnamed, out_value, out_stringLength);
        return;
    case SQL_DESC_OCTET_LENGTH:
        DescriptorHelper::WriteValue<std::int64_t>(
            static_cast<std::int64_t>(metadata.GetOctetLength()), out_value, out_stringLength);
        return;
    // This field and the next are outside the standard ODBC set, which is why IsSupportedSDKField
    // reports them and IsSupportedField does not.
    case DESC_FIELD_ENCODING:
        DescriptorHelper::WriteValue<std::int32_t>(
            static_cast<std::int32_t>(metadata.GetEncoding()), out_value, out_stringLength);
        return;
    case DESC_FIELD_DATA_TYPE_VERSION:
        DescriptorHelper::WriteValue<std::int16_t>(metadata.GetDataTypeVersion(), out_value,
                                                   out_stringLength);
        return;
    default:
        QUARN_THROW(ODBCInternalException(quarn_wstring("InvalidDescFieldIdent")));
    }
}

// Lists the standard fields GetField can answer, so a case added there belongs here too. True does
// not mean settable: SQL_DESC_TYPE_NAME is listed but SetFieldValue rejects it. SQL_DESC_DATA_PTR
// is the reverse, accepted by the setter but absent here.
bool ImplParamDescriptorRecord::IsSupportedField(std::int16_t in_field)
{
    switch (in_field)
    {
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_CASE_SENSITIVE:
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_PARAMETER_TYPE:
    case SQL_DESC_TYPE:
    case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_NULLABLE:
    case SQL_DESC_NAME:
    case SQL_DESC_UNNAMED:
    case SQL_DESC_OCTET_LENGTH:
        return true;
    default:
        return false;
    }
}

bool ImplParamDescriptorRecord::IsSupportedSDKField(std::int16_t in_field)
{
    return (DESC_FIELD_ENCODING == in_field) || (DESC_FIELD_DATA_TYPE_VERSION == in_field);
}

// Looks the field up in the metadata, the same place SetCustomField stores it.
Support::AttributeData* ImplParamDescriptorRecord::GetCustomField(std::int16_t in_field) const
{
    return m_metadata->GetField(in_field);
}

void ImplParamDescriptorRecord::SetCustomField(std::int16_t in_field,
                                               Support::AutoPtr<Support::AttributeData> in_value)
{
    // Detach gives up the AutoPtr's ownership, so the attribute is not deleted when in_value goes
    // out of scope; the metadata takes it over.
    m_metadata->SetField(in_field, in_value.Detach());
}

}
}
