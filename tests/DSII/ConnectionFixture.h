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

// Starts io_server speaking TLS with in_certificate (a certificate and key pair), offering
// the versions from in_min to in_max (OpenSSL constants; 0 leaves the library's bound). A
// server with a lowest version runs at security level 0, where TLS 1.0 and 1.1 complete.
template <class CertificatePair>
void StartTls(ts::TestServer& io_server, const CertificatePair& in_certificate,
                     int in_min = 0, int in_max = 0)
{
    ts::TlsSettings tls;
    tls.certificateFile = in_certificate.certificate;
    tls.keyFile = in_certificate.key;
    tls.minVersion = in_min;
    tls.maxVersion = in_max;
    if (0 != in_min)
        tls.securityLevel = 0;
    io_server.setTls(tls);
    io_server.start();
}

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

    // The keys of a TLS connect to the server at in_port by the name the test certificates
    // carry, trusting in_trustedCerts when it is given.
    Keys LocalTlsKeys(int in_port, const std::string& in_trustedCerts = std::string())
    {
        Keys keys = DirectKeys();
        keys["Host"] = "localhost";
        keys["Port"] = std::to_string(in_port);
        keys["SSL"] = "1";
        if (!in_trustedCerts.empty())
            keys["TrustedCerts"] = in_trustedCerts;
        return keys;
    }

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
