/*
 * Checks the arguments of the catalog functions and escapes names for use in search patterns. The
 * name rules are data: each function id maps to a list of steps, run in order against the argument
 * vector. The first step that fails throws a diagnostic, so the order of a list decides which
 * error the application sees. Limits and abilities of the source are asked of the context as they
 * are needed. A separate check refuses catalogs, schemas and bookmarks that the source or the
 * cursor cannot serve.
 */
#include "CatalogFunctions/CatalogFunctionUtilities.h"

#include "Attributes/AttributeDataReader.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/AttributeData.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <sqlext.h>

#include <algorithm>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

[[noreturn]] void Fail(DiagState in_state, const wchar_t* in_key)
{
    QUARN_THROW(ErrorException(in_state, ODBC_ERROR, quarn_wstring(in_key)));
}

// An absent answer, one of another type and a null string all become the empty text, so a source
// that gives no proper answer matches neither "Y" nor "N" in the checks below.
quarn_wstring InfoText(ICatalogFunctionContext& in_context, std::uint16_t in_infoType)
{
    const AttributeData* value = in_context.GetInfo(in_infoType);
    if ((nullptr == value) || (ATTR_WSTRING != value->GetType()) ||
        (nullptr == value->GetWStringValue()))
        return quarn_wstring(L"");
    return *value->GetWStringValue();
}

// 0 (no limit) when nobody answers.
std::uint32_t InfoNumber(ICatalogFunctionContext& in_context, std::uint16_t in_infoType)
{
    std::uint64_t value = 0;
    AttributeDataReader::ReadUnsigned(in_context.GetInfo(in_infoType), value);
    return static_cast<std::uint32_t>(value);
}

bool IsNull(const Variant& in_value)
{
    return in_value.GetWStringValue().IsNull();
}

// Characters, not UTF-16 units.
std::int64_t CountCharacters(const quarn_wstring& in_text)
{
    std::int64_t count = 0;
    const int length = in_text.GetLength();
    // A character above 0xFFFF takes two UTF-16 units. For "a" followed by an emoji the length is
    // 3, i goes 0, 1, 3 and the count is 2.
    for (int i = 0; i < length; ++count)
        i += (in_text.Char32At(i) > 0xFFFF) ? 2 : 1;
    return count;
}

// The length a search pattern matches: an unescaped "%" counts nothing, an unescaped "_" one,
// an escaped character one together with its escape, a lone escape one.
std::int64_t PatternLength(const quarn_wstring& in_name, const quarn_wstring& in_escape)
{
    // The escape must be exactly one character; an empty or longer one fails with the escape
    // diagnostic even when the name holds no wildcard.
    if (1 != CountCharacters(in_escape))
        Fail(DIAG_INVALID_ESC_CHAR, L"InvalidArgumentValue");
    const UChar32 escape = in_escape.Char32At(0);
    const int length = in_name.GetLength();
    std::int64_t count = 0;
    for (int i = 0; i < length;)
    {
        const UChar32 c = in_name.Char32At(i);
        i += (c > 0xFFFF) ? 2 : 1;
        if (escape == c)
        {
            if (i < length)
            {
                const UChar32 next = in_name.Char32At(i);
                // Before any other character the escape stands for itself, and that character is
                // left for the next turn: with "\" as escape, "\a" counts 2 and "\%" counts 1.
                if ((escape == next) || ('%' == next) || ('_' == next))
                    i += (next > 0xFFFF) ? 2 : 1;
            }
            // With "\" as escape, "a\_b%" gives 1 for "a", 1 for the pair, 1 for "b" and 0 for
            // "%", 3 in all.
            ++count;
        }
        else if ('%' != c)
            ++count;
    }
    return count;
}

// The values index the table in RuleOf, so both must keep the same order.
enum NameKind
{
    NAME_CATALOG,
    NAME_SCHEMA,
    NAME_TABLE,
    NAME_COLUMN,
    NAME_PROCEDURE
};

struct NameRule {
    // The info type whose number is the longest allowed name; an answer of 0 sets no limit.
    std::uint16_t m_maxInfo;
    // State and message key thrown for a refused null.
    DiagState m_nullState;
    const wchar_t* m_nullKey;
    // Message key for a name that is too long; its state is fixed in RunStep.
    const wchar_t* m_lengthKey;
};

