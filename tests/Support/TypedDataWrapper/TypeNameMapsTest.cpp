// The engine's type-name maps and name constants, built while the library loads.
#include "Support/TypedDataWrapper/SEStrings.h"
#include "Support/TypedDataWrapper/SETypeNameMaps.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

using Quarn::Support::quarn_wstring;
using Quarn::SQLEngine::SETypeNameMaps;

namespace {

// Returns the code stored under a name, or -1000 on a miss. A smaller sentinel such as -1 would
// not do, because ODBC type codes are themselves partly negative: SQL_LONGVARCHAR is -1 and
// SQL_GUID is -11.
int Lookup(const SETypeNameMaps::TypeNameMap& in_map, const char* in_name)
{
    const SETypeNameMaps::TypeNameMap::const_iterator found = in_map.find(quarn_wstring(in_name));
    return (in_map.end() == found) ? -1000 : found->second;
}

}

TEST(TypeNameMapsTest, LookupsIgnoreCase)
{
    const SETypeNameMaps& maps = SETypeNameMaps::Instance();
    // The exact sizes are pinned, so adding or dropping a name in either map has to be matched
    // here, even when the lookups below still pass.
    EXPECT_EQ(39u, maps.GetODBCTypeNames().size());
    EXPECT_EQ(37u, maps.GetSQL92TypeNames().size());

    const SETypeNameMaps::TypeNameMap& odbc = maps.GetODBCTypeNames();
    EXPECT_EQ(SQL_INTEGER, Lookup(odbc, "sql_integer"));
    // The older name leads to the ODBC 3 code: SQL_DATE gives 91, the value of SQL_TYPE_DATE, and
    // not the header's own 9 for SQL_DATE.
    EXPECT_EQ(SQL_TYPE_DATE, Lookup(odbc, "SQL_DATE"));
    EXPECT_EQ(SQL_TYPE_DATE, Lookup(odbc, "SQL_TYPE_DATE"));
    EXPECT_EQ(SQL_GUID, Lookup(odbc, "SQL_GUID"));
    EXPECT_EQ(SQL_INTERVAL_MINUTE_TO_SECOND, Lookup(odbc, "SQL_INTERVAL_MINUTE_TO_SECOND"));
    EXPECT_EQ(SQL_WLONGVARCHAR, Lookup(odbc, "Sql_WLongVarChar"));

    const SETypeNameMaps::TypeNameMap& sql92 = maps.GetSQL92TypeNames();
    EXPECT_EQ(SQL_DOUBLE, Lookup(sql92, "Double Precision"));
    EXPECT_EQ(SQL_INTERVAL_DAY_TO_SECOND, Lookup(sql92, "INTERVAL_DAY TO SECOND"));
    // The stored key has an underscore after INTERVAL, so this spelling with spaces misses.
    // INTERVAL YEAR TO MONTH below is stored with spaces and is found.
    EXPECT_EQ(-1000, Lookup(sql92, "INTERVAL DAY TO SECOND"));
    EXPECT_EQ(SQL_INTERVAL_HOUR_TO_SECOND, Lookup(sql92, "interval_hour to second"));
    EXPECT_EQ(SQL_WVARCHAR, Lookup(sql92, "NCHAR VARYING"));
    // A miss here does not mean the text is unknown to the engine: it exists as a name constant,
    // checked in the next test, but has no entry in this map.
    EXPECT_EQ(-1000, Lookup(sql92, "BIT VARYING"));
    EXPECT_EQ(SQL_INTERVAL_YEAR_TO_MONTH, Lookup(sql92, "INTERVAL YEAR TO MONTH"));

    // The ODBC names all carry their prefix.
    for (const auto& entry : odbc)
        EXPECT_TRUE(entry.first.StartsWith(quarn_wstring("SQL_"))) << entry.first.GetAsUTF8();
}

TEST(TypeNameMapsTest, Constants)
{
    using namespace Quarn::SQLEngine;
    EXPECT_EQ(quarn_wstring("."), Q_NAME_SEPARATOR());
    // The comparison is of whole strings, so the order of the five characters counts as well as
    // their presence.
    EXPECT_EQ(std::wstring(L" \r\f\n\t"), SE_WHITESPACE());
    EXPECT_EQ(quarn_wstring("BIT VARYING"), SE_SQL92_BIT_VARYING_STR());
    EXPECT_EQ(quarn_wstring("SQL_TSI_FRAC_SECOND"), SE_SCALAR_INTERVAL_FRACTION());
    EXPECT_EQ(quarn_wstring("VAR_POP"), SE_VARIANCE_POP_STR());
    EXPECT_EQ(quarn_wstring("binary minus"), SE_SUBTRACT_STR());
    EXPECT_EQ(quarn_wstring("LogicError"), SE_EK_LOGIC_ERROR());
}
