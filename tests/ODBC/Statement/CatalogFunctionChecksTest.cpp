// The argument checks of the catalog functions, per function id, over information values from
// a table.
#include "CatalogFunctions/CatalogFunctionInfo.h"
#include "CatalogFunctions/CatalogFunctionUtilities.h"
#include "Support/AttributeData.h"
#include "Support/AutoValueMap.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <string>
#include <vector>

namespace Quarn {
namespace ODBCTest {
namespace {

using ODBC::CatalogFunctionId;
using ODBC::CatalogFunctionUtilities;
using Support::AttributeData;
using Support::Variant;
using Support::quarn_wstring;

class FakeContext : public ODBC::ICatalogFunctionContext {
public:
    FakeContext()
    {
        SetText(SQL_CATALOG_NAME, "Y");
        SetText(SQL_SEARCH_PATTERN_ESCAPE, "\\");
        SetNumber(SQL_SCHEMA_USAGE, SQL_SU_DML_STATEMENTS);
    }

    void SetText(std::uint16_t in_info, const char* in_text)
    {
        m_info.TakeOwnership(in_info,
                             AttributeData::MakeNewWStringAttributeData(quarn_wstring(in_text)));
    }
    void SetNumber(std::uint16_t in_info, std::uint32_t in_value)
    {
        m_info.TakeOwnership(in_info, AttributeData::MakeNewUInt32AttributeData(in_value));
    }

    const AttributeData* GetInfo(std::uint16_t in_infoType) override { return m_info.Find(in_infoType); }
    bool HasSchemaSupport() override { return m_hasSchemas; }
    std::uint64_t GetStatementAttribute(std::int32_t in_attribute) override
    {
        if (SQL_ATTR_USE_BOOKMARKS == in_attribute)
            return m_useBookmarks;
        return (SQL_ATTR_CURSOR_TYPE == in_attribute) ? m_cursorType : 0;
    }

