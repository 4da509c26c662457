/*
 * Answers questions about descriptor fields and types without keeping state of its own beyond a
 * lookup map. The FIELDS table gives the kind and the name of a standard field; FindField indexes
 * it, and GetFieldType turns to the data type utilities for what the table does not settle. A
 * second group of methods converts between concise types, verbose types and date/time or interval
 * subcodes, relying on the numbering of the ODBC headers. The rest shape values for return to the
 * application and sort out errors.
 */
#include "Descriptor/DescriptorHelper.h"

#include "ODBCDiagnostics/ODBCInternalException.h"
#include "ODBCDiagnostics/QuarnWStringHelper.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/LocalizableDiagnostic.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <sql.h>
#include <sqlext.h>

#include <limits>
#include <map>

namespace Quarn {
namespace ODBC {

using Support::quarn_wstring;

namespace {

// One row of the table below. m_name is null for a field that has no name to show, so read it
// through GetFieldName, which puts a fallback text in its place.
struct FieldEntry {
    std::int16_t m_field;
    const char* m_name;
    DescFieldType m_kind;
};

// The standard fields; the maximum and minimum scale have no kind of their own.
const FieldEntry FIELDS[] = {
    {SQL_DESC_CONCISE_TYPE, "SQL_DESC_CONCISE_TYPE", DESC_FIELD_INT16},
    {SQL_COLUMN_LENGTH, "SQL_COLUMN_LENGTH", DESC_FIELD_LEN},
    {SQL_COLUMN_PRECISION, "SQL_COLUMN_PRECISION", DESC_FIELD_INT32},
    {SQL_COLUMN_SCALE, "SQL_COLUMN_SCALE", DESC_FIELD_INT16},
    {SQL_DESC_DISPLAY_SIZE, "SQL_DESC_DISPLAY_SIZE", DESC_FIELD_LEN},
    {SQL_DESC_UNSIGNED, "SQL_DESC_UNSIGNED", DESC_FIELD_INT16},
    {SQL_DESC_FIXED_PREC_SCALE, "SQL_DESC_FIXED_PREC_SCALE", DESC_FIELD_INT16},
    {SQL_DESC_UPDATABLE, "SQL_DESC_UPDATABLE", DESC_FIELD_INT16},
    {SQL_DESC_AUTO_UNIQUE_VALUE, "SQL_DESC_AUTO_UNIQUE_VALUE", DESC_FIELD_INT32},
    {SQL_DESC_CASE_SENSITIVE, "SQL_DESC_CASE_SENSITIVE", DESC_FIELD_INT32},
    {SQL_DESC_SEARCHABLE, "SQL_DESC_SEARCHABLE", DESC_FIELD_INT16},
    {SQL_DESC_TYPE_NAME, "SQL_DESC_TYPE_NAME", DESC_FIELD_STRING},
    {SQL_DESC_TABLE_NAME, "SQL_DESC_TABLE_NAME", DESC_FIELD_STRING},
    {SQL_DESC_SCHEMA_NAME, "SQL_DESC_SCHEMA_NAME", DESC_FIELD_STRING},
    {SQL_DESC_CATALOG_NAME, "SQL_DESC_CATALOG_NAME", DESC_FIELD_STRING},
    {SQL_DESC_LABEL, "SQL_DESC_LABEL", DESC_FIELD_STRING},
    {SQL_DESC_ARRAY_SIZE, "SQL_DESC_ARRAY_SIZE", DESC_FIELD_ULEN},
    {SQL_DESC_ARRAY_STATUS_PTR, "SQL_DESC_ARRAY_STATUS_PTR", DESC_FIELD_POINTER},
    {SQL_DESC_BASE_COLUMN_NAME, "SQL_DESC_BASE_COLUMN_NAME", DESC_FIELD_STRING},
    {SQL_DESC_BASE_TABLE_NAME, "SQL_DESC_BASE_TABLE_NAME", DESC_FIELD_STRING},
    {SQL_DESC_BIND_OFFSET_PTR, "SQL_DESC_BIND_OFFSET_PTR", DESC_FIELD_POINTER},
    {SQL_DESC_BIND_TYPE, "SQL_DESC_BIND_TYPE", DESC_FIELD_ULEN},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, "SQL_DESC_DATETIME_INTERVAL_PRECISION",
     DESC_FIELD_INT32},
    {SQL_DESC_LITERAL_PREFIX, "SQL_DESC_LITERAL_PREFIX", DESC_FIELD_STRING},
    {SQL_DESC_LITERAL_SUFFIX, "SQL_DESC_LITERAL_SUFFIX", DESC_FIELD_STRING},
    {SQL_DESC_LOCAL_TYPE_NAME, "SQL_DESC_LOCAL_TYPE_NAME", DESC_FIELD_STRING},
    {SQL_DESC_MAXIMUM_SCALE, "SQL_DESC_MAXIMUM_SCALE", DESC_FIELD_UINT32},
    {SQL_DESC_MINIMUM_SCALE, "SQL_DESC_MINIMUM_SCALE", DESC_FIELD_UINT32},
    {SQL_DESC_NUM_PREC_RADIX, "SQL_DESC_NUM_PREC_RADIX", DESC_FIELD_INT32},
    {SQL_DESC_PARAMETER_TYPE, "SQL_DESC_PARAMETER_TYPE", DESC_FIELD_INT16},
    {SQL_DESC_ROWS_PROCESSED_PTR, "SQL_DESC_ROWS_PROCESSED_PTR", DESC_FIELD_POINTER},
    {SQL_DESC_ROWVER, "SQL_DESC_ROWVER", DESC_FIELD_INT16},
    {SQL_DESC_COUNT, "SQL_DESC_COUNT", DESC_FIELD_INT16},
    {SQL_DESC_TYPE, "SQL_DESC_TYPE", DESC_FIELD_INT16},
    {SQL_DESC_LENGTH, "SQL_DESC_LENGTH", DESC_FIELD_ULEN},
    {SQL_DESC_OCTET_LENGTH_PTR, "SQL_DESC_OCTET_LENGTH_PTR", DESC_FIELD_POINTER},
    {SQL_DESC_PRECISION, "SQL_DESC_PRECISION", DESC_FIELD_INT16},
    {SQL_DESC_SCALE, "SQL_DESC_SCALE", DESC_FIELD_INT16},
    {SQL_DESC_DATETIME_INTERVAL_CODE, "SQL_DESC_DATETIME_INTERVAL_CODE", DESC_FIELD_INT16},
    {SQL_DESC_NULLABLE, "SQL_DESC_NULLABLE", DESC_FIELD_INT16},
    {SQL_DESC_INDICATOR_PTR, "SQL_DESC_INDICATOR_PTR", DESC_FIELD_POINTER},
    {SQL_DESC_DATA_PTR, "SQL_DESC_DATA_PTR", DESC_FIELD_POINTER},
    {SQL_DESC_NAME, "SQL_DESC_NAME", DESC_FIELD_STRING},
    {SQL_DESC_UNNAMED, "SQL_DESC_UNNAMED", DESC_FIELD_INT16},
    {SQL_DESC_OCTET_LENGTH, "SQL_DESC_OCTET_LENGTH", DESC_FIELD_LEN},
    {SQL_DESC_ALLOC_TYPE, "SQL_DESC_ALLOC_TYPE", DESC_FIELD_INT16},
    {DESC_FIELD_DATA_SOURCE_TYPE, "SQL_DESC_DATA_SOURCE_TYPE", DESC_FIELD_INT16},
    {DESC_FIELD_ENCODING, nullptr, DESC_FIELD_INT32},
    {DESC_FIELD_DATA_TYPE_VERSION, nullptr, DESC_FIELD_INT16},
};

// Returns null for an identifier outside the table, which each caller has to handle. The map holds
// pointers into FIELDS, which stay valid because the table has static storage.
const FieldEntry* FindField(std::int16_t in_field)
{
    // Built once at load, only read afterwards.
    static const Support::NeverDestroyed<std::map<std::int16_t, const FieldEntry*>> s_fields(
        Support::MADE_BY, [] {
            std::map<std::int16_t, const FieldEntry*> fields;
            // Assignment lets a later row replace an earlier one with the same identifier without
            // notice, so each identifier should stand in the table once.
            for (const FieldEntry& entry : FIELDS)
                fields[entry.m_field] = &entry;
            return fields;
        });
    const auto found = s_fields->find(in_field);
    return (s_fields->end() == found) ? nullptr : found->second;
}

}  // namespace

DescFieldType DescriptorHelper::GetFieldType(std::int16_t in_field,
                                             Support::SqlDataTypeUtilities& in_utilities)
{
    const FieldEntry* entry = FindField(in_field);
    // The two scale fields are in the table for their names; their kind comes from the utilities,
    // as it does for an identifier the table lacks. The kind written in their rows is therefore
    // not what this method returns.
    if ((nullptr != entry) && (SQL_DESC_MAXIMUM_SCALE != in_field) &&
        (SQL_DESC_MINIMUM_SCALE != in_field))
        return entry->m_kind;
    return MapToDescFieldType(in_utilities.GetCustomMetadataFieldType(in_field));
}

// Translates the utilities' attribute type into the kind used for descriptor fields. The
// native-width integers become the SQLLEN and SQLULEN kinds.
DescFieldType DescriptorHelper::MapToDescFieldType(Support::AttributeType in_type)
{
    switch (in_type)
    {
    case Support::ATTR_POINTER:
        return DESC_FIELD_POINTER;
    case Support::ATTR_WSTRING:
        return DESC_FIELD_STRING;
    case Support::ATTR_INT32:
        return DESC_FIELD_INT32;
    case Support::ATTR_UINT32:
        return DESC_FIELD_UINT32;
    case Support::ATTR_INT16:
        return DESC_FIELD_INT16;
    case Support::ATTR_UINT16:
        return DESC_FIELD_UINT16;
    case Support::ATTR_INT_NATIVE:
        return DESC_FIELD_LEN;
    case Support::ATTR_UINT_NATIVE:
        return DESC_FIELD_ULEN;
    }
    // Reached by a value that matches no case above. The state key matters: it is the one
    // IsFieldIdentError looks for.
    QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_DSCPTR_FIELD_IDENT,
                                        Support::ODBC_ERROR,
                                        quarn_wstring("InvalidDescFieldIdent")));
}

