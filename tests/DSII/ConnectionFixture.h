// The driver's connection through the DSI chain against an in-process test server: a settings
// file in a directory of the test's own, the DSI singletons, and helpers to connect with keys.
#ifndef QUARN_TESTS_DSII_CONNECTIONFIXTURE_H
#define QUARN_TESTS_DSII_CONNECTIONFIXTURE_H

#include "TempDirectory.h"

#include "Core/DRConnection.h"
#include "DSI/DSIDriverSingleton.h"
#include "DSI/IConnection.h"
#include "DSI/IDriver.h"
#include "DSI/IEnvironment.h"
#include "DSI/SharedSingletonManager.h"
#include "DSII/Settings.h"
#include "Support/ConnectionSetting.h"
#include "Support/Exceptions/ErrorException.h"
#include "testserver/TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace DSIITest {

using namespace Quarn::DSI;
using Quarn::Support::AutoPtr;
using Quarn::Support::ErrorException;
using Quarn::Support::quarn_wstring;
namespace ts = Raziv::TestServer;

typedef std::map<std::string, std::string> Keys;

class Request : public ConnectionSettingsRequest {
public:
    explicit Request(const Keys& in_keys)
    {
        for (const auto& entry : in_keys)
            AddOrUpdateConnectionSetting(quarn_wstring(entry.first),
                                         Quarn::Support::Variant(quarn_wstring(entry.second)));
    }
    const Quarn::Support::DSIConnSettingRequestMap& GetSettings() const override
    {
        return m_settings;
    }
    void AddOrUpdateConnectionSetting(const quarn_wstring& in_key,
                                      const Quarn::Support::Variant& in_value) override
    {
        m_settings[in_key] = in_value;
    }

private:
    Quarn::Support::DSIConnSettingRequestMap m_settings;
};

class RazivConnection : public ::testing::Test {
protected:
    // in_settings: more lines of the driver's settings file.
    explicit RazivConnection(const std::string& in_settings = std::string())
    {
        std::ofstream(m_directory / "quarn.korvathen.ini")
            << "[Driver]\nLogPath=" << m_directory.Path()
            << "\nErrorMessagesPath=" QUARN_MESSAGES_DIR "\n"
            << in_settings;
        ::setenv("QUARNRAZIVINI", (m_directory / "quarn.korvathen.ini").c_str(), 1);
        ::unsetenv("QUARNINI");
        SharedSingletonManager::Initialize(false);
        m_environment = DSIDriverSingleton::GetDSIDriver()->CreateEnvironment();
        m_connection = m_environment->CreateConnection();
        m_server.start();
    }

    ~RazivConnection() override
    {
        m_connection = AutoPtr<IConnection>();
        m_environment = AutoPtr<IEnvironment>();
        m_server.stop();
        SharedSingletonManager::Uninitialize();
    }

    Keys DirectKeys()
    {
        return {{"ConnectionType", "Direct"},
                {"Host", "127.0.0.1"},
                {"Port", std::to_string(m_server.port())},
                {"AuthenticationType", "No Authentication"}};
    }

    void Connect(const Keys& in_keys) { m_connection->Connect(Request(in_keys)); }

    void ServeAs(const char* in_name, const char* in_version)
    {
        ts::HandshakeReply reply;
        reply.serverName = in_name;
        reply.setServerVersion(in_version);
        m_server.setHandshakeReply(reply);
    }

    std::string Text(DSIConnPropertyKey in_key)
    {
        return m_connection->GetProperty(in_key)->GetWStringValue()->GetAsUTF8();
    }
    std::uint32_t U32(DSIConnPropertyKey in_key)
    {
        return m_connection->GetProperty(in_key)->GetUInt32Value();
    }

    // The failure of a connect that must fail.
    ErrorException FailedConnect(const Keys& in_keys)
    {
        try
        {
            Connect(in_keys);
        }
        catch (const ErrorException& error)
        {
            return error;
        }
        ADD_FAILURE() << "the connect succeeded";
        return ErrorException(Quarn::Support::DIAG_GENERAL_ERROR, 0, quarn_wstring("none"));
    }

    const Quarn::Orvan::Settings& Settings()
    {
        const auto* connection = dynamic_cast<Quarn::Orvan::DRConnection*>(m_connection.Get());
        EXPECT_NE(nullptr, connection);
        return connection->GetSettings();
    }

    // The names of the files in the log directory that match in_pattern.
    std::vector<std::string> LogFiles(const std::string& in_pattern)
    {
        std::vector<std::string> names;
        const std::regex pattern(in_pattern);
        for (const auto& entry : std::filesystem::directory_iterator(m_directory.Path()))
        {
            const std::string name = entry.path().filename().string();
            if (std::regex_search(name, pattern))
                names.push_back(name);
        }
        return names;
    }

    QuarnTest::TempDirectory m_directory;
    AutoPtr<IEnvironment> m_environment;
    AutoPtr<IConnection> m_connection;
    ts::TestServer m_server;
};

}

#endif