    bool m_hasSchemas = true;
    std::uint64_t m_useBookmarks = SQL_UB_OFF;
    std::uint64_t m_cursorType = SQL_CURSOR_FORWARD_ONLY;

private:
    Support::AutoValueMap<std::uint16_t, AttributeData> m_info;
};

// An argument: null unless a text is given.
Variant Arg(const char* in_text = nullptr)
{
    return (nullptr == in_text) ? Variant(quarn_wstring()) : Variant(quarn_wstring(in_text));
}

const Variant NUL = Arg();

// The SQLSTATE and key of the first failing check, or "" when all pass.
std::string Outcome(const std::function<void()>& in_check)
{
    try
    {
        in_check();
        return "";
    }
    catch (Support::ErrorException& e)
    {
        return e.GetCustomState().IsSet()
                   ? std::string("?")
                   : (std::to_string(static_cast<int>(e.GetStateKey())) + " " +
                      e.GetMessageKeyOrText().GetAsUTF8());
    }
}

std::string Expected(Support::DiagState in_state, const char* in_key)
{
    return std::to_string(static_cast<int>(in_state)) + " " + in_key;
}

struct ValidationCase {
    const char* m_name;
    CatalogFunctionId m_id;
    std::vector<Variant> m_arguments;
    bool m_isMetadataId;
    std::string m_expected;
};

class CatalogValidationTest : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(CatalogValidationTest, FirstFailingCheckDecides)
{
    const ValidationCase& c = GetParam();
    FakeContext context;
    context.SetNumber(SQL_MAX_TABLE_NAME_LEN, 5);
    context.SetNumber(SQL_MAX_CATALOG_NAME_LEN, 4);
    context.SetNumber(SQL_MAX_SCHEMA_NAME_LEN, 4);
    context.SetNumber(SQL_MAX_PROCEDURE_NAME_LEN, 4);
    context.SetNumber(SQL_MAX_COLUMN_NAME_LEN, 0);
    EXPECT_EQ(c.m_expected, Outcome([&] {
                  CatalogFunctionUtilities::ValidateParametersForCatalogFunction(
                      context, c.m_id, c.m_arguments, c.m_isMetadataId);
              }));
}

using namespace ODBC;
using Support::DIAG_INVALID_NULL_PTR;
using Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH;

const std::string NULL_TABLE = Expected(DIAG_INVALID_NULL_PTR, "InvalidNullTableName");
const std::string NULL_CATALOG = Expected(DIAG_INVALID_NULL_PTR, "InvalidNullCatalogName");
const std::string NULL_SCHEMA = Expected(DIAG_INVALID_NULL_PTR, "InvalidNullSchemaName");
const std::string NULL_COLUMN = Expected(DIAG_INVALID_NULL_PTR, "InvalidNullColumnName");
const std::string NULL_PROC = Expected(DIAG_INVALID_NULL_PTR, "InvalidNullProcName");
const std::string LONG_TABLE = Expected(DIAG_INVALID_STR_OR_BUFFER_LENGTH, "TableNameTooLong");
const std::string LONG_CATALOG = Expected(DIAG_INVALID_STR_OR_BUFFER_LENGTH, "CatalogNameTooLong");
const std::string LONG_SCHEMA = Expected(DIAG_INVALID_STR_OR_BUFFER_LENGTH, "SchemaNameTooLong");
const std::string LONG_PROC = Expected(DIAG_INVALID_STR_OR_BUFFER_LENGTH, "ProcNameTooLong");

// ab, an escaped underscore, cd and a percent sign: seven characters that match five.
const char* const PATTERN = "ab\\_cd%";

INSTANTIATE_TEST_SUITE_P(
    PerFunction, CatalogValidationTest,
    ::testing::Values(
        ValidationCase{"TablesAllNull", CATALOG_FUNCTION_TABLES, {NUL, NUL, NUL, NUL}, false, ""},
        ValidationCase{"TablesMetadataIdNullCatalogFirst", CATALOG_FUNCTION_TABLES,
                       {NUL, NUL, NUL, NUL}, true, NULL_CATALOG},
        ValidationCase{"TablesMetadataIdNullSchema", CATALOG_FUNCTION_TABLES,
                       {Arg(""), NUL, NUL, NUL}, true, NULL_SCHEMA},
        ValidationCase{"TablesMetadataIdNullTable", CATALOG_FUNCTION_TABLES,
                       {Arg(""), Arg(""), NUL, NUL}, true, NULL_TABLE},
        ValidationCase{"TablesPatternCountsWhatItMatches", CATALOG_FUNCTION_TABLES,
                       {NUL, NUL, Arg(PATTERN), NUL}, false, ""},
        ValidationCase{"TablesLongPattern", CATALOG_FUNCTION_TABLES,
                       {NUL, NUL, Arg("abcdef%"), NUL}, false, LONG_TABLE},
        ValidationCase{"TablesMetadataIdCountsEveryCharacter", CATALOG_FUNCTION_TABLES,
                       {Arg(""), Arg(""), Arg(PATTERN), NUL}, true, LONG_TABLE},
        ValidationCase{"TablesLongCatalog", CATALOG_FUNCTION_TABLES,
                       {Arg("cat_x"), NUL, NUL, NUL}, false, LONG_CATALOG},
        ValidationCase{"TablePrivilegesPattern", CATALOG_FUNCTION_TABLE_PRIVILEGES,
                       {NUL, NUL, Arg(PATTERN)}, false, ""},
        ValidationCase{"PrimaryKeysNullTable", CATALOG_FUNCTION_PRIMARY_KEYS, {NUL, NUL, NUL},
                       false, NULL_TABLE},
        ValidationCase{"PrimaryKeysNoPattern", CATALOG_FUNCTION_PRIMARY_KEYS,
                       {NUL, NUL, Arg(PATTERN)}, false, LONG_TABLE},
        ValidationCase{"StatisticsNullTable", CATALOG_FUNCTION_STATISTICS, {NUL, NUL, NUL},
                       false, NULL_TABLE},
        ValidationCase{"ColumnsNullTable", CATALOG_FUNCTION_COLUMNS, {NUL, NUL, NUL, NUL}, false,
                       ""},
        ValidationCase{"ColumnsMetadataIdNullColumn", CATALOG_FUNCTION_COLUMNS,
                       {Arg(""), Arg(""), Arg("t"), NUL}, true, NULL_COLUMN},
        ValidationCase{"ColumnsNoColumnLimit", CATALOG_FUNCTION_COLUMNS,
                       {NUL, NUL, Arg("t"), Arg("a_very_long_column_name")}, false, ""},
        ValidationCase{"ColumnPrivilegesNullTable", CATALOG_FUNCTION_COLUMN_PRIVILEGES,
                       {NUL, NUL, NUL, NUL}, false, NULL_TABLE},
        ValidationCase{"ForeignKeysBothTablesNull", CATALOG_FUNCTION_FOREIGN_KEYS,
                       {NUL, NUL, NUL, NUL, NUL, NUL}, false, NULL_TABLE},
        ValidationCase{"ForeignKeysOneTable", CATALOG_FUNCTION_FOREIGN_KEYS,
                       {NUL, NUL, Arg("t"), NUL, NUL, NUL}, false, ""},
        ValidationCase{"ForeignKeysMetadataIdBothTables", CATALOG_FUNCTION_FOREIGN_KEYS,
                       {Arg(""), Arg(""), Arg("t"), Arg(""), Arg(""), NUL}, true, NULL_TABLE},
        ValidationCase{"ForeignKeysLongForeignSchema", CATALOG_FUNCTION_FOREIGN_KEYS,
                       {NUL, NUL, Arg("t"), NUL, Arg("schema"), Arg("u")}, false, LONG_SCHEMA},
        ValidationCase{"SpecialColumnsReadsFromSecond", CATALOG_FUNCTION_SPECIAL_COLUMNS,
                       {Variant(std::uint16_t(SQL_BEST_ROWID)), Arg("catalog"), NUL, Arg("t")},
                       false, LONG_CATALOG},
        ValidationCase{"SpecialColumnsNullTable", CATALOG_FUNCTION_SPECIAL_COLUMNS,
                       {Variant(std::uint16_t(SQL_BEST_ROWID)), NUL, NUL, NUL}, false,
                       NULL_TABLE},
        ValidationCase{"ProceduresNullNameAllowed", CATALOG_FUNCTION_PROCEDURES,
                       {NUL, NUL, NUL}, false, ""},
        ValidationCase{"ProceduresMetadataIdNullName", CATALOG_FUNCTION_PROCEDURES,
                       {Arg(""), Arg(""), NUL}, true, NULL_PROC},
        ValidationCase{"ProcedureColumnsLongName", CATALOG_FUNCTION_PROCEDURE_COLUMNS,
                       {NUL, NUL, Arg("procedure"), NUL}, false, LONG_PROC},
        ValidationCase{"GetTypeInfoChecksNothing", CATALOG_FUNCTION_GET_TYPE_INFO, {}, true,
                       ""},
        ValidationCase{"UnknownId", static_cast<CatalogFunctionId>(14), {}, false,
                       Expected(Support::DIAG_GENERAL_ERROR, "InvalidCatalogFuncID")}),
    [](const ::testing::TestParamInfo<ValidationCase>& in_info) { return in_info.param.m_name; });

TEST(CatalogChecksTest, EscapeMustBeOneCharacterForPatternLengths)
{
    FakeContext context;
    context.SetNumber(SQL_MAX_TABLE_NAME_LEN, 5);
    const std::vector<Variant> arguments = {NUL, NUL, Arg("ab"), NUL};
    for (const char* escape : {"", "\\\\"})
    {
        context.SetText(SQL_SEARCH_PATTERN_ESCAPE, escape);
        EXPECT_EQ(Expected(Support::DIAG_INVALID_ESC_CHAR, "InvalidArgumentValue"), Outcome([&] {
                      CatalogFunctionUtilities::ValidateParametersForCatalogFunction(
                          context, CATALOG_FUNCTION_TABLES, arguments, false);
                  }));
    }
    // Without a limit the escape is never read.
    context.SetNumber(SQL_MAX_TABLE_NAME_LEN, 0);
    EXPECT_EQ("", Outcome([&] {
                  CatalogFunctionUtilities::ValidateParametersForCatalogFunction(
                      context, CATALOG_FUNCTION_TABLES, arguments, false);
              }));
}

TEST(CatalogChecksTest, OptionalFeaturesTheSourceLacks)
{
    const std::string noCatalogs =
        Expected(Support::DIAG_OPTL_FEAT_NOT_IMPLD, "CatalogNameNotSupported");
    const std::string noSchemas = Expected(Support::DIAG_OPTL_FEAT_NOT_IMPLD, "SchemaNotSupported");
    const std::string noBookmarks =
        Expected(Support::DIAG_OPTL_FEAT_NOT_IMPLD, "BookmarkNotSupportedForCursorType");
    struct Case {
        CatalogFunctionId m_id;
        std::vector<Variant> m_arguments;
        std::string m_expected;
    };
    const Case cases[] = {
        {CATALOG_FUNCTION_TABLES, {Arg("%"), Arg("%"), NUL, NUL}, ""},
        {CATALOG_FUNCTION_TABLES, {Arg(""), NUL, NUL, NUL}, ""},
        {CATALOG_FUNCTION_TABLES, {Arg("c"), NUL, NUL, NUL}, noCatalogs},
        {CATALOG_FUNCTION_COLUMNS, {NUL, Arg("s"), NUL, NUL}, noSchemas},
        {CATALOG_FUNCTION_FOREIGN_KEYS, {NUL, NUL, Arg("t"), Arg("c"), NUL, NUL}, noCatalogs},
        {CATALOG_FUNCTION_FOREIGN_KEYS, {NUL, NUL, Arg("t"), NUL, Arg("s"), NUL}, noSchemas},
        {CATALOG_FUNCTION_SPECIAL_COLUMNS,
         {Variant(std::uint16_t(SQL_BEST_ROWID)), Arg("c"), NUL, Arg("t")}, noCatalogs},
        {CATALOG_FUNCTION_SPECIAL_COLUMNS,
         {Arg("not read"), NUL, Arg("s"), Arg("t")}, noSchemas},
    };
    FakeContext context;
    context.SetText(SQL_CATALOG_NAME, "N");
    context.SetNumber(SQL_SCHEMA_USAGE, 0);
    for (const Case& c : cases)
        EXPECT_EQ(c.m_expected, Outcome([&] {
                      CatalogFunctionUtilities::CheckOptionalFeaturesSupportedForCatalogFunction(
                          context, c.m_id, c.m_arguments);
                  }))
            << c.m_id;

    // Variable-length bookmarks on a forward-only cursor, also for SQLGetTypeInfo.
    context.m_useBookmarks = SQL_UB_VARIABLE;
    for (CatalogFunctionId id : {CATALOG_FUNCTION_GET_TYPE_INFO, CATALOG_FUNCTION_TABLES})
        EXPECT_EQ(noBookmarks, Outcome([&] {
                      CatalogFunctionUtilities::CheckOptionalFeaturesSupportedForCatalogFunction(
                          context, id, {NUL, NUL, NUL, NUL});
                  }));
    context.m_cursorType = SQL_CURSOR_STATIC;
    EXPECT_EQ("", Outcome([&] {
                  CatalogFunctionUtilities::CheckOptionalFeaturesSupportedForCatalogFunction(
                      context, CATALOG_FUNCTION_GET_TYPE_INFO, {});
              }));
}

TEST(CatalogChecksTest, NullCatalogFilterEscapesPatternCharacters)
{
    EXPECT_EQ(quarn_wstring("my\\_db\\%"),
              CatalogFunctionUtilities::EscapeSearchPattern(quarn_wstring("my_db%"),
                                                            quarn_wstring("\\")));
    EXPECT_EQ(quarn_wstring("a\\\\b"),
              CatalogFunctionUtilities::EscapeSearchPattern(quarn_wstring("a\\b"),
                                                            quarn_wstring("\\")));
    EXPECT_EQ(quarn_wstring(""), CatalogFunctionUtilities::EscapeSearchPattern(
                                     quarn_wstring(""), quarn_wstring("\\")));
}

TEST(CatalogChecksTest, FunctionNamesAndMetadataTables)
{
    const CatalogFunctionInfo& info = CatalogFunctionInfo::GetInstance();
    EXPECT_STREQ("SQLTables", info.GetString(CATALOG_FUNCTION_TABLES));
    EXPECT_STREQ("SQLTables (table types)", info.GetString(CATALOG_FUNCTION_TABLES_TABLE_TYPES));
    EXPECT_STREQ("SQLGetTypeInfo", info.GetString(CATALOG_FUNCTION_GET_TYPE_INFO));
    for (int id : {-1, 14, 1000})
        EXPECT_STREQ("Unknown catalog function",
                     info.GetString(static_cast<CatalogFunctionId>(id)));
    for (int id = 0; id <= 13; ++id)
        EXPECT_EQ(id, static_cast<int>(info.GetDSIMetadataTableIdForCatalogFunctionId(
                          static_cast<CatalogFunctionId>(id))));
    EXPECT_THROW(info.GetDSIMetadataTableIdForCatalogFunctionId(static_cast<CatalogFunctionId>(14)),
                 Support::ErrorException);
}

}
}
}
