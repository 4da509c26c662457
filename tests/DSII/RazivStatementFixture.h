// A connected DRConnection over the in-process test server, and statements with their data
// engines made through the DSI chain, for the tests of preparation and execution.
#ifndef QUARN_TESTS_DSII_RAZIVSTATEMENTFIXTURE_H
#define QUARN_TESTS_DSII_RAZIVSTATEMENTFIXTURE_H

#include "TempDirectory.h"

#include "DSI/DSIDriverSingleton.h"
#include "DSI/IConnection.h"
#include "DSI/IDataEngine.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "DSI/IStatement.h"
#include "DSI/SharedSingletonManager.h"
#include "Support/AttributeData.h"
#include "Support/ConnectionSetting.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <string>

namespace QuarnTest {

// Brings up the driver's environment from a generated ini file and starts a server for each test.
// A derived test may call ServeVersion first, since the handshake reply matters only while
// connecting, then Connect, and then works through m_connection. Connect merges keys into a map
// and hands them to the driver as a Request. Teardown releases the connection and the environment
// before the shared singletons go away.
class RazivStatementFixture : public ::testing::Test {
protected:
    typedef std::map<std::string, std::string> Keys;

    RazivStatementFixture()
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the variable points to it and the singletons are initialized.
        std::ofstream(m_directory / "quarn.korvathen.ini")
            << "[Driver]\nLogPath=" << m_directory.Path()
            << "\nErrorMessagesPath=" QUARN_MESSAGES_DIR "\n";
        ::setenv("QUARNRAZIVINI", (m_directory / "quarn.korvathen.ini").c_str(), 1);
        ::unsetenv("QUARNINI");
        Quarn::DSI::SharedSingletonManager::Initialize(false);
        m_environment = Quarn::DSI::DSIDriverSingleton::GetDSIDriver()->CreateEnvironment();
        // What the ODBC layer sets: an ODBC application (API kind 0) of version 3.
        m_environment->SetProperty(static_cast<Quarn::DSI::DSIEnvPropertyKey>(4),
                                   Quarn::Support::AttributeData::MakeNewInt32AttributeData(0));
        m_environment->SetProperty(Quarn::DSI::DSI_ENV_ODBC_VERSION,
                                   Quarn::Support::AttributeData::MakeNewInt32AttributeData(3));
        m_server.setBatchRows(10);
        m_server.start();
    }

    ~RazivStatementFixture() override
    {
        // Members are destroyed only after this body ends, which would be after Uninitialize, so
        // the connection and then the environment are released by hand.
        m_connection = Quarn::Support::AutoPtr<Quarn::DSI::IConnection>();
        m_environment = Quarn::Support::AutoPtr<Quarn::DSI::IEnvironment>();
        m_server.stop();
        Quarn::DSI::SharedSingletonManager::Uninitialize();
    }

    // Serves the handshake as a Raziv server of this version ("X.Y.Z").
    void ServeVersion(const char* in_version)
    {
        // Changes a copy of the current reply, so everything but the version stays as it was.
        Raziv::TestServer::HandshakeReply reply = m_server.handshakeReply();
        reply.setServerVersion(in_version);
        m_server.setHandshakeReply(reply);
    }

    // Connects a new connection with the direct keys and in_extra on top.
    void Connect(const Keys& in_extra = Keys())
    {
        Keys keys = {{"ConnectionType", "Direct"},
                     {"Host", "127.0.0.1"},
                     {"Port", std::to_string(m_server.port())},
                     {"AuthenticationType", "No Authentication"}};
        // Extra keys win: passing Port replaces the server's port and leaves the other three
        // defaults, while an unknown key is simply added.
        for (const auto& entry : in_extra)
            keys[entry.first] = entry.second;
        // Stored before connecting, so if Connect throws, m_connection already holds the new,
        // unconnected object and no longer the previous one.
        m_connection = m_environment->CreateConnection();
        m_connection->Connect(Request(keys));
    }

    // The property exists only once something marked the connection.
    bool IsConnectionDead()
    {
        // Any exception from the lookup counts as not dead, so a missing property gives false
        // instead of ending the test.
        try
        {
            return 1u == m_connection->GetProperty(Quarn::DSI::DSI_CONN_CONNECTION_DEAD)
                             ->GetUInt32Value();
        }
        catch (...)
        {
            return false;
        }
    }

    // Declared first and so destroyed last: the log path lies in this directory, which has to
    // outlast the objects below.
    TempDirectory m_directory;
    Quarn::Support::AutoPtr<Quarn::DSI::IEnvironment> m_environment;
    Quarn::Support::AutoPtr<Quarn::DSI::IConnection> m_connection;
    Raziv::TestServer::TestServer m_server;

private:
    class Request : public Quarn::DSI::ConnectionSettingsRequest {
    public:
        explicit Request(const Keys& in_keys)
        {
            // Calling the virtual method here is well defined: during construction it resolves to
            // this class's own override, and m_settings already exists.
            for (const auto& entry : in_keys)
                AddOrUpdateConnectionSetting(
                    Quarn::Support::quarn_wstring(entry.first),
                    Quarn::Support::Variant(Quarn::Support::quarn_wstring(entry.second)));
        }
        // The reference is valid only as long as the Request, which in Connect is a temporary that
        // lasts until the call returns.
        const Quarn::Support::DSIConnSettingRequestMap& GetSettings() const override
        {
            return m_settings;
        }
        void AddOrUpdateConnectionSetting(const Quarn::Support::quarn_wstring& in_key,
                                          const Quarn::Support::Variant& in_value) override
        {
            m_settings[in_key] = in_value;
        }

    private:
        Quarn::Support::DSIConnSettingRequestMap m_settings;
    };
};

}

#endif
