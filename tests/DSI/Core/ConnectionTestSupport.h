// A connection that a driver layer would derive, over the test driver and environment.
#ifndef QUARN_TESTS_DSI_CORE_CONNECTIONTESTSUPPORT_H
#define QUARN_TESTS_DSI_CORE_CONNECTIONTESTSUPPORT_H

#include "DSICoreTestSupport.h"

#include "DSI/DSIConnection.h"
#include "DSI/DSIExceptionUtilities.h"

namespace DSICoreTest {

class TestConnection : public Quarn::DSI::DSIConnection {
public:
  explicit TestConnection(Quarn::DSI::IEnvironment* in_environment, bool in_setDefaults = true)
      : DSIConnection(in_environment, in_setDefaults) {}

  // The connection tests make their statements themselves.
  Quarn::Support::AutoPtr<Quarn::DSI::IStatement> CreateStatement() override {
    Quarn::DSI::DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
  }
  void Disconnect() override {}

  void CopySettings(const Quarn::Support::DSIConnSettingRequestMap& in_settings) {
    m_connectionSettings = in_settings;
  }

  // The connection's own converter factory, or m_factoryInstead while a test sets one.
  Quarn::Support::SqlConverterFactory* GetSqlConverterFactory() override {
    return (nullptr != m_factoryInstead) ? m_factoryInstead
                                         : DSIConnection::GetSqlConverterFactory();
  }

  // Borrowed; the test that sets it clears it before the factory goes.
  Quarn::Support::SqlConverterFactory* m_factoryInstead = nullptr;

  int m_resets = 0;
  bool m_resetAgain = false;
  quarn_wstring m_validCatalog;

protected:
  void DoReset() override {
    ++m_resets;
    if (m_resetAgain)
      Reset();
  }
  bool IsValidCatalog(const quarn_wstring& in_catalog) override {
    return m_validCatalog.IsEmpty() || (0 == in_catalog.Compare(m_validCatalog,
                                              quarn_wstring::CI_BEHAVIOUR_LOCALE));
  }
};

// A settings file, a driver, an environment and one connection.
class ConnectionFixture : public testing::Test {
protected:
  ConnectionFixture()
      : m_ready((UseSettings(m_directory, ""), true)),
        m_environment(&m_driver),
        m_connection(&m_environment) {}

  TempDir m_directory;
  bool m_ready;
  TestDriver m_driver;
  TestEnvironment m_environment;
  TestConnection m_connection;
};

}  // namespace DSICoreTest

#endif
