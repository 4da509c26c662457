// raziv-testserver: runs the loopback Raziv test server until SIGTERM or SIGINT.
//
//   raziv-testserver [--port N]
//
// Prints "listening on 127.0.0.1:<port>" once it accepts connections; with port 0 (the
// default) the system picks a free port, and the line tells which.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "testserver/TestServer.h"

namespace {

constexpr const char* USAGE = "usage: raziv-testserver [--port N]\n";

bool parsePort(const char* in_text, uint16_t& out_port) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(in_text, &end, 10);
  if (errno != 0 || end == in_text || *end != '\0' || value > 65535 || in_text[0] == '-') {
    return false;
  }
  out_port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      if (!parsePort(argv[++i], port)) {
        std::fprintf(stderr, "raziv-testserver: invalid port '%s'\n%s", argv[i], USAGE);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(USAGE, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "raziv-testserver: unexpected argument '%s'\n%s", argv[i], USAGE);
      return 2;
    }
  }

  // Blocked before any thread starts, so that every thread inherits the mask and only the
  // sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  Raziv::TestServer::TestServer server(port);
  server.setRecording(false);
  try {
    server.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "raziv-testserver: %s\n", e.what());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.stop();
  std::printf("stopped\n");
  return 0;
}