// Looks only in the table. A field outside it answers false, whatever GetFieldType would report
// for it.
bool DescriptorHelper::IsStringField(std::int16_t in_field)
{
    const FieldEntry* entry = FindField(in_field);
    return (nullptr != entry) && (DESC_FIELD_STRING == entry->m_kind);
}

// Never returns null: both an unknown identifier and a row without a name give the fallback text,
// so the result can go straight into a message.
const char* DescriptorHelper::GetFieldName(std::int16_t in_field)
{
    const FieldEntry* entry = FindField(in_field);
    return ((nullptr == entry) || (nullptr == entry->m_name)) ? "Unknown FieldIdentifier"
                                                              : entry->m_name;
}

std::int16_t DescriptorHelper::GetConciseTypeForDatetimeSubcode(std::int16_t in_code)
{
    if (!IsDatetimeCode(in_code))
        QUARN_THROW(Support::ErrorException(Support::DIAG_INCONSISTENT_DSCPTR_INFO,
                                            Support::ODBC_ERROR,
                                            quarn_wstring("InvalidDatetimeSubcodeIdent")));
    // Works because the subcodes count up from 1 in the same order as the concise types from
    // SQL_TYPE_DATE (91): SQL_CODE_TIMESTAMP is 3, and 91 - 1 + 3 gives 93, SQL_TYPE_TIMESTAMP.
    return static_cast<std::int16_t>(SQL_TYPE_DATE - 1 + in_code);
}

