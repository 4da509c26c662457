/*
 * Checks how a connection stores and answers its properties, reads its connect settings, resets
 * itself and passes prompt results back to a request. Every case but the Turkish locale one runs
 * on a fresh ConnectionFixture, so what a case sets on m_connection is gone in the next. Cases
 * change state through SetProperty, CopySettings or the test connection's m_ fields, then read it
 * back through the public getters, while CatchError turns a throw into fields that can be
 * compared. Two things outlive a single connection: the shared default properties and the
 * process's locale folding.
 */
#include "ConnectionTestSupport.h"

#include "DSI/DSIConnProperties.h"
#include "DSI/DSIDefaultMetadataFilterFactory.h"
#include "DSI/DSIPropertyUtilities.h"
#include "Support/AsciiWString.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"

#include <gtest/gtest.h>
#include <sqlext.h>
#include <unicode/locid.h>

#include <utility>
#include <vector>

using namespace Quarn::DSI;
using Quarn::Support::AttributeData;
using Quarn::Support::DSIConnSettingRequestMap;
using Quarn::Support::DSIConnSettingResponseMap;
using Quarn::Support::Variant;
using Quarn::Support::quarn_wstring;
using DSICoreTest::CatchError;
using DSICoreTest::ThrownError;

namespace {

quarn_wstring W(const char* in_text) { return Quarn::Support::MakeAsciiWString(in_text); }

// The key must hold a wide string. A key with no stored value does not come back as "":
// GetProperty throws DSIConnPropNotFound.
std::string Text(IConnection& in_connection, DSIConnPropertyKey in_key) {
  return in_connection.GetProperty(in_key)->GetWStringValue()->GetAsUTF8();
}

using ConnectionTest = DSICoreTest::ConnectionFixture;

TEST_F(ConnectionTest, EveryKeyButAllHasADefault) {
  // The keys run from 1 to 178 without a gap, so a new key needs a default and a higher bound
  // here, and the same number in the size check on the cloned map below.
  for (int key = 1; key <= 178; ++key)
    EXPECT_NO_THROW(m_connection.GetProperty(DSIConnPropertyKey(key))) << key;
  const ThrownError error = CatchError([&] { m_connection.GetProperty(DSI_CONN_ALL); });
  EXPECT_EQ("DSIConnPropNotFound", error.m_key);
  EXPECT_EQ(Quarn::Support::DIAG_GENERAL_ERROR, error.m_state);
  EXPECT_EQ(2, error.m_component);
  EXPECT_EQ(std::vector<std::string>{"DSI_CONN_ALL"}, error.m_params);

  // The clone holds its own AttributeData objects, which the caller must delete; the connection's
  // stored values are untouched by that.
  std::map<DSIConnPropertyKey, AttributeData*> copy;
  m_connection.ClonePropertyMap(copy);
  EXPECT_EQ(178u, copy.size());
  for (auto& entry : copy)
    delete entry.second;
}

TEST_F(ConnectionTest, AnchorDefaults) {
  EXPECT_EQ("TEXT", Text(m_connection, DSI_CONN_DBMS_NAME));
  EXPECT_EQ("\"", Text(m_connection, DSI_CONN_IDENTIFIER_QUOTE_CHAR));
  EXPECT_EQ("\\", Text(m_connection, DSI_CONN_SEARCH_PATTERN_ESCAPE));
  EXPECT_EQ("", Text(m_connection, DSI_CONN_PROCEDURE_TERM));
  EXPECT_EQ(255, m_connection.GetProperty(DSI_CONN_MAX_IDENTIFIER_LEN)->GetUInt16Value());
  EXPECT_EQ(256, m_connection.GetProperty(DSI_CONN_MAX_SCHEMA_NAME_LEN)->GetUInt16Value());
  EXPECT_EQ(4096u, m_connection.GetProperty(DSI_CONN_PACKET_SIZE)->GetUInt32Value());
  EXPECT_EQ(0x1FFFFFFu, m_connection.GetProperty(DSIConnPropertyKey(109))->GetUInt32Value());
  EXPECT_EQ(0xE28F01u, m_connection.GetProperty(DSIConnPropertyKey(111))->GetUInt32Value());
  EXPECT_EQ(1, m_connection.GetProperty(DSIConnPropertyKey(168))->GetInt16Value());
  EXPECT_EQ(0u, m_connection.GetProperty(DSI_CONN_QUIET_MODE)->GetUIntNativeValue());
  // Kept as the defaults have it: read-write access on a data source that says read-only.
  EXPECT_EQ(0u, m_connection.GetProperty(DSI_CONN_ACCESS_MODE)->GetUInt32Value());
  EXPECT_EQ("Y", Text(m_connection, DSI_CONN_DATA_SOURCE_READ_ONLY));
  // The encoding's name, "_" and the default collation's.
  const std::string collation = Text(m_connection, DSI_CONN_COLLATION_SEQ);
  // "_BINARY" is seven characters long, so the last seven of the value are compared; the
  // encoding's name before them may vary with the platform.
  EXPECT_EQ("_BINARY", collation.substr(collation.size() - 7)) << collation;
  EXPECT_EQ(static_cast<int>(quarn_wstring::s_appCharEncoding),
            m_connection.GetProperty(DSI_CONN_APP_CHAR_ENCODING)->GetInt16Value());
  EXPECT_EQ(m_driver.GetProperty(DSI_DRIVER_DRIVER_VER)->GetWStringValue()->GetAsUTF8(),
            Text(m_connection, DSI_CONN_DRIVER_VER));
}

TEST_F(ConnectionTest, WithoutDefaultsNothingIsStored) {
  // The second argument, false, skips the defaults, so even a key that otherwise has one, such as
  // the DBMS name, is not found.
  DSICoreTest::TestConnection bare(&m_environment, false);
  EXPECT_EQ("DSIConnPropNotFound", CatchError([&] { bare.GetProperty(DSI_CONN_DBMS_NAME); }).m_key);
}

// The defaults are held once for every connection that answers the same; a value one connection
// sets, or a reset of it, reaches no other, and one of another driver version has its own.
TEST_F(ConnectionTest, ConnectionsShareTheDefaultsButNotTheirChanges) {
  DSICoreTest::TestConnection other(&m_environment);
  // Addresses are compared, not values: two equal copies would pass a comparison of text but would
  // not show that the default is held once.
  const AttributeData* shared = m_connection.GetProperty(DSI_CONN_DBMS_NAME);
  EXPECT_EQ(shared, other.GetProperty(DSI_CONN_DBMS_NAME));

  other.SetProperty(DSI_CONN_DBMS_NAME, AttributeData::MakeNewWStringAttributeData(W("Other")));
  EXPECT_EQ("Other", Text(other, DSI_CONN_DBMS_NAME));
  // Setting a value on one connection must put a new object in its own table. Writing into the
  // shared object would keep this address equal but change the text checked on the next line.
  EXPECT_EQ(shared, m_connection.GetProperty(DSI_CONN_DBMS_NAME));
  EXPECT_EQ("TEXT", Text(m_connection, DSI_CONN_DBMS_NAME));
  other.Reset();
  EXPECT_EQ("TEXT", Text(other, DSI_CONN_DBMS_NAME));

  m_connection.SetProperty(DSI_CONN_DBMS_NAME, AttributeData::MakeNewWStringAttributeData(W("Mine")));
  EXPECT_EQ("TEXT", Text(other, DSI_CONN_DBMS_NAME));

  // Each object is given a pointer to the one before it, so they are declared in this order and
  // destroyed in reverse.
  DSICoreTest::TestDriver driver;
  driver.SetDefaultDriverVersion(2, 3, 0, 4);
  DSICoreTest::TestEnvironment environment(&driver);
  DSICoreTest::TestConnection elsewhere(&environment);
  const std::string version = driver.GetProperty(DSI_DRIVER_DRIVER_VER)->GetWStringValue()->GetAsUTF8();
  EXPECT_EQ(version, Text(elsewhere, DSI_CONN_DRIVER_VER));
  EXPECT_NE(version, Text(other, DSI_CONN_DRIVER_VER));
  // The first driver's connections made after that still answer the first driver's version.
  DSICoreTest::TestConnection later(&m_environment);
  EXPECT_EQ(m_driver.GetProperty(DSI_DRIVER_DRIVER_VER)->GetWStringValue()->GetAsUTF8(),
            Text(later, DSI_CONN_DRIVER_VER));
}

TEST_F(ConnectionTest, ResetRestoresDefaultsAndClearsOnceFlags) {
  m_connection.SetProperty(DSI_CONN_DBMS_NAME, AttributeData::MakeNewWStringAttributeData(W("X")));
  // Resolved before the settings arrive, and kept so until Reset.
  const std::string configured = m_connection.GetLocale();
  // CopySettings only assigns the settings map; it does not touch the locale already resolved
  // above, which is why the old answer still holds on the next line.
  m_connection.CopySettings({{W("dsn"), Variant(W("Sales"))}, {W("Locale"), Variant(W("de-DE"))}});
  EXPECT_EQ(configured, m_connection.GetLocale());

  m_connection.Reset();
  // DoReset counts its calls, so 1 shows that a single Reset reaches the derived class exactly
  // once.
  EXPECT_EQ(1, m_connection.m_resets);
  EXPECT_EQ("TEXT", Text(m_connection, DSI_CONN_DBMS_NAME));
  // Reset drops changed properties but keeps the copied settings. The locale is therefore resolved
  // again, this time from the Locale setting, and gives de-DE.
  EXPECT_EQ("Sales", m_connection.GetDataSourceName().GetAsUTF8());
  EXPECT_EQ("de-DE", m_connection.GetLocale());
}

// The SQL_C_CHAR encoding of a binding is the connection's property from the moment it is set:
// a binding made before the connection's first conversion kept the encoding of construction.
TEST_F(ConnectionTest, CharacterBindingsFollowTheEncodingPropertyAtOnce) {
  using Quarn::Support::EncodingType;
  const EncodingType initial = quarn_wstring::s_appCharEncoding;
  // The second encoding must differ from the first, or the checks after SetProperty would pass
  // even if the property were ignored: Latin-1 is used unless the process already starts with it,
  // and then CP1252.
  const EncodingType other =
      (Quarn::Support::ENC_LATIN1 == initial) ? Quarn::Support::ENC_CP1252 : Quarn::Support::ENC_LATIN1;
  auto bound = [this] {
    Quarn::Support::AutoPtr<Quarn::Support::SqlCData> data =
        m_connection.GetSqlCDataPool()->Get(SQL_C_CHAR);
    // The encoding is read before Release, because the object goes back to the pool there and is
    // no longer this lambda's to use.
    const EncodingType encoding = data->GetMetadata()->GetEncoding();
    m_connection.GetSqlCDataPool()->Release(data);
    return encoding;
  };
  EXPECT_EQ(initial, bound());
  m_connection.SetProperty(DSI_CONN_APP_CHAR_ENCODING,
                           AttributeData::MakeNewInt16AttributeData(static_cast<std::int16_t>(other)));
  EXPECT_EQ(other, bound());
  // The binding and the C type factory must agree, so both are asked after the one SetProperty
  // call.
  EXPECT_EQ(other, m_connection.GetSqlCTypeMetadataFactory()->GetCCharEncoding());
  m_connection.Reset();
  EXPECT_EQ(initial, bound());
}

// Each connect copies its settings in; the name must follow the latest, with no Reset between
// (a reconnect by another DSN answered the first one's name).
TEST_F(ConnectionTest, DataSourceNameFollowsEachConnect) {
  EXPECT_EQ("", m_connection.GetDataSourceName().GetAsUTF8());
  // The third connect has no DSN at all and must answer an empty name rather than keep "Archive".
  // The keys differ in case because setting names are matched without regard to it.
  const std::vector<std::pair<DSIConnSettingRequestMap, std::string>> connects = {
      {{{W("dsn"), Variant(W("Sales"))}}, "Sales"},
      {{{W("DSN"), Variant(W("Archive"))}, {W("UID"), Variant(W("u"))}}, "Archive"},
      {{{W("DRIVER"), Variant(W("Raziv"))}}, ""},
      {{{W("Dsn"), Variant(W("Sales"))}}, "Sales"}};
  for (const auto& connect : connects) {
    m_connection.CopySettings(connect.first);
    EXPECT_EQ(connect.second, m_connection.GetDataSourceName().GetAsUTF8());
  }
}

// Both calls must return the same pointer, so the factory is created at most once and later
// callers can hold on to it while the connection lives.
TEST_F(ConnectionTest, FilterFactoryIsMadeOnce) {
  IMetadataFilterFactory* factory = m_connection.GetMetadataFilterFactory();
  EXPECT_NE(nullptr, dynamic_cast<DSIDefaultMetadataFilterFactory*>(factory));
  EXPECT_EQ(factory, m_connection.GetMetadataFilterFactory());
}

TEST_F(ConnectionTest, LocaleFrozenBeforeSettingsArrive) {
  // This first call is what fixes the locale. Without it, the LOCALE setting copied in next would
  // be there when the locale is first resolved.
  const std::string configured = m_connection.GetLocale();
  m_connection.CopySettings({{W("LOCALE"), Variant(W("fr-FR"))}});
  EXPECT_EQ(configured, m_connection.GetLocale());
}

TEST_F(ConnectionTest, NestedResetStopsTheProcess) {
  // Makes DoReset call Reset while the outer Reset is still running. EXPECT_DEATH runs the
  // statement in a child process, so the connection here is not left half reset.
  m_connection.m_resetAgain = true;
  EXPECT_DEATH(m_connection.Reset(), "!m_isBeingReset");
}

TEST_F(ConnectionTest, CurrentCatalogIsCheckedOutsideReset) {
  // The test connection accepts any catalog while m_validCatalog is empty; with "main" set it
  // accepts that name in any case. "MAIN" therefore passes and is stored as written, while "other"
  // is refused and leaves "MAIN" in place.
  m_connection.m_validCatalog = W("main");
  m_connection.SetProperty(DSI_CONN_CURRENT_CATALOG,
                           AttributeData::MakeNewWStringAttributeData(W("MAIN")));
  const ThrownError error = CatchError([&] {
    m_connection.SetProperty(DSI_CONN_CURRENT_CATALOG,
                             AttributeData::MakeNewWStringAttributeData(W("other")));
  });
  EXPECT_EQ("InvalidCurrentCatalog", error.m_key);
  EXPECT_EQ(Quarn::Support::DIAG_INVALID_CATALOG_NAME, error.m_state);
  EXPECT_EQ(std::vector<std::string>{"other"}, error.m_params);
  EXPECT_EQ("MAIN", Text(m_connection, DSI_CONN_CURRENT_CATALOG));
  // The empty default is stored while resetting, without asking.
  m_connection.Reset();
  // An empty name does not match "main", so Reset would fail here if it put the default through
  // the same check.
  EXPECT_EQ("", Text(m_connection, DSI_CONN_CURRENT_CATALOG));
}

TEST_F(ConnectionTest, UnsupportedOperationsFail) {
  // The calls are wrapped in functions so that each one throws inside CatchError. For Connect, the
  // expected key is the whole message text rather than a short key.
  const struct {
    const char* m_key;
    std::function<void()> m_call;
  } cases[] = {
      {"FuncNotSupported", [&] { m_connection.BeginTransaction(); }},
      {"FuncNotSupported", [&] { m_connection.Commit(); }},
      {"FuncNotSupported", [&] { m_connection.Rollback(); }},
      {"CustomPropNotFound", [&] { m_connection.GetCustomProperty(7); }},
      {"CustomPropNotFound", [&] { m_connection.GetCustomPropertyType(7); }},
      {"CustomPropNotFound",
       [&] { m_connection.SetCustomProperty(7, AttributeData::MakeNewInt32AttributeData(1)); }},
      {"Connect(const ConnectionSettingsRequest& in_connSettingsRequest) must be implemented",
       [&] { m_connection.Connect(DSIConnSettingRequestMap()); }},
  };
  for (const auto& entry : cases) {
    const ThrownError error = CatchError(entry.m_call);
    EXPECT_TRUE(error.m_thrown) << entry.m_key;
    EXPECT_EQ(entry.m_key, error.m_key);
    EXPECT_EQ(2, error.m_component) << entry.m_key;
  }
  // The parameter is the number of the custom property as text, so 7 arrives as "7".
  EXPECT_EQ(std::vector<std::string>{"7"},
            CatchError([&] { m_connection.GetCustomProperty(7); }).m_params);
  EXPECT_NE(nullptr, m_connection.GetSqlToCBulkConverterFactory());
}

// Before any comparison: the process keeps the folding of the first locale it sees.
TEST(ConnectionKeys, CredentialsAreRecognisedUnderATurkishLocale) {
  UErrorCode status = U_ZERO_ERROR;
  // A fixture would build its connection before the test body runs, too late for this call; that
  // is why the driver, environment and connection are made by hand below.
  icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  ASSERT_NE(0, W("I").Compare(W("i"), quarn_wstring::CI_BEHAVIOUR_LOCALE));
  DSICoreTest::TempDir directory;
  // The settings are put in place before the driver is constructed, the same order that
  // ConnectionFixture keeps through m_ready.
  DSICoreTest::UseSettings(directory, "");
  DSICoreTest::TestDriver driver;
  DSICoreTest::TestEnvironment environment(&driver);
  DSICoreTest::TestConnection connection(&environment);
  for (const char* name : {"uid", "Uid", "pwd"}) {
    EXPECT_TRUE(connection.IsCredentialAttribute(W(name))) << name;
    EXPECT_TRUE(connection.IsSensitiveAttribute(W(name))) << name;
  }
}

TEST_F(ConnectionTest, TypedDataObjectsAreWired) {
  // Equal addresses show that the factory works with the connection's own utilities object and not
  // with a second one.
  EXPECT_EQ(m_connection.GetSqlDataTypeUtilities(),
            m_connection.GetSqlTypeMetadataFactory()->GetSqlDataTypeUtilities());
  EXPECT_EQ(m_connection.GetSqlCDataTypeUtilities(),
            m_connection.GetSqlCTypeMetadataFactory()->GetSqlCDataTypeUtilities());
  EXPECT_NE(nullptr, m_connection.GetTypeConversionInfo());
  EXPECT_NE(nullptr, m_connection.GetSqlCDataPool());
  EXPECT_NE(nullptr, m_connection.GetSqlDataFactory());
}

TEST_F(ConnectionTest, SettingNamesAndValues) {
  for (const char* name : {"uid", "Pwd", "PWD"}) {
    EXPECT_TRUE(m_connection.IsCredentialAttribute(W(name))) << name;
    EXPECT_TRUE(m_connection.IsSensitiveAttribute(W(name))) << name;
  }
  // Only the short names count: USER and PASSWORD are not treated as aliases, and an empty name is
  // neither a credential nor sensitive.
  for (const char* name : {"USER", "PASSWORD", ""}) {
    EXPECT_FALSE(m_connection.IsCredentialAttribute(W(name))) << name;
    EXPECT_FALSE(m_connection.IsSensitiveAttribute(W(name))) << name;
  }
  const struct {
    DSIConnPropertyKey m_key;
    std::uint32_t m_value;
    bool m_supported;
  } values[] = {{DSI_CONN_AUTOCOMMIT, 2, false}, {DSI_CONN_AUTOCOMMIT, 1, true},
                {DSI_CONN_ACCESS_MODE, 0, true}, {DSI_CONN_ACCESS_MODE, 5, false},
                {DSI_CONN_PACKET_SIZE, 99, true}};
  for (const auto& entry : values) {
    // IsValueSupported only looks at the value, so the test keeps ownership and AutoPtr frees it.
    // Values passed to SetProperty are handed over instead.
    Quarn::Support::AutoPtr<AttributeData> value(
        AttributeData::MakeNewUInt32AttributeData(entry.m_value));
    EXPECT_EQ(entry.m_supported, m_connection.IsValueSupported(entry.m_key, *value))
        << entry.m_key << " " << entry.m_value;
  }
}

TEST_F(ConnectionTest, VerifySettings) {
  const DSIConnSettingRequestMap settings = {{W("Host"), Variant(W(""))},
                                             {W("Port"), Variant(W("5432"))}};
  DSIConnSettingResponseMap response;
  EXPECT_TRUE(DSIConnection::VerifyRequiredSetting(W("port"), settings, response));
  // Host is present but empty. With true as the last argument that is enough; with false, below,
  // the same setting counts as missing and is added to the response.
  EXPECT_TRUE(DSIConnection::VerifyRequiredSetting(W("HOST"), settings, response, true));
  EXPECT_TRUE(response.empty());
  EXPECT_FALSE(DSIConnection::VerifyRequiredSetting(W("host"), settings, response, false));
  EXPECT_FALSE(DSIConnection::VerifyOptionalSetting(W("Schema"), settings, response));
  // Again, so that the entry it replaces is freed.
  EXPECT_FALSE(DSIConnection::VerifyOptionalSetting(W("Schema"), settings, response));
  // Host and Schema make two entries, as the repeated Schema call replaces its own. This must be
  // an ASSERT, because indexing the map with a missing key would insert a null pointer that the
  // next lines follow.
  ASSERT_EQ(2u, response.size());
  const Quarn::Support::ConnectionSetting* host = response[W("host")];
  EXPECT_TRUE(host->IsRequired());
  ASSERT_EQ(1u, host->GetValues().size());
  EXPECT_EQ("?", host->GetValues()[0].GetStringValue());
  EXPECT_TRUE(response[W("schema")]->IsOptional());
  // The response map holds plain pointers, so whoever passed it in deletes the entries.
  for (auto& entry : response)
    delete entry.second;

  EXPECT_EQ("5432", DSIConnection::GetRequiredSetting(W("PORT"), settings).GetStringValue());
  const ThrownError missing =
      CatchError([&] { DSIConnection::GetRequiredSetting(W("DSN"), settings); });
  EXPECT_EQ("DSIReqSettingNotFound", missing.m_key);
  const Variant* found = nullptr;
  EXPECT_FALSE(DSIConnection::GetOptionalSetting(W("DSN"), settings, &found));
  EXPECT_TRUE(DSIConnection::GetOptionalSetting(W("host"), settings, &found));
  // The pointer leads into the settings map itself and is not a copy, so it is good only as long
  // as that map. Host sorts before Port and is therefore the first entry.
  EXPECT_EQ(&settings.begin()->second, found);
}

// A request as the ODBC layer would hand it over.
class FakeRequest : public ConnectionSettingsRequest {
public:
  const DSIConnSettingRequestMap& GetSettings() const override { return m_settings; }
  // Counts every write, including one that stores the value already there, so a test can tell how
  // many settings were written back.
  void AddOrUpdateConnectionSetting(const quarn_wstring& in_key, const Variant& in_value) override {
    m_settings[in_key] = in_value;
    ++m_updates;
  }
  DSIConnSettingRequestMap m_settings;
  int m_updates = 0;
};

// Stands in for a driver whose dialog fills in a password. The using declaration keeps the
// inherited PromptDialog overloads visible, which the override would otherwise hide. The override
// edits the settings before it answers, so a refused prompt has also changed the map it was given.
class PromptingConnection : public DSICoreTest::TestConnection {
public:
  using TestConnection::TestConnection;
  using TestConnection::PromptDialog;
  bool PromptDialog(DSIConnSettingResponseMap&, DSIConnSettingRequestMap& io_settings, void*,
                    PromptType) override {
    io_settings[W("PWD")] = Variant(W("secret"));
    return m_answer;
  }
  bool m_answer = false;
};

TEST_F(ConnectionTest, PromptBridgeWritesBackOnlyOnSuccess) {
  PromptingConnection connection(&m_environment);
  FakeRequest request;
  request.m_settings[W("UID")] = Variant(W("me"));
  DSIConnSettingResponseMap required;
  IConnection& asInterface = connection;
  EXPECT_FALSE(asInterface.PromptDialog(required, static_cast<ConnectionSettingsRequest&>(request),
                                        nullptr, PROMPT_COMPLETE));
  // The dialog did add PWD, but to a working copy: the request still has only UID and saw no
  // update.
  EXPECT_EQ(0, request.m_updates);
  EXPECT_EQ(1u, request.m_settings.size());

  connection.m_answer = true;
  EXPECT_TRUE(asInterface.PromptDialog(required, static_cast<ConnectionSettingsRequest&>(request),
                                       nullptr, PROMPT_COMPLETE));
  // Two updates, for UID and PWD: on success every setting is written back, not just the one the
  // dialog added.
  EXPECT_EQ(2, request.m_updates);
  EXPECT_EQ("secret", request.m_settings[W("pwd")].GetStringValue());
}

TEST_F(ConnectionTest, PropertyUtilities) {
  DSIPropertyUtilities::SetSchemaSupport(&m_connection, false);
  // Schema support has no property of its own here: turning it off shows as a maximum schema name
  // length of 0, where the default is 256.
  EXPECT_EQ(0, m_connection.GetProperty(DSI_CONN_MAX_SCHEMA_NAME_LEN)->GetUInt16Value());
  EXPECT_FALSE(DSIPropertyUtilities::HasSchemaSupport(&m_connection));
  DSIPropertyUtilities::SetSchemaSupport(&m_connection, true);
  EXPECT_TRUE(DSIPropertyUtilities::HasSchemaSupport(&m_connection));

  DSIPropertyUtilities::SetReadOnly(&m_connection, false);
  EXPECT_EQ("N", Text(m_connection, DSI_CONN_DATA_SOURCE_READ_ONLY));
  EXPECT_EQ(0u, m_connection.GetProperty(DSI_CONN_ACCESS_MODE)->GetUInt32Value());

  DSIPropertyUtilities::SetStoredProcedureSupport(&m_connection, true);
  EXPECT_EQ("procedure", Text(m_connection, DSI_CONN_PROCEDURE_TERM));
  EXPECT_EQ("Y", Text(m_connection, DSI_CONN_PROCEDURES));
  DSIPropertyUtilities::SetCatalogSupport(&m_connection, false);
  EXPECT_EQ("", Text(m_connection, DSI_CONN_CATALOG_TERM));
  EXPECT_EQ(0u, m_connection.GetProperty(DSI_CONN_CATALOG_USAGE)->GetUInt32Value());

  DSIPropertyUtilities::SetTransactionSupport(&m_connection, DSI_TC_DDL_IGNORE);
  EXPECT_EQ(4, m_connection.GetProperty(DSI_CONN_TXN_CAPABLE)->GetUInt16Value());
  // DSI_TC_DDL_IGNORE is stored as 4, and the next number, 5, is already outside the accepted
  // range. It ends the process instead of throwing, as does a null connection on the next line.
  EXPECT_DEATH(DSIPropertyUtilities::SetTransactionSupport(&m_connection, 5), "DSI_TC_NONE");
  EXPECT_DEATH(DSIPropertyUtilities::SetReadOnly(nullptr, true), "NULL != in_connection");

  // A connection without the schema properties answers false instead of throwing.
  DSICoreTest::TestConnection bare(&m_environment, false);
  EXPECT_FALSE(DSIPropertyUtilities::HasSchemaSupport(&bare));
}

}  // namespace
