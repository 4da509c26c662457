// raziv-testserver: runs the loopback Raziv test server until SIGTERM or SIGINT.
//
//   raziv-testserver [--port N] [--data FILE] [--batch-rows N] [--tls-cert FILE --tls-key FILE]
//                    [--tls-version 1.0|1.1|1.2|1.3] [--server-version X.Y.Z]
//                    [--claim-transactions] [--stall-query SQL]... [--hold-query ROWS SQL]...
//                    [--report-query-ends] [--report-users] [--close-at RPC_TYPE]...
//
// Prints "listening on 127.0.0.1:<port>" once it accepts connections; with port 0 (the
// default) the system picks a free port, and the line tells which. Queries run on a database
// filled from the SQL script FILE, or from the bundled sample data. With a certificate and its
// key (PEM files) every connection speaks TLS; --tls-version offers that one version alone (1.0
// and 1.1 at OpenSSL's security level 0, the only one that completes them). The server version (1.19.0 by default) decides
// whether metadata calls are offered: from 1.9 on they are. With --claim-transactions the server
// metadata says that transactions are supported, which a Raziv server never says. A query whose
// text is a --stall-query SQL is given its handle and then nothing more until it is cancelled, as
// a server that never finishes it (for the tests of the client's time-outs). A query whose text
// is a --hold-query SQL sends its first ROWS rows and then nothing more until it is cancelled; the
// server prints "query held: <SQL>" once it has sent them, each batch but the last acknowledged
// (a client that cancels only then knows its fetch was taking rows). With
// --report-query-ends it prints "query ended: <SQL>" (line breaks as spaces) once a query has sent
// its last message: a client that then has an answer to a later request on the same connection
// has that message too. With --report-users it prints "user: <name>" with the user name of every
// handshake, in the order they arrive, the name's bytes as the client sent them (UTF-8). Each
// --close-at RPC_TYPE (the request's number, 8 for GET_SERVER_META) closes the connection of the
// next request of that type instead of answering it, once, as a link lost at that request.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include "User.pb.h"
#include "testserver/TestServer.h"

namespace {

constexpr const char* USAGE =
    "usage: raziv-testserver [--port N] [--data FILE] [--batch-rows N]"
    " [--tls-cert FILE --tls-key FILE] [--tls-version 1.0|1.1|1.2|1.3] [--server-version X.Y.Z]"
    " [--claim-transactions] [--stall-query SQL]... [--hold-query ROWS SQL]..."
    " [--report-query-ends] [--report-users] [--close-at RPC_TYPE]...\n";

// The OpenSSL constant of a TLS version written as 1.0 to 1.3; 0 for another text.
int tlsVersion(const char* in_text) {
  const struct {
    const char* text;
    int version;
  } VERSIONS[] = {{"1.0", TLS1_VERSION},
                  {"1.1", TLS1_1_VERSION},
                  {"1.2", TLS1_2_VERSION},
                  {"1.3", TLS1_3_VERSION}};
  for (const auto& entry : VERSIONS) {
    if (std::strcmp(in_text, entry.text) == 0) {
      return entry.version;
    }
  }
  return 0;
}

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

bool parseRows(const char* in_text, size_t& out_rows) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(in_text, &end, 10);
  if (errno != 0 || end == in_text || *end != '\0' || value == 0 || value > 1000000 ||
      in_text[0] == '-') {
    return false;
  }
  out_rows = static_cast<size_t>(value);
  return true;
}

