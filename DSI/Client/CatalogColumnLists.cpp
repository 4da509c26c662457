/*
 * Holds the ordered column lists of the catalog results and finds the ones that belong to a given
 * result. Each list entry pairs a column tag with a mark telling whether its cells come from the
 * source or are NULL in every row. The lists are wrapped with their lengths and gathered in one
 * table indexed by result id, together with a kind that tells how the ODBC and OLE DB layouts
 * relate. FindLayouts checks the id and returns a pointer into that table. Position in a list is
 * column position in the result, so reordering entries changes what applications see.
 */
#include "CatalogColumnLists.h"

namespace Quarn {
namespace DSI {
namespace CatalogColumns {

namespace {

// A column whose cells the source gives, and one whose cells are always NULL.
#define S(tag)                                                                                     \
    {                                                                                              \
        DSI_##tag##_TAG, DSI_NOT_DERIVED                                                           \
    }
// The mark also affects nullability: IsNullable answers true for it even where the tag's
// definition says otherwise, as with TABLE_GUID.
#define N(tag)                                                                                     \
    {                                                                                              \
        DSI_##tag##_TAG, DSI_DERIVED_NULL                                                          \
    }

// The lists for catalogs, schemas and table types keep these five columns in this order and mark
// the ones they don't fill as NULL.
const ListEntry TABLES[] = {S(TABLE_CAT), S(TABLE_SCHEM), S(TABLE_NAME), S(TABLE_TYPE), S(REMARKS)};
// COLUMN_PROPID appears as TABLE_PROPID in this result, through a name exception. The added
// TABLE_GUID moves REMARKS from fifth place to sixth.
const ListEntry TABLES_OLEDB[] = {S(TABLE_CAT),     S(TABLE_SCHEM),  S(TABLE_NAME),
                                  S(TABLE_TYPE),    N(TABLE_GUID),   S(REMARKS),
                                  N(COLUMN_PROPID), N(DATE_CREATED), N(DATE_MODIFIED)};

const ListEntry CATALOGS[] = {S(TABLE_CAT), N(TABLE_SCHEM), N(TABLE_NAME), N(TABLE_TYPE),
                              N(REMARKS)};
// Not padded to the five columns of the ODBC list. REMARKS comes from the source here, while the
// ODBC list has it NULL in every row.
const ListEntry CATALOGS_OLEDB[] = {S(TABLE_CAT), S(REMARKS)};

const ListEntry SCHEMAS[] = {N(TABLE_CAT), S(TABLE_SCHEM), N(TABLE_NAME), N(TABLE_TYPE),
                             N(REMARKS)};
// The schema is the one column the source fills. The four after it are defined as not nullable but
// are reported as nullable here because of their NULL mark.
const ListEntry SCHEMAS_OLEDB[] = {N(TABLE_CAT),
                                   S(TABLE_SCHEM),
                                   N(SCHEMA_OWNER),
                                   N(DEFAULT_CHARACTER_SET_CATALOG),
                                   N(DEFAULT_CHARACTER_SET_SCHEMA),
                                   N(DEFAULT_CHARACTER_SET_NAME)};

// Serves both layouts, so it has no OLE DB counterpart.
const ListEntry TABLE_TYPES[] = {N(TABLE_CAT), N(TABLE_SCHEM), N(TABLE_NAME), S(TABLE_TYPE),
                                 N(REMARKS)};

const ListEntry TABLE_PRIVILEGES[] = {S(TABLE_CAT), S(TABLE_SCHEM), S(TABLE_NAME),  S(GRANTOR),
                                      S(GRANTEE),   S(PRIVILEGE),   S(IS_GRANTABLE)};
// The same seven tags as the ODBC list, but with grantor and grantee moved to the front. Code that
// reads by position can't share indexes between the two.
const ListEntry TABLE_PRIVILEGES_OLEDB[] = {S(GRANTOR),     S(GRANTEE),    S(TABLE_CAT),
                                            S(TABLE_SCHEM), S(TABLE_NAME), S(PRIVILEGE),
                                            S(IS_GRANTABLE)};

// The first 18 columns are those of ODBC's SQLColumns. USER_DATA_TYPE is extra and comes last, in
// 19th place, so that the standard positions don't shift.
const ListEntry COLUMNS[] = {
    S(TABLE_CAT),        S(TABLE_SCHEM),    S(TABLE_NAME),       S(COLUMN_NAME),
    S(DATA_TYPE),        S(TYPE_NAME),      S(COLUMN_SIZE),      S(BUFFER_LENGTH),
    S(DECIMAL_DIGITS),   S(NUM_PREC_RADIX), S(NULLABLE),         S(REMARKS),
    S(COLUMN_DEF),       S(SQL_DATA_TYPE),  S(SQL_DATETIME_SUB), S(CHAR_OCTET_LENGTH),
    S(ORDINAL_POSITION), S(IS_NULLABLE),    S(USER_DATA_TYPE)};
// Of these 29 columns the source fills 11, and the other 18 are NULL placeholders that keep the
// later columns in position. Dropping one of them would shift everything after it.
const ListEntry COLUMNS_OLEDB[] = {S(TABLE_CAT),
                                   S(TABLE_SCHEM),
                                   S(TABLE_NAME),
                                   S(COLUMN_NAME),
                                   N(TABLE_GUID),
                                   N(COLUMN_PROPID),
                                   S(ORDINAL_POSITION),
                                   N(COLUMN_HASDEFAULT),
                                   S(COLUMN_DEF),
                                   N(COLUMN_FLAGS),
                                   S(IS_NULLABLE),
                                   S(DATA_TYPE),
                                   N(TYPE_GUID),
                                   N(CHARACTER_MAXIMUM_LENGTH),
                                   S(CHAR_OCTET_LENGTH),
                                   N(NUMERIC_PRECISION),
                                   N(NUMERIC_SCALE),
                                   N(DATETIME_PRECISION),
                                   N(CHARACTER_SET_CATALOG),
                                   N(CHARACTER_SET_SCHEMA),
                                   N(CHARACTER_SET_NAME),
                                   N(COLLATION_CATALOG),
                                   N(COLLATION_SCHEMA),
                                   N(COLLATION_NAME),
                                   N(DOMAIN_CATALOG),
                                   N(DOMAIN_SCHEMA),
                                   N(DOMAIN_NAME),
                                   S(REMARKS),
                                   S(UNSIGNED_ATTRIBUTE)};

const ListEntry COLUMN_PRIVILEGES[] = {S(TABLE_CAT),   S(TABLE_SCHEM), S(TABLE_NAME),
                                       S(COLUMN_NAME), S(GRANTOR),     S(GRANTEE),
                                       S(PRIVILEGE),   S(IS_GRANTABLE)};
// Besides the changed order, two NULL columns stand between COLUMN_NAME and PRIVILEGE.
// COLUMN_PROPID keeps its own name here, since its exception covers the tables result alone.
const ListEntry COLUMN_PRIVILEGES_OLEDB[] = {
    S(GRANTOR),     S(GRANTEE),    S(TABLE_CAT),     S(TABLE_SCHEM), S(TABLE_NAME),
    S(COLUMN_NAME), N(TABLE_GUID), N(COLUMN_PROPID), S(PRIVILEGE),   S(IS_GRANTABLE)};

// The one result in which the primary-key tags keep their PK names, because both tables of the
// relation appear side by side.
const ListEntry FOREIGN_KEYS[] = {
    S(PKTABLE_CAT),   S(PKTABLE_SCHEM), S(PKTABLE_NAME),  S(PKCOLUMN_NAME), S(FKTABLE_CAT),
    S(FKTABLE_SCHEM), S(FKTABLE_NAME),  S(FKCOLUMN_NAME), S(KEY_SEQ),       S(UPDATE_RULE),
    S(DELETE_RULE),   S(FK_NAME),       S(PK_NAME),       S(DEFERRABILITY)};
// Has 18 columns against 14: a NULL GUID and property id follow each side's column name. PK_NAME
// also comes before FK_NAME here, the reverse of the ODBC list.
const ListEntry FOREIGN_KEYS_OLEDB[] = {
    S(PKTABLE_CAT),      S(PKTABLE_SCHEM),    S(PKTABLE_NAME),  S(PKCOLUMN_NAME), N(PK_COLUMN_GUID),
    N(PK_COLUMN_PROPID), S(FKTABLE_CAT),      S(FKTABLE_SCHEM), S(FKTABLE_NAME),  S(FKCOLUMN_NAME),
    N(FK_COLUMN_GUID),   N(FK_COLUMN_PROPID), S(KEY_SEQ),       S(UPDATE_RULE),   S(DELETE_RULE),
    S(PK_NAME),          S(FK_NAME),          S(DEFERRABILITY)};

// Uses the primary-key tags, not the plain table tags; the name exceptions then present them as
// TABLE_CAT, TABLE_SCHEM, TABLE_NAME and COLUMN_NAME.
const ListEntry PRIMARY_KEYS[] = {S(PKTABLE_CAT),   S(PKTABLE_SCHEM), S(PKTABLE_NAME),
                                  S(PKCOLUMN_NAME), S(KEY_SEQ),       S(PK_NAME)};
const ListEntry PRIMARY_KEYS_OLEDB[] = {S(PKTABLE_CAT),   S(PKTABLE_SCHEM), S(PKTABLE_NAME),
                                        S(PKCOLUMN_NAME), N(TABLE_GUID),    N(COLUMN_PROPID),
                                        S(KEY_SEQ),       S(PK_NAME)};

const ListEntry SPECIAL_COLUMNS[] = {S(SCOPE),          S(COLUMN_NAME),  S(DATA_TYPE),
                                     S(TYPE_NAME),      S(COLUMN_SIZE),  S(BUFFER_LENGTH),
                                     S(DECIMAL_DIGITS), S(PSEUDO_COLUMN)};

// This list serves the OLE DB layout too. ORDINAL_POSITION and ASC_OR_DESC have no OLE DB name, so
// even there the ODBC version decides, giving SEQ_IN_INDEX and COLLATION under ODBC 2.
const ListEntry STATISTICS[] = {
    S(TABLE_CAT),   S(TABLE_SCHEM), S(TABLE_NAME),       S(NON_UNIQUE),  S(INDEX_QUALIFIER),
    S(INDEX_NAME),  S(TYPE),        S(ORDINAL_POSITION), S(COLUMN_NAME), S(ASC_OR_DESC),
    S(CARDINALITY), S(PAGES),       S(FILTER_CONDITION)};

const ListEntry PROCEDURES[] = {S(TABLE_CAT),        S(TABLE_SCHEM),       S(PROCEDURE_NAME),
                                S(NUM_INPUT_PARAMS), S(NUM_OUTPUT_PARAMS), S(NUM_RESULT_SETS),
                                S(REMARKS),          S(PROCEDURE_TYPE)};
// Also eight columns long, but not the same eight: the three parameter and result-set counts are
// gone, and PROCEDURE_TYPE moves from eighth place to fourth.
const ListEntry PROCEDURES_OLEDB[] = {S(TABLE_CAT),      S(TABLE_SCHEM),          S(PROCEDURE_NAME),
                                      S(PROCEDURE_TYPE), N(PROCEDURE_DEFINITION), S(REMARKS),
                                      N(DATE_CREATED),   N(DATE_MODIFIED)};

// The 19 standard ODBC columns come first, then two extra ones in places 20 and 21.
const ListEntry PROCEDURE_COLUMNS[] = {
    S(TABLE_CAT),         S(TABLE_SCHEM),      S(PROCEDURE_NAME), S(COLUMN_NAME),
    S(COLUMN_TYPE),       S(DATA_TYPE),        S(TYPE_NAME),      S(COLUMN_SIZE),
    S(BUFFER_LENGTH),     S(DECIMAL_DIGITS),   S(NUM_PREC_RADIX), S(NULLABLE),
    S(REMARKS),           S(COLUMN_DEF),       S(SQL_DATA_TYPE),  S(SQL_DATETIME_SUB),
    S(CHAR_OCTET_LENGTH), S(ORDINAL_POSITION), S(IS_NULLABLE),    S(IS_RESULT_SET_COLUMN),
    S(USER_DATA_TYPE)};
// IS_NULLABLE_BOOLEAN stands where the ODBC list has IS_NULLABLE. Both show the same column name,
// but this one is an SQL_BIT and the other a string.
const ListEntry PROCEDURE_COLUMNS_OLEDB[] = {
    S(TABLE_CAT),           S(TABLE_SCHEM),       S(PROCEDURE_NAME), S(COLUMN_NAME),
    N(TABLE_GUID),          N(COLUMN_PROPID),     N(ROWSET_NUMBER),  S(ORDINAL_POSITION),
    S(IS_NULLABLE_BOOLEAN), S(DATA_TYPE),         N(TYPE_GUID),      N(CHARACTER_MAXIMUM_LENGTH),
    S(CHAR_OCTET_LENGTH),   N(NUMERIC_PRECISION), N(NUMERIC_SCALE),  S(REMARKS),
    S(UNSIGNED_ATTRIBUTE)};

const ListEntry TYPE_INFO[] = {
    S(TYPE_NAME),        S(DATA_TYPE),          S(COLUMN_SIZE),        S(LITERAL_PREFIX),
    S(LITERAL_SUFFIX),   S(CREATE_PARAMS),      S(NULLABLE),           S(CASE_SENSITIVE),
    S(SEARCHABLE),       S(UNSIGNED_ATTRIBUTE), S(FIXED_PREC_SCALE),   S(AUTO_UNIQUE_VALUE),
    S(LOCAL_TYPE_NAME),  S(MINIMUM_SCALE),      S(MAXIMUM_SCALE),      S(SQL_DATA_TYPE),
    S(SQL_DATETIME_SUB), S(NUM_PREC_RADIX),     S(INTERVAL_PRECISION), S(USER_DATA_TYPE)};
// The first 15 columns match the ODBC list. After them come three NULL columns and three more that
// the source must supply, which the ODBC list doesn't have.
const ListEntry TYPE_INFO_OLEDB[] = {S(TYPE_NAME),        S(DATA_TYPE),
                                     S(COLUMN_SIZE),      S(LITERAL_PREFIX),
                                     S(LITERAL_SUFFIX),   S(CREATE_PARAMS),
                                     S(NULLABLE),         S(CASE_SENSITIVE),
                                     S(SEARCHABLE),       S(UNSIGNED_ATTRIBUTE),
                                     S(FIXED_PREC_SCALE), S(AUTO_UNIQUE_VALUE),
                                     S(LOCAL_TYPE_NAME),  S(MINIMUM_SCALE),
                                     S(MAXIMUM_SCALE),    N(TABLE_GUID),
                                     N(TYPELIB),          N(VERSION),
                                     S(IS_LONG),          S(BEST_MATCH),
                                     S(IS_FIXEDLENGTH)};

const ListEntry CATALOG_SCHEMAS[] = {S(TABLE_CAT), S(TABLE_SCHEM), N(TABLE_NAME), N(TABLE_TYPE),
                                     N(REMARKS)};
// Has the same shape as the schema list, except that the catalog is filled by the source as well.
const ListEntry CATALOG_SCHEMAS_OLEDB[] = {S(TABLE_CAT),
                                           S(TABLE_SCHEM),
                                           N(SCHEMA_OWNER),
                                           N(DEFAULT_CHARACTER_SET_CATALOG),
                                           N(DEFAULT_CHARACTER_SET_SCHEMA),
                                           N(DEFAULT_CHARACTER_SET_NAME)};

const ListEntry FUNCTIONS_JDBC4[] = {S(TABLE_CAT), S(TABLE_SCHEM),    S(PROCEDURE_NAME),
                                     S(REMARKS),   S(PROCEDURE_TYPE), S(SPECIFIC_NAME)};

// SPECIFIC_NAME is 17th, and the extra USER_DATA_TYPE follows it at the end.
const ListEntry FUNCTION_COLUMNS_JDBC4[] = {
    S(TABLE_CAT),     S(TABLE_SCHEM),       S(PROCEDURE_NAME),   S(COLUMN_NAME),
    S(COLUMN_TYPE),   S(DATA_TYPE),         S(TYPE_NAME),        S(COLUMN_SIZE),
    S(BUFFER_LENGTH), S(DECIMAL_DIGITS),    S(NUM_PREC_RADIX),   S(NULLABLE),
    S(REMARKS),       S(CHAR_OCTET_LENGTH), S(ORDINAL_POSITION), S(IS_NULLABLE),
    S(SPECIFIC_NAME), S(USER_DATA_TYPE)};

const ListEntry PSEUDO_COLUMNS_JDBC41[] = {S(TABLE_CAT),      S(TABLE_SCHEM),       S(TABLE_NAME),
                                           S(COLUMN_NAME),    S(DATA_TYPE),         S(COLUMN_SIZE),
                                           S(DECIMAL_DIGITS), S(NUM_PREC_RADIX),    S(COLUMN_USAGE),
                                           S(REMARKS),        S(CHAR_OCTET_LENGTH), S(IS_NULLABLE)};

#undef S
#undef N

// Takes the array by reference so that the compiler supplies the length: COLUMNS gives 19 with no
// number to keep in step by hand. A plain pointer would not compile. The List merely points at the
// array, which must outlive it; the arrays here are static.
template <std::size_t COUNT>
constexpr List L(const ListEntry (&in_entries)[COUNT])
{
    return List{in_entries, COUNT};
}

// Stands in for the OLE DB list of results that have a single list. Its count is 0, so a loop over
// it does nothing, but its entries pointer is null and must not be read.
const List NO_LIST = {nullptr, 0};

// Indexed by catalog result.
const Layouts LAYOUTS[] = {
    {TWO_LAYOUTS, L(TABLES), L(TABLES_OLEDB)},
    {TWO_LAYOUTS, L(CATALOGS), L(CATALOGS_OLEDB)},
    {TWO_LAYOUTS, L(SCHEMAS), L(SCHEMAS_OLEDB)},
    {ONE_LIST, L(TABLE_TYPES), NO_LIST},
    {TWO_LAYOUTS, L(TABLE_PRIVILEGES), L(TABLE_PRIVILEGES_OLEDB)},
    {TWO_LAYOUTS, L(COLUMNS), L(COLUMNS_OLEDB)},
    {TWO_LAYOUTS, L(COLUMN_PRIVILEGES), L(COLUMN_PRIVILEGES_OLEDB)},
    {TWO_LAYOUTS, L(FOREIGN_KEYS), L(FOREIGN_KEYS_OLEDB)},
    {TWO_LAYOUTS, L(PRIMARY_KEYS), L(PRIMARY_KEYS_OLEDB)},
    {ONE_LIST, L(SPECIAL_COLUMNS), NO_LIST},
    {ONE_LIST, L(STATISTICS), NO_LIST},
    {TWO_LAYOUTS, L(PROCEDURES), L(PROCEDURES_OLEDB)},
    {TWO_LAYOUTS, L(PROCEDURE_COLUMNS), L(PROCEDURE_COLUMNS_OLEDB)},
    {TWO_LAYOUTS, L(TYPE_INFO), L(TYPE_INFO_OLEDB)},
    {TWO_LAYOUTS, L(CATALOG_SCHEMAS), L(CATALOG_SCHEMAS_OLEDB)},
    {JDBC_LIST, L(FUNCTIONS_JDBC4), NO_LIST},
    {JDBC_LIST, L(FUNCTION_COLUMNS_JDBC4), NO_LIST},
    {JDBC_LIST, L(PSEUDO_COLUMNS_JDBC41), NO_LIST},
};

// Checks that there are 18 entries for ids 0 to 17, but not that they are in the right order. An
// entry in the wrong place would give one result another's columns.
static_assert(sizeof(LAYOUTS) / sizeof(LAYOUTS[0]) == DSI_PSEUDO_COLUMNS_JDBC41_METADATA + 1,
              "one entry per catalog result");

}

// The returned pointer leads to static data that the caller doesn't own. Unlike the tag table this
// one has no placeholder rows, so every id in range gives a usable entry.
const Layouts* FindLayouts(DSIMetadataTableID in_metadataTableID)
{
    // The id is the array index, so a negative or too large value has to be turned away before the
    // lookup.
    if ((in_metadataTableID < 0) || (in_metadataTableID > DSI_PSEUDO_COLUMNS_JDBC41_METADATA))
        return nullptr;
    return &LAYOUTS[in_metadataTableID];
}

}
}
}
