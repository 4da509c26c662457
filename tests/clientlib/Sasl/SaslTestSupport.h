// What the SASL tests share: a plugin directory that holds the system's PLAIN and GSSAPI
// mechanisms beside the test-only Radado one (the plugin path replaces the whole search path),
// and a test server that asks for authentication.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "SaslAuthenticatorImpl.h"
#include "TempDirectory.h"
#include "raziv/RazivClientConfig.h"

namespace SaslTest {

using namespace QueryTest;

// One directory per process, made before either side initialises the SASL library.
inline const std::string& pluginDirectory() {
  static QuarnTest::TempDirectory s_directory;
  static const bool s_filled = [] {
    const std::vector<std::string> plugins = {RAZIV_SYSTEM_SASL_DIR "/libplain.so",
                                              RAZIV_SYSTEM_SASL_DIR "/libgssapiv2.so",
                                              RAZIV_RADADO_SASL_PLUGIN};
    for (const std::string& plugin : plugins) {
      const std::string name = plugin.substr(plugin.rfind('/') + 1);
      if (::symlink(plugin.c_str(), (s_directory / name).c_str()) != 0) {
        return false;
      }
    }
    return true;
  }();
  EXPECT_TRUE(s_filled);
  return s_directory.Path();
}

inline Raziv::TestServer::SaslSettings saslSettings() {
  Raziv::TestServer::SaslSettings settings;
  settings.passwords = {{"alice", "secret"}};
  settings.pluginPath = pluginDirectory();
  return settings;
}

// Frames of the SASL exchange the server received.
inline std::vector<exec::shared::SaslMessage> saslFrames(const ts::TestServer& in_server) {
  std::vector<exec::shared::SaslMessage> out;
  for (const ts::RecordedFrame& frame : in_server.frames()) {
    if (frame.rpcType == exec::user::SASL_MESSAGE) {
      const auto* message = frame.bodyAs<exec::shared::SaslMessage>();
      out.push_back(message != nullptr ? *message : exec::shared::SaslMessage());
    }
  }
  return out;
}

class SaslFixture : public QueryFixture {
 protected:
  void SetUp() override {
    QueryFixture::SetUp();
    Raziv::RazivClientConfig::setSaslPluginPath(pluginDirectory().c_str());
    Raziv::RazivClientConfig::setHandshakeTimeout(60);
    m_server.setSasl(saslSettings());
  }

  // The handshake reply asks for authentication with these mechanisms.
  void requireAuthentication(const std::vector<std::string>& in_mechanisms,
                             bool in_encrypted = false) {
    ts::HandshakeReply reply;
    reply.status = exec::user::AUTH_REQUIRED;
    reply.authenticationMechanisms = in_mechanisms;
    if (in_encrypted) {
      reply.encrypted = true;
      reply.maxWrappedSize = 65536;
    }
    m_server.setHandshakeReply(reply);
  }

  Raziv::connectionStatus_t connect(Raziv::RazivClientImpl& io_client,
                                    Raziv::RazivUserProperties& io_properties) {
    const std::string where = "local=127.0.0.1:" + std::to_string(m_server.port());
    const Raziv::connectionStatus_t status = io_client.connect(where.c_str(), &io_properties);
    return status != Raziv::CONN_SUCCESS ? status : io_client.validateHandshake(&io_properties);
  }
};

}  // namespace SaslTest