const NameRule& RuleOf(NameKind in_kind)
{
    static const NameRule RULES[] = {
        {SQL_MAX_CATALOG_NAME_LEN, DIAG_INVALID_NULL_PTR, L"InvalidNullCatalogName",
         L"CatalogNameTooLong"},
        {SQL_MAX_SCHEMA_NAME_LEN, DIAG_INVALID_NULL_PTR, L"InvalidNullSchemaName",
         L"SchemaNameTooLong"},
        {SQL_MAX_TABLE_NAME_LEN, DIAG_INVALID_NULL_PTR, L"InvalidNullTableName",
         L"TableNameTooLong"},
        {SQL_MAX_COLUMN_NAME_LEN, DIAG_INVALID_NULL_PTR, L"InvalidNullColumnName",
         L"ColumnNameTooLong"},
        {SQL_MAX_PROCEDURE_NAME_LEN, DIAG_INVALID_NULL_PTR, L"InvalidNullProcName",
         L"ProcNameTooLong"},
    };
    return RULES[in_kind];
}

enum StepKind
{
    // A null name fails under the step's condition; catalogs only when the source has
    // catalogs, schemas only when it has schemas, both only with SQL_ATTR_METADATA_ID.
    STEP_NULL,
    // Both table names (at m_position and m_second) null fails.
    STEP_NULL_BOTH_TABLES,
    STEP_LENGTH
};

enum Condition
{
    ALWAYS,
    IF_METADATA_ID,
    UNLESS_METADATA_ID
};

// One check of one argument. The lists below fill the fields by position, so the order of the
// fields matters.
struct Step {
    StepKind m_kind;
    NameKind m_name;
    // Index into the argument vector, which follows the parameter order of the ODBC function.
    std::uint8_t m_position;
    Condition m_condition;
    // Used by STEP_NULL_BOTH_TABLES; 0 in the other steps, where it does not affect the bounds
    // check.
    std::uint8_t m_second;
};

#define NULL_CAT(p)                                                                                \
    {                                                                                              \
        STEP_NULL, NAME_CATALOG, p, IF_METADATA_ID, 0                                              \
    }
#define NULL_SCH(p)                                                                                \
    {                                                                                              \
        STEP_NULL, NAME_SCHEMA, p, IF_METADATA_ID, 0                                               \
    }
#define NULL_(kind, p, when)                                                                       \
    {                                                                                              \
        STEP_NULL, kind, p, when, 0                                                                \
    }
#define LEN(kind, p)                                                                               \
    {                                                                                              \
        STEP_LENGTH, kind, p, ALWAYS, 0                                                            \
    }

