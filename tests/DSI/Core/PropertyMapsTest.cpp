// The translators from ODBC attribute ids and information types to DSI property keys.
#include "DSI/DSIConnProperties.h"
#include "DSI/DSIDriverProperties.h"
#include "DSI/DSIEnvProperties.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <map>
#include <set>
#include <string>

using namespace Quarn::DSI;

namespace {

// One macro value with the key name derived from that macro. Several entries may carry the same
// value.
struct OracleEntry {
  std::int32_t m_value;
  const char* m_keyName;
};

// Every SQL_ macro of unixODBC's headers with the key its name makes.
const OracleEntry ORACLE[] = {
#include "InfoOracle.inc"
};

// Turns a key number into its text, which lets the tests compare keys with names. A number outside
// the key range comes back as an empty string.
std::string NameOf(std::int32_t in_key) {
  return DSIConnProperties::GetPropertyName(in_key).GetAsUTF8();
}

// Each information type the map knows reaches the key named by a SQL_ macro of that value.
TEST(DSIConnPropertiesTest, InfoMapFollowsTheNamingRuleOfTheHeaders) {
  // A set per value, because different macros can share one number. The key reached has to match
  // just one of their names.
  std::map<std::int32_t, std::set<std::string>> candidates;
  for (const OracleEntry& entry : ORACLE)
    candidates[entry.m_value].insert(entry.m_keyName);

  int mapped = 0;
  // The sweep starts below zero and runs far past the small ids, so a stray mapping at either side
  // is noticed as well as the expected ones.
  for (std::int32_t infoType = -100; infoType <= 20000; ++infoType) {
    // Reset on each pass, so a map that reports success without writing the key is not judged by
    // the key of the previous hit.
    DSIConnPropertyKey key = DSI_CONN_ALL;
    if (!DSIConnProperties::MapConnInfoKeyToDSIConnPropKey(infoType, key))
      continue;
    ++mapped;
    const auto found = candidates.find(infoType);
    // Has to be the fatal form: the next line dereferences the iterator, which is undefined for
    // the end of the map.
    ASSERT_NE(candidates.end(), found) << infoType << " is no SQL_ macro";
    EXPECT_EQ(1u, found->second.count(NameOf(key))) << infoType << " reaches " << NameOf(key);
  }
  // An entry that vanished from the map would merely be skipped by the loop above, so the total is
  // pinned too. Adding or removing a mapped information type means changing this number.
  EXPECT_EQ(155, mapped);
}

TEST(DSIConnPropertiesTest, AttributeMapHoldsTheFifteenAttributes) {
  const std::pair<std::int32_t, DSIConnPropertyKey> attributes[] = {
      {SQL_ATTR_ACCESS_MODE, DSI_CONN_ACCESS_MODE},
      {SQL_ATTR_AUTOCOMMIT, DSI_CONN_AUTOCOMMIT},
      {SQL_ATTR_LOGIN_TIMEOUT, DSI_CONN_LOGIN_TIMEOUT},
      {SQL_ATTR_TRANSLATE_LIB, DSI_CONN_TRANSLATE_LIB},
      {SQL_ATTR_TRANSLATE_OPTION, DSI_CONN_TRANSLATE_OPTION},
      {SQL_ATTR_TXN_ISOLATION, DSI_CONN_TRANSACTION_ISOLATION},
      {SQL_ATTR_CURRENT_CATALOG, DSI_CONN_CURRENT_CATALOG},
      {SQL_ATTR_QUIET_MODE, DSI_CONN_QUIET_MODE},
      {SQL_ATTR_PACKET_SIZE, DSI_CONN_PACKET_SIZE},
      {SQL_ATTR_CONNECTION_TIMEOUT, DSI_CONN_CONNECTION_TIMEOUT},
      {SQL_ATTR_ANSI_APP, DSI_CONN_ANSI_APP},
      {122, DSI_CONN_CONNECTION_STRING},
      {123, DSI_CONN_REFRESH_MODEL},
      {SQL_ATTR_CONNECTION_DEAD, DSI_CONN_CONNECTION_DEAD},
      {SQL_ATTR_AUTO_IPD, DSI_CONN_AUTO_IPD},
  };
  for (const auto& attribute : attributes) {
    DSIConnPropertyKey key = DSI_CONN_ALL;
    // The key starts as DSI_CONN_ALL, which is no expected value in the table, so success without
    // a written key fails the comparison below.
    EXPECT_TRUE(DSIConnProperties::MapConnAttrKeyToDSIConnPropKey(attribute.first, key));
    EXPECT_EQ(attribute.second, key) << attribute.first;
  }
  int mapped = 0;
  for (std::int32_t id = -100; id <= 20000; ++id) {
    DSIConnPropertyKey key = DSI_CONN_ALL;
    mapped += DSIConnProperties::MapConnAttrKeyToDSIConnPropKey(id, key) ? 1 : 0;
  }
  // The listed ids have each been shown to map, so a total of fifteen over the whole range leaves
  // no room for an unlisted one.
  EXPECT_EQ(15, mapped);

  // The current catalog is reached both as an attribute and as SQL_DATABASE_NAME.
  DSIConnPropertyKey key = DSI_CONN_ALL;
  ASSERT_TRUE(DSIConnProperties::MapConnInfoKeyToDSIConnPropKey(SQL_DATABASE_NAME, key));
  EXPECT_EQ(DSI_CONN_CURRENT_CATALOG, key);
}

TEST(DSIConnPropertiesTest, NamesCoverEveryKeyAndNothingElse) {
  EXPECT_EQ("DSI_CONN_ALL", NameOf(0));
  EXPECT_EQ("DSI_CONN_ODBC_VALIDATE_PARAMETER_COUNT", NameOf(178));
  EXPECT_EQ("DSI_CONN_SUPPORTED_SQL_GUID_CONVERSIONS",
            NameOf(DSI_CONN_SUPPORTED_SQL_GUID_CONVERSIONS));
  // The numbers just outside the range, -1 and 179, give an empty name rather than an error. The
  // last named key is 178.
  EXPECT_EQ("", NameOf(-1));
  EXPECT_EQ("", NameOf(179));
  // The set drops duplicates, so its size equals the key count only if no two keys share a name.
  // Two keys without a name would also collapse into one empty entry and fail.
  std::set<std::string> names;
  for (std::int32_t key = 0; key < DSI_CONN_PROPERTY_KEY_COUNT; ++key)
    names.insert(NameOf(key));
  EXPECT_EQ(static_cast<std::size_t>(DSI_CONN_PROPERTY_KEY_COUNT), names.size());
}

TEST(DSIPropertyMapsTest, DriverAndEnvironmentMapsAndMisses) {
  const std::pair<std::int32_t, DSIDriverPropertyKey> driverInfo[] = {
      {116, DSI_DRIVER_ACTIVE_ENVIRONMENTS}, {10021, DSI_DRIVER_ASYNC_MODE},
      {77, DSI_DRIVER_DRIVER_ODBC_VER},      {84, DSI_DRIVER_FILE_USAGE},
      {152, DSI_DRIVER_ODBC_INTERFACE_CONFORMANCE},
      {166, DSI_DRIVER_STANDARD_CLI_CONFORMANCE},
      {10000, DSI_DRIVER_XOPEN_CLI_YEAR},    {10023, DSI_DRIVER_ASYNC_DBC_FUNCTIONS}};
  const DSIDriverProperties& driver = DSIDriverProperties::GetInstance();
  for (const auto& info : driverInfo) {
    // A key that no row of the table expects, so a map that returns true but leaves its output
    // alone is caught.
    DSIDriverPropertyKey key = DSI_DRIVER_QUERY_LOG_MODE;
    EXPECT_TRUE(driver.MapDriverInfoKeyToDSIDriverPropKey(info.first, key));
    EXPECT_EQ(info.second, key);
  }

  const DSIEnvProperties& environment = DSIEnvProperties::GetInstance();
  const std::pair<std::int32_t, DSIEnvPropertyKey> envAttributes[] = {
      {10001, DSI_ENV_OUTPUT_NTS}, {200, DSI_ENV_ODBC_VERSION},
      {203, DSI_ENV_APPLICATION_KEY}, {204, DSI_ENV_PRIVATE_DRIVER_LOCATION}};
  for (const auto& attribute : envAttributes) {
    DSIEnvPropertyKey key = DSI_ENV_MAX_DRIVER_CONNECTIONS;
    EXPECT_TRUE(environment.MapEnvAttrKeyToDSIEnvPropKey(attribute.first, key));
    EXPECT_EQ(attribute.second, key);
  }
  DSIEnvPropertyKey envKey = DSI_ENV_OUTPUT_NTS;
  // The same type is asked of the connection and driver maps below, where it has to miss: only the
  // environment answers it.
  EXPECT_TRUE(environment.MapEnvInfoKeyToDSIEnvPropKey(SQL_MAX_DRIVER_CONNECTIONS, envKey));
  EXPECT_EQ(DSI_ENV_MAX_DRIVER_CONNECTIONS, envKey);

  // Information types the ODBC layer answers itself are in no map; a miss leaves the key.
  for (std::int32_t id : {SQL_MAX_DRIVER_CONNECTIONS, SQL_GETDATA_EXTENSIONS, SQL_ODBC_VER,
                          SQL_DATA_SOURCE_NAME}) {
    // Each miss starts from a real key, so the comparison after the call shows whether the output
    // was touched.
    DSIConnPropertyKey connKey = DSI_CONN_USER_NAME;
    EXPECT_FALSE(DSIConnProperties::MapConnInfoKeyToDSIConnPropKey(id, connKey));
    EXPECT_EQ(DSI_CONN_USER_NAME, connKey);
    DSIDriverPropertyKey driverKey = DSI_DRIVER_QUERY_LOG_MODE;
    EXPECT_FALSE(driver.MapDriverInfoKeyToDSIDriverPropKey(id, driverKey));
    EXPECT_EQ(DSI_DRIVER_QUERY_LOG_MODE, driverKey);
  }
  // SQL_MAX_DRIVER_CONNECTIONS is left out of this list because the environment map does know it,
  // as checked above.
  for (std::int32_t id : {SQL_GETDATA_EXTENSIONS, SQL_ODBC_VER, SQL_DATA_SOURCE_NAME}) {
    DSIEnvPropertyKey key = DSI_ENV_ODBC_VERSION;
    EXPECT_FALSE(environment.MapEnvInfoKeyToDSIEnvPropKey(id, key));
    EXPECT_EQ(DSI_ENV_ODBC_VERSION, key);
  }
  // Only the return value counts for these two; the key still holds the result of the earlier
  // lookup.
  EXPECT_FALSE(environment.MapEnvAttrKeyToDSIEnvPropKey(SQL_ATTR_CONNECTION_POOLING, envKey));
  EXPECT_FALSE(environment.MapEnvAttrKeyToDSIEnvPropKey(SQL_ATTR_CP_MATCH, envKey));
}

}  // namespace
