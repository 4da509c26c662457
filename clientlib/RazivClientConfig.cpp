/*
 * Keeps the process-wide defaults for logging, timeouts, names and the SASL plugin path in static
 * members under one mutex. Each accessor holds that mutex for its whole read or write, so threads
 * may set and read concurrently. A value set here is visible to the next getter call, while a
 * connection keeps what it read as its connect began.
 */
#include "raziv/RazivClientConfig.h"

#include "Logger.h"
#include "raziv/ForkGuard.h"

#include <new>

namespace Raziv {

namespace {
constexpr uint64_t DEFAULT_BUFFER_LIMIT = 268435456;  // 256 MiB
const char DEFAULT_CLIENT_NAME[] = "Darovi Zevud U++ Vavuda";
// Raw bytes in which the two strings are built by placement new. No destructor runs for them at
// exit, so late calls still find both usable.
alignas(std::string) unsigned char s_clientNameStorage[sizeof(std::string)];
alignas(std::string) unsigned char s_applicationNameStorage[sizeof(std::string)];

}  // namespace

logLevel_t RazivClientConfig::s_logLevel = LOG_ERROR;
uint64_t RazivClientConfig::s_bufferLimit = DEFAULT_BUFFER_LIMIT;
// The three timings are in seconds and stay positive, since their setters drop anything below 1.
int32_t RazivClientConfig::s_handshakeTimeout = 5;
int32_t RazivClientConfig::s_queryTimeout = 180;
int32_t RazivClientConfig::s_heartbeatFrequency = 15;
const char* RazivClientConfig::s_saslPluginPath = nullptr;
// Empty until set: the default name is a literal, so that loading the library allocates nothing.
std::string& RazivClientConfig::s_clientName = *new (s_clientNameStorage) std::string;
// Tells a name set to empty from one never set: after setClientName("") the getter gives "", not
// the default.
bool RazivClientConfig::s_isClientNameSet = false;
std::string& RazivClientConfig::s_applicationName = *new (s_applicationNameStorage) std::string;
std::mutex RazivClientConfig::s_mutex;
// Initialised for its effect: the mutex is registered with ForkGuard as the library loads.
const bool RazivClientConfig::s_isMutexGuarded = ForkGuard::guard(s_mutex);

void RazivClientConfig::initLogging(const char* in_logPath, const LogSinkFactory& in_open) {
  getLogger()->init(in_logPath, in_open);
}

void RazivClientConfig::setLogLevel(logLevel_t in_level) {
  // Stored level and logger threshold change under one lock, so concurrent calls cannot leave them
  // different.
  std::lock_guard<std::mutex> lock(s_mutex);
  s_logLevel = in_level;
  getLogger()->setThreshold(in_level);
}

logLevel_t RazivClientConfig::getLogLevel() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return s_logLevel;
}

uint64_t RazivClientConfig::getBufferLimit() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return s_bufferLimit;
}

void RazivClientConfig::setHandshakeTimeout(int32_t in_seconds) {
  // Zero or a negative number leaves the earlier value: 0 after 20 keeps 20.
  if (in_seconds <= 0) {
    return;
  }
  std::lock_guard<std::mutex> lock(s_mutex);
  s_handshakeTimeout = in_seconds;
}

int32_t RazivClientConfig::getHandshakeTimeout() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return s_handshakeTimeout;
}

void RazivClientConfig::setQueryTimeout(int32_t in_seconds) {
  if (in_seconds <= 0) {
    return;
  }
  std::lock_guard<std::mutex> lock(s_mutex);
  s_queryTimeout = in_seconds;
}

int32_t RazivClientConfig::getQueryTimeout() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return s_queryTimeout;
}

void RazivClientConfig::setHeartbeatFrequency(int32_t in_seconds) {
  if (in_seconds <= 0) {
    return;
  }
  std::lock_guard<std::mutex> lock(s_mutex);
  s_heartbeatFrequency = in_seconds;
}

int32_t RazivClientConfig::getHeartbeatFrequency() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return s_heartbeatFrequency;
}

void RazivClientConfig::setSaslPluginPath(const char* in_path) {
  std::lock_guard<std::mutex> lock(s_mutex);
  // Only the pointer is kept, so the caller's text must outlive every use of it.
  s_saslPluginPath = in_path;
}

const char* RazivClientConfig::getSaslPluginPath() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return s_saslPluginPath;
}

void RazivClientConfig::setClientName(const std::string& in_name) {
  std::lock_guard<std::mutex> lock(s_mutex);
  s_clientName = in_name;
  s_isClientNameSet = true;
}

std::string RazivClientConfig::getClientName() {
  std::lock_guard<std::mutex> lock(s_mutex);
  // Copied before the lock is released, so a later set cannot change the caller's string.
  return s_isClientNameSet ? s_clientName : std::string(DEFAULT_CLIENT_NAME);
}

void RazivClientConfig::setApplicationName(const std::string& in_name) {
  std::lock_guard<std::mutex> lock(s_mutex);
  s_applicationName = in_name;
}

std::string RazivClientConfig::getApplicationName() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return s_applicationName;
}

}  // namespace Raziv