std::int16_t DescriptorHelper::GetConciseTypeForIntervalSubcode(std::int16_t in_code)
{
    if (!IsIntervalCode(in_code))
        QUARN_THROW(Support::ErrorException(Support::DIAG_INCONSISTENT_DSCPTR_INFO,
                                            Support::ODBC_ERROR,
                                            quarn_wstring("InvalidIntevalSubcodeIdent")));
    // ODBC numbers the concise interval types as 100 plus the subcode: SQL_CODE_DAY_TO_SECOND is
    // 10 and gives 110, SQL_INTERVAL_DAY_TO_SECOND.
    return static_cast<std::int16_t>(100 + in_code);
}

// Expects a concise type, not a verbose one. SQL_INTERVAL and SQL_TIME are both 10 in the ODBC
// headers, so passing SQL_INTERVAL here would come back as SQL_DATETIME. A type that is neither
// date/time nor interval is its own verbose type.
std::int16_t DescriptorHelper::GetDescTypeFromConciseType(std::int16_t in_concise)
{
    switch (in_concise)
    {
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
        return SQL_DATETIME;
    default:
        return ((SQL_INTERVAL_YEAR <= in_concise) && (in_concise <= SQL_INTERVAL_MINUTE_TO_SECOND))
                   ? static_cast<std::int16_t>(SQL_INTERVAL)
                   : in_concise;
    }
}

