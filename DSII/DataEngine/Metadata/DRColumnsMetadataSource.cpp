/*
 * Answers the cells of SQLColumns from a query on INFORMATION_SCHEMA.COLUMNS. The constructor
 * turns the restrictions into conditions, builds the SELECT and runs it through the base class;
 * GetMetadata then reads the current row by position and computes what the listing lacks or counts
 * differently. The Position values and the select list in MakeQuery describe the same row and must
 * change together. Type-dependent cells get their SQL type from RowType, which remembers it for
 * one row, so the cells of a row can be read in any order.
 */
#include "DataEngine/Metadata/DRColumnsMetadataSource.h"
#include "DRShared.h"

#include "DataEngine/Metadata/DRMetadataCells.h"
#include "DSII/DRConstants.h"
#include "DSII/Settings.h"
#include "Support/ILogger.h"
#include "Support/NeverDestroyed.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/AsciiCase.h"

#include <map>

namespace Quarn {
namespace Orvan {

using namespace DRMetadataCells;

namespace {

const char COLUMNS_CLASS[] = "DRColumnsMetadataSource";
// The StringColumnLength value that leaves lengths to the listing; any other value replaces them
// for character and binary columns.
const std::int32_t NO_STRING_COLUMN_LENGTH = -1;

// Positions in the query's row.
enum Position : std::uint16_t
{
    // Counted from 0 in the order of MakeQuery's select list. Gaps are columns that are selected
    // but not read: 5 is DATA_TYPE_NAME, and 11 to 14 are constants that hold a place.
    CATALOG = 0,
    SCHEMA = 1,
    TABLE = 2,
    COLUMN = 3,
    DATA_TYPE = 4,
    COLUMN_SIZE = 6,
    DECIMAL_DIGITS = 7,
    BUFFER_LENGTH = 8,
    RADIX = 9,
    NULLABLE = 10,
    OCTET_LENGTH = 15,
    ORDINAL = 16,
    IS_NULLABLE = 17,
};

// Made on first use, like every table here: loading the library allocates nothing that could
// fail it.
const std::map<std::string, std::int16_t>& TYPE_NAME_TO_SQL_TYPE()
{
    static const Support::NeverDestroyed<std::map<std::string, std::int16_t>> s_value(
        Support::MADE_BY, [] {
            // The lookup is exact, upper case included, and a name missing here gets type 0. FLOAT
            // takes 7, ODBC's code for a 4-byte real, and DOUBLE takes 8. Dates and times are
            // entered with their ODBC 3 codes; RowType changes them for ODBC 2.
            return std::map<std::string, std::int16_t>{
                {"BIGINT", -5},
                {"BINARY VARYING", -3},
                {"BINARY", -2},
                {"BOOLEAN", -7},
                {"CHARACTER VARYING", 12},
                {"CHARACTER", 1},
                {"DATE", 91},
                {"TIME", 92},
                {"DECIMAL", 3},
                {"DOUBLE", 8},
                {"FLOAT", 7},
                {"INTEGER", 4},
                {"SMALLINT", 5},
                {"TIMESTAMP", 93},
                {"TINYINT", -6},
                {"VARCHAR", 12},
            };
        });
    return s_value.Get();
}

// Approximate numerics are sized in bits (ApproximateBits), as their radix counts.
const std::map<std::int16_t, std::int32_t>& COLUMNS_COL_SIZES()
{
    static const Support::NeverDestroyed<std::map<std::int16_t, std::int32_t>> s_value(
        Support::MADE_BY, [] {
            // Integers are sized in decimal digits, so the largest BIGINT, 9223372036854775807,
            // gives 19; the listing's precision would give bits. A date is the 10 characters of
            // yyyy-mm-dd under either code. Times and timestamps are absent because GetMetadata
            // sizes them itself.
            return std::map<std::int16_t, std::int32_t>{
                {-5, 19}, {-7, 1}, {4, 10}, {110, 18}, {107, 5}, {5, 5}, {-6, 3}, {91, 10}, {9, 10},
            };
        });
    return s_value.Get();
}

// The ODBC 2 date and time codes hold the structures' sizes, as the client-API road does.
const std::map<std::int16_t, std::int32_t>& COLUMNS_BUFFER_LENGTHS()
{
    static const Support::NeverDestroyed<std::map<std::int16_t, std::int32_t>> s_value(
        Support::MADE_BY, [] {
            // Searched before the tests on the kind of type, so an entry added here would override
            // the computed lengths of character, binary or decimal columns.
            return std::map<std::int16_t, std::int32_t>{
                {-5, 20}, {-7, 1}, {8, 8},   {4, 4}, {110, 34}, {107, 34}, {7, 4},
                {5, 2},   {-6, 1}, {93, 16}, {9, 6}, {10, 6},   {11, 16},
            };
        });
    return s_value.Get();
}

Support::SqlDataTypeUtilities& Types()
{
    static Support::NeverDestroyed<Support::SqlDataTypeUtilities> s_types;
    return s_types.Get();
}

// Kept apart from IsTimestamp because the two differ in COLUMN_SIZE, 12 against 23. Each accepts
// the ODBC 2 and the ODBC 3 code, since RowType can return either.
bool IsTime(std::int16_t in_type)
{
    return (10 == in_type) || (92 == in_type);
}

bool IsTimestamp(std::int16_t in_type)
{
    return (11 == in_type) || (93 == in_type);
}

}

DRColumnsMetadataSource::DRColumnsMetadataSource(
    const DRMetadataContext& in_context, const DSI::DSIMetadataRestrictions& in_restrictions,
    bool in_isMetadataId, bool in_isODBC3)
    : DRQueryMetadataSource(in_context, in_restrictions),
      m_isODBC3(in_isODBC3),
      m_rowType(0),
      m_rowTypeRow(0)
{
    if (nullptr != m_log)
        m_log->LogFunctionEntrance(DR_LOG_NAMESPACE, COLUMNS_CLASS, COLUMNS_CLASS);
    // One metadata-ID flag goes in for all four names. A restriction that yields no condition
    // leaves the listing unfiltered on that name.
    ExecuteQuery(MakeQuery(m_context.m_settings->m_castAnyToVarchar,
                           Conditions({DSI::DSI_TABLE_CAT_TAG, DSI::DSI_TABLE_SCHEM_TAG,
                                       DSI::DSI_TABLE_NAME_TAG, DSI::DSI_COLUMN_NAME_TAG},
                                      in_isMetadataId)),
                 COLUMNS_CLASS);
}

DRColumnsMetadataSource::~DRColumnsMetadataSource()
{
    LogEntrance(m_log, COLUMNS_CLASS, "~DRColumnsMetadataSource");
}

std::string DRColumnsMetadataSource::MakeQuery(const std::string& in_castAnyToVarchar,
                                               const std::vector<std::string>& in_conditions)
{
    // The runs of blanks serve only to separate the pieces of SQL; without them a keyword would
    // join the word before it, as in DATA_TYPEWHEN.
    const std::string when(13, ' ');
    const std::string item(9, ' ');
    std::string query = "SELECT TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ";
    // The setting is text: "true" in any case turns the rewriting on, and any other text leaves it
    // off.
    if (Support::EqualsIgnoringAsciiCase(in_castAnyToVarchar, "true"))
    {
        // With the rewriting, ANY and MAP columns are listed as CHARACTER VARYING, which RowType
        // maps to 12. Without it their names are not in the type table and give type 0.
        const std::string anyAsVarchar =
            "CASE DATA_TYPE WHEN 'ANY', 'MAP' THEN 'CHARACTER VARYING' ELSE DATA_TYPE END";
        query += anyAsVarchar + " as DATA_TYPE, " + anyAsVarchar + " as DATA_TYPE_NAME, ";
    }
    else
    {
        query += "DATA_TYPE, DATA_TYPE as DATA_TYPE_NAME, ";
    }
    // COLUMN_SIZE takes whichever INFORMATION_SCHEMA field holds the size for the type: the
    // maximum length for a VARCHAR, the numeric precision for a type not named, so DECIMAL(10,2)
    // gives 10. The items must stay in this order, as they are read back by position.
    query += "CASE DATA_TYPE" + when + "WHEN 'BINARY' THEN CHARACTER_MAXIMUM_LENGTH" + when +
             "WHEN 'CHARACTER VARYING' THEN CHARACTER_MAXIMUM_LENGTH" + when +
             "WHEN 'CHARACTER' THEN CHARACTER_MAXIMUM_LENGTH" + when +
             "WHEN 'DATE' THEN DATETIME_PRECISION" + when +
             "WHEN 'INTERVAL' THEN INTERVAL_PRECISION" + when +
             "WHEN 'VARCHAR' THEN CHARACTER_MAXIMUM_LENGTH" + when +
             "WHEN 'VARBINARY' THEN CHARACTER_MAXIMUM_LENGTH" + when + "ELSE NUMERIC_PRECISION" +
             item + "END as COLUMN_SIZE," + item + "NUMERIC_SCALE as DECIMAL_DIGITS," + item +
             "CASE DATA_TYPE" + when + "WHEN 'CHARACTER VARYING' THEN CHARACTER_MAXIMUM_LENGTH" +
             when + "WHEN 'CHARACTER' THEN CHARACTER_MAXIMUM_LENGTH" + when +
             "WHEN 'VARCHAR' THEN CHARACTER_MAXIMUM_LENGTH" + when + "ELSE 9" + item +
             "END as BUFFER_LENGTH,";
    // The numbered constants keep the later columns at their positions; dropping one would shift
    // CHAR_OCTET_LENGTH, ORDINAL_POSITION and IS_NULLABLE. The last item carries the FROM clause,
    // so it has to stay last.
    for (const char* column :
         {"NUMERIC_PRECISION_RADIX,", "IS_NULLABLE as NULLABLE,", "12 as REMARKS,",
          "13 as COLUMN_DEF,", "14 as SQL_DATA_TYPE,", "15 as SQL_DATETIME_SUB,",
          "CHARACTER_MAXIMUM_LENGTH as CHAR_OCTET_LENGTH,", "ORDINAL_POSITION,", "IS_NULLABLE,",
          "18 as USER_DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS"})
        query += item + column;
    // Two conditions a and b give " WHERE a AND b", and an empty list gives no clause, which lists
    // the columns of every table. The conditions are inserted as they stand, so they must already
    // be complete SQL.
    for (std::size_t i = 0; i < in_conditions.size(); ++i)
        query += (0 == i ? " WHERE " : " AND ") + in_conditions[i];
    // ODBC expects the rows by catalog, schema, table and ordinal position; the column name
    // settles ties.
    return query + " ORDER BY TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION, "
                   "COLUMN_NAME";
}

std::int16_t DRColumnsMetadataSource::RowType()
{
    // Row 0 marks that nothing is remembered yet. Reading DATA_TYPE and then COLUMN_SIZE on row 5
    // looks the name up once; on row 6 the numbers differ and the name is read again.
    if ((0 != m_rowTypeRow) && (RowNumber() == m_rowTypeRow))
        return m_rowType;
    std::string name;
    std::int16_t type = 0;
    // A type name that cannot be read leaves 0, the same result as an unknown name.
    if (ReadText(DATA_TYPE, name))
    {
        const auto found = TYPE_NAME_TO_SQL_TYPE().find(name);
        if (TYPE_NAME_TO_SQL_TYPE().end() != found)
            type = found->second;
    }
    // Done before the type is stored, so the remembered value is already the application's code:
    // 91 to 93 become 9 to 11.
    if (!m_isODBC3 && (type >= 91) && (type <= 93))
        type = static_cast<std::int16_t>(type - 82);
    // Type 0 is remembered too, so an unknown name is not looked up again for each cell of the
    // row.
    m_rowType = type;
    m_rowTypeRow = RowNumber();
    return type;
}

bool DRColumnsMetadataSource::WriteCharacterOctets(std::int16_t in_type, const char* in_what,
                                                   Support::SqlData* io_data)
{
    // Counted from COLUMN_SIZE: the listing's lengths count characters, not bytes.
    std::int64_t characters = m_context.m_settings->m_stringColumnLength;
    // The setting comes first and needs no read of the row. Otherwise the listing's size is used,
    // and a null size gives a null cell rather than a length of 0.
    if (NO_STRING_COLUMN_LENGTH == characters)
    {
        if (!ReadNumber(COLUMN_SIZE, characters))
            return WriteNull(io_data);
        characters = DescribedLength(characters);
    }
    return WriteNumber(
        CappedOctets(*m_context.m_statement, in_type, characters, m_log, COLUMNS_CLASS, in_what),
        io_data);
}

bool DRColumnsMetadataSource::WriteLength(std::uint16_t in_column, Support::SqlData* io_data)
{
    std::int64_t length;
    // A null in the listing stays null; DescribedLength is applied to real numbers only.
    if (!ReadNumber(in_column, length))
        return WriteNull(io_data);
    return WriteNumber(static_cast<std::int32_t>(DescribedLength(length)), io_data);
}

bool DRColumnsMetadataSource::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag,
                                          Support::SqlData* io_data, std::int64_t in_offset,
                                          std::int64_t in_maxSize)
{
    const std::int32_t length = m_context.m_settings->m_stringColumnLength;
    const bool hasLength = (NO_STRING_COLUMN_LENGTH != length);
    Support::SqlDataTypeUtilities& types = Types();
    switch (in_columnTag)
    {
    case DSI::DSI_TABLE_CAT_TAG:
        return CopyText(CATALOG, io_data, in_offset, in_maxSize);
    case DSI::DSI_TABLE_SCHEM_TAG:
        return CopyText(SCHEMA, io_data, in_offset, in_maxSize);
    case DSI::DSI_TABLE_NAME_TAG:
        // ODBC allows a null catalog or schema but not a null table, column or type name, so these
        // cells go through the Required calls, which also get the column's name.
        return CopyRequiredText(TABLE, "TABLE_NAME", io_data, in_offset, in_maxSize);
    case DSI::DSI_COLUMN_NAME_TAG:
        return CopyRequiredText(COLUMN, "COLUMN_NAME", io_data, in_offset, in_maxSize);
    case DSI::DSI_TYPE_NAME_TAG:
        // Reads the same position that RowType maps, so the name and the code agree even when ANY
        // was rewritten.
        return CopyRequiredText(DATA_TYPE, "TYPE_NAME", io_data, in_offset, in_maxSize);
    case DSI::DSI_IS_NULLABLE_TAG:
        return CopyText(IS_NULLABLE, io_data, in_offset, in_maxSize);
    case DSI::DSI_NUM_PREC_RADIX_TAG:
    {
        // The server counts integer precisions in bits; COLUMN_SIZE gives their digits.
        const std::int32_t radix = NumPrecRadix(RowType());
        // A radix of 0 means the type has no fixed one, and the listing's own value is passed on.
        if (0 != radix)
            return WriteNumber(radix, io_data);
        return CopyNumber<std::int32_t>(RADIX, io_data);
    }
    case DSI::DSI_ORDINAL_POSITION_TAG:
        return CopyRequiredNumber<std::int32_t>(ORDINAL, "ORDINAL_POSITION", io_data);
    case DSI::DSI_DATA_TYPE_TAG:
        // A type name outside the table is reported as 0, ODBC's unknown type, not as an error.
        return WriteNumber(RowType(), io_data);
    case DSI::DSI_NULLABLE_TAG:
    {
        std::string nullable;
        ReadText(NULLABLE, nullable);
        // The texts are compared exactly; one that is neither YES nor NO, or that stayed empty,
        // gives 2, ODBC's unknown.
        return WriteNumber<std::int16_t>(("YES" == nullable)  ? 1
                                         : ("NO" == nullable) ? 0
                                                              : 2,
                                         io_data);
    }
    case DSI::DSI_COLUMN_SIZE_TAG:
    {
        const std::int16_t type = RowType();
        // The setting applies before the listing is consulted: with StringColumnLength 255, a
        // VARCHAR of 40 reports 255.
        if (types.IsCharacterType(type) && hasLength)
            return WriteNumber(length, io_data);
        const auto fixed = COLUMNS_COL_SIZES().find(type);
        if (COLUMNS_COL_SIZES().end() != fixed)
            return WriteNumber(fixed->second, io_data);
        if (0 != ApproximateBits(type))
            return WriteNumber(ApproximateBits(type), io_data);
        // Lengths of the text forms with three fraction digits, as DECIMAL_DIGITS reports:
        // hh:mm:ss.fff is 12 characters and the timestamp form 23.
        if (IsTime(type))
            return WriteNumber<std::int32_t>(12, io_data);
        if (IsTimestamp(type))
            return WriteNumber<std::int32_t>(23, io_data);
        // The listing's CASE names no binary type as the server stores it; a binary column's
        // result is described with the setting too.
        if (types.IsBinaryType(type))
            return hasLength ? WriteNumber(length, io_data) : WriteLength(OCTET_LENGTH, io_data);
        // Separate from the plain copy below so that a character length passes through
        // DescribedLength.
        if (types.IsCharacterType(type))
            return WriteLength(COLUMN_SIZE, io_data);
        // Decimals end here with their numeric precision, as do types that RowType does not know.
        return CopyNumber<std::int32_t>(COLUMN_SIZE, io_data);
    }
    case DSI::DSI_BUFFER_LENGTH_TAG:
    {
        const std::int16_t type = RowType();
        const auto fixed = COLUMNS_BUFFER_LENGTHS().find(type);
        if (COLUMNS_BUFFER_LENGTHS().end() != fixed)
            return WriteNumber(fixed->second, io_data);
        if (types.IsCharacterType(type))
            return WriteCharacterOctets(type, "Buffer", io_data);
        // A binary length is already in bytes, so it skips CappedOctets. OCTET_LENGTH is read
        // because that position holds the maximum length whatever the type is called, while
        // COLUMN_SIZE picks its field by type name.
        if (types.IsBinaryType(type))
            return hasLength ? WriteNumber(length, io_data) : WriteLength(OCTET_LENGTH, io_data);
        std::int64_t columnSize;
        // The current row's own precision, whatever cell was read before.
        if ((3 == type) && ReadNumber(COLUMN_SIZE, columnSize))
            return WriteNumber(static_cast<std::int32_t>(columnSize + 2), io_data);
        return CopyNumber<std::int32_t>(BUFFER_LENGTH, io_data);
    }
    case DSI::DSI_DECIMAL_DIGITS_TAG:
    {
        const std::int16_t type = RowType();
        if (types.IsIntegerType(type))
            return WriteNumber<std::int16_t>(0, io_data);
        if (IsTime(type) || IsTimestamp(type))
            return WriteNumber<std::int16_t>(3, io_data);
        // The listing's scale is used directly; DefaultDecimalScale is not consulted here, unlike
        // in the client-API source.
        if (3 == type)
            return CopyNumber<std::int16_t>(DECIMAL_DIGITS, io_data);
        return WriteNull(io_data);
    }
    case DSI::DSI_SQL_DATA_TYPE_TAG:
        // The verbose half of ODBC's split type, with the subcode in the next case: for a
        // timestamp, 93, the pair is 9 and 3. Both use RowType so that they match.
        return WriteNumber(types.GetVerboseTypeFromConciseType(RowType()), io_data);
    case DSI::DSI_SQL_DATETIME_SUB_TAG:
    {
        const std::int16_t type = RowType();
        if (types.IsDatetimeType(type) || types.IsIntervalType(type))
            return WriteNumber(types.GetIntervalCodeFromConciseType(type), io_data);
        return WriteNull(io_data);
    }
    case DSI::DSI_CHAR_OCTET_LENGTH_TAG:
    {
        const std::int16_t type = RowType();
        // Uses the same calculation as BUFFER_LENGTH, so the two cells of a character column rest
        // on the same character count.
        if (types.IsCharacterType(type))
            return WriteCharacterOctets(type, "Octet", io_data);
        if (types.IsBinaryType(type))
            return hasLength ? WriteNumber(length, io_data) : WriteLength(OCTET_LENGTH, io_data);
        return CopyNumber<std::int32_t>(OCTET_LENGTH, io_data);
    }
    // The query selects only constants in these places, so null is written without reading the
    // row.
    case DSI::DSI_REMARKS_TAG:
    case DSI::DSI_COLUMN_DEF_TAG:
        return WriteNull(io_data);
    case DSI::DSI_USER_DATA_TYPE_TAG:
        return WriteNumber<std::int16_t>(0, io_data);
    default:
        // An unhandled tag raises an error, so adding a column means adding a case and, if it
        // needs new data, a select item and its Position.
        ThrowBadColumn(in_columnTag);
    }
}

}
}