// The lists are function-local statics, so the first call builds them all, whatever id it asks
// for, and later calls return references to the same vectors. Null steps precede the length steps
// for the same argument, so a missing name is refused before its length is measured.
const std::vector<Step>& StepsOf(CatalogFunctionId in_functionId)
{
    static const Support::NeverDestroyed<std::vector<Step>> TABLES(Support::MADE_BY, [] {
        return std::vector<Step>{
            NULL_CAT(0),          NULL_SCH(1),         NULL_(NAME_TABLE, 2, IF_METADATA_ID),
            LEN(NAME_CATALOG, 0), LEN(NAME_SCHEMA, 1), LEN(NAME_TABLE, 2)};
    });
    static const Support::NeverDestroyed<std::vector<Step>> COLUMNS(Support::MADE_BY, [] {
        return std::vector<Step>{NULL_CAT(0),
                                 NULL_SCH(1),
                                 NULL_(NAME_TABLE, 2, IF_METADATA_ID),
                                 NULL_(NAME_COLUMN, 3, IF_METADATA_ID),
                                 LEN(NAME_CATALOG, 0),
                                 LEN(NAME_SCHEMA, 1),
                                 LEN(NAME_TABLE, 2),
                                 LEN(NAME_COLUMN, 3)};
    });
    // Differs from COLUMNS in one step: the table is required whatever SQL_ATTR_METADATA_ID says.
    static const Support::NeverDestroyed<std::vector<Step>> COLUMN_PRIVILEGES(Support::MADE_BY, [] {
        return std::vector<Step>{NULL_CAT(0),
                                 NULL_SCH(1),
                                 NULL_(NAME_TABLE, 2, ALWAYS),
                                 NULL_(NAME_COLUMN, 3, IF_METADATA_ID),
                                 LEN(NAME_CATALOG, 0),
                                 LEN(NAME_SCHEMA, 1),
                                 LEN(NAME_TABLE, 2),
                                 LEN(NAME_COLUMN, 3)};
    });
    // Positions 0 to 2 name the primary key's table and 3 to 5 the foreign key's. With
    // SQL_ATTR_METADATA_ID on, each table name is required; with it off, one of the two is enough.
    // The second catalog and schema are looked at only after the first table's lengths have
    // passed.
    static const Support::NeverDestroyed<std::vector<Step>> FOREIGN_KEYS(Support::MADE_BY, [] {
        return std::vector<Step>{NULL_CAT(0),
                                 NULL_SCH(1),
                                 NULL_(NAME_TABLE, 2, IF_METADATA_ID),
                                 NULL_(NAME_TABLE, 5, IF_METADATA_ID),
                                 {STEP_NULL_BOTH_TABLES, NAME_TABLE, 2, UNLESS_METADATA_ID, 5},
                                 LEN(NAME_CATALOG, 0),
                                 LEN(NAME_SCHEMA, 1),
                                 LEN(NAME_TABLE, 2),
                                 NULL_CAT(3),
                                 NULL_SCH(4),
                                 LEN(NAME_CATALOG, 3),
                                 LEN(NAME_SCHEMA, 4),
                                 LEN(NAME_TABLE, 5)};
    });
    static const Support::NeverDestroyed<std::vector<Step>> KEYS(Support::MADE_BY, [] {
        return std::vector<Step>{
            NULL_CAT(0),          NULL_SCH(1),         NULL_(NAME_TABLE, 2, ALWAYS),
            LEN(NAME_CATALOG, 0), LEN(NAME_SCHEMA, 1), LEN(NAME_TABLE, 2)};
    });
    // The first argument of SQLSpecialColumns is the kind of column, not a name, so the positions
    // are one higher than in KEYS.
    static const Support::NeverDestroyed<std::vector<Step>> SPECIAL_COLUMNS(Support::MADE_BY, [] {
        return std::vector<Step>{
            NULL_CAT(1),          NULL_SCH(2),         NULL_(NAME_TABLE, 3, ALWAYS),
            LEN(NAME_CATALOG, 1), LEN(NAME_SCHEMA, 2), LEN(NAME_TABLE, 3)};
    });
    static const Support::NeverDestroyed<std::vector<Step>> PROCEDURES(Support::MADE_BY, [] {
        return std::vector<Step>{
            NULL_CAT(0),          NULL_SCH(1),         NULL_(NAME_PROCEDURE, 2, IF_METADATA_ID),
            LEN(NAME_CATALOG, 0), LEN(NAME_SCHEMA, 1), LEN(NAME_PROCEDURE, 2)};
    });
    static const Support::NeverDestroyed<std::vector<Step>> PROCEDURE_COLUMNS(Support::MADE_BY, [] {
        return std::vector<Step>{NULL_CAT(0),
                                 NULL_SCH(1),
                                 NULL_(NAME_PROCEDURE, 2, IF_METADATA_ID),
                                 NULL_(NAME_COLUMN, 3, IF_METADATA_ID),
                                 LEN(NAME_CATALOG, 0),
                                 LEN(NAME_SCHEMA, 1),
                                 LEN(NAME_PROCEDURE, 2),
                                 LEN(NAME_COLUMN, 3)};
    });
    // SQLGetTypeInfo takes no names, so there is nothing to check.
    static const Support::NeverDestroyed<std::vector<Step>> NONE;

    switch (in_functionId)
    {
    case CATALOG_FUNCTION_TABLES:
    case CATALOG_FUNCTION_TABLES_CATALOGS:
    case CATALOG_FUNCTION_TABLES_SCHEMAS:
    case CATALOG_FUNCTION_TABLES_TABLE_TYPES:
    case CATALOG_FUNCTION_TABLE_PRIVILEGES:
        return TABLES.Get();
    case CATALOG_FUNCTION_COLUMNS:
        return COLUMNS.Get();
    case CATALOG_FUNCTION_COLUMN_PRIVILEGES:
        return COLUMN_PRIVILEGES.Get();
    case CATALOG_FUNCTION_FOREIGN_KEYS:
        return FOREIGN_KEYS.Get();
    case CATALOG_FUNCTION_PRIMARY_KEYS:
    case CATALOG_FUNCTION_STATISTICS:
        return KEYS.Get();
    case CATALOG_FUNCTION_SPECIAL_COLUMNS:
        return SPECIAL_COLUMNS.Get();
    case CATALOG_FUNCTION_PROCEDURES:
        return PROCEDURES.Get();
    case CATALOG_FUNCTION_PROCEDURE_COLUMNS:
        return PROCEDURE_COLUMNS.Get();
    case CATALOG_FUNCTION_GET_TYPE_INFO:
        return NONE.Get();
    default:
        QUARN_THROW(ODBCInternalException(quarn_wstring(L"InvalidCatalogFuncID")));
    }
}

