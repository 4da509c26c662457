// The result set's columns: from the server's prepared statement, the first batch of an
// execution, a probe query or a fixed list; the Raziv-to-SQL type maps and the schema checks of
// every later batch.
#include "DataEngine/DRResultSet.h"

#include "API/OrvanClient.h"
#include "DRShared.h"
#include "DSI/DSIColumn.h"
#include "DSI/DSIColumnMetadata.h"
#include "DSI/IConnection.h"
#include "DSI/IStatement.h"
#include "DSII/Settings.h"
#include "DataEngine/DRResultSetInternals.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/IWarningListener.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypeNameConstants.h"
#include "Types.pb.h"
#include "raziv/FieldMetadata.h"
#include "raziv/PreparedStatement.h"
#include "raziv/RecordBatch.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Quarn {
namespace Orvan {

using Support::quarn_wstring;
using namespace ResultSetDetail;

namespace {

// The length told for a character or binary column when m_stringColumnLength is negative and the
// field gives no precision. A VARCHAR column of a fixed list has no field to ask, so a negative
// setting leads it straight here.
const std::uint32_t DEFAULT_COLUMN_LENGTH = 65536;

// ODBC numbers columns with a SQLSMALLINT.
const std::size_t MAX_RESULT_COLUMNS = 32767;

// Indexed by the minor type's number, so the order is the meaning: 0 is LATE, 3 is TINYINT, 24 is
// VARCHAR. The empty strings hold the places of numbers without a name; dropping one would shift
// every name after it. MinorTypeName reads the table, and a new type has to go in at its own
// number.
const char* const MINOR_TYPE_NAMES[] = {"LATE",
                                        "MAP",
                                        "",
                                        "TINYINT",
                                        "SMALLINT",
                                        "INT",
                                        "BIGINT",
                                        "DECIMAL9",
                                        "DECIMAL18",
                                        "DECIMAL28SPARSE",
                                        "DECIMAL38SPARSE",
                                        "MONEY",
                                        "DATE",
                                        "TIME",
                                        "TIMETZ",
                                        "TIMESTAMPTZ",
                                        "TIMESTAMP",
                                        "INTERVAL",
                                        "FLOAT4",
                                        "FLOAT8",
                                        "BIT",
                                        "FIXEDCHAR",
                                        "FIXED16CHAR",
                                        "FIXEDBINARY",
                                        "VARCHAR",
                                        "VAR16CHAR",
                                        "VARBINARY",
                                        "",
                                        "",
                                        "UINT1",
                                        "UINT2",
                                        "UINT4",
                                        "UINT8",
                                        "DECIMAL28DENSE",
                                        "DECIMAL38DENSE",
                                        "",
                                        "",
                                        "DM_UNKNOWN",
                                        "INTERVALYEAR",
                                        "INTERVALDAY",
                                        "LIST",
                                        "GENERIC_OBJECT",
                                        "",
                                        "VARDECIMAL"};

// The client's decimal kinds, MONEY only when asked for.
bool IsDecimal(int in_minorType, bool in_withMoney)
{
    // With in_withMoney false a MONEY column is not a decimal here, and MapCommon has no case for
    // it either, so ReadableSqlType gives 0 and AddColumn refuses it in a batch.
    return (in_withMoney || (common::MONEY != in_minorType)) && Raziv::isDecimal(in_minorType);
}

// The types both maps agree on; 0 for the others.
std::int16_t MapCommon(int in_minorType)
{
    // Zero doubles as "no SQL type": AddColumn and DescribesCurrentBatch get it through
    // ReadableSqlType, and no case may return it for a type that can be read. A type added here
    // becomes acceptable in a batch at once, so the value readers must know it too.
    switch (in_minorType)
    {
    case common::TINYINT:
        return SQL_TINYINT;
    case common::SMALLINT:
        return SQL_SMALLINT;
    case common::INT:
        return SQL_INTEGER;
    case common::BIGINT:
        return SQL_BIGINT;
    case common::DATE:
        return SQL_TYPE_DATE;
    case common::TIME:
        return SQL_TYPE_TIME;
    // Both kinds become one SQL type. What still tells them apart is the minor type that AddColumn
    // stores as the data source type.
    case common::TIMESTAMPTZ:
    case common::TIMESTAMP:
        return SQL_TYPE_TIMESTAMP;
    case common::INTERVAL:
    case common::INTERVALDAY:
        return SQL_INTERVAL_DAY_TO_SECOND;
    case common::INTERVALYEAR:
        return SQL_INTERVAL_YEAR_TO_MONTH;
    case common::FLOAT4:
        return SQL_REAL;
    case common::FLOAT8:
        return SQL_DOUBLE;
    case common::BIT:
        return SQL_BIT;
    case common::VARCHAR:
        return SQL_VARCHAR;
    case common::VAR16CHAR:
        return SQL_WVARCHAR;
    case common::VARBINARY:
        return SQL_VARBINARY;
    default:
        return 0;
    }
}

}

namespace ResultSetDetail {

// The SQL type for a column as a batch carries it, or 0 when its values cannot be read. Decimals
// are asked for first because they are a family of minor types that MapCommon does not list.
// AddColumn describes with this map and DescribesCurrentBatch compares with it, so both see the
// same type for the same batch field.
std::int16_t ReadableSqlType(int in_minorType)
{
    if (IsDecimal(in_minorType, false))
        return SQL_DECIMAL;
    switch (in_minorType)
    {
    // An unsigned type shares the SQL type of the signed one of its width: UINT4 and INT both give
    // SQL_INTEGER. The sign is kept apart, set by ApplyMinorType and compared by
    // DescribesCurrentBatch.
    case common::UINT1:
        return SQL_TINYINT;
    case common::UINT2:
        return SQL_SMALLINT;
    case common::UINT4:
        return SQL_INTEGER;
    case common::UINT8:
        return SQL_BIGINT;
    // This case has to stand before the default, since MapCommon would answer SQL_WVARCHAR and the
    // column would pass as readable.
    case common::VAR16CHAR:
        // The client has no decoder for it.
        return 0;
    default:
        return MapCommon(in_minorType);
    }
}

// The one list of unsigned types: ApplyMinorType sets the sign by it and DescribesCurrentBatch
// checks the sign by it. If the two used different lists, a batch could fail to match the columns
// just made from it.
bool IsUnsignedMinorType(int in_minorType)
{
    return (common::UINT1 == in_minorType) || (common::UINT2 == in_minorType) ||
           (common::UINT4 == in_minorType) || (common::UINT8 == in_minorType);
}

// A REPEATED column fails here, as does any mode number not known, and a batch holding one is
// refused by AddColumn.
bool IsReadableMode(int in_dataMode)
{
    return (common::DM_REQUIRED == in_dataMode) || (common::DM_OPTIONAL == in_dataMode);
}

std::string MinorTypeName(int in_minorType)
{
    // The count comes from the table itself, so the bounds follow when names are added. A negative
    // number, one past the end and a gap in the table all give an empty string, which
    // ThrowUnsupportedColumn replaces with the number.
    const int count = static_cast<int>(sizeof(MINOR_TYPE_NAMES) / sizeof(MINOR_TYPE_NAMES[0]));
    return ((in_minorType >= 0) && (in_minorType < count)) ? MINOR_TYPE_NAMES[in_minorType] : "";
}

std::string DataModeName(int in_dataMode)
{
    switch (in_dataMode)
    {
    case common::DM_OPTIONAL:
        return "OPTIONAL";
    case common::DM_REQUIRED:
        return "REQUIRED";
    case common::DM_REPEATED:
        return "REPEATED";
    default:
        return "";
    }
}

const char* StatusName(int in_status)
{
    // The place in the list is the status number, with 9 and 10 left empty so that QRY_COMPLETED
    // stands at 11. A number outside the list also gives an empty string, so the result can be
    // printed without a null check.
    static const char* const NAMES[] = {"QRY_SUCCESS",
                                        "QRY_FAILURE",
                                        "QRY_SUCCESS_WITH_INFO",
                                        "QRY_NO_MORE_DATA",
                                        "QRY_CANCEL",
                                        "QRY_OUT_OF_BOUNDS",
                                        "QRY_CLIENT_OUTOFMEM",
                                        "QRY_INTERNAL_ERROR",
                                        "QRY_COMM_ERROR",
                                        "",
                                        "",
                                        "QRY_COMPLETED",
                                        "QRY_CANCELED",
                                        "QRY_FAILED",
                                        "QRY_UNKNOWN_QUERY",
                                        "QRY_TIMEOUT"};
    const int count = static_cast<int>(sizeof(NAMES) / sizeof(NAMES[0]));
    return ((in_status >= 0) && (in_status < count)) ? NAMES[in_status] : "";
}

// The names of the date, time and interval types, which the type factory leaves generic.
void NameDateTimeType(std::int16_t in_sqlType, Support::SqlTypeMetadata& io_type)
{
    // Goes by the mapped SQL type. AddColumn passes its sqlType before the fallback to text, so a
    // column of an unknown type name arrives as 0 and keeps the names the factory gave it.
    switch (in_sqlType)
    {
    case SQL_TYPE_DATE:
        io_type.SetTypeName(Support::LTN_DATE());
        io_type.SetLocalTypeName(Support::LTN_DATE());
        break;
    case SQL_TYPE_TIME:
        io_type.SetTypeName(Support::LTN_TIME());
        io_type.SetLocalTypeName(Support::LTN_TIME());
        break;
    case SQL_TYPE_TIMESTAMP:
        io_type.SetTypeName(Support::LTN_TIMESTAMP());
        io_type.SetLocalTypeName(Support::LTN_TIMESTAMP());
        break;
    case SQL_INTERVAL_YEAR_TO_MONTH:
        io_type.SetTypeName(quarn_wstring("INTERVAL YEAR TO MONTH"));
        io_type.SetLocalTypeName(quarn_wstring("INTERVAL YEAR TO MONTH"));
        break;
    case SQL_INTERVAL_DAY_TO_SECOND:
        io_type.SetTypeName(quarn_wstring("INTERVAL DAY TO SECOND"));
        io_type.SetLocalTypeName(quarn_wstring("INTERVAL DAY TO SECOND"));
        break;
    default:
        break;
    }
}

// What a prepared statement tells of a column beyond its name and type.
void DescribePreparedColumn(const Raziv::FieldMetadata& in_field,
                            Support::SqlTypeMetadataFactory& in_factory,
                            DSI::DSIColumnMetadata& io_column, Support::SqlTypeMetadata& io_type)
{
    io_column.m_catalogName = FromUtf8(in_field.getCatalogName());
    io_column.m_schemaName = FromUtf8(in_field.getSchemaName());
    io_column.m_tableName = FromUtf8(in_field.getTableName());
    io_column.m_label = FromUtf8(in_field.getLabel());
    io_column.m_nullable = in_field.isNullable() ? SQL_NULLABLE : SQL_NO_NULLS;
    // Numbered like the protocol's searchability (2 CHAR, 4 ALL) and updatability (1
    // READ_ONLY, 2 WRITABLE).
    switch (in_field.getSearchability())
    {
    case 2:
        io_column.m_searchable = SQL_PRED_CHAR;
        break;
    case 4:
        io_column.m_searchable = SQL_SEARCHABLE;
        break;
    default:
        io_column.m_searchable = SQL_PRED_NONE;
        break;
    }
    switch (in_field.getUpdatability())
    {
    case 1:
        io_column.m_updatable = SQL_ATTR_READONLY;
        break;
    case 2:
        io_column.m_updatable = SQL_ATTR_WRITE;
        break;
    // Any number other than 1 and 2 is told as unknown rather than as a promise that the column
    // can or cannot be written.
    default:
        io_column.m_updatable = SQL_ATTR_READWRITE_UNKNOWN;
        break;
    }
    io_column.m_sortable = in_field.isSortable();
    io_column.m_caseSensitive = in_field.isCaseSensitive();
    // A true second argument means unsigned. This is the field's own word on its sign;
    // ApplyMinorType runs later and overrules it for TINYINT and the unsigned integers.
    if (!in_field.isSigned())
        in_factory.SetTypeSign(io_type, true);
    // A first value that stands for integers, decimals, dates and intervals. SizeColumn runs
    // afterwards and replaces it for character and binary columns and for the time and timestamp
    // kinds it knows.
    io_type.SetDisplaySize(static_cast<std::uint32_t>(in_field.getDisplaySize()));
}

// A batch tells only the column's data mode: its label is its name and its nullability that
// mode; false when the mode is not one the driver knows.
bool DescribeBatchColumn(int in_dataMode, DSI::DSIColumnMetadata& io_column)
{
    // Reads m_name, so the caller must have set the name before this call.
    io_column.m_label = io_column.m_name;
    switch (in_dataMode)
    {
    case common::DM_OPTIONAL:
        io_column.m_nullable = SQL_NULLABLE;
        break;
    case common::DM_REQUIRED:
        io_column.m_nullable = SQL_NO_NULLS;
        break;
    default:
        io_column.m_nullable = SQL_NULLABLE_UNKNOWN;
        return false;
    }
    return true;
}

// Sizes by the type's class; returns the column length of a character or binary column, 0 for
// the others.
std::uint32_t SizeColumn(const Raziv::FieldMetadata& in_field, std::int16_t in_sqlType,
                         int in_minorType, bool in_isPrepareCapable, const Settings* in_settings,
                         DSI::DSIColumnMetadata& io_column, Support::SqlTypeMetadata& io_type)
{
    std::uint32_t columnLength = 0;
    // Asks the type object and not in_sqlType: a prepared column of an unknown type name has
    // in_sqlType 0 but was created as SQL_VARCHAR, and is sized as text here.
    if (io_type.IsBinaryType() || io_type.IsAnyCharacterType())
    {
        const bool binary = io_type.IsBinaryType();
        std::uint32_t displaySize;
        // A negative setting leaves the length to the field. With -1, a precision of 255 gives a
        // length of 255 and the field's own display size; a precision of 0 gives 65536, and a
        // display size of 131072 for binary, since each byte is shown as two hexadecimal digits.
        if (in_settings->m_stringColumnLength < 0)
        {
            if (0 != in_field.getPrecision())
            {
                columnLength = static_cast<std::uint32_t>(in_field.getPrecision());
                displaySize = static_cast<std::uint32_t>(in_field.getDisplaySize());
            }
            else
            {
                columnLength = DEFAULT_COLUMN_LENGTH;
                displaySize = binary ? 2 * DEFAULT_COLUMN_LENGTH : DEFAULT_COLUMN_LENGTH;
            }
        }
        else
        {
            // A setting of zero or more wins over whatever the field says. With 1000, a text
            // column is 1000 long and displays 1000, while a binary one is 1000 long and displays
            // 2000.
            columnLength = static_cast<std::uint32_t>(in_settings->m_stringColumnLength);
            displaySize = binary ? 2 * columnLength : columnLength;
        }
        io_column.m_columnLength = columnLength;
        io_type.SetLengthOrIntervalPrecision(columnLength);
        io_type.SetDisplaySize(displaySize);
    }
    else if (io_type.IsIntervalType())
    {
        // The precision counts only when it comes from a prepared statement and is not 0; a
        // batch's field falls back to 9 digits whatever precision it carries.
        const std::int32_t precision = in_field.getPrecision();
        io_type.SetLengthOrIntervalPrecision(
            (in_isPrepareCapable && (0 != precision)) ? static_cast<std::uint64_t>(precision) : 9);
        // Raziv intervals carry milliseconds.
        if (SQL_INTERVAL_DAY_TO_SECOND == in_sqlType)
            io_type.SetPrecision(3);
    }
    else if (io_type.IsExactNumericType())
    {
        io_type.SetPrecision(static_cast<std::int16_t>(in_field.getPrecision()));
        io_type.SetScale(static_cast<std::int16_t>(in_field.getScale()));
        // The two extra places are for the sign and the decimal point: a precision of 18 gives 20.
        io_type.SetOctetLength(static_cast<std::uint64_t>(in_field.getPrecision()) + 2);
    }
    else if ((SQL_TYPE_TIME == in_sqlType) || (SQL_TYPE_TIMESTAMP == in_sqlType))
    {
        io_type.SetPrecision(3);
        if (common::TIME == in_minorType)
        {
            // Twelve is the length of hh:mm:ss.fff, that is 8 for the time, 1 for the point and 3
            // for the milliseconds.
            io_type.SetColumnSize(12);
            io_type.SetDisplaySize(12);
        }
        else if ((common::TIMETZ == in_minorType) || (common::TIMESTAMPTZ == in_minorType) ||
                 (common::TIMESTAMP == in_minorType))
        {
            // Twenty-three is 10 for the date, 1 for the space and 12 for the time with
            // milliseconds. TIMETZ belongs here and not with TIME because its SQL type name is
            // mapped to SQL_TYPE_TIMESTAMP.
            io_type.SetColumnSize(23);
            io_type.SetDisplaySize(23);
        }
    }
    return columnLength;
}

// What the minor type alone decides: UTF-8 text, a signed tiny integer and the unsigned
// integers.
void ApplyMinorType(int in_minorType, Support::SqlTypeMetadataFactory& in_factory,
                    Support::SqlTypeMetadata& io_type)
{
    // Runs after the field's own description so that the minor type has the last word on the sign.
    // TINYINT and UINT1 share SQL_TINYINT, and without the two calls below nothing would reliably
    // tell 200 from -56 in such a column.
    if (common::VARCHAR == in_minorType)
        io_type.SetEncoding(Support::ENC_UTF8);
    if (common::TINYINT == in_minorType)
        in_factory.SetTypeSign(io_type, false);
    if (IsUnsignedMinorType(in_minorType))
        in_factory.SetTypeSign(io_type, true);
}

}

// Maps the SQL type names of a prepared statement's fields. Types without a counterpart in ODBC,
// such as ARRAY, MAP and UNION, are described as text. The map is handed out by value, so a caller
// may change its copy without touching the shared one.
std::map<std::string, std::int16_t> Get_SQL_TYPE_MAP()
{
    // Lives for the whole process, as the one below: a thread-pool worker may still describe
    // a result while the exit handlers run.
    static const auto* const s_map = new const std::map<std::string, std::int16_t>{
        {"ARRAY", SQL_VARCHAR},
        {"BINARY", SQL_BINARY},
        {"BOOLEAN", SQL_BIT},
        {"DATE", SQL_TYPE_DATE},
        {"SMALLINT", SQL_SMALLINT},
        {"TIME", SQL_TYPE_TIME},
        {"INTEGER", SQL_INTEGER},
        {"TIME WITH TIME ZONE", SQL_TYPE_TIMESTAMP},
        {"BIGINT", SQL_BIGINT},
        {"TIMESTAMP", SQL_TYPE_TIMESTAMP},
        {"FLOAT", SQL_REAL},
        {"TIMESTAMP WITH TIME ZONE", SQL_TYPE_TIMESTAMP},
        {"DOUBLE", SQL_DOUBLE},
        {"INTERVAL", SQL_INTERVAL_DAY_TO_SECOND},
        {"DECIMAL", SQL_DECIMAL},
        {"INTERVAL YEAR TO MONTH", SQL_INTERVAL_YEAR_TO_MONTH},
        {"CHARACTER VARYING", SQL_VARCHAR},
        {"INTERVAL DAY TO SECOND", SQL_INTERVAL_DAY_TO_SECOND},
        {"CHARACTER", SQL_CHAR},
        {"TINYINT", SQL_TINYINT},
        {"NATIONAL CHARACTER VARYING", SQL_WVARCHAR},
        {"ANY", SQL_VARCHAR},
        {"NATIONAL CHARACTER", SQL_WCHAR},
        {"MAP", SQL_VARCHAR},
        {"BINARY VARYING", SQL_VARBINARY},
        {"NULL", SQL_VARCHAR},
        {"UNION", SQL_VARCHAR}};
    return *s_map;
}

std::int16_t DRResultSet::MapStringToSQLType(const std::string& in_typeName)
{
    // A copy of its own, made on the first call, spares building the whole map again for each
    // column looked up.
    static const auto* const s_map =
        new const std::map<std::string, std::int16_t>(Get_SQL_TYPE_MAP());
    const auto found = s_map->find(in_typeName);
    // The match is exact, case and spaces included, so "integer" is not found. The 0 for an
    // unknown name makes AddColumn describe the column as text and post a warning.
    return (s_map->end() == found) ? 0 : found->second;
}

bool DRResultSet::IsLegacyRetrieval() const
{
    // Decides whether columns get retrieval buffers at all. InitializeColumns grows the buffer
    // lists under this test and AddColumn indexes them under the same test, so the answer must not
    // change while columns are being described.
    return m_settings->m_useLegacyBinaryAndCharacterRetrievalBehavior || m_isUsedForMetadataQuery;
}

void DRResultSet::Describe()
{
    // Describes without running the statement itself: from the server's prepared statement when
    // there is one, otherwise by a probe for a query or by a fixed list for the statements whose
    // columns are known beforehand.
    if (m_isPrepareCapable)
    {
        RS_LOG(m_log, Info, "DRResultSet", "Prepare capable initialize");
        InitializeColumns(true);
        return;
    }
    switch (m_stmtType)
    {
    case DR_STMT_QUERY:
    {
        // Leading blanks go before the text is wrapped as a subquery. If nothing but blanks is
        // left, find_first_not_of gives npos and erase empties the text.
        std::string text = m_query.GetAsUTF8();
        text.erase(0, text.find_first_not_of(" \t\r\n"));
        // LIMIT 0 has the server work out the columns without sending rows.
        RunProbe("SELECT * FROM (" + text + ") T LIMIT 0");
        break;
    }
    case DR_STMT_OTHER:
        // Only running such a statement (an INSERT, UPDATE, DELETE...) tells its columns, and
        // preparing must change nothing on the server: it has none until it is executed.
        break;
    default:
        AddFixedColumns();
        break;
    }
}

void DRResultSet::RunProbe(const std::string& in_sql)
{
    // Before the submit, so that a statement already cancelled sends no query for its description.
    CheckAndThrowCancelException();
    Submit(FromUtf8(in_sql));
    // The columns must be made before the second call, because InitializeColumns reads
    // m_currentBatch and the next fetch moves on from it. The answer of that second call does not
    // matter: the cursor is closed either way. Without a batch the statement stays without
    // columns.
    if (GetNextRecordBatch())
    {
        InitializeColumns(false);
        GetNextRecordBatch();
    }
    DoCloseCursor();
}

void DRResultSet::AddFixedColumns()
{
    // Gives the last argument of the calls below a name, so that nullable and !nullable read as
    // what they say.
    const bool nullable = true;
    switch (m_stmtType)
    {
    case DR_STMT_DESCRIBE:
        for (const char* name : {"COLUMN_NAME", "DATA_TYPE", "IS_NULLABLE"})
            AddFixedColumn(name, SQL_VARCHAR, common::VARCHAR, nullable);
        break;
    case DR_STMT_SHOW_TABLES:
        for (const char* name : {"TABLE_SCHEMA", "TABLE_NAME"})
            AddFixedColumn(name, SQL_VARCHAR, common::VARCHAR, nullable);
        break;
    case DR_STMT_SHOW_FILES:
        AddFixedColumn("name", SQL_VARCHAR, common::VARCHAR, nullable);
        AddFixedColumn("isDirectory", SQL_BIT, common::BIT, !nullable);
        AddFixedColumn("isFile", SQL_BIT, common::BIT, !nullable);
        AddFixedColumn("length", SQL_BIGINT, common::BIGINT, !nullable);
        for (const char* name : {"owner", "group", "permissions"})
            AddFixedColumn(name, SQL_VARCHAR, common::VARCHAR, nullable);
        for (const char* name : {"accessTime", "modificationTime"})
            AddFixedColumn(name, SQL_TYPE_TIMESTAMP, common::TIMESTAMP, nullable);
        break;
    case DR_STMT_SHOW_DATABASES:
    case DR_STMT_SHOW_SCHEMAS:
        AddFixedColumn("SCHEMA_NAME", SQL_VARCHAR, common::VARCHAR, nullable);
        break;
    default:
        // Any statement kind without a list of its own is told as one success flag and one text.
        AddFixedColumn("ok", SQL_BIT, common::BIT, !nullable);
        AddFixedColumn("summary", SQL_VARCHAR, common::VARCHAR, nullable);
        break;
    }
}

void DRResultSet::AddFixedColumn(const char* in_name, std::int16_t in_sqlType, int in_minorType,
                                 bool in_isNullable)
{
    // The counterpart of AddColumn for a column without a field. It must fill the same per-column
    // lists, since the other methods index all of them by the same column number.
    Support::SqlTypeMetadataFactory* factory =
        m_statement->GetParentConnection()->GetSqlTypeMetadataFactory();
    // Both descriptions are held by AutoPtr until the last line hands them to the new column, so
    // an exception in between frees them.
    Support::AutoPtr<Support::SqlTypeMetadata> type =
        factory->CreateNewSqlTypeMetadata(in_sqlType, false, Support::TDW_BUFFER_OWNED);
    type->SetDataSourceType(static_cast<std::int16_t>(in_minorType));
    Support::AutoPtr<DSI::DSIColumnMetadata> column(new DSI::DSIColumnMetadata());
    column->m_name = quarn_wstring(in_name);
    column->m_label = column->m_name;
    column->m_unnamed = false;
    column->m_nullable = in_isNullable ? SQL_NULLABLE : SQL_NO_NULLS;
    if (SQL_VARCHAR == in_sqlType)
    {
        const std::uint32_t length =
            (m_settings->m_stringColumnLength < 0)
                ? DEFAULT_COLUMN_LENGTH
                : static_cast<std::uint32_t>(m_settings->m_stringColumnLength);
        column->m_columnLength = length;
        type->SetLengthOrIntervalPrecision(length);
        type->SetEncoding(Support::ENC_UTF8);
    }
    m_sqlTypes.push_back(in_sqlType);
    m_columnNames.push_back(in_name);
    // The mode is made up to agree with the nullability, so that IsBulkColumn, which accepts these
    // two modes, treats the column like one from a batch.
    m_dataModes.push_back(in_isNullable ? common::DM_OPTIONAL : common::DM_REQUIRED);
    m_isNullable.push_back(in_isNullable ? 1 : 0);
    if (!IsLegacyRetrieval())
    {
        // The type has already been pushed, so the new column's index is the size less one: for
        // the first column the index is 0 and the retrieval lists grow to 1. They must grow before
        // SetUpRetrieval, which indexes them without a check.
        const std::uint16_t index = static_cast<std::uint16_t>(m_sqlTypes.size() - 1);
        GrowRetrievalState(index + 1);
        if (SQL_VARCHAR == in_sqlType)
            SetUpRetrieval(*type, index, column->m_columnLength);
    }
    // A current batch is looked up again, with this column.
    ForgetResolution();
    type->CheckValidity();
    m_columns.AddColumn(new DSI::DSIResultSetColumn(type.Detach(), column.Detach()));
}

void DRResultSet::GrowRetrievalState(std::size_t in_count)
{
    // The size of m_columnBuffers speaks for all four lists, which is why they are resized
    // together. The lists grow here and do not shrink, so columns already set up keep their state.
    if (m_columnBuffers.size() >= in_count)
        return;
    m_columnBuffers.resize(in_count);
    m_hasColumnBuffer.resize(in_count, false);
    m_bufferedLengths.resize(in_count, 0);
    // No record has this index, so a new column does not pass for one whose row is already
    // buffered.
    m_bufferedRows.resize(in_count, UINT64_MAX);
}

void DRResultSet::InitializeColumns(bool in_fromPrepared)
{
    // Remembered for DescribeFirstBatch, which fills in what a prepared description could not know
    // once the first batch has arrived.
    m_isDescribedByPrepare = in_fromPrepared;
    // The caller sees to it that the prepared statement exists when in_fromPrepared is true. A
    // missing batch, on the other hand, simply counts as no columns.
    const std::size_t count =
        in_fromPrepared ? m_preparedStatement->getNumFields()
                        : ((nullptr == m_currentBatch) ? 0 : m_currentBatch->getNumFields());
    if (count > MAX_RESULT_COLUMNS)
    {
        // No column of such a result could be described or fetched: its query ends here.
        DoCloseCursor();
        QUARN_THROW(Support::ErrorException(
            Support::DIAG_GENERAL_ERROR, DR_ERROR, quarn_wstring(L"DRTooManyColumns"),
            std::vector<quarn_wstring>{quarn_wstring(std::to_string(count)),
                                       quarn_wstring(std::to_string(MAX_RESULT_COLUMNS))}));
    }
    // Done once for the full count before the loop, because AddColumn sets up retrieval by index
    // and does not grow the lists itself.
    if (!IsLegacyRetrieval())
        GrowRetrievalState(count);
    // The second bound keeps the cast to 16 bits exact; the check above has already held the count
    // to 32767.
    for (std::size_t i = 0; (i < count) && (i < UINT16_MAX); ++i)
    {
        const Raziv::FieldMetadata& field = in_fromPrepared
                                                ? *m_preparedStatement->getFieldMetadata(i)
                                                : *(*m_currentBatch->getColumnDefs())[i];
        AddColumn(field, static_cast<std::uint16_t>(i), in_fromPrepared);
    }
}

void DRResultSet::ThrowUnsupportedColumn(std::size_t in_index, const Raziv::FieldMetadata& in_field)
{
    // Builds the error from the column's number counted from 1, its name, its type and its mode. A
    // type or mode without a name is given by its number: minor type 2 has an empty entry in the
    // table, so the message says 2.
    const int minorType = static_cast<int>(in_field.getMinorType());
    const int dataMode = static_cast<int>(in_field.getDataMode());
    std::string typeName = MinorTypeName(minorType);
    if (typeName.empty())
        typeName = std::to_string(minorType);
    std::string modeName = DataModeName(dataMode);
    if (modeName.empty())
        modeName = std::to_string(dataMode);
    QUARN_THROW(Support::ErrorException(
        Support::DIAG_GENERAL_ERROR, DR_ERROR, quarn_wstring(L"DRUnsupportedColumnType"),
        std::vector<quarn_wstring>{quarn_wstring(std::to_string(in_index + 1)),
                                   FromUtf8(in_field.getName()), FromUtf8(typeName),
                                   FromUtf8(modeName)}));
}

void DRResultSet::RemoveColumns()
{
    // Every list indexed by column is emptied together with the columns. One left behind would
    // lend an old column's type, mode or buffer to the new column of the same number. AddColumn
    // appends to several of these lists, so they must start empty to stay in step.
    m_columns.RemoveAllColumns();
    m_sqlTypes.clear();
    m_columnNames.clear();
    m_dataModes.clear();
    m_isNullable.clear();
    m_columnBuffers.clear();
    m_hasColumnBuffer.clear();
    m_bufferedLengths.clear();
    m_bufferedRows.clear();
    m_bulkColumns.clear();
    m_batchColumns.clear();
    ForgetResolution();
}

bool DRResultSet::DescribesCurrentBatch()
{
    const auto& fields = *m_currentBatch->getColumnDefs();
    // The counts are compared first because the loop indexes the names, types and columns by the
    // batch's field number.
    if ((fields.size() != m_sqlTypes.size()) || (fields.size() != m_columns.GetColumnCount()))
        return false;
    for (std::size_t i = 0; i < fields.size(); ++i)
    {
        // Name, SQL type, mode and sign must agree; precision, length and nullability are not
        // compared. A prepared column of type ANY is described as SQL_VARCHAR, so a batch that
        // sends it as INT gives SQL_INTEGER, does not match, and the result is described anew.
        const int minorType = static_cast<int>(fields[i]->getMinorType());
        const std::int16_t sqlType = ReadableSqlType(minorType);
        if ((fields[i]->getName() != m_columnNames[i]) || (sqlType != m_sqlTypes[i]) ||
            !IsReadableMode(static_cast<int>(fields[i]->getDataMode())))
            return false;
        const Support::SqlTypeMetadata* type =
            m_columns.GetColumn(static_cast<std::uint16_t>(i))->GetMetadata();
        // Needed because the SQL type hides the sign: INT and UINT4 are both SQL_INTEGER, yet the
        // same bytes would be read as different numbers.
        if (IsIntegerSqlType(sqlType) && (type->IsUnsigned() != IsUnsignedMinorType(minorType)))
            return false;
    }
    return true;
}

void DRResultSet::AddColumn(const Raziv::FieldMetadata& in_field, std::uint16_t in_index,
                            bool in_fromPrepared)
{
    // Makes one column in a fixed order: type, name and nullability, then sizes, then what the
    // minor type overrules, and last the entries in the per-column lists. Later steps replace
    // values set by earlier ones, so the order matters.
    const int minorType = static_cast<int>(in_field.getMinorType());
    const int dataMode = static_cast<int>(in_field.getDataMode());
    // A batch column that the driver cannot read makes no column: its values would be lost.
    if (!in_fromPrepared && (!IsReadableMode(dataMode) || (0 == ReadableSqlType(minorType))))
        ThrowUnsupportedColumn(in_index, in_field);
    // A prepared field is mapped by its SQL type name, a batch field by its minor type. The two
    // may disagree for the same column, which DescribesCurrentBatch finds out when the first batch
    // comes.
    const std::int16_t sqlType =
        in_fromPrepared ? MapStringToSQLType(in_field.getSQLType()) : ReadableSqlType(minorType);
    Support::SqlTypeMetadataFactory* factory =
        m_statement->GetParentConnection()->GetSqlTypeMetadataFactory();
    // A prepared column of a type name not known is described as text; the execution's first
    // batch then describes it (or refuses its type).
    Support::AutoPtr<Support::SqlTypeMetadata> type = factory->CreateNewSqlTypeMetadata(
        (0 == sqlType) ? SQL_VARCHAR : sqlType, false, Support::TDW_BUFFER_OWNED);
    NameDateTimeType(sqlType, *type);

    Support::AutoPtr<DSI::DSIColumnMetadata> column(new DSI::DSIColumnMetadata());
    column->m_name = FromUtf8(in_field.getName());
    column->m_unnamed = false;
    bool unknownMode = false;
    if (in_fromPrepared)
        DescribePreparedColumn(in_field, *factory, *column, *type);
    else
        unknownMode = !DescribeBatchColumn(dataMode, *column);
    // Keeps the exact minor type beside the SQL type. IsBulkColumn relies on it, for example to
    // take a TIME column or to turn down a VARDECIMAL one.
    type->SetDataSourceType(static_cast<std::int16_t>(minorType));

    const std::uint32_t columnLength =
        SizeColumn(in_field, sqlType, minorType, in_fromPrepared, m_settings, *column, *type);
    ApplyMinorType(minorType, *factory, *type);

    RS_LOG(m_log, Debug, "InitializeColumns",
           "Column %d %s: {DataMode: %s, MinorType: %s, Precision = %d, Scale = %d}\n",
           in_index + 1, in_field.getName().c_str(), DataModeName(dataMode).c_str(),
           MinorTypeName(minorType).c_str(), static_cast<int>(type->GetPrecision()),
           static_cast<int>(type->GetScale()));
    if (unknownMode || (0 == sqlType))
    {
        // snprintf cuts the text to fit, so a very long column name can push the mode and type out
        // of the warning but cannot overrun the buffer.
        char text[2048];
        std::snprintf(text, sizeof(text), "Column %d %s: [Data Mode = %s, Minor Types = %s]",
                      in_index + 1, in_field.getName().c_str(), DataModeName(dataMode).c_str(),
                      MinorTypeName(minorType).c_str());
        const quarn_wstring parameter = FromUtf8(text);
        if (unknownMode)
            PostWarning("DRUnsupportedDataTypes", parameter);
        if (0 == sqlType)
            PostWarning("DRUnsupportedDataTypes", parameter);
    }

    m_dataModes.push_back(dataMode);
    m_isNullable.push_back((SQL_NULLABLE == column->m_nullable) ? 1 : 0);
    // A column of an unknown type name is described as text but gets no buffer here, since its
    // sqlType is still 0.
    if (!IsLegacyRetrieval() && (0 != sqlType) &&
        (type->IsBinaryType() || type->IsAnyCharacterType()))
        SetUpRetrieval(*type, in_index, columnLength);
    // The 0 is stored as it is, not as the SQL_VARCHAR shown to the application, so a batch that
    // sends a readable type fails the comparison in DescribesCurrentBatch and replaces the
    // description.
    m_sqlTypes.push_back(sqlType);
    m_columnNames.push_back(in_field.getName());
    // A current batch is looked up again, with this column.
    ForgetResolution();
    // Checked after all sizes and signs are set and before the column takes over both
    // descriptions; until then a failure still frees them.
    type->CheckValidity();
    m_columns.AddColumn(new DSI::DSIResultSetColumn(type.Detach(), column.Detach()));
}

// The column length describes the column to the application; values are delivered whole
// whatever it says, so it sizes nothing here.
void DRResultSet::SetUpRetrieval(Support::SqlTypeMetadata& io_type, std::uint16_t in_index,
                                 std::uint32_t)
{
    // The type was created to own its buffer; from here its values lie in a buffer attached from
    // outside. The caller must have grown the retrieval lists past in_index.
    io_type.SetBufferOwnership(Support::TDW_BUFFER_ATTACHED);
    // The mark IsBulkColumn asks for before it takes a character or binary column by the block.
    m_hasColumnBuffer[in_index] = true;
    m_columnBuffers[in_index].clear();
}

void DRResultSet::PostWarning(const char* in_key, const quarn_wstring& in_parameter)
{
    // Without a listener the warning is dropped and the description goes on.
    Support::IWarningListener* listener = m_statement->GetWarningListener();
    if (nullptr != listener)
    {
        // As a warning: an error record would not reach the application as one.
        listener->PostWarning(Support::DIAG_GENERAL_WARNING, DR_ERROR, quarn_wstring(in_key),
                              std::vector<quarn_wstring>{in_parameter}, -1, -1);
    }
}

void DRResultSet::UpdateColumnsMetadata()
{
    // Fetches until a batch with rows or the end, and describes from the first batch that has
    // fields, rows or not. If the batches hold no fields, then 3 fields without rows, then 3
    // fields with 10 rows, the second describes the columns and the third ends the loop as the
    // current batch.
    m_isAwaitingFirstBatch = true;
    do
    {
        try
        {
            GetNextRecordBatch();
        }
        catch (...)
        {
            // The flag must not outlive a failed fetch, or a later one would still count as
            // waiting for the first batch.
            m_isAwaitingFirstBatch = false;
            QUARN_RETHROW();
        }
        if (m_isAwaitingFirstBatch && (nullptr != m_currentBatch) &&
            (0 != m_currentBatch->getNumFields()))
        {
            // Cleared before the call, so it is down even when the description throws, and further
            // empty batches in this loop are not described again.
            m_isAwaitingFirstBatch = false;
            DescribeFirstBatch();
        }
    } while ((nullptr != m_currentBatch) && (0 == m_recordCount));
    m_isAwaitingFirstBatch = false;
    // Rows without any field: every column reads NULL, which the application is told.
    if (nullptr != m_currentBatch)
        CheckBatchSchema();
}

void DRResultSet::DescribeFirstBatch()
{
    // A new result: its descriptions are not those of the last.
    ForgetResolution();
    try
    {
        // Three ways from here: columns that do not match are removed and made again from the
        // batch, a result without columns gets them from it, and matching columns stay, with their
        // details filled in if they came from a prepared statement.
        if ((0 != m_columns.GetColumnCount()) && !DescribesCurrentBatch())
        {
            // The statement was described before its tables changed, or otherwise than its
            // server now sends it: the columns are what this execution returns.
            RS_LOG(m_log, Debug, "UpdateColumnsMetadata",
                   "The first batch differs from the description: described anew.");
            RemoveColumns();
        }
        if (0 == m_columns.GetColumnCount())
        {
            InitializeColumns(false);
        }
        else if (m_isDescribedByPrepare)
        {
            // The columns matched the batch to get here, so the field count equals the column
            // count and the indexes below are in range.
            const auto& fields = *m_currentBatch->getColumnDefs();
            for (std::size_t i = 0; i < fields.size(); ++i)
            {
                const int minorType = static_cast<int>(fields[i]->getMinorType());
                // From now on the mode and the source type are what the server really sends, which
                // IsBulkColumn decides by. Names, labels and sizes stay as the prepared statement
                // gave them.
                m_dataModes[i] = static_cast<int>(fields[i]->getDataMode());
                Support::SqlTypeMetadata* type =
                    m_columns.GetColumn(static_cast<std::uint16_t>(i))->GetMetadata();
                type->SetDataSourceType(static_cast<std::int16_t>(minorType));
                if (common::VARCHAR == minorType)
                    type->SetEncoding(Support::ENC_UTF8);
            }
        }
        CheckBatchSchema();
    }
    catch (...)
    {
        // A result that cannot be read ends its query here rather than hold the connection.
        DoCloseCursor();
        QUARN_RETHROW();
    }
}

void DRResultSet::CheckBatchSchema()
{
    // The batch's own report is just logged; whether the batch still fits the columns is left to
    // ResolveBatchColumns. An empty batch, or a result without columns, has nothing to look up and
    // is let through.
    if (m_currentBatch->hasSchemaChanged())
        RS_LOG(m_log, Debug, "CheckBatchSchema", "Record batch reported schema changed.");
    if ((0 != m_columns.GetColumnCount()) && (0 != m_currentBatch->getNumRecords()))
    {
        // A batch that cannot be read stays current: every later move fails as this one,
        // rather than skip its rows.
        m_isBatchUnreadable = true;
        ResolveBatchColumns();
        // Reached when ResolveBatchColumns returns; if it throws, the flag stays set.
        m_isBatchUnreadable = false;
    }
}
}
}
