/*
 * Answers descriptor queries about the columns of a result set, reading each attribute from the
 * driver's column objects at the time of the call and storing none of them. PopulateRecords
 * attaches a column collection and Reset detaches it; in between, record numbers from 1 to the
 * count are valid. GetField sorts a request into header, standard or custom field, and GetRecord
 * gathers several standard fields at once; both end in GetRecordField for column attributes.
 * Column descriptions cannot be changed through this class, so the writing entry points refuse or
 * are limited to header fields.
 */
#include "Descriptor/ImplRowDescriptor.h"

#include "DSI/CharacterOctetLength.h"
#include "DSI/IColumn.h"
#include "DSI/IColumns.h"
#include "DSI/IConnection.h"
#include "Descriptor/DescriptorHelper.h"
#include "Descriptor/IImplDescriptorOwner.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/LocalizableDiagnostic.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <limits>

namespace Quarn {
namespace ODBC {

using Support::quarn_wstring;

namespace {

// Narrows to T by capping at its maximum instead of dropping high bits: for a 32-bit signed T,
// 3000000000 becomes 2147483647, while 100 stays 100. The maximum is widened to 64 bits unsigned
// so that the comparison itself cannot wrap.
template <typename T>
T Saturate(std::uint64_t in_value)
{
    return (in_value > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
               ? std::numeric_limits<T>::max()
               : static_cast<T>(in_value);
}

[[noreturn]] void ThrowCannotModify()
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_CANT_MODIFY_ROW_DSCPTR, Support::ODBC_ERROR,
                                        quarn_wstring("CannotModImpRowDesc")));
}

// Reports that PopulateRecords has not run since construction or the last Reset. A prepared
// statement without columns is a different case and ends in NoDataException.
[[noreturn]] void ThrowNotPrepared()
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_STMT_NOT_PREPARED, Support::ODBC_ERROR,
                                        quarn_wstring("StmtNotPrep")));
}

[[noreturn]] void ThrowInvalidIrdField()
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_DSCPTR_FIELD_IDENT,
                                        Support::ODBC_ERROR,
                                        quarn_wstring("InvalidDescFieldIdent")));
}

// A column attribute the driver reported outside the values ODBC defines for it.
std::int16_t CheckRange(const char* in_fieldName, int in_value, int in_highest)
{
    // Both ends are included: with a highest value of 2, the values 0, 1 and 2 pass and 3 fails,
    // naming the field and the value. Callers pass 2 or 3 as the limit, so the cast below loses
    // nothing.
    if ((in_value < 0) || (in_value > in_highest))
        QUARN_THROW(ODBCInternalException(Support::LocalizableDiagnostic(
            Support::ODBC_ERROR, quarn_wstring("DescFieldValueNotSupported"),
            std::vector<quarn_wstring>{quarn_wstring(in_fieldName),
                                       quarn_wstring(std::to_string(in_value).c_str())})));
    return static_cast<std::int16_t>(in_value);
}

// Must match the cases of GetRecordField. A field listed only here would end in that switch's
// default error, and one handled only there would be taken by GetField for a custom field.
bool IsStandardRecordField(std::int16_t in_field)
{
    switch (in_field)
    {
    case SQL_DESC_CONCISE_TYPE:
    // The SQL_COLUMN_ identifiers for length, precision and scale come from ODBC 2 and have other
    // numbers than their SQL_DESC_ counterparts, so both sets are listed.
    case SQL_COLUMN_LENGTH:
    case SQL_COLUMN_PRECISION:
    case SQL_COLUMN_SCALE:
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_UPDATABLE:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_CASE_SENSITIVE:
    case SQL_DESC_SEARCHABLE:
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_TYPE:
    case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_NULLABLE:
    case SQL_DESC_NAME:
    case SQL_DESC_UNNAMED:
    case SQL_DESC_OCTET_LENGTH:
    case DESC_FIELD_DATA_SOURCE_TYPE:
    case DESC_FIELD_ENCODING:
    case DESC_FIELD_DATA_TYPE_VERSION:
        return true;
    default:
        return false;
    }
}

}  // namespace

