// Process-wide settings of the Raziv client. The log and the SASL plugin path serve every
// connection; the time-outs, heartbeat and names are only the defaults that a connection given
// no ConnectionSettings of its own copies when it connects.
#ifndef RAZIV_RAZIVCLIENTCONFIG_H
#define RAZIV_RAZIVCLIENTCONFIG_H

#include <cstdint>
#include <mutex>
#include <string>

#include "raziv/LogSink.h"
#include "raziv/RazivTypes.h"

namespace Raziv {

class RazivClientConfig {
 public:
  RazivClientConfig() = default;
  ~RazivClientConfig() = default;

  /// Opens the client log file (once per process) through in_open, or as the log's own file
  /// when in_open is empty; see Logger::init.
  static void initLogging(const char* in_logPath, const LogSinkFactory& in_open = LogSinkFactory());

  /// Stores the level and makes it the log's threshold. Any value is accepted.
  static void setLogLevel(logLevel_t in_level);
  static logLevel_t getLogLevel();

  /// Bytes of received, not yet freed messages at which reading pauses (fixed).
  static uint64_t getBufferLimit();

  /// The time-out and frequency setters ignore values <= 0, so a setting once made can only be
  /// replaced by another positive value.
  static void setHandshakeTimeout(int32_t in_seconds);
  static int32_t getHandshakeTimeout();
  static void setQueryTimeout(int32_t in_seconds);
  static int32_t getQueryTimeout();
  static void setHeartbeatFrequency(int32_t in_seconds);
  static int32_t getHeartbeatFrequency();

  /// Keeps the caller's pointer (null allowed); the caller keeps the text alive and unchanged
  /// while any connection may create a SASL session.
  static void setSaslPluginPath(const char* in_path);
  static const char* getSaslPluginPath();

  /// The getters return copies: every connect sets the names again while other connections'
  /// handshakes may be reading them.
  static void setClientName(const std::string& in_name);
  static std::string getClientName();
  static void setApplicationName(const std::string& in_name);
  static std::string getApplicationName();

 private:
  static logLevel_t s_logLevel;
  static uint64_t s_bufferLimit;
  static int32_t s_handshakeTimeout;
  static int32_t s_queryTimeout;
  static int32_t s_heartbeatFrequency;
  static const char* s_saslPluginPath;
  // Never destroyed: a connection made at process exit still reads them.
  static std::string& s_clientName;
  static bool s_isClientNameSet;
  static std::string& s_applicationName;
  static std::mutex s_mutex;
  // Set when the library loads, once s_mutex is taken around every fork.
  static const bool s_isMutexGuarded;
};

}  // namespace Raziv

#endif  // RAZIV_RAZIVCLIENTCONFIG_H