#undef NULL_CAT
#undef NULL_SCH
#undef NULL_
#undef LEN

bool Applies(Condition in_condition, bool in_isMetadataId)
{
    // Comparing the two booleans covers both conditional cases: with the attribute off,
    // IF_METADATA_ID gives true == false and does not apply, while UNLESS_METADATA_ID gives false
    // == false and does.
    return (ALWAYS == in_condition) || ((IF_METADATA_ID == in_condition) == in_isMetadataId);
}

// A table argument of these functions is a search pattern unless SQL_ATTR_METADATA_ID is on.
bool IsTablePattern(CatalogFunctionId in_functionId, bool in_isMetadataId)
{
    return !in_isMetadataId && ((CATALOG_FUNCTION_TABLES == in_functionId) ||
                                (CATALOG_FUNCTION_TABLE_PRIVILEGES == in_functionId) ||
                                (CATALOG_FUNCTION_COLUMNS == in_functionId));
}

// Throws through Fail when the step is violated and returns otherwise.
// ValidateParametersForCatalogFunction asserts the positions against the vector's size beforehand,
// and the indexing here relies on that.
void RunStep(ICatalogFunctionContext& in_context, CatalogFunctionId in_functionId,
             const std::vector<Variant>& in_arguments, bool in_isMetadataId, const Step& in_step)
{
    if (!Applies(in_step.m_condition, in_isMetadataId))
        return;
    const Variant& value = in_arguments[in_step.m_position];
    const NameRule& rule = RuleOf(in_step.m_name);
    switch (in_step.m_kind)
    {
    case STEP_NULL:
    {
        if (!IsNull(value))
            return;
        // A null catalog is refused only if the source answers "Y"; with "N" or no answer it is
        // let through.
        if ((NAME_CATALOG == in_step.m_name) &&
            (InfoText(in_context, SQL_CATALOG_NAME) != quarn_wstring(L"Y")))
            return;
        if ((NAME_SCHEMA == in_step.m_name) && !in_context.HasSchemaSupport())
            return;
        Fail(rule.m_nullState, rule.m_nullKey);
    }
    case STEP_NULL_BOTH_TABLES:
        if (IsNull(value) && IsNull(in_arguments[in_step.m_second]))
            Fail(rule.m_nullState, rule.m_nullKey);
        return;
    case STEP_LENGTH:
    {
        // Name limits are 16-bit values in ODBC, so only the low half counts: 128 stays 128, while
        // 0x10000 becomes 0 and so sets no limit.
        const std::uint32_t maximum = InfoNumber(in_context, rule.m_maxInfo) & 0xFFFF;
        if (0 == maximum)
            return;
        const quarn_wstring& name = value.GetWStringValue();
        // A "%" or an escape does not lengthen the names a table pattern can match, so with a
        // maximum of 3, "abc%" passes as a pattern but fails as a plain name. Other kinds of name
        // are counted as they stand.
        const std::int64_t length =
            ((NAME_TABLE == in_step.m_name) && IsTablePattern(in_functionId, in_isMetadataId))
                ? PatternLength(name, InfoText(in_context, SQL_SEARCH_PATTERN_ESCAPE))
                : CountCharacters(name);
        if (maximum < length)
            Fail(DIAG_INVALID_STR_OR_BUFFER_LENGTH, rule.m_lengthKey);
        return;
    }
    }
}

// Nothing, an empty name or "%" asks for nothing the source may lack.
bool IsSpecified(const Variant& in_value)
{
    const quarn_wstring& name = in_value.GetWStringValue();
    return !name.IsNull() && !name.IsEmpty() && (name != quarn_wstring(L"%"));
}

void CheckCatalogSupported(ICatalogFunctionContext& in_context, const Variant& in_value)
{
    // Fails only on a plain "N": a source that gives no answer is not held to lack catalogs.
    if (IsSpecified(in_value) && (InfoText(in_context, SQL_CATALOG_NAME) == quarn_wstring(L"N")))
        Fail(DIAG_OPTL_FEAT_NOT_IMPLD, L"CatalogNameNotSupported");
}

