// The connection properties of DRConnection: the fixed ones, those known from the settings and
// those the server reports through its metadata.
#include "Core/DRConnection.h"

#include "API/OrvanClient.h"
#include "Core/DRConnectionHelper.h"
#include "DSI/DSIPropertyUtilities.h"
#include "DSII/DRConstants.h"
#include "Support/AttributeData.h"
#include "Support/QuarnTrace.h"
#include "raziv/Metadata.h"
#include "Support/AsciiCase.h"

#include <sqlext.h>

#include <algorithm>

namespace Quarn {
namespace Orvan {

using namespace DSI;
using Support::quarn_wstring;

namespace {

struct U32Property {
    DSIConnPropertyKey m_key;
    std::uint32_t m_value;
};

// One ODBC conversion mask per SQL type, from the server's conversions of a source type.
struct ConversionProperty {
    DSIConnPropertyKey m_key;
    common::MinorType m_source;
    std::uint32_t m_extraBits;
};

// A server limit too large for the 16-bit answer is reported as 0, ODBC's "no limit": 65535
// would claim a limit the server does not have, and applications that size a name buffer as a
// signed 16-bit length from it (DBD::ODBC) end up passing -1.
std::uint16_t Limit16(std::size_t in_value)
{
    return in_value > 0xFFFF ? 0 : static_cast<std::uint16_t>(in_value);
}

std::uint32_t Clamp32(std::size_t in_value)
{
    return static_cast<std::uint32_t>(std::min<std::size_t>(in_value, 0xFFFFFFFFu));
}

quarn_wstring YesNo(bool in_yes)
{
    return quarn_wstring(in_yes ? "Y" : "N");
}

}

void DRConnection::SetU16(DSIConnPropertyKey in_key, std::uint16_t in_value)
{
    SetProperty(in_key, Support::AttributeData::MakeNewUInt16AttributeData(in_value));
}

void DRConnection::SetI16(DSIConnPropertyKey in_key, std::int16_t in_value)
{
    SetProperty(in_key, Support::AttributeData::MakeNewInt16AttributeData(in_value));
}

void DRConnection::SetU32(DSIConnPropertyKey in_key, std::uint32_t in_value)
{
    SetProperty(in_key, Support::AttributeData::MakeNewUInt32AttributeData(in_value));
}

void DRConnection::SetText(DSIConnPropertyKey in_key, const quarn_wstring& in_value)
{
    SetProperty(in_key, Support::AttributeData::MakeNewWStringAttributeData(in_value));
}

void DRConnection::SetConnectionPropertyValues()
{
    DSIPropertyUtilities::SetReadOnly(this, false);
    DSIPropertyUtilities::SetCatalogSupport(this, true);
    DSIPropertyUtilities::SetSchemaSupport(this, true);

    SetU16(DSI_CONN_MAX_CONCURRENT_ACTIVITIES, 1);
    SetU32(DSI_CONN_MAX_ASYNC_CONCURRENT_STATEMENTS, 1);
    // The statements take no parameters and refuse their markers when executed: an application
    // that bound fewer than the markers gets that refusal, not a count error.
    SetU32(DSI_CONN_ODBC_VALIDATE_PARAMETER_COUNT, 1);
    SetText(DSI_CONN_IDENTIFIER_QUOTE_CHAR, quarn_wstring("`"));
    SetText(DSI_CONN_SPECIAL_CHARACTERS, quarn_wstring(""));
    SetU32(DSI_CONN_ALTER_TABLE, 0x100);
    SetU32(DSI_CONN_SUBQUERIES, 0x16);
    SetText(DSI_CONN_COLLATION_SEQ, quarn_wstring("UTF-8"));
    SetU16(DSI_CONN_CONCAT_NULL_BEHAVIOR, 0);
    SetText(DSI_CONN_ORDER_BY_COLUMNS_IN_SELECT, quarn_wstring("N"));
    SetU32(DSI_CONN_CONVERT_FUNCTIONS, 2);
    SetU32(DSI_CONN_SQL92_VALUE_EXPRESSIONS, 0xF);
    SetU32(DSI_CONN_NUMERIC_FUNCTIONS, 0x75FD4F);
    SetU32(DSI_CONN_STRING_FUNCTIONS, 0x3C79);

    SetConnectionPropertyValues_datetime_support();

    const U32Property cursors[] = {
        {DSI_CONN_PARAM_ARRAY_ROW_COUNTS, 0},
        {DSI_CONN_PARAM_ARRAY_SELECTS, 0},
        {DSI_CONN_CREATE_VIEW, 0x24},
        {DSI_CONN_DROP_VIEW, 1},
        // The one cursor: it fetches the next rowset, is read only, and the row limit holds for
        // queries and catalog functions.
        {DSI_CONN_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT},
        {DSI_CONN_FORWARD_ONLY_CURSOR_ATTRIBUTES2,
         SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT | SQL_CA2_MAX_ROWS_CATALOG}};
    for (const U32Property& property : cursors)
        SetU32(property.m_key, property.m_value);

    DSIPropertyUtilities::SetStoredProcedureSupport(this, false);

    SetText(DSI_CONN_DATA_SOURCE_READ_ONLY, quarn_wstring("N"));
    SetU16(DSI_CONN_IDENTIFIER_CASE, 4);
    SetText(DSI_CONN_LIKE_ESCAPE_CLAUSE, quarn_wstring("N"));
    SetText(DSI_CONN_MULT_RESULT_SETS, quarn_wstring("N"));
    SetU16(DSI_CONN_NULL_COLLATION, 0);
    SetI16(DSI_CONN_ODBC_SQL_CONFORMANCE, 1);
    SetText(DSI_CONN_OUTER_JOINS, quarn_wstring("F"));
    SetU32(DSI_CONN_OJ_CAPABILITIES, 0x3F);
    SetU32(DSI_CONN_SCHEMA_USAGE, 5);
    SetU32(DSI_CONN_SQL92_RELATIONAL_JOIN_OPERATORS, 0x158);
}

void DRConnection::SetConnectionPropertyValues_datetime_support()
{
    const U32Property properties[] = {{DSI_CONN_TIMEDATE_ADD_INTERVALS, 0x15F},
                                      {DSI_CONN_TIMEDATE_DIFF_INTERVALS, 0x15F},
                                      {DSI_CONN_TIMEDATE_FUNCTIONS, 0x100001},
                                      {DSI_CONN_SQL92_DATETIME_FUNCTIONS, 7},
                                      {DSI_CONN_SQL92_NUMERIC_VALUE_FUNCTIONS, 8},
                                      {DSI_CONN_SUPPORTED_SQL_BIGINT_CONVERSIONS, 0x49AD},
                                      {DSI_CONN_SUPPORTED_SQL_BINARY_CONVERSIONS, 0},
                                      {DSI_CONN_SUPPORTED_SQL_BIT_CONVERSIONS, 0},
                                      {DSI_CONN_SUPPORTED_SQL_CHAR_CONVERSIONS, 0x49AC},
                                      {DSI_CONN_SUPPORTED_SQL_GUID_CONVERSIONS, 0},
                                      {DSI_CONN_SUPPORTED_SQL_DATE_CONVERSIONS, 0x28901},
                                      {DSI_CONN_SUPPORTED_SQL_DECIMAL_CONVERSIONS, 0},
                                      {DSI_CONN_SUPPORTED_SQL_DOUBLE_CONVERSIONS, 0x41AD},
                                      {DSI_CONN_SUPPORTED_SQL_FLOAT_CONVERSIONS, 0x41AD},
                                      {DSI_CONN_SUPPORTED_SQL_INTEGER_CONVERSIONS, 0x49AD},
                                      {DSI_CONN_SUPPORTED_SQL_INTERVAL_YEAR_MONTH_CONVERSIONS, 0},
                                      {DSI_CONN_SUPPORTED_SQL_INTERVAL_DAY_TIME_CONVERSIONS, 0},
                                      {DSI_CONN_SUPPORTED_SQL_LONGVARBINARY_CONVERSIONS, 0},
                                      {DSI_CONN_SUPPORTED_SQL_LONGVARCHAR_CONVERSIONS, 0},
                                      {DSI_CONN_SUPPORTED_SQL_NUMERIC_CONVERSIONS, 0},
                                      {DSI_CONN_SUPPORTED_SQL_REAL_CONVERSIONS, 0},
                                      {DSI_CONN_SUPPORTED_SQL_SMALLINT_CONVERSIONS, 0},
                                      {DSI_CONN_SUPPORTED_SQL_TIME_CONVERSIONS, 0x10901},
                                      {DSI_CONN_SUPPORTED_SQL_TIMESTAMP_CONVERSIONS, 0x38901},
                                      {DSI_CONN_SUPPORTED_SQL_TINYINT_CONVERSIONS, 0},
                                      {DSI_CONN_SUPPORTED_SQL_VARBINARY_CONVERSIONS, 0x41AC},
                                      {DSI_CONN_SUPPORTED_SQL_VARCHAR_CONVERSIONS, 0x49AD},
                                      {DSI_CONN_SUPPORTED_SQL_WCHAR_CONVERSIONS, 0},
                                      {DSI_CONN_SUPPORTED_SQL_WLONGVARCHAR_CONVERSIONS, 0},
                                      {DSI_CONN_SUPPORTED_SQL_WVARCHAR_CONVERSIONS, 0}};
    for (const U32Property& property : properties)
        SetU32(property.m_key, property.m_value);
}

void DRConnection::SetConnectedPropertyValues()
{
    // The driver's own value, not the application's word (SetProperty keeps that one).
    const std::string& catalog = m_settings.m_catalog;
    DSCommonConnection::SetProperty(
        DSI_CONN_CURRENT_CATALOG, Support::AttributeData::MakeNewWStringAttributeData(quarn_wstring(
                                      reinterpret_cast<const unsigned char*>(catalog.data()),
                                      static_cast<int>(catalog.size()), Support::ENC_UTF8)));
    SetText(DSI_CONN_DBMS_NAME, quarn_wstring("Raziv"));
    SetText(DSI_CONN_KEYWORDS, quarn_wstring(""));
    SetU32(DSI_CONN_MAX_STATEMENT_LEN, 0);
}

void DRConnection::SetConnectionPropertyValuesFromServer()
{
    Raziv::Metadata* metadata = m_orvanClient->GetMetadata();
    // Without a metadata object nothing below has values to report; the adapter then reports
    // no metadata support either.
    if (!m_orvanClient->HasServerMetadataSupport() || (nullptr == metadata))
    {
        SetTransactionPropertyValues();
        SetU32(DSI_CONN_CATALOG_USAGE, 0);
        return;
    }
    QUARN_TRACE(3, "Server/Client support. Get properties from there.");
    if (Support::ILogger* log = GetLog())
    {
        log->LogInfo(DR_LOG_NAMESPACE, "DRConnection", "SetConnectionPropertyValuesFromServer",
                     "Server/Client support. Get properties from there.");
    }
    const Raziv::Metadata& meta = *metadata;

    std::string serverName = meta.getServerName();
    if (!m_settings.m_customServerName.empty())
    {
        serverName = m_settings.m_customServerName;
        QUARN_TRACE(4, "Override server name with custom input.");
    }
    SetText(DSI_CONN_SERVER_NAME, quarn_wstring(serverName));
    const bool isCalvek = std::string::npos != Support::ToAsciiUpper(serverName).find("CALVEK");
    if (((meta.getServerMajorVersion() < 2) && (meta.getServerMinorVersion() < 15)) || isCalvek)
    {
        SetU32(DSI_CONN_TIMEDATE_ADD_INTERVALS, 0x15E);
        SetU32(DSI_CONN_TIMEDATE_DIFF_INTERVALS, 0x15E);
    }
    if (isCalvek)
        SetText(DSI_CONN_DBMS_NAME, quarn_wstring("Calvek"));

    SetText(DSI_CONN_IDENTIFIER_QUOTE_CHAR, quarn_wstring(meta.getIdentifierQuoteString()));
    m_settings.m_identifierQuote = meta.getIdentifierQuoteString();

    quarn_wstring version;
    DRConnectionHelper::FormatServerVersion(m_orvanClient->GetServerMajorVersion(),
                                            m_orvanClient->GetServerMinorVersion(),
                                            m_orvanClient->GetServerPatchVersion(), version);
    SetText(DSI_CONN_DBMS_VER, version);

    SetServerMetadataProperties();
}

void DRConnection::SetServerMetadataProperties()
{
    const Raziv::Metadata& meta = *m_orvanClient->GetMetadata();
    SetText(DSI_CONN_ACCESSIBLE_TABLES, YesNo(meta.areAllTableSelectable()));
    SetU16(DSI_CONN_CATALOG_LOCATION, meta.isCatalogAtStart() ? 1 : 2);
    SetText(DSI_CONN_CATALOG_NAME_SEPARATOR, quarn_wstring(meta.getCatalogSeparator()));
    SetText(DSI_CONN_CATALOG_TERM, quarn_wstring(meta.getCatalogTerm()));
    SetText(DSI_CONN_COLUMN_ALIAS, YesNo(meta.isColumnAliasingSupported()));
    SetU16(DSI_CONN_CONCAT_NULL_BEHAVIOR, meta.isNullPlusNonNullNull() ? 0 : 1);

    const ConversionProperty conversions[] = {
        {DSI_CONN_SUPPORTED_SQL_BIGINT_CONVERSIONS, common::BIGINT, 0},
        {DSI_CONN_SUPPORTED_SQL_BINARY_CONVERSIONS, common::FIXEDBINARY, 0},
        {DSI_CONN_SUPPORTED_SQL_BIT_CONVERSIONS, common::BIT, 0},
        {DSI_CONN_SUPPORTED_SQL_CHAR_CONVERSIONS, common::FIXEDCHAR, 0},
        {DSI_CONN_SUPPORTED_SQL_DATE_CONVERSIONS, common::DATE, 0},
        {DSI_CONN_SUPPORTED_SQL_DECIMAL_CONVERSIONS, common::DECIMAL9, 0},
        {DSI_CONN_SUPPORTED_SQL_DOUBLE_CONVERSIONS, common::FLOAT8, 0},
        {DSI_CONN_SUPPORTED_SQL_REAL_CONVERSIONS, common::FLOAT4, 0x40},
        {DSI_CONN_SUPPORTED_SQL_FLOAT_CONVERSIONS, common::FLOAT4, 0},
        {DSI_CONN_SUPPORTED_SQL_INTEGER_CONVERSIONS, common::INT, 0},
        {DSI_CONN_SUPPORTED_SQL_INTERVAL_YEAR_MONTH_CONVERSIONS, common::INTERVALYEAR, 0},
        {DSI_CONN_SUPPORTED_SQL_INTERVAL_DAY_TIME_CONVERSIONS, common::INTERVALDAY, 0},
        {DSI_CONN_SUPPORTED_SQL_SMALLINT_CONVERSIONS, common::SMALLINT, 0},
        {DSI_CONN_SUPPORTED_SQL_TIME_CONVERSIONS, common::TIME, 0},
        {DSI_CONN_SUPPORTED_SQL_TIMESTAMP_CONVERSIONS, common::TIMESTAMP, 0},
        {DSI_CONN_SUPPORTED_SQL_TINYINT_CONVERSIONS, common::TINYINT, 0},
        {DSI_CONN_SUPPORTED_SQL_VARBINARY_CONVERSIONS, common::VARBINARY, 0},
        {DSI_CONN_SUPPORTED_SQL_VARCHAR_CONVERSIONS, common::VARCHAR, 0},
        {DSI_CONN_SUPPORTED_SQL_WCHAR_CONVERSIONS, common::FIXED16CHAR, 0},
        {DSI_CONN_SUPPORTED_SQL_WVARCHAR_CONVERSIONS, common::VAR16CHAR, 0}};
    for (const ConversionProperty& conversion : conversions)
    {
        std::uint32_t mask = 0;
        DRConnectionHelper::ProcessDataConversionCapablility(meta, conversion.m_source, mask);
        SetU32(conversion.m_key, mask | conversion.m_extraBits);
    }

    switch (meta.getCorrelationNames())
    {
    case 3:
        SetU16(DSI_CONN_CORRELATION_NAME, 2);
        break;
    case 2:
        SetU16(DSI_CONN_CORRELATION_NAME, 1);
        break;
    case 1:
        SetU16(DSI_CONN_CORRELATION_NAME, 0);
        break;
    default:
        break;
    }
    // Whether the data source is read-only; the access mode stays the application's.
    SetText(DSI_CONN_DATA_SOURCE_READ_ONLY, YesNo(meta.isReadOnly()));
    SetU32(DSI_CONN_DATETIME_LITERALS,
           DRConnectionHelper::BitwiseDivideByTwo(meta.getDateTimeLiteralsSupport()));

    std::uint16_t groupBy = 0;
    if (2 == meta.getCollateSupport())
        groupBy = 4;
    else if ((1 == meta.getGroupBySupport()) || (2 == meta.getGroupBySupport()) ||
             (3 == meta.getGroupBySupport()))
        groupBy = static_cast<std::uint16_t>(meta.getGroupBySupport());
    SetU16(DSI_CONN_GROUP_BY, groupBy);

    switch (meta.getIdentifierCase())
    {
    case 0:
        SetU16(DSI_CONN_IDENTIFIER_CASE, 2);
        break;
    case 3:
        SetU16(DSI_CONN_IDENTIFIER_CASE, 3);
        break;
    case 2:
        SetU16(DSI_CONN_IDENTIFIER_CASE, 1);
        break;
    default:
        SetU16(DSI_CONN_IDENTIFIER_CASE, 4);
        break;
    }

    quarn_wstring keywords;
    DRConnectionHelper::GetConnectionKeywords(meta.getSQLKeywords(), keywords);
    SetText(DSI_CONN_KEYWORDS, keywords);
    SetText(DSI_CONN_LIKE_ESCAPE_CLAUSE, YesNo(meta.isLikeEscapeClauseSupported()));
    SetU32(DSI_CONN_MAX_BINARY_LITERAL_LEN, Clamp32(meta.getMaxBinaryLiteralLength()));
    SetU16(DSI_CONN_MAX_CATALOG_NAME_LEN, Limit16(meta.getMaxCatalogNameLength()));
    SetU32(DSI_CONN_MAX_CHAR_LITERAL_LEN, Clamp32(meta.getMaxCharLiteralLength()));
    SetU16(DSI_CONN_MAX_COLUMN_NAME_LEN, Limit16(meta.getMaxColumnNameLength()));
    SetU16(DSI_CONN_MAX_COLUMNS_IN_GROUP_BY, Limit16(meta.getMaxColumnsInGroupBy()));
    SetU16(DSI_CONN_MAX_COLUMNS_IN_ORDER_BY, Limit16(meta.getMaxColumnsInOrderBy()));
    SetU16(DSI_CONN_MAX_COLUMNS_IN_SELECT, Limit16(meta.getMaxColumnsInSelect()));
    SetU16(DSI_CONN_MAX_CURSOR_NAME_LEN, Limit16(meta.getMaxCursorNameLength()));
    SetU32(DSI_CONN_MAX_ASYNC_CONCURRENT_STATEMENTS, Clamp32(meta.getMaxStatements()));
    SetU32(DSI_CONN_MAX_ROW_SIZE, Clamp32(meta.getMaxRowSize()));
    SetText(DSI_CONN_MAX_ROW_SIZE_INCLUDES_LONG, YesNo(meta.isBlobIncludedInMaxRowSize()));
    SetU16(DSI_CONN_MAX_SCHEMA_NAME_LEN, Limit16(meta.getMaxSchemaNameLength()));
    SetU32(DSI_CONN_MAX_STATEMENT_LEN, Clamp32(meta.getMaxStatementLength()));
    SetU16(DSI_CONN_MAX_TABLE_NAME_LEN, Limit16(meta.getMaxTableNameLength()));
    SetU16(DSI_CONN_MAX_TABLES_IN_SELECT, Limit16(meta.getMaxTablesInSelect()));
    SetU16(DSI_CONN_MAX_USER_NAME_LEN, Limit16(meta.getMaxUserNameLength()));

    switch (meta.getNullCollation())
    {
    case 0:
        SetU16(DSI_CONN_NULL_COLLATION, 2);
        break;
    case 2:
        SetU16(DSI_CONN_NULL_COLLATION, 0);
        break;
    case 1:
        SetU16(DSI_CONN_NULL_COLLATION, 4);
        break;
    default:
        SetU16(DSI_CONN_NULL_COLLATION, 1);
        break;
    }

    std::uint32_t mask = 0;
    DRConnectionHelper::GetNumericFunctionCapability(meta.getNumericFunctions(), mask);
    SetU32(DSI_CONN_NUMERIC_FUNCTIONS, mask);
    SetU32(DSI_CONN_OJ_CAPABILITIES,
           DRConnectionHelper::BitwiseDivideByTwo(meta.getOuterJoinSupport()));
    SetText(DSI_CONN_ORDER_BY_COLUMNS_IN_SELECT,
            quarn_wstring(meta.isUnrelatedColumnsInOrderBySupported() ? "N" : "Y"));
    switch (meta.getQuotedIdentifierCase())
    {
    case 0:
        SetU16(DSI_CONN_QUOTED_IDENTIFIER_CASE, 2);
        break;
    case 1:
        SetU16(DSI_CONN_QUOTED_IDENTIFIER_CASE, 4);
        break;
    case 2:
        SetU16(DSI_CONN_QUOTED_IDENTIFIER_CASE, 1);
        break;
    default:
        SetU16(DSI_CONN_QUOTED_IDENTIFIER_CASE, 3);
        break;
    }
    SetText(DSI_CONN_SCHEMA_TERM, quarn_wstring(meta.getSchemaTerm()));
    SetText(DSI_CONN_SEARCH_PATTERN_ESCAPE, quarn_wstring(meta.getSearchEscapeString()));
    SetText(DSI_CONN_SPECIAL_CHARACTERS, quarn_wstring(meta.getSpecialCharacters()));
    DRConnectionHelper::GetStringFunctionCapability(meta.getStringFunctions(), mask);
    SetU32(DSI_CONN_STRING_FUNCTIONS, mask);
    DRConnectionHelper::GetSubQuerySupport(static_cast<std::uint32_t>(meta.getSubQuerySupport()),
                                           mask);
    SetU32(DSI_CONN_SUBQUERIES, mask);
    DRConnectionHelper::GetSystemFunctionCapability(meta.getSystemFunctions(), mask);
    SetU32(DSI_CONN_SYSTEM_FUNCTIONS, mask);
    SetText(DSI_CONN_TABLE_TERM, quarn_wstring(meta.getTableTerm()));
    DRConnectionHelper::GetTimeDateFunctionCapability(meta.getDateTimeFunctions(), mask);
    SetU32(DSI_CONN_TIMEDATE_FUNCTIONS, mask);
    if (meta.isTransactionSupported())
    {
        const char* const text = "The server reports transaction support, which the driver "
                                 "cannot use: the protocol has no transaction messages.";
        QUARN_TRACE(3, "%s", text);
        if (Support::ILogger* log = GetLog())
        {
            log->LogInfo(DR_LOG_NAMESPACE, "DRConnection", "SetServerMetadataProperties", "%s",
                         text);
        }
    }
    SetTransactionPropertyValues();
    SetU32(DSI_CONN_UNION, DRConnectionHelper::BitwiseDivideByTwo(meta.getUnionSupport()));
}

void DRConnection::SetTransactionPropertyValues()
{
    // Raziv's protocol has no transaction messages, so a server that says it supports
    // transactions still never sees a begin, commit or rollback from the driver. Reporting support
    // would let an application turn autocommit off and believe a rollback undid its changes.
    DSIPropertyUtilities::SetTransactionSupport(this,
                                                m_simulatedTransactions ? DSI_TC_ALL : DSI_TC_NONE);
    SetU32(DSI_CONN_DEFAULT_TXN_ISOLATION, 0);
}

}
}