// The way back from the two subcode methods above. The ODBC 2 and ODBC 3 date/time types share a
// subcode, so SQL_DATE (9) gives 1, which converts back to SQL_TYPE_DATE (91) and not to 9.
std::int16_t DescriptorHelper::GetIntervalCodeFromConciseType(std::int16_t in_concise)
{
    switch (in_concise)
    {
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return SQL_CODE_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return SQL_CODE_TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return SQL_CODE_TIMESTAMP;
    default:
        // The interval types run without a gap from 101 to 113, so 104 gives 4, SQL_CODE_HOUR.
        // Zero means that the type has no subcode.
        return ((SQL_INTERVAL_YEAR <= in_concise) && (in_concise <= SQL_INTERVAL_MINUTE_TO_SECOND))
                   ? static_cast<std::int16_t>(in_concise - 100)
                   : static_cast<std::int16_t>(0);
    }
}

// Gives the date/time types the numbers that the application's ODBC version uses: 91 becomes 9 for
// version 2, and 9 becomes 91 for version 3 or 3.80. Other types pass through. The input must be
// concise, since the verbose SQL_DATETIME is also 9 and would turn into SQL_TYPE_DATE.
std::int16_t DescriptorHelper::AdaptConciseTypeWithOdbcVersion(std::int16_t in_concise,
                                                               std::uint32_t in_odbcVersion)
{
    if (SQL_OV_ODBC2 == in_odbcVersion)
    {
        switch (in_concise)
        {
        case SQL_TYPE_DATE:
            return SQL_DATE;
        case SQL_TYPE_TIME:
            return SQL_TIME;
        case SQL_TYPE_TIMESTAMP:
            return SQL_TIMESTAMP;
        default:
            return in_concise;
        }
    }
    if ((SQL_OV_ODBC3 == in_odbcVersion) || (SQL_OV_ODBC3_80 == in_odbcVersion))
    {
        switch (in_concise)
        {
        case SQL_DATE:
            return SQL_TYPE_DATE;
        case SQL_TIME:
            return SQL_TYPE_TIME;
        case SQL_TIMESTAMP:
            return SQL_TYPE_TIMESTAMP;
        default:
            return in_concise;
        }
    }
    // An unknown version throws for every type, even one that needs no conversion.
    QUARN_THROW(ODBCInternalException(Support::LocalizableDiagnostic(
        Support::ODBC_ERROR, quarn_wstring("GenErr1"),
        std::vector<quarn_wstring>{quarn_wstring("Invalid ODBC version value.")})));
}

void DescriptorHelper::ExtractStringData(Support::IWarningListener* in_listener,
                                         const quarn_wstring& in_value,
                                         std::int32_t in_bufferLength, void* out_value,
                                         std::int32_t* out_length, bool in_lengthsInChars)
{
    // Without a buffer only the length is wanted; a negative length cannot describe one.
    std::int32_t bufferLength = (nullptr == out_value) ? 0 : in_bufferLength;
    // With a buffer, in_bufferLength goes on unchanged, without a check here for a negative value.
    // in_lengthsInChars goes along so that the helper knows which unit the lengths are in.
    QuarnWStringHelper::ExtractWStringForODBCReturnValue(in_value, in_lengthsInChars, out_value,
                                                         bufferLength, out_length, in_listener);
}

// Tells an unknown field identifier from other errors by state key alone. The subcode methods
// throw the same exception class with a different key and so do not match.
bool DescriptorHelper::IsFieldIdentError(const Support::ErrorException& in_error)
{
    return Support::DIAG_INVALID_DSCPTR_FIELD_IDENT == in_error.GetStateKey();
}

std::int16_t DescriptorHelper::SaturateToInt16(std::uint64_t in_value)
{
    // Compared at full width before narrowing: 40000 gives 32767, where a bare cast would wrap to
    // -25536. The parameter is unsigned, so a negative length passed in counts as huge and gives
    // 32767 too.
    return (in_value > static_cast<std::uint64_t>(std::numeric_limits<std::int16_t>::max()))
               ? std::numeric_limits<std::int16_t>::max()
               : static_cast<std::int16_t>(in_value);
}

// Numeric, date/time and interval types report the precision in their metadata, and in_size is
// ignored. Other types report their size instead, capped to the 16-bit field: a size of 70000 is
// reported as 32767.
std::int16_t DescriptorHelper::GetPrecisionField(const Support::SqlTypeMetadata& in_metadata,
                                                 std::uint64_t in_size)
{
    if (in_metadata.IsApproximateNumericType() || in_metadata.IsExactNumericType() ||
        in_metadata.IsDatetimeType() || in_metadata.IsIntervalType())
        return in_metadata.GetPrecision();
    return SaturateToInt16(in_size);
}

}
}