void CheckSchemaSupported(ICatalogFunctionContext& in_context, const Variant& in_value)
{
    // A usage mask of 0 means that schemas can be used in no statement. InfoNumber also gives 0
    // when there is no answer, so here, unlike for catalogs, silence counts as lack of support.
    if (IsSpecified(in_value) && (0 == InfoNumber(in_context, SQL_SCHEMA_USAGE)))
        Fail(DIAG_OPTL_FEAT_NOT_IMPLD, L"SchemaNotSupported");
}

void CheckBookmarksSupported(ICatalogFunctionContext& in_context)
{
    // Either setting alone is accepted; variable-length bookmarks are refused only together with a
    // forward-only cursor.
    if ((SQL_UB_VARIABLE == in_context.GetStatementAttribute(SQL_ATTR_USE_BOOKMARKS)) &&
        (SQL_CURSOR_FORWARD_ONLY == in_context.GetStatementAttribute(SQL_ATTR_CURSOR_TYPE)))
        Fail(DIAG_OPTL_FEAT_NOT_IMPLD, L"BookmarkNotSupportedForCursorType");
}

}

void CatalogFunctionUtilities::ValidateParametersForCatalogFunction(
    ICatalogFunctionContext& in_context, CatalogFunctionId in_functionId,
    const std::vector<Variant>& in_arguments, bool in_isMetadataId)
{
    const std::vector<Step>& steps = StepsOf(in_functionId);
    // Tests the whole list before running any step, including steps whose condition does not
    // apply, so a vector that is too short is noticed whatever the attribute is.
    for (const Step& step : steps)
        QUARN_ASSERT(std::max(step.m_position, step.m_second) < in_arguments.size());
    for (const Step& step : steps)
        RunStep(in_context, in_functionId, in_arguments, in_isMetadataId, step);
}

void CatalogFunctionUtilities::CheckOptionalFeaturesSupportedForCatalogFunction(
    ICatalogFunctionContext& in_context, CatalogFunctionId in_functionId,
    const std::vector<Variant>& in_arguments)
{
    switch (in_functionId)
    {
    case CATALOG_FUNCTION_FOREIGN_KEYS:
        // The highest index read is 4, hence five arguments; the table names at 2 and 5 play no
        // part here.
        QUARN_ASSERT(5 <= in_arguments.size());
        CheckCatalogSupported(in_context, in_arguments[0]);
        CheckSchemaSupported(in_context, in_arguments[1]);
        CheckCatalogSupported(in_context, in_arguments[3]);
        CheckSchemaSupported(in_context, in_arguments[4]);
        break;
    case CATALOG_FUNCTION_SPECIAL_COLUMNS:
        QUARN_ASSERT(3 <= in_arguments.size());
        CheckCatalogSupported(in_context, in_arguments[1]);
        CheckSchemaSupported(in_context, in_arguments[2]);
        break;
    case CATALOG_FUNCTION_GET_TYPE_INFO:
        break;
    default:
        // The other functions share positions 0 and 1 for catalog and schema, so they are accepted
        // by range instead of by name. This relies on their ids lying between these two.
        if ((in_functionId < CATALOG_FUNCTION_TABLES) ||
            (CATALOG_FUNCTION_GET_TYPE_INFO < in_functionId))
            QUARN_THROW(ODBCInternalException(quarn_wstring(L"InvalidCatalogFuncID")));
        QUARN_ASSERT(2 <= in_arguments.size());
        CheckCatalogSupported(in_context, in_arguments[0]);
        CheckSchemaSupported(in_context, in_arguments[1]);
        break;
    }
    // Concerns the statement rather than the arguments, so it runs for SQLGetTypeInfo too.
    CheckBookmarksSupported(in_context);
}

quarn_wstring CatalogFunctionUtilities::EscapeSearchPattern(const quarn_wstring& in_filter,
                                                            const quarn_wstring& in_escape)
{
    quarn_wstring escaped(in_filter);
    // Without an escape there is no way to mark a wildcard as literal, so the filter goes back as
    // it came.
    if (in_escape.IsEmpty())
        return escaped;
    // The escape itself is doubled first; done later, this would also double the escapes added for
    // "%" and "_". With "\" as escape, "a_5%\" becomes "a_5%\\", then "a_5\%\\" and finally
    // "a\_5\%\\".
    escaped.Replace(in_escape, in_escape + in_escape);
    escaped.Replace(quarn_wstring(L"%"), in_escape + quarn_wstring(L"%"));
    escaped.Replace(quarn_wstring(L"_"), in_escape + quarn_wstring(L"_"));
    return escaped;
}

}
}