// The statement is dereferenced while the base is built, so it must not be null. It is kept as a
// plain pointer for its ODBC version, bookmark setting and connection, and so has to outlive this
// descriptor.
ImplRowDescriptor::ImplRowDescriptor(void* in_handle, Support::IMessageSource* in_messageSource,
                                     Support::ILogger* in_log, IImplDescriptorOwner* in_statement)
    : Descriptor(in_handle, in_messageSource, in_log, in_statement->GetCriticalSection(),
                 in_statement->GetParentConnection(), in_statement->GetDSIConnection()),
      m_columns(nullptr),
      m_isPopulated(false),
      m_statement(in_statement)
{
    m_header.m_allocType = SQL_DESC_ALLOC_AUTO;
    m_header.m_count = 0;
}

ImplRowDescriptor::~ImplRowDescriptor() {}

// Borrows the collection: nothing here frees it, so it must stay alive until Reset or the next
// call. A null collection still counts as populated, with zero columns, which makes a count query
// answer no data instead of not prepared.
void ImplRowDescriptor::PopulateRecords(const DSI::IColumns* in_columns)
{
    m_columns = in_columns;
    m_header.m_count =
        (nullptr == in_columns) ? 0 : static_cast<std::int16_t>(in_columns->GetColumnCount());
    m_isPopulated = true;
}

// Touches only the column state; the array status and rows processed pointers set by the
// application survive. Clearing the count along with the pointer keeps HasRecord and GetColumn in
// agreement.
void ImplRowDescriptor::Reset()
{
    m_columns = nullptr;
    m_isPopulated = false;
    m_header.m_count = 0;
}

// With three columns, records 1 to 3 exist. Record 0, the bookmark column, never does.
bool ImplRowDescriptor::HasRecord(std::uint16_t in_record)
{
    return (0 != in_record) && (in_record <= static_cast<std::uint16_t>(m_header.m_count));
}

// The columns come from the driver alone, so no record can be added on demand and the answer
// equals HasRecord.
bool ImplRowDescriptor::DynamicHasRecord(std::uint16_t in_record)
{
    return HasRecord(in_record);
}

// Turns the one-based record number into the collection's zero-based index, so record 1 reads
// column 0. A number past the count ends in NoDataException, which also covers an unpopulated
// descriptor because its count is 0.
DSI::IColumn* ImplRowDescriptor::GetColumn(std::uint16_t in_record) const
{
    if ((0 == in_record) || (in_record > static_cast<std::uint16_t>(m_header.m_count)) ||
        (nullptr == m_columns))
        QUARN_THROW(NoDataException(quarn_wstring("DescRecNotFound")));
    return m_columns->GetColumn(static_cast<std::uint16_t>(in_record - 1));
}

// Covers reading as well as SetField. Membership does not make a field writable: the count and
// allocation type are here, yet RejectReadOnlyField refuses them.
bool ImplRowDescriptor::IsSupportedHeaderField(std::int16_t in_field)
{
    return (SQL_DESC_ARRAY_STATUS_PTR == in_field) || (SQL_DESC_ROWS_PROCESSED_PTR == in_field) ||
           (SQL_DESC_COUNT == in_field) || (SQL_DESC_ALLOC_TYPE == in_field);
}

// Lets through just the two pointers an application supplies for row status and row count.
// SetField does not repeat this test.
void ImplRowDescriptor::RejectReadOnlyField(std::int16_t in_field)
{
    if ((SQL_DESC_ARRAY_STATUS_PTR != in_field) && (SQL_DESC_ROWS_PROCESSED_PTR != in_field))
        ThrowCannotModify();
}

// Refuses whatever the source, since copying into this descriptor would replace the driver's
// column description.
void ImplRowDescriptor::CopyDesc(const Descriptor*)
{
    ThrowCannotModify();
}

void ImplRowDescriptor::SetRecord(std::uint16_t, std::int16_t, std::int16_t, std::int64_t,
                                  std::int16_t, std::int16_t, void*, std::int64_t*, std::int64_t*)
{
    ThrowCannotModify();
}

