// The client log as the client targets run it: off, at errors, or at its most detailed, into a
// sink that keeps nothing, so that what the client does only for a log (the check of string
// fields, the names of missing required fields, the text form of messages) runs without writing
// files. And protobuf's log handler as an application sets it: nothing the client does may reach
// it, and a line that does fails the run.
#ifndef QUARN_TESTS_FUZZ_CLIENTLOG_H
#define QUARN_TESTS_FUZZ_CLIENTLOG_H

#include <google/protobuf/stubs/logging.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Logger.h"
#include "raziv/LogSink.h"

namespace FuzzTest {

enum class ClientLogLevel { OFF, ERRORS, TRACE };

/// The log of that level; lives as long as the process.
inline const Raziv::ConnectionLog& clientLog(ClientLogLevel in_level) {
  class Discarding : public Raziv::LogSink {
   public:
    void writeLine(const std::string&) override {}
  };
  static Raziv::LogFile* const s_file =
      Raziv::LogFile::open("fuzz-client-log", [](const std::string&) {
        return std::unique_ptr<Raziv::LogSink>(new Discarding());
      });
  static const Raziv::ConnectionLog s_off(nullptr, Raziv::LOG_FATAL);
  static const Raziv::ConnectionLog s_errors(s_file, Raziv::LOG_ERROR);
  static const Raziv::ConnectionLog s_trace(s_file, Raziv::LOG_TRACE);
  return in_level == ClientLogLevel::OFF     ? s_off
         : in_level == ClientLogLevel::ERRORS ? s_errors
                                             : s_trace;
}

/// The level two bits of an input choose: off, errors, or the most detailed (twice).
inline ClientLogLevel clientLogLevelOf(unsigned in_bits) {
  switch (in_bits & 3u) {
    case 0:
      return ClientLogLevel::OFF;
    case 1:
      return ClientLogLevel::ERRORS;
    default:
      return ClientLogLevel::TRACE;
  }
}

/// Sets protobuf's log handler once for the process, as an application does before it uses the
/// client: a line that reaches it ends the run with the line.
inline void watchProtobufLog() {
  struct Handler {
    static void fail(google::protobuf::LogLevel, const char* in_file, int in_line,
                     const std::string& in_message) {
      std::fprintf(stderr, "protobuf's log handler, the application's, was reached: %s:%d: %s\n",
                   in_file, in_line, in_message.c_str());
      std::abort();
    }
  };
  static const bool s_watched = (google::protobuf::SetLogHandler(&Handler::fail), true);
  static_cast<void>(s_watched);
}

}  // namespace FuzzTest

#endif  // QUARN_TESTS_FUZZ_CLIENTLOG_H