int main(int argc, char** argv) {
  // Each query's batches are built in buffers of some hundred kilobytes on the query's own
  // thread: by default glibc would give each back to the system and fault it in anew for the next
  // batch, which costs more than building it.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  uint16_t port = 0;
  const char* dataFile = nullptr;
  size_t batchRows = 0;
  Raziv::TestServer::TlsSettings tls;
  Raziv::TestServer::HandshakeReply handshake;
  bool claimTransactions = false;
  std::vector<std::string> stalledQueries;
  std::vector<std::pair<size_t, std::string>> heldQueries;  // rows sent, SQL
  bool reportQueryEnds = false;
  bool reportUsers = false;
  std::vector<int32_t> closedTypes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      if (!parsePort(argv[++i], port)) {
        std::fprintf(stderr, "raziv-testserver: invalid port '%s'\n%s", argv[i], USAGE);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      dataFile = argv[++i];
    } else if (std::strcmp(argv[i], "--batch-rows") == 0 && i + 1 < argc) {
      if (!parseRows(argv[++i], batchRows)) {
        std::fprintf(stderr, "raziv-testserver: invalid batch size '%s'\n%s", argv[i], USAGE);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--tls-cert") == 0 && i + 1 < argc) {
      tls.certificateFile = argv[++i];
    } else if (std::strcmp(argv[i], "--tls-key") == 0 && i + 1 < argc) {
      tls.keyFile = argv[++i];
    } else if (std::strcmp(argv[i], "--tls-version") == 0 && i + 1 < argc) {
      tls.minVersion = tls.maxVersion = tlsVersion(argv[++i]);
      if (tls.minVersion == 0) {
        std::fprintf(stderr, "raziv-testserver: invalid TLS version '%s'\n%s", argv[i], USAGE);
        return 2;
      }
      tls.securityLevel = tls.minVersion < TLS1_2_VERSION ? 0 : -1;
    } else if (std::strcmp(argv[i], "--server-version") == 0 && i + 1 < argc) {
      try {
        handshake.setServerVersion(argv[++i]);
      } catch (const std::invalid_argument&) {
        std::fprintf(stderr, "raziv-testserver: invalid server version '%s'\n%s", argv[i], USAGE);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--claim-transactions") == 0) {
      claimTransactions = true;
    } else if (std::strcmp(argv[i], "--stall-query") == 0 && i + 1 < argc) {
      stalledQueries.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--hold-query") == 0 && i + 2 < argc) {
      size_t rows = 0;
      if (!parseRows(argv[++i], rows)) {
        std::fprintf(stderr, "raziv-testserver: invalid row count '%s'\n%s", argv[i], USAGE);
        return 2;
      }
      heldQueries.emplace_back(rows, argv[++i]);
    } else if (std::strcmp(argv[i], "--report-query-ends") == 0) {
      reportQueryEnds = true;
    } else if (std::strcmp(argv[i], "--report-users") == 0) {
      reportUsers = true;
    } else if (std::strcmp(argv[i], "--close-at") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long type = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || type < 0 || type > 24) {
        std::fprintf(stderr, "raziv-testserver: invalid RPC type '%s'\n%s", argv[i], USAGE);
        return 2;
      }
      closedTypes.push_back(static_cast<int32_t>(type));
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(USAGE, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "raziv-testserver: unexpected argument '%s'\n%s", argv[i], USAGE);
      return 2;
    }
  }

  if (tls.certificateFile.empty() != tls.keyFile.empty()) {
    std::fprintf(stderr, "raziv-testserver: --tls-cert and --tls-key go together\n%s", USAGE);
    return 2;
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
  // Only the frames of the users' report are kept.
  server.setRecording(reportUsers);
  server.setHandshakeReply(handshake);
  server.setClaimTransactions(claimTransactions);
  try {
    if (dataFile != nullptr) {
      server.setDataFile(dataFile);
    }
    if (batchRows != 0) {
      server.setBatchRows(batchRows);
    }
    if (!tls.certificateFile.empty()) {
      server.setTls(tls);
    }
    for (const std::string& sql : stalledQueries) {
      // A cancellation or the end of the connection cuts the wait short.
      server.setQueryScript(sql, Raziv::TestServer::QueryScript().delay(std::chrono::hours(24)));
    }
    for (const auto& [rows, sql] : heldQueries) {
      server.setQueryScript(
          sql, Raziv::TestServer::QueryScript()
                   .batches("SELECT * FROM (" + sql + ") LIMIT " + std::to_string(rows))
                   .delay(std::chrono::hours(24)));
    }
    for (const int32_t type : closedTypes) {
      server.pushFault(
          Raziv::TestServer::Fault::of(Raziv::TestServer::FaultKind::CLOSE).forRpcType(type));
    }
    server.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "raziv-testserver: %s\n", e.what());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);

  std::atomic<bool> stopping{false};
  std::thread reporter;
  if (reportQueryEnds || !heldQueries.empty()) {
    reporter = std::thread([&] {
      // In the order the queries end: woken by the end of the first one not reported yet, and
      // now and then to see the others and whether the server stops.
      const auto report = [](const char* in_what, std::string in_sql) {
        std::replace(in_sql.begin(), in_sql.end(), '\n', ' ');
        std::printf("query %s: %s\n", in_what, in_sql.c_str());
        std::fflush(stdout);
      };
      std::vector<bool> reported;
      std::vector<bool> reportedHeld;
      size_t first = 0;
      while (!stopping) {
        server.waitForQueryEnd(first, std::chrono::milliseconds(20));
        const std::vector<Raziv::TestServer::QueryRecord> records = server.queries();
        reported.resize(records.size(), false);
        reportedHeld.resize(records.size(), false);
        for (size_t i = 0; i < records.size(); ++i) {
          if (!reportedHeld[i] && !records[i].finished &&
              std::any_of(heldQueries.begin(), heldQueries.end(), [&](const auto& in_held) {
                return in_held.second == records[i].sql && records[i].rowsSent >= in_held.first;
              })) {
            report("held", records[i].sql);
            reportedHeld[i] = true;
          }
          if (records[i].finished && !reported[i]) {
            if (reportQueryEnds) {
              report("ended", records[i].sql);
            }
            // Passed over either way, so that the wait above is for a query still running.
            reported[i] = true;
          }
        }
        while ((first < reported.size()) && reported[first]) {
          ++first;
        }
      }
    });
  }

  std::thread userReporter;
  if (reportUsers) {
    userReporter = std::thread([&] {
      // Woken by each frame as it arrives, and now and then to see whether the server stops.
      size_t next = 0;
      while (!stopping) {
        const std::optional<Raziv::TestServer::RecordedFrame> frame =
            server.waitForFrame(next, std::chrono::milliseconds(20));
        if (!frame) {
          continue;
        }
        ++next;
        if (const auto* handshake = frame->bodyAs<exec::user::UserToBitHandshake>()) {
          std::printf("user: %s\n", handshake->credentials().user_name().c_str());
          std::fflush(stdout);
        }
      }
    });
  }

  int signal = 0;
  sigwait(&stopSignals, &signal);
  stopping = true;
  if (reporter.joinable()) {
    reporter.join();
  }
  if (userReporter.joinable()) {
    userReporter.join();
  }
  server.stop();
  std::printf("stopped\n");
  return 0;
}