void ImplRowDescriptor::SetField(std::uint16_t, std::int16_t in_field, void* in_value, std::int32_t)
{
    // Record number and length are ignored, because header fields belong to no record and have a
    // fixed size.
    Support::CriticalSectionGuard guard(m_lock);
    if (!IsSupportedHeaderField(in_field))
        QUARN_THROW(ODBCInternalException(quarn_wstring("DescFieldNotSupported")));
    m_header.SetField(in_field, in_value);
}

void ImplRowDescriptor::GetField(Support::IWarningListener* in_listener, std::uint16_t in_record,
                                 std::int16_t in_field, void* out_value,
                                 std::int32_t in_bufferLength, std::int32_t* out_stringLength,
                                 bool in_lengthsInChars)
{
    Support::CriticalSectionGuard guard(m_lock);
    if (IsSupportedHeaderField(in_field))
    {
        // The two pointers and the allocation type can be read before the statement is prepared;
        // the count has no meaning until then.
        if (SQL_DESC_COUNT != in_field)
        {
            m_header.GetField(in_field, out_value, out_stringLength);
            return;
        }
        if (!m_isPopulated)
            ThrowNotPrepared();
        // Written before the zero test, so a caller told that there is no data still receives the
        // size, 2 bytes.
        if (nullptr != out_stringLength)
            *out_stringLength = static_cast<std::int32_t>(sizeof(std::int16_t));
        if (0 == m_header.m_count)
            QUARN_THROW(NoDataException(quarn_wstring("InvalidDescCount")));
        // Passes no length pointer because the length was already written above.
        DescriptorHelper::WriteValue<std::int16_t>(m_header.m_count, out_value, nullptr);
        return;
    }
    if (IsStandardRecordField(in_field))
    {
        // Tested before the record number, so record 0 of an unprepared statement reports the
        // missing prepare and not the index.
        if (!m_isPopulated)
            ThrowNotPrepared();
        if (0 == in_record)
        {
            // Both branches refuse record 0 with the same message text, but differ in the
            // exception: with bookmarks on, the column is legitimate yet unsupported; with them
            // off, the index itself is invalid.
            if (m_statement->IsUsingBookmarks())
                QUARN_THROW(ODBCInternalException(quarn_wstring("BookmarkColumnNotSupported")));
            QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_DSCPTR_INDEX,
                                                Support::ODBC_ERROR,
                                                quarn_wstring("BookmarkColumnNotSupported")));
        }
        GetRecordField(in_listener, GetColumn(in_record), in_field, out_value, in_bufferLength,
                       out_stringLength, in_lengthsInChars);
        return;
    }
    // These fields describe application buffers and mean nothing for a row description. They are
    // refused before the column lookup, so the error does not depend on the record number.
    if ((SQL_DESC_ARRAY_SIZE == in_field) || (SQL_DESC_BIND_OFFSET_PTR == in_field) ||
        (SQL_DESC_BIND_TYPE == in_field))
        ThrowInvalidIrdField();
    // Needs no separate populated test: before PopulateRecords the count is 0 and GetColumn throws
    // NoDataException.
    DSI::IColumn* column = GetColumn(in_record);
    const auto& customFields = column->GetMetadata()->GetCustomFields();
    // The column's own metadata decides which further identifiers exist; one it does not know is
    // reported as an invalid field.
    if (customFields.end() == customFields.find(in_field))
        ThrowInvalidIrdField();
    GetCustomRecordField(in_listener, column, in_field, out_value, in_bufferLength,
                         out_stringLength, in_lengthsInChars);
}

void ImplRowDescriptor::GetCustomRecordField(Support::IWarningListener*, DSI::IColumn*,
                                             std::int16_t, void*, std::int32_t, std::int32_t*,
                                             bool) const
{
    // No type of this driver defines a custom field, so a column never offers one.
    QUARN_THROW(ODBCInternalException(quarn_wstring("DescFieldNotSupported")));
}

