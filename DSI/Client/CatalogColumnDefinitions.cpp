/*
 * Turns a catalog output column tag into the column's names, SQL type, nullability and length
 * rule, and settles the parts that change from one catalog result to another. Find indexes a
 * constant table by tag and gives null for a number outside the table or a tag without a column.
 * The definition it finds is passed back to ChooseName, where a short list of exceptions can
 * override the usual names, and to IsNullable, where two rules come before the definition's own
 * flag. The tables are constant and no state is kept between calls, so once a definition is found
 * the two can be called in either order.
 */
#include "CatalogColumnDefinitions.h"

#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"

#include <sqlext.h>
#include <sqlucode.h>

namespace Quarn {
namespace DSI {
namespace CatalogColumns {

namespace {

// These names keep two neighbouring bool fields apart in the rows. The unsigned flag comes before
// the nullable flag in Definition, and swapping the two would still compile.
const bool NULLS = true;
const bool NO_NULLS = false;
const bool UNSIGNED = true;
// Being false, this also fills the flag in rows where a sign has no meaning, such as strings,
// bits, GUIDs and timestamps.
const bool SIGNED = false;
// Fills the property field of rows that take no length from the connection. Every row that carries
// it has a length kind other than CONNECTION_LENGTH, so the kind has to be checked before the
// property is used.
const DSIConnPropertyKey NO_PROPERTY = static_cast<DSIConnPropertyKey>(0);

// The shapes of the rows below.
#define STRING(o3, o2, oledb, type, nullable, length)                                              \
    {                                                                                              \
        o3, o2, oledb, type, SIGNED, nullable, FIXED_LENGTH, length, NO_PROPERTY                   \
    }
// A wide, variable-length identifier whose length depends on the connection, so the fixed length
// stays 0 and the property tells which limit applies. The SQL type is built in:
// DEFAULT_CHARACTER_SET_CATALOG and DEFAULT_CHARACTER_SET_SCHEMA are SQL_WCHAR and therefore have
// their rows written out in full.
#define NAME(o3, o2, oledb, nullable, property)                                                    \
    {                                                                                              \
        o3, o2, oledb, SQL_WVARCHAR, SIGNED, nullable, CONNECTION_LENGTH, 0, property              \
    }
// A column with no length of its own, such as a number, bit, GUID or timestamp.
// CHARACTER_MAXIMUM_LENGTH and the SQL_BIT form of IS_NULLABLE do carry a length, so they can't
// use this shape.
#define VALUE(o3, o2, oledb, type, isUnsigned, nullable)                                           \
    {                                                                                              \
        o3, o2, oledb, type, isUnsigned, nullable, NO_LENGTH, 0, NO_PROPERTY                       \
    }
// Holds the place of a tag that has no column. Without it every later row would move down by one
// and answer for the wrong tag. The null ODBC 3 name is the mark that Find tests, so a real row
// must never leave that name null.
#define NONE                                                                                       \
    {                                                                                              \
        nullptr, nullptr, nullptr, 0, SIGNED, NO_NULLS, NO_LENGTH, 0, NO_PROPERTY                  \
    }

// Indexed by tag.
const Definition DEFINITIONS[] = {
    /* 0 */ NAME("TABLE_CAT", "TABLE_QUALIFIER", "TABLE_CATALOG", NULLS,
                 DSI_CONN_MAX_CATALOG_NAME_LEN),
    NAME("TABLE_SCHEM", "TABLE_OWNER", "TABLE_SCHEMA", NULLS, DSI_CONN_MAX_SCHEMA_NAME_LEN),
    NAME("TABLE_NAME", "TABLE_NAME", "TABLE_NAME", NO_NULLS, DSI_CONN_MAX_TABLE_NAME_LEN),
    STRING("TABLE_TYPE", "TABLE_TYPE", "TABLE_TYPE", SQL_WVARCHAR, NULLS, 32),
    STRING("REMARKS", "REMARKS", "DESCRIPTION", SQL_WVARCHAR, NULLS, 254),
    /* 5 */
    NAME("PROCEDURE_NAME", "PROCEDURE_NAME", "PROCEDURE_NAME", NO_NULLS,
         DSI_CONN_MAX_PROCEDURE_NAME_LEN),
    VALUE("NUM_INPUT_PARAMS", "NUM_INPUT_PARAMS", "NUM_INPUT_PARAMS", SQL_INTEGER, SIGNED, NULLS),
    VALUE("NUM_OUTPUT_PARAMS", "NUM_OUTPUT_PARAMS", "NUM_OUTPUT_PARAMS", SQL_INTEGER, SIGNED,
          NULLS),
    VALUE("NUM_RESULT_SETS", "NUM_RESULT_SETS", "NUM_RESULT_SETS", SQL_INTEGER, SIGNED, NULLS),
    VALUE("PROCEDURE_TYPE", "PROCEDURE_TYPE", "PROCEDURE_TYPE", SQL_SMALLINT, SIGNED, NULLS),
    /* 10 */
    NAME("COLUMN_NAME", "COLUMN_NAME", "COLUMN_NAME", NO_NULLS, DSI_CONN_MAX_COLUMN_NAME_LEN),
    NAME("GRANTOR", "GRANTOR", "GRANTOR", NULLS, DSI_CONN_MAX_USER_NAME_LEN),
    NAME("GRANTEE", "GRANTEE", "GRANTEE", NO_NULLS, DSI_CONN_MAX_USER_NAME_LEN),
    STRING("PRIVILEGE", "PRIVILEGE", "PRIVILEGE_TYPE", SQL_WVARCHAR, NO_NULLS, 32),
    STRING("IS_GRANTABLE", "IS_GRANTABLE", "IS_GRANTABLE", SQL_WVARCHAR, NULLS, 3),
    /* 15 */ VALUE("DATA_TYPE", "DATA_TYPE", "DATA_TYPE", SQL_SMALLINT, SIGNED, NO_NULLS),
    STRING("TYPE_NAME", "TYPE_NAME", "TYPE_NAME", SQL_WVARCHAR, NO_NULLS, 128),
    VALUE("COLUMN_SIZE", "PRECISION", nullptr, SQL_INTEGER, SIGNED, NULLS),
    VALUE("BUFFER_LENGTH", "LENGTH", nullptr, SQL_INTEGER, SIGNED, NULLS),
    VALUE("DECIMAL_DIGITS", "SCALE", nullptr, SQL_SMALLINT, SIGNED, NULLS),
    /* 20 */ VALUE("NUM_PREC_RADIX", "RADIX", nullptr, SQL_INTEGER, SIGNED, NULLS),
    VALUE("NULLABLE", "NULLABLE", "NULLABLE", SQL_SMALLINT, SIGNED, NO_NULLS),
    STRING("COLUMN_DEF", "COLUMN_DEF", "COLUMN_DEFAULT", SQL_WVARCHAR, NULLS, 4000),
    VALUE("SQL_DATA_TYPE", "SQL_DATA_TYPE", "SQL_DATA_TYPE", SQL_SMALLINT, SIGNED, NO_NULLS),
    VALUE("SQL_DATETIME_SUB", "SQL_DATETIME_SUB", "SQL_DATETIME_SUB", SQL_SMALLINT, SIGNED, NULLS),
    /* 25 */
    VALUE("CHAR_OCTET_LENGTH", "CHAR_OCTET_LENGTH", "CHARACTER_OCTET_LENGTH", SQL_INTEGER, SIGNED,
          NULLS),
    VALUE("ORDINAL_POSITION", "SEQ_IN_INDEX", nullptr, SQL_INTEGER, SIGNED, NO_NULLS),
    STRING("IS_NULLABLE", "IS_NULLABLE", "IS_NULLABLE", SQL_WVARCHAR, NULLS, 254),
    VALUE("COLUMN_TYPE", "COLUMN_TYPE", "COLUMN_TYPE", SQL_SMALLINT, SIGNED, NO_NULLS),
    NAME("PKTABLE_CAT", "PKTABLE_QUALIFIER", "PK_TABLE_CATALOG", NULLS,
         DSI_CONN_MAX_CATALOG_NAME_LEN),
    /* 30 */
    NAME("PKTABLE_SCHEM", "PKTABLE_OWNER", "PK_TABLE_SCHEMA", NULLS, DSI_CONN_MAX_SCHEMA_NAME_LEN),
    NAME("PKTABLE_NAME", "PKTABLE_NAME", "PK_TABLE_NAME", NO_NULLS, DSI_CONN_MAX_TABLE_NAME_LEN),
    NAME("PKCOLUMN_NAME", "PKCOLUMN_NAME", "PK_COLUMN_NAME", NO_NULLS,
         DSI_CONN_MAX_COLUMN_NAME_LEN),
    NAME("PK_NAME", "PK_NAME", "PK_NAME", NULLS, DSI_CONN_MAX_COLUMN_NAME_LEN),
    NAME("FKTABLE_CAT", "FKTABLE_QUALIFIER", "FK_TABLE_CATALOG", NULLS,
         DSI_CONN_MAX_CATALOG_NAME_LEN),
    /* 35 */
    NAME("FKTABLE_SCHEM", "FKTABLE_OWNER", "FK_TABLE_SCHEMA", NULLS, DSI_CONN_MAX_SCHEMA_NAME_LEN),
    NAME("FKTABLE_NAME", "FKTABLE_NAME", "FK_TABLE_NAME", NO_NULLS, DSI_CONN_MAX_TABLE_NAME_LEN),
    NAME("FKCOLUMN_NAME", "FKCOLUMN_NAME", "FK_COLUMN_NAME", NO_NULLS,
         DSI_CONN_MAX_COLUMN_NAME_LEN),
    VALUE("KEY_SEQ", "KEY_SEQ", "ORDINAL", SQL_SMALLINT, SIGNED, NO_NULLS),
    VALUE("UPDATE_RULE", "UPDATE_RULE", "UPDATE_RULE", SQL_SMALLINT, SIGNED, NULLS),
    /* 40 */ VALUE("DELETE_RULE", "DELETE_RULE", "DELETE_RULE", SQL_SMALLINT, SIGNED, NULLS),
    NAME("FK_NAME", "FK_NAME", "FK_NAME", NULLS, DSI_CONN_MAX_COLUMN_NAME_LEN),
    VALUE("DEFERRABILITY", "DEFERRABILITY", "DEFERRABILITY", SQL_SMALLINT, SIGNED, NULLS),
    VALUE("NON_UNIQUE", "NON_UNIQUE", "NON_UNIQUE", SQL_SMALLINT, SIGNED, NULLS),
    NAME("INDEX_QUALIFIER", "INDEX_QUALIFIER", "INDEX_QUALIFIER", NULLS,
         DSI_CONN_MAX_IDENTIFIER_LEN),
    /* 45 */ NAME("INDEX_NAME", "INDEX_NAME", "INDEX_NAME", NULLS, DSI_CONN_MAX_COLUMN_NAME_LEN),
    VALUE("TYPE", "TYPE", "TYPE", SQL_SMALLINT, SIGNED, NO_NULLS),
    STRING("ASC_OR_DESC", "COLLATION", nullptr, SQL_WCHAR, NULLS, 1),
    VALUE("CARDINALITY", "CARDINALITY", "CARDINALITY", SQL_INTEGER, SIGNED, NULLS),
    VALUE("PAGES", "PAGES", "PAGES", SQL_INTEGER, SIGNED, NULLS),
    /* 50 */
    NAME("FILTER_CONDITION", "FILTER_CONDITION", "FILTER_CONDITION", NULLS,
         DSI_CONN_MAX_COLUMN_NAME_LEN),
    NONE,
    NONE,
    STRING("LITERAL_PREFIX", "LITERAL_PREFIX", "LITERAL_PREFIX", SQL_WVARCHAR, NULLS, 32),
    STRING("LITERAL_SUFFIX", "LITERAL_SUFFIX", "LITERAL_SUFFIX", SQL_WVARCHAR, NULLS, 32),
    /* 55 */ STRING("CREATE_PARAMS", "CREATE_PARAMS", "CREATE_PARAMS", SQL_WVARCHAR, NULLS, 32),
    VALUE("CASE_SENSITIVE", "CASE_SENSITIVE", "CASE_SENSITIVE", SQL_SMALLINT, SIGNED, NO_NULLS),
    VALUE("SEARCHABLE", "SEARCHABLE", "SEARCHABLE", SQL_SMALLINT, SIGNED, NO_NULLS),
    VALUE("UNSIGNED_ATTRIBUTE", "UNSIGNED_ATTRIBUTE", "UNSIGNED_ATTRIBUTE", SQL_SMALLINT, SIGNED,
          NULLS),
    VALUE("FIXED_PREC_SCALE", "MONEY", nullptr, SQL_SMALLINT, SIGNED, NO_NULLS),
    /* 60 */ VALUE("AUTO_UNIQUE_VALUE", "AUTO_INCREMENT", nullptr, SQL_SMALLINT, SIGNED, NULLS),
    STRING("LOCAL_TYPE_NAME", "LOCAL_TYPE_NAME", "LOCAL_TYPE_NAME", SQL_WVARCHAR, NULLS, 128),
    VALUE("MINIMUM_SCALE", "MINIMUM_SCALE", "MINIMUM_SCALE", SQL_SMALLINT, SIGNED, NULLS),
    VALUE("MAXIMUM_SCALE", "MAXIMUM_SCALE", "MAXIMUM_SCALE", SQL_SMALLINT, SIGNED, NULLS),
    VALUE("INTERVAL_PRECISION", "INTERVAL_PRECISION", "INTERVAL_PRECISION", SQL_SMALLINT, SIGNED,
          NULLS),
    /* 65 */ VALUE("SCOPE", "SCOPE", "SCOPE", SQL_SMALLINT, SIGNED, NULLS),
    VALUE("PSEUDO_COLUMN", "PSEUDO_COLUMN", "PSEUDO_COLUMN", SQL_SMALLINT, SIGNED, NULLS),
    NONE,
    NONE,
    NONE,
    /* 70 */ NONE,
    VALUE("IS RESULT SET COLUMN", "IS RESULT SET COLUMN", "IS RESULT SET COLUMN", SQL_SMALLINT,
          UNSIGNED, NO_NULLS),
    VALUE("USER_DATA_TYPE", "USER_DATA_TYPE", "USER_DATA_TYPE", SQL_SMALLINT, UNSIGNED, NO_NULLS),
    NAME("SPECIFIC_NAME", "SPECIFIC_NAME", "SPECIFIC_NAME", NULLS, DSI_CONN_MAX_PROCEDURE_NAME_LEN),
    NONE,
    /* 75 */
    VALUE("DATE_CREATED", "DATE_CREATED", "DATE_CREATED", SQL_TYPE_TIMESTAMP, SIGNED, NULLS),
    VALUE("DATE_MODIFIED", "DATE_MODIFIED", "DATE_MODIFIED", SQL_TYPE_TIMESTAMP, SIGNED, NULLS),
    VALUE("COLUMN_HASDEFAULT", "COLUMN_HASDEFAULT", "COLUMN_HASDEFAULT", SQL_BIT, SIGNED, NO_NULLS),
    VALUE("COLUMN_FLAGS", "COLUMN_FLAGS", "COLUMN_FLAGS", SQL_INTEGER, UNSIGNED, NO_NULLS),
    VALUE("NUMERIC_PRECISION", "NUMERIC_PRECISION", "NUMERIC_PRECISION", SQL_INTEGER, SIGNED,
          NULLS),
    /* 80 */ VALUE("NUMERIC_SCALE", "NUMERIC_SCALE", "NUMERIC_SCALE", SQL_SMALLINT, SIGNED, NULLS),
    VALUE("DATETIME_PRECISION", "DATETIME_PRECISION", "DATETIME_PRECISION", SQL_INTEGER, UNSIGNED,
          NULLS),
    NAME("CHARACTER_SET_CATALOG", "CHARACTER_SET_CATALOG", "CHARACTER_SET_CATALOG", NULLS,
         DSI_CONN_MAX_CATALOG_NAME_LEN),
    NAME("CHARACTER_SET_SCHEMA", "CHARACTER_SET_SCHEMA", "CHARACTER_SET_SCHEMA", NULLS,
         DSI_CONN_MAX_SCHEMA_NAME_LEN),
    NAME("COLLATION_CATALOG", "COLLATION_CATALOG", "COLLATION_CATALOG", NULLS,
         DSI_CONN_MAX_CATALOG_NAME_LEN),
    /* 85 */
    NAME("COLLATION_SCHEMA", "COLLATION_SCHEMA", "COLLATION_SCHEMA", NULLS,
         DSI_CONN_MAX_SCHEMA_NAME_LEN),
    STRING("COLLATION_NAME", "COLLATION_NAME", "COLLATION_NAME", SQL_WVARCHAR, NULLS, 128),
    NAME("DOMAIN_CATALOG", "DOMAIN_CATALOG", "DOMAIN_CATALOG", NULLS,
         DSI_CONN_MAX_CATALOG_NAME_LEN),
    NAME("DOMAIN_SCHEMA", "DOMAIN_SCHEMA", "DOMAIN_SCHEMA", NULLS, DSI_CONN_MAX_SCHEMA_NAME_LEN),
    STRING("DOMAIN_NAME", "DOMAIN_NAME", "DOMAIN_NAME", SQL_WVARCHAR, NULLS, 128),
    /* 90 */
    STRING("CHARACTER_SET_NAME", "CHARACTER_SET_NAME", "CHARACTER_SET_NAME", SQL_WVARCHAR, NULLS,
           128),
    STRING("PROCEDURE_DEFINITION", "PROCEDURE_DEFINITION", "PROCEDURE_DEFINITION", SQL_WVARCHAR,
           NO_NULLS, 4000),
    NAME("SCHEMA_OWNER", "SCHEMA_OWNER", "SCHEMA_OWNER", NO_NULLS, DSI_CONN_MAX_USER_NAME_LEN),
    VALUE("IS_LONG", "IS_LONG", "IS_LONG", SQL_BIT, SIGNED, NO_NULLS),
    VALUE("BEST_MATCH", "BEST_MATCH", "BEST_MATCH", SQL_BIT, SIGNED, NO_NULLS),
    /* 95 */ VALUE("IS_FIXEDLENGTH", "IS_FIXEDLENGTH", "IS_FIXEDLENGTH", SQL_BIT, SIGNED, NO_NULLS),
    VALUE("PK_COLUMN_GUID", "PK_COLUMN_GUID", "PK_COLUMN_GUID", SQL_GUID, SIGNED, NO_NULLS),
    VALUE("FK_COLUMN_GUID", "FK_COLUMN_GUID", "FK_COLUMN_GUID", SQL_GUID, SIGNED, NO_NULLS),
    VALUE("TABLE_GUID", "TABLE_GUID", "TABLE_GUID", SQL_GUID, SIGNED, NO_NULLS),
    VALUE("TYPE_GUID", "TYPE_GUID", "TYPE_GUID", SQL_GUID, SIGNED, NO_NULLS),
    /* 100 */
    VALUE("COLUMN_PROPID", "COLUMN_PROPID", "COLUMN_PROPID", SQL_INTEGER, UNSIGNED, NO_NULLS),
    VALUE("ROWSET_NUMBER", "ROWSET_NUMBER", "ROWSET_NUMBER", SQL_INTEGER, UNSIGNED, NO_NULLS),
    STRING("TYPELIB", "TYPELIB", "TYPELIB", SQL_WCHAR, NO_NULLS, 128),
    STRING("VERSION", "VERSION", "VERSION", SQL_WCHAR, NO_NULLS, 128),
    {"DEFAULT_CHARACTER_SET_CATALOG", "DEFAULT_CHARACTER_SET_CATALOG",
     "DEFAULT_CHARACTER_SET_CATALOG", SQL_WCHAR, SIGNED, NO_NULLS, CONNECTION_LENGTH, 0,
     DSI_CONN_MAX_CATALOG_NAME_LEN},
    /* 105 */
    {"DEFAULT_CHARACTER_SET_SCHEMA", "DEFAULT_CHARACTER_SET_SCHEMA", "DEFAULT_CHARACTER_SET_SCHEMA",
     SQL_WCHAR, SIGNED, NO_NULLS, CONNECTION_LENGTH, 0, DSI_CONN_MAX_SCHEMA_NAME_LEN},
    STRING("DEFAULT_CHARACTER_SET_NAME", "DEFAULT_CHARACTER_SET_NAME", "DEFAULT_CHARACTER_SET_NAME",
           SQL_WCHAR, NO_NULLS, 128),
    // Not strings: the length is kept as the column length alone.
    {"CHARACTER_MAXIMUM_LENGTH", "CHARACTER_MAXIMUM_LENGTH", "CHARACTER_MAXIMUM_LENGTH",
     SQL_INTEGER, UNSIGNED, NULLS, FIXED_LENGTH, 128, NO_PROPERTY},
    VALUE("PK_COLUMN_PROPID", "PK_COLUMN_PROPID", "PK_COLUMN_PROPID", SQL_INTEGER, UNSIGNED,
          NO_NULLS),
    VALUE("FK_COLUMN_PROPID", "FK_COLUMN_PROPID", "FK_COLUMN_PROPID", SQL_INTEGER, UNSIGNED,
          NO_NULLS),
    /* 110 */
    {"IS_NULLABLE", "IS_NULLABLE", "IS_NULLABLE", SQL_BIT, SIGNED, NULLS, FIXED_LENGTH, 254,
     NO_PROPERTY},
    STRING("COLUMN_USAGE", "COLUMN_USAGE", "COLUMN_USAGE", SQL_WVARCHAR, NO_NULLS, 254),
};

#undef STRING
#undef NAME
#undef VALUE
#undef NONE

// Compares the count alone: 112 rows for tags 0 to 111. Two swapped rows would still pass, so a
// new row must go at the position equal to its tag's value. A tag added after the last one needs
// the bound changed both here and in Find.
static_assert(sizeof(DEFINITIONS) / sizeof(DEFINITIONS[0]) == DSI_COLUMN_USAGE_TAG + 1,
              "one definition per tag");

// Names that one catalog result gives a tag in place of its usual ones.
struct NameException {
    // A tag may have more than one row, provided their result sets don't overlap.
    // DSI_TABLE_CAT_TAG has one row for the procedure results and another for two of the catalog
    // lists.
    DSIOutputMetadataColumnTag m_columnTag;
    // Bit n set: catalog result n.
    std::uint32_t m_tables;
    // A row replaces all three names together, so a name that stays the same has to be repeated.
    // For the catalog lists just the OLE DB name changes, to CATALOG_NAME, yet TABLE_CAT and
    // TABLE_QUALIFIER are spelled out again.
    const char* m_odbc3Name;
    const char* m_odbc2Name;
    // Set in every row. A null here would make the OLE DB layout use this row's ODBC names, not
    // the OLE DB name in the definition.
    const char* m_oledbName;
};

// Gives the mask bit of one catalog result. The id must lie between 0 and 31, since shifting a
// 32-bit value by a negative amount or by 32 or more is undefined; a caller with an unchecked id
// has to test it first.
constexpr std::uint32_t Bit(DSIMetadataTableID in_table)
{
    // The one is unsigned and 32 bits wide, so the shift doesn't depend on the size or sign of
    // int. Id 3, for example, gives binary 1000, which is 8.
    return std::uint32_t{1} << in_table;
}

// Doubling the highest result's bit and subtracting one sets that bit and every bit below it. With
// 17 as the last id, 0x20000 becomes 0x40000 and then 0x3FFFF, which is 18 bits for ids 0 to 17. A
// result added after the last one needs this bound moved, or it gets no bit.
constexpr std::uint32_t ALL_TABLES = Bit(DSI_PSEUDO_COLUMNS_JDBC41_METADATA) * 2 - 1;
// The primary-key tags name the key's own table everywhere but in the foreign-keys result.
constexpr std::uint32_t ALL_BUT_FOREIGN_KEYS = ALL_TABLES & ~Bit(DSI_FOREIGN_KEYS_METADATA);
// These two results reuse the table catalog and schema tags for the procedure's own catalog and
// schema, so both take the PROCEDURE_ names.
constexpr std::uint32_t PROC_RESULTS =
    Bit(DSI_PROCEDURES_METADATA) | Bit(DSI_PROCEDURE_COLUMNS_METADATA);

// Searched from the top, and the first row that fits both tag and result wins. No two rows for the
// same tag share a result, so their order has no effect today; an overlapping row would make it
// matter.
const NameException NAME_EXCEPTIONS[] = {
    {DSI_TABLE_CAT_TAG, PROC_RESULTS, "PROCEDURE_CAT", "PROCEDURE_QUALIFIER", "PROCEDURE_CATALOG"},
    {DSI_TABLE_CAT_TAG, Bit(DSI_CATALOG_ONLY_METADATA) | Bit(DSI_CATALOG_SCHEMA_ONLY_METADATA),
     "TABLE_CAT", "TABLE_QUALIFIER", "CATALOG_NAME"},
    {DSI_TABLE_SCHEM_TAG, PROC_RESULTS, "PROCEDURE_SCHEM", "PROCEDURE_OWNER", "PROCEDURE_SCHEMA"},
    {DSI_TABLE_SCHEM_TAG, Bit(DSI_CATALOG_SCHEMA_ONLY_METADATA), "TABLE_SCHEM", "TABLE_OWNER",
     "SCHEMA_NAME"},
    {DSI_PKTABLE_CAT_TAG, ALL_BUT_FOREIGN_KEYS, "TABLE_CAT", "TABLE_QUALIFIER", "TABLE_CATALOG"},
    {DSI_PKTABLE_SCHEM_TAG, ALL_BUT_FOREIGN_KEYS, "TABLE_SCHEM", "TABLE_OWNER", "TABLE_SCHEMA"},
    {DSI_PKTABLE_NAME_TAG, ALL_BUT_FOREIGN_KEYS, "TABLE_NAME", "TABLE_NAME", "TABLE_NAME"},
    {DSI_PKCOLUMN_NAME_TAG, ALL_BUT_FOREIGN_KEYS, "COLUMN_NAME", "COLUMN_NAME", "COLUMN_NAME"},
    {DSI_COLUMN_PROPID_TAG, Bit(DSI_TABLES_METADATA), "TABLE_PROPID", "TABLE_PROPID",
     "TABLE_PROPID"},
};

// Picks one of three names by layout and ODBC version, for exception rows and ordinary definitions
// alike. It returns one of the pointers it was given, and here those are string literals, so the
// result stays valid for the whole run and must not be freed.
const char* Choose(bool in_isOLEDB, bool in_isODBC3, const char* in_odbc3Name,
                   const char* in_odbc2Name, const char* in_oledbName)
{
    // A null OLE DB name isn't an error but falls through to the ODBC choice. DECIMAL_DIGITS has
    // none, so the OLE DB layout shows DECIMAL_DIGITS under ODBC 3 and SCALE under ODBC 2.
    if (in_isOLEDB && in_oledbName)
        return in_oledbName;
    return in_isODBC3 ? in_odbc3Name : in_odbc2Name;
}

}

// The pointer refers to an entry of the static table, so the caller doesn't own it and it never
// goes stale.
const Definition* Find(DSIOutputMetadataColumnTag in_columnTag)
{
    // An enum variable can hold a number outside its named values, so both ends are checked before
    // the tag is used as an index.
    if ((in_columnTag < 0) || (in_columnTag > DSI_COLUMN_USAGE_TAG))
        return nullptr;
    const Definition& definition = DEFINITIONS[in_columnTag];
    // A placeholder row is turned into null here, so callers need one test for both kinds of
    // unusable tag. Tag 17 gives the COLUMN_SIZE row, while tag 51 is in range but gives null.
    return definition.m_odbc3Name ? &definition : nullptr;
}

// Kept apart from Find so that a caller can choose between treating an unknown tag as an error and
// simply handling the null.
void ThrowInvalidColumnTag(DSIOutputMetadataColumnTag in_columnTag)
{
    // The tag goes into the message as its number, which works even for a value that matches no
    // named tag.
    QUARN_THROW(DSIException(
        Support::LocalizableDiagnosticBuilder(Support::DSI_ERROR, "InvalidColumnTag", 1)
            .AddParameter(Support::NumberConverter::ConvertInt32ToWString(in_columnTag))
            .Build()));
}

// The definition must be the one that Find gave for the same tag. The two are not compared, and a
// mismatched pair would mix one tag's exceptions with another tag's usual names.
const char* ChooseName(const Definition& in_definition, DSIOutputMetadataColumnTag in_columnTag,
                       DSIMetadataTableID in_metadataTableID, bool in_isOLEDB, bool in_isODBC3)
{
    // A linear search is enough for a list this short. For DSI_PKTABLE_NAME_TAG it finds
    // TABLE_NAME in the primary-keys result, but in the foreign-keys result the mask bit is clear
    // and the usual PKTABLE_NAME stands.
    for (const NameException& exception : NAME_EXCEPTIONS)
    {
        // The range tests must stay ahead of the call to Bit, because && stops at the first false
        // operand and so keeps an invalid id out of the shift. Such an id matches no row and gets
        // the usual names.
        if ((exception.m_columnTag == in_columnTag) && (in_metadataTableID >= 0) &&
            (in_metadataTableID <= DSI_PSEUDO_COLUMNS_JDBC41_METADATA) &&
            (0 != (exception.m_tables & Bit(in_metadataTableID))))
        {
            return Choose(in_isOLEDB, in_isODBC3, exception.m_odbc3Name, exception.m_odbc2Name,
                          exception.m_oledbName);
        }
    }
    return Choose(in_isOLEDB, in_isODBC3, in_definition.m_odbc3Name, in_definition.m_odbc2Name,
                  in_definition.m_oledbName);
}

// The order of the tests matters. A TABLE_NAME that is NULL in every row of a schema list must be
// reported as nullable, and the table-name rule would answer false for it if it came first.
bool IsNullable(const Definition& in_definition, DSIOutputMetadataColumnTag in_columnTag,
                DSIMetadataTableID in_metadataTableID,
                DSIDerivedMetadataColumnID in_derivedColumnID)
{
    // The catalog, schema and table-type lists leave TABLE_NAME and their other borrowed
    // columns NULL in every row, whatever the column holds elsewhere.
    if (DSI_DERIVED_NULL == in_derivedColumnID)
        return true;
    // A table's name may be missing only from the tables result.
    if (DSI_TABLE_NAME_TAG == in_columnTag)
        return DSI_TABLES_METADATA == in_metadataTableID;
    // DSI_PKTABLE_NAME_TAG is a tag of its own, so it ends up here and is not nullable, even in
    // results where ChooseName calls it TABLE_NAME.
    return in_definition.m_isNullable;
}

}
}
}
