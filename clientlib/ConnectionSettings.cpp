#include "raziv/ConnectionSettings.h"

#include "raziv/RazivClientConfig.h"

namespace Raziv {

ConnectionSettings ConnectionSettings::fromProcessConfig() {
  ConnectionSettings settings;
  settings.connectTimeout = RazivClientConfig::getHandshakeTimeout();
  settings.queryTimeout = RazivClientConfig::getQueryTimeout();
  settings.heartbeatFrequency = RazivClientConfig::getHeartbeatFrequency();
  settings.clientName = RazivClientConfig::getClientName();
  settings.applicationName = RazivClientConfig::getApplicationName();
  return settings;
}

}  // namespace Raziv