// Writes one standard attribute of a column already looked up. It takes no lock and checks no
// record number; both callers hold m_lock and obtain the column from GetColumn. The width written
// depends on the field, from 16 to 64 bits, so the caller's buffer must suit the field asked for.
void ImplRowDescriptor::GetRecordField(Support::IWarningListener* in_listener,
                                       DSI::IColumn* in_column, std::int16_t in_field,
                                       void* out_value, std::int32_t in_bufferLength,
                                       std::int32_t* out_stringLength, bool in_lengthsInChars) const
{
    const Support::SqlTypeMetadata& metadata = *in_column->GetMetadata();
    // The size comes from the column, not from its type metadata, and feeds the length, precision
    // and display size answers below.
    const std::uint64_t columnSize = in_column->GetColumnSize();
    const auto text = [&](const quarn_wstring& in_text) {
        DescriptorHelper::ExtractStringData(in_listener, in_text, in_bufferLength, out_value,
                                            out_stringLength, in_lengthsInChars);
    };
    // Serves the column getters that fill a string passed by reference, whereas text serves those
    // that return one. The value is local, so it has to be written out before this returns.
    const auto filledText = [&](void (DSI::IColumn::*in_getter)(quarn_wstring&) const) {
        quarn_wstring value;
        (in_column->*in_getter)(value);
        text(value);
    };
    switch (in_field)
    {
    case SQL_DESC_CONCISE_TYPE:
        // ODBC 2 and ODBC 3 use different codes for date and time types, so the statement's ODBC
        // version takes part in the answer.
        DescriptorHelper::WriteValue<std::int16_t>(
            DescriptorHelper::AdaptConciseTypeWithOdbcVersion(metadata.GetSqlType(),
                                                              m_statement->GetODBCVersion()),
            out_value, out_stringLength);
        return;
    case SQL_COLUMN_LENGTH:
    case SQL_DESC_OCTET_LENGTH:
    {
        std::uint64_t octetLength = 0;
        // Without an output buffer the octet length is not worked out, and 0 is handed on.
        if (nullptr != out_value)
        {
            // For characters the bytes per character depend on connection and type, so a helper
            // computes them. For binary data the size already counts bytes: 100 gives 100. Other
            // types have an octet length in their metadata.
            if (metadata.IsAnyCharacterType())
                octetLength = DSI::CharacterOctetLength::Get(m_statement->GetDSIConnection(),
                                                             metadata.GetTDWType(), columnSize);
            else if (metadata.IsBinaryType())
                octetLength = columnSize;
            else
                octetLength = metadata.GetOctetLength();
        }
        DescriptorHelper::WriteValue<std::uint64_t>(octetLength, out_value, out_stringLength);
        return;
    }
    case SQL_COLUMN_PRECISION:
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    {
        std::int32_t precision;
        // A DECIMAL(10,2) answers 10 and an interval its leading precision. Other types answer the
        // column size, capped at 2147483647 for very long columns.
        if (metadata.IsExactNumericType())
            precision = metadata.GetPrecision();
        else if (metadata.IsIntervalType())
            precision = static_cast<std::int32_t>(metadata.GetLengthOrIntervalPrecision());
        else
            precision = Saturate<std::int32_t>(columnSize);
        DescriptorHelper::WriteValue<std::int32_t>(precision, out_value, out_stringLength);
        return;
    }
    case SQL_COLUMN_SCALE:
    case SQL_DESC_SCALE:
        // Time and interval types keep their fractional seconds digits as precision, so a time
        // with three such digits answers 3 here. Other types answer their real scale.
        DescriptorHelper::WriteValue<std::int16_t>(
            (metadata.IsTimeType() || metadata.IsIntervalType()) ? metadata.GetPrecision()
                                                                 : metadata.GetScale(),
            out_value, out_stringLength);
        return;
    case SQL_DESC_DISPLAY_SIZE:
        // The size is capped before the call, so a column of 5000000000 is measured as 4294967295
        // rather than as its low 32 bits.
        DescriptorHelper::WriteValue<std::int64_t>(
            metadata.GetDisplaySize(Saturate<std::uint32_t>(columnSize)), out_value,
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
    case SQL_DESC_UPDATABLE:
        // ODBC defines 0 to 2 here: read-only, writable and unknown. A driver value outside that
        // fails instead of reaching the application.
        DescriptorHelper::WriteValue<std::int16_t>(
            CheckRange("SQL_DESC_UPDATABLE", in_column->GetUpdatable(), 2), out_value,
            out_stringLength);
        return;
    case SQL_DESC_AUTO_UNIQUE_VALUE:
        DescriptorHelper::WriteValue<std::int32_t>(in_column->IsAutoUnique() ? 1 : 0, out_value,
                                                   out_stringLength);
        return;
    case SQL_DESC_CASE_SENSITIVE:
        DescriptorHelper::WriteValue<std::int32_t>(in_column->IsCaseSensitive() ? 1 : 0, out_value,
                                                   out_stringLength);
        return;
    case SQL_DESC_SEARCHABLE:
        // The limit is 3, as ODBC has four search levels, from SQL_PRED_NONE at 0 to
        // SQL_PRED_SEARCHABLE at 3.
        DescriptorHelper::WriteValue<std::int16_t>(
            CheckRange("SQL_DESC_SEARCHABLE", in_column->GetSearchable(), 3), out_value,
            out_stringLength);
        return;
    case SQL_DESC_TYPE_NAME:
        text(metadata.GetTypeName());
        return;
    case SQL_DESC_TABLE_NAME:
        filledText(&DSI::IColumn::GetTableName);
        return;
    case SQL_DESC_SCHEMA_NAME:
        filledText(&DSI::IColumn::GetSchemaName);
        return;
    case SQL_DESC_CATALOG_NAME:
        filledText(&DSI::IColumn::GetCatalogName);
        return;
    case SQL_DESC_LABEL:
        filledText(&DSI::IColumn::GetLabel);
        return;
    case SQL_DESC_BASE_COLUMN_NAME:
        text(in_column->GetBaseName());
        return;
    case SQL_DESC_BASE_TABLE_NAME:
        text(in_column->GetBaseTableName());
        return;
    case SQL_DESC_LITERAL_PREFIX:
        text(metadata.GetLiteralPrefix());
        return;
    case SQL_DESC_LITERAL_SUFFIX:
        text(metadata.GetLiteralSuffix());
        return;
    case SQL_DESC_LOCAL_TYPE_NAME:
        text(metadata.GetLocalTypeName());
        return;
    case SQL_DESC_NUM_PREC_RADIX:
        DescriptorHelper::WriteValue<std::int32_t>(metadata.GetNumPrecRadix(), out_value,
                                                   out_stringLength);
        return;
    case SQL_DESC_TYPE:
        // Derived from the driver's type without the version adjustment that the concise type
        // gets.
        DescriptorHelper::WriteValue<std::int16_t>(
            DescriptorHelper::GetDescTypeFromConciseType(metadata.GetSqlType()), out_value,
            out_stringLength);
        return;
    case SQL_DESC_LENGTH:
        // Exact numeric types answer their precision, 10 for a DECIMAL(10,2); others answer the
        // column size, 50 for a VARCHAR(50).
        DescriptorHelper::WriteValue<std::uint64_t>(
            metadata.IsExactNumericType() ? static_cast<std::uint64_t>(metadata.GetPrecision())
                                          : columnSize,
            out_value, out_stringLength);
        return;
    case SQL_DESC_PRECISION:
        // A long column's size saturates rather than wrapping into a small precision.
        DescriptorHelper::WriteValue<std::int16_t>(
            DescriptorHelper::GetPrecisionField(metadata, columnSize), out_value, out_stringLength);
        return;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        DescriptorHelper::WriteValue<std::int16_t>(
            DescriptorHelper::GetIntervalCodeFromConciseType(metadata.GetSqlType()), out_value,
            out_stringLength);
        return;
    case SQL_DESC_NULLABLE:
        DescriptorHelper::WriteValue<std::int16_t>(
            CheckRange("SQL_DESC_NULLABLE", in_column->IsNullable(), 2), out_value,
            out_stringLength);
        return;
    case SQL_DESC_NAME:
        // An unnamed column gives an empty name without asking the driver for one, which keeps
        // this field consistent with SQL_DESC_UNNAMED below.
        if (in_column->IsUnnamed())
            text(quarn_wstring(""));
        else
            filledText(&DSI::IColumn::GetName);
        return;
    case SQL_DESC_UNNAMED:
        DescriptorHelper::WriteValue<std::int16_t>(in_column->IsUnnamed() ? SQL_UNNAMED : SQL_NAMED,
                                                   out_value, out_stringLength);
        return;
    case DESC_FIELD_DATA_SOURCE_TYPE:
        DescriptorHelper::WriteValue<std::int16_t>(metadata.GetDataSourceType(), out_value,
                                                   out_stringLength);
        return;
    case DESC_FIELD_ENCODING:
        DescriptorHelper::WriteValue<std::int32_t>(
            static_cast<std::int32_t>(metadata.GetEncoding()), out_value, out_stringLength);
        return;
    case DESC_FIELD_DATA_TYPE_VERSION:
        DescriptorHelper::WriteValue<std::int16_t>(metadata.GetDataTypeVersion(), out_value,
                                                   out_stringLength);
        return;
    // GetField filters its fields first and GetRecord asks only for fields handled above, so this
    // is reached only if the list and the switch drift apart.
    default:
        QUARN_THROW(ODBCInternalException(quarn_wstring("InvalidDescFieldIdent")));
    }
}

// Collects the main attributes of one column in a single call, each fetched as GetField would
// fetch it. The lock is held throughout, so all outputs describe the same populated state. If one
// attribute fails, those written before it stay in the caller's buffers.
void ImplRowDescriptor::GetRecord(Support::IWarningListener* in_listener, std::uint16_t in_record,
                                  SQLWCHAR* out_name, std::int16_t in_bufferLength,
                                  std::int16_t* out_stringLength, std::int16_t* out_type,
                                  std::int16_t* out_subType, std::int64_t* out_length,
                                  std::int16_t* out_precision, std::int16_t* out_scale,
                                  std::int16_t* out_nullable)
{
    Support::CriticalSectionGuard guard(m_lock);
    // Tested before the populated check, the reverse of GetField, so record 0 reports an invalid
    // index even on an unprepared statement.
    if (0 == in_record)
        QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_DSCPTR_INDEX, Support::ODBC_ERROR,
                                            quarn_wstring("BookmarkColumnNotSupported")));
    if (!m_isPopulated)
        ThrowNotPrepared();
    DSI::IColumn* column = GetColumn(in_record);
    // A caller may ask for the length alone, so either pointer is enough to fetch the name.
    if ((nullptr != out_name) || (nullptr != out_stringLength))
    {
        std::int32_t length = 0;
        // Buffer length and result count characters here, not bytes, hence the final true.
        GetRecordField(in_listener, column, SQL_DESC_NAME, out_name, in_bufferLength, &length,
                       true);
        // The length is gathered in 32 bits and capped for the 16-bit output, so 40000 becomes
        // 32767 instead of a negative number.
        if (nullptr != out_stringLength)
            *out_stringLength =
                DescriptorHelper::SaturateToInt16(static_cast<std::uint64_t>(length));
    }
    // Pairs each field with the caller's pointer. The marker stands in the buffer length argument,
    // where ODBC expects the kind of a fixed-size value instead of a byte count. An entry's
    // pointer type must match the width GetRecordField writes: 64 bits for the octet length, 16
    // for the rest.
    const struct {
        std::int16_t m_field;
        void* m_out;
        std::int32_t m_marker;
    } OUTPUTS[] = {{SQL_DESC_TYPE, out_type, DESC_IS_SMALLINT},
                   {SQL_DESC_DATETIME_INTERVAL_CODE, out_subType, DESC_IS_SMALLINT},
                   {SQL_DESC_OCTET_LENGTH, out_length, DESC_IS_INTEGER},
                   {SQL_DESC_PRECISION, out_precision, DESC_IS_SMALLINT},
                   {SQL_DESC_SCALE, out_scale, DESC_IS_SMALLINT},
                   {SQL_DESC_NULLABLE, out_nullable, DESC_IS_SMALLINT}};
    for (const auto& output : OUTPUTS)
    {
        // A null pointer means the caller does not want that attribute, so it is skipped and the
        // driver is not asked for it.
        if (nullptr != output.m_out)
            GetRecordField(in_listener, column, output.m_field, output.m_out, output.m_marker,
                           nullptr, false);
    }
}

}
}
