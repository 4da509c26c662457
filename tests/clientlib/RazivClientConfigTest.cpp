/*
 * Checks that the client's process-wide settings start at fixed values, take what the setters give
 * them and can be read while another thread sets them. The settings are static, so a value set in
 * one test stays for any test that runs after it in the same process. Checks of initial values
 * therefore hold only where no setter has run before.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "raziv/RazivClientConfig.h"

namespace {

using Raziv::RazivClientConfig;

TEST(ClientConfig, DefaultsBeforeAnySetter) {
  EXPECT_EQ(RazivClientConfig::getLogLevel(), Raziv::LOG_ERROR);
  // 268435456 is 2^28, that is 256 * 1024 * 1024.
  EXPECT_EQ(RazivClientConfig::getBufferLimit(), 268435456u);
  EXPECT_EQ(RazivClientConfig::getHandshakeTimeout(), 5);
  EXPECT_EQ(RazivClientConfig::getQueryTimeout(), 180);
  EXPECT_EQ(RazivClientConfig::getHeartbeatFrequency(), 15);
  EXPECT_EQ(RazivClientConfig::getSaslPluginPath(), nullptr);
  EXPECT_EQ(RazivClientConfig::getClientName(), "Darovi Zevud U++ Vavuda");
  EXPECT_EQ(RazivClientConfig::getApplicationName(), "");
}

TEST(ClientConfig, IntegerSettersIgnoreValuesNotAboveZero) {
  struct Setting {
    const char* name;
    void (*set)(int32_t);
    int32_t (*get)();
    int32_t initial;
  };
  const Setting settings[] = {
      {"handshake", RazivClientConfig::setHandshakeTimeout, RazivClientConfig::getHandshakeTimeout,
       5},
      {"query", RazivClientConfig::setQueryTimeout, RazivClientConfig::getQueryTimeout, 180},
      {"heartbeat", RazivClientConfig::setHeartbeatFrequency,
       RazivClientConfig::getHeartbeatFrequency, 15},
  };
  // The refused values go first, so the initial value must still be there. Then 1 proves that the
  // smallest positive value is taken.
  for (const Setting& s : settings) {
    s.set(0);
    s.set(-5);
    s.set(INT32_MIN);
    EXPECT_EQ(s.get(), s.initial) << s.name;
    s.set(1);
    EXPECT_EQ(s.get(), 1) << s.name;
    s.set(0);
    EXPECT_EQ(s.get(), 1) << s.name << ": a stored value survives a later 0";
    s.set(INT32_MAX);
    EXPECT_EQ(s.get(), INT32_MAX) << s.name;
  }
}

TEST(ClientConfig, TextSettingsAndPluginPointer) {
  static const char path[] = "/usr/lib/sasl2";
  RazivClientConfig::setSaslPluginPath(path);
  // Both sides are character pointers, so this compares addresses, not text: the setting keeps the
  // caller's pointer, and the array is static so that it stays valid.
  EXPECT_EQ(RazivClientConfig::getSaslPluginPath(), path);
  RazivClientConfig::setSaslPluginPath(nullptr);
  EXPECT_EQ(RazivClientConfig::getSaslPluginPath(), nullptr);

  std::string name = "app";
  RazivClientConfig::setApplicationName(name);
  RazivClientConfig::setClientName("client");
  // Changing the caller's string after the call shows that the setting holds its own copy.
  name = "changed";
  EXPECT_EQ(RazivClientConfig::getApplicationName(), "app");
  EXPECT_EQ(RazivClientConfig::getClientName(), "client");

  RazivClientConfig::setLogLevel(static_cast<Raziv::logLevel_t>(9));
  EXPECT_EQ(RazivClientConfig::getLogLevel(), 9);
}

TEST(ClientConfig, NamesCanBeSetWhileAnotherThreadReadsThem) {
  // Each connect sets the names while other connections' handshakes read them.
  const std::string names[] = {std::string(40, 'a'), std::string(300, 'b')};
  // The two names differ in length and letter, so a half-written value would match neither. In
  // each round the settings get opposite names: round 0 gives the a's to the application name and
  // the b's to the client name.
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) {
      RazivClientConfig::setApplicationName(names[i % 2]);
      RazivClientConfig::setClientName(names[(i + 1) % 2]);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    const std::string application = RazivClientConfig::getApplicationName();
    const std::string client = RazivClientConfig::getClientName();
    // The reader may run before the first write, so the initial values are accepted too.
    ASSERT_TRUE(application.empty() || application == names[0] || application == names[1]);
    ASSERT_TRUE(client == "Darovi Zevud U++ Vavuda" || client == names[0] || client == names[1]);
  }
  writer.join();
}

}  // namespace
