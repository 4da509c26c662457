// raziv-testserver: runs the loopback Raziv test server until SIGTERM or SIGINT. Its options and
// what each does are the usage text below (--help prints it).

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

// Both a refused command line (through refuse) and --help print this text, so a new option has to
// be added here, in HELP and in the parsing loop of main.
constexpr const char* USAGE =
    "usage: raziv-testserver [--port N] [--data FILE] [--batch-rows N]"
    " [--tls-cert FILE --tls-key FILE] [--tls-version 1.0|1.1|1.2|1.3] [--server-version X.Y.Z]"
    " [--claim-transactions] [--stall-query SQL]... [--hold-query ROWS SQL]..."
    " [--report-query-ends] [--report-users] [--close-at RPC_TYPE]...\n";

constexpr const char* HELP =
    "Runs a Raziv server on 127.0.0.1 for the tests until SIGTERM or SIGINT. Prints\n"
    "\"listening on 127.0.0.1:<port>\" once it accepts connections.\n"
    "\n"
    "  --port N               listen on port N, 0 to 65535 (default 0: a free port the system\n"
    "                         picks, which the line above tells)\n"
    "  --data FILE            fill the database from the SQL script FILE (default: the bundled\n"
    "                         sample data)\n"
    "  --batch-rows N         send at most N rows, 1 to 1000000, in each record batch\n"
    "  --tls-cert FILE        speak TLS on every connection with the certificate in FILE (PEM);\n"
    "                         goes with --tls-key\n"
    "  --tls-key FILE         the certificate's private key (PEM); goes with --tls-cert\n"
    "  --tls-version V        offer TLS version V alone: 1.0, 1.1, 1.2 or 1.3 (1.0 and 1.1 at\n"
    "                         OpenSSL's security level 0, the only one that completes them)\n"
    "  --server-version X.Y.Z announce this server version (default 1.19.0); metadata calls are\n"
    "                         offered from 1.9 on\n"
    "  --claim-transactions   the server metadata says that transactions are supported, which a\n"
    "                         Raziv server never says\n"
    "  --stall-query SQL      a query whose text is SQL gets its handle and then nothing more\n"
    "                         until it is cancelled (may be given again)\n"
    "  --hold-query ROWS SQL  a query whose text is SQL sends its first ROWS rows (1 to 1000000),\n"
    "                         each batch but the last acknowledged, prints \"query held: <SQL>\",\n"
    "                         and then sends nothing more until it is cancelled (may be given\n"
    "                         again)\n"
    "  --report-query-ends    print \"query ended: <SQL>\" (line breaks as blanks) once a query "
    "has\n"
    "                         sent its last message\n"
    "  --report-users         print \"user: <name>\" with the user name of every handshake, in "
    "the\n"
    "                         order they arrive (the name's bytes as sent, UTF-8)\n"
    "  --close-at RPC_TYPE    close the connection at the next request of type RPC_TYPE instead "
    "of\n"
    "                         answering it, once, as a link lost at that request (may be given\n"
    "                         again, once for each request to close at)\n"
    "  -h, --help             print this text\n"
    "\n"
    "RPC_TYPE is the number of a request that a client sends:\n"
    "   0 HANDSHAKE          8 GET_SERVER_META              15 GET_SCHEMAS\n"
    "   3 RUN_QUERY         11 RESUME_PAUSED_QUERY          16 GET_TABLES\n"
    "   4 CANCEL_QUERY      12 GET_QUERY_PLAN_FRAGMENTS     17 GET_COLUMNS\n"
    "   5 REQUEST_RESULTS   14 GET_CATALOGS                 22 CREATE_PREPARED_STATEMENT\n"
    "                                                       24 SASL_MESSAGE\n";

// The request types that --close-at takes: those a client sends.
bool isRequestType(long in_type) {
  // The list has to stay in step with the RPC_TYPE table at the end of HELP, which is where a
  // refused --close-at sends the user. A negative number matches no entry, so -1 is refused here
  // without a check of its own.
  for (const exec::user::RpcType type :
       {exec::user::HANDSHAKE, exec::user::RUN_QUERY, exec::user::CANCEL_QUERY,
        exec::user::REQUEST_RESULTS, exec::user::GET_SERVER_META, exec::user::RESUME_PAUSED_QUERY,
        exec::user::GET_QUERY_PLAN_FRAGMENTS, exec::user::GET_CATALOGS, exec::user::GET_SCHEMAS,
        exec::user::GET_TABLES, exec::user::GET_COLUMNS, exec::user::CREATE_PREPARED_STATEMENT,
        exec::user::SASL_MESSAGE}) {
    if (in_type == type) {
      return true;
    }
  }
  return false;
}

// Refuses a command line: the reason, then the usage line; the exit status.
int refuse(const std::string& in_reason) {
  std::fprintf(stderr, "raziv-testserver: %s\n%s", in_reason.c_str(), USAGE);
  // Status 2 stands for a bad command line; main returns 1 when the server itself cannot be set up
  // or started, so a calling script can tell the two apart.
  return 2;
}

// An option followed by its values, and what they are, for the refusal of one given without them.
struct ValuedOption {
  const char* name;
  // Has to equal the number of arguments that the option's branch in main takes with ++i, since
  // main checks it once, before any branch reads a value.
  int count;
  // Completes the refusal after "needs a value: " or "needs two values: ", hence a phrase without
  // a full stop.
  const char* wants;
};

// An option that takes values must be listed here as well as in main's chain of branches. Without
// its entry the count check is skipped, and the option given last on the line would read the null
// pointer that ends argv.
constexpr ValuedOption VALUED_OPTIONS[] = {
    {"--port", 1, "a port number, 0 to 65535"},
    {"--data", 1, "the SQL script FILE to fill the database from"},
    {"--batch-rows", 1, "the rows of a record batch, 1 to 1000000"},
    {"--tls-cert", 1, "the certificate FILE (PEM)"},
    {"--tls-key", 1, "the private key FILE (PEM)"},
    {"--tls-version", 1, "a TLS version, 1.0, 1.1, 1.2 or 1.3"},
    {"--server-version", 1, "a version X.Y.Z"},
    {"--stall-query", 1, "the SQL text of the query to stall"},
    {"--hold-query", 2,
     "ROWS, the rows to send (1 to 1000000), then SQL, the text of the query to hold"},
    {"--close-at", 1, "RPC_TYPE, the number of a request type (--help lists them)"},
};

// Returns an entry of the constant table, which the caller must not free, or null for flags such
// as --report-users and for words that are no option. Main's final else then refuses the unknown
// ones.
const ValuedOption* valuedOption(const std::string& in_option) {
  for (const ValuedOption& option : VALUED_OPTIONS) {
    if (in_option == option.name) {
      return &option;
    }
  }
  return nullptr;
}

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
    // The whole text has to match, so "1.30" or "TLSv1.3" gives 0, which main reports as an
    // invalid version.
    if (std::strcmp(in_text, entry.text) == 0) {
      return entry.version;
    }
  }
  return 0;
}

// Reads a whole decimal port number and leaves out_port untouched on failure. "0" is accepted and
// asks for a free port, while "", "80x" and "65536" are refused.
bool parsePort(const char* in_text, uint16_t& out_port) {
  char* end = nullptr;
  // strtoul sets errno on overflow but does not clear it on success, so an older error would
  // otherwise be taken for a failure of this call.
  errno = 0;
  const unsigned long value = std::strtoul(in_text, &end, 10);
  // The minus sign needs a test of its own because strtoul accepts it and negates the result in
  // the unsigned type instead of reporting an error.
  if (errno != 0 || end == in_text || *end != '\0' || value > 65535 || in_text[0] == '-') {
    return false;
  }
  out_port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

// Serves both --batch-rows and the ROWS of --hold-query. Zero is refused, which leaves main free
// to use 0 for "no batch size given" and keeps to the minimum of 1 that setBatchRows demands.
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
  // Works with the threshold above: up to 256 MiB of freed memory at the top of the heap is kept
  // for the next batch instead of being returned to the system.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  uint16_t port = 0;
  // Null keeps the sample data that the server loads by default.
  const char* dataFile = nullptr;
  // 0 means the option was not given, and the server then keeps its own default; parseRows cannot
  // produce it.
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
    const std::string option = argv[i];
    // Acts as soon as the loop reaches it, so a wrong option earlier on the line is still refused
    // first.
    if (option == "--help" || option == "-h") {
      std::fputs(USAGE, stdout);
      std::fputs(HELP, stdout);
      return 0;
    }
    const ValuedOption* valued = valuedOption(option);
    // With i at the option, argc - 1 - i arguments follow it. For "--hold-query 5" at the end of
    // the line that is 1, less than the 2 needed, so it is refused. Once this has passed, the ++i
    // in the branches below stay within argv. What follows is taken as the value whatever it looks
    // like: "--data --port" names a file called "--port".
    if (valued != nullptr && argc - 1 - i < valued->count) {
      return refuse(option + (valued->count == 1 ? " needs a value: " : " needs two values: ") +
                    valued->wants);
    }
    if (option == "--port") {
      if (!parsePort(argv[++i], port)) {
        return refuse("invalid port '" + std::string(argv[i]) + "'");
      }
    } else if (option == "--data") {
      dataFile = argv[++i];
    } else if (option == "--batch-rows") {
      if (!parseRows(argv[++i], batchRows)) {
        return refuse("invalid batch size '" + std::string(argv[i]) + "'");
      }
    } else if (option == "--tls-cert") {
      tls.certificateFile = argv[++i];
    } else if (option == "--tls-key") {
      tls.keyFile = argv[++i];
    } else if (option == "--tls-version") {
      // Setting both bounds to the same constant is what offers this version alone.
      tls.minVersion = tls.maxVersion = tlsVersion(argv[++i]);
      if (tls.minVersion == 0) {
        return refuse("invalid TLS version '" + std::string(argv[i]) + "'");
      }
      // OpenSSL's version constants grow with the version, so 1.0 and 1.1 compare below
      // TLS1_2_VERSION and get level 0, while 1.2 and 1.3 get -1, the library's default.
      tls.securityLevel = tls.minVersion < TLS1_2_VERSION ? 0 : -1;
    } else if (option == "--server-version") {
      try {
        handshake.setServerVersion(argv[++i]);
      } catch (const std::invalid_argument&) {
        // The increment took place before the call threw, so argv[i] is already the refused value
        // and not the option.
        return refuse("invalid server version '" + std::string(argv[i]) + "'");
      }
    } else if (option == "--claim-transactions") {
      claimTransactions = true;
    } else if (option == "--stall-query") {
      stalledQueries.push_back(argv[++i]);
    } else if (option == "--hold-query") {
      size_t rows = 0;
      if (!parseRows(argv[++i], rows)) {
        return refuse("invalid row count '" + std::string(argv[i]) + "'");
      }
      heldQueries.emplace_back(rows, argv[++i]);
    } else if (option == "--report-query-ends") {
      reportQueryEnds = true;
    } else if (option == "--report-users") {
      reportUsers = true;
    } else if (option == "--close-at") {
      char* end = nullptr;
      errno = 0;
      const long type = std::strtol(argv[++i], &end, 10);
      // The tests cover an empty text, trailing characters as in "3x", overflow and numbers that
      // are no client request. The last one also bounds the value, so the narrowing to int32_t
      // below loses nothing.
      if (end == argv[i] || *end != '\0' || errno != 0 || !isRequestType(type)) {
        return refuse("invalid RPC type '" + std::string(argv[i]) +
                      "': --close-at takes the number of a request that a client sends "
                      "(--help lists them)");
      }
      closedTypes.push_back(static_cast<int32_t>(type));
    } else {
      return refuse("unexpected argument '" + option + "'");
    }
  }

  // True when exactly one of the two is set. An empty argument counts as not given.
  if (tls.certificateFile.empty() != tls.keyFile.empty()) {
    return refuse("--tls-cert and --tls-key go together");
  }

  // Blocked before any thread starts, so that every thread inherits the mask and only the
  // sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the client has closed would otherwise end the process by signal;
  // ignored, the write fails with EPIPE and the server can handle it. The same goes for a closed
  // pipe on standard output.
  std::signal(SIGPIPE, SIG_IGN);

  Raziv::TestServer::TestServer server(port);
  // Only the frames of the users' report are kept.
  server.setRecording(reportUsers);
  server.setHandshakeReply(handshake);
  server.setClaimTransactions(claimTransactions);
  // All settings are made before start(), which reads the data script and after which setTls
  // throws. The reporter threads are created after this block, so the return on failure never
  // destroys a joinable thread, which would terminate the program.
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
      // The script is found by the client's own text, while the database runs a wrapped form of
      // it: "SELECT n FROM numbers" held at 5 becomes "SELECT * FROM (SELECT n FROM numbers) LIMIT
      // 5". The delay after the batches is what holds the query open.
      server.setQueryScript(
          sql, Raziv::TestServer::QueryScript()
                   .batches("SELECT * FROM (" + sql + ") LIMIT " + std::to_string(rows))
                   .delay(std::chrono::hours(24)));
    }
    for (const int32_t type : closedTypes) {
      // A queued fault is used up by one request, so giving --close-at 3 twice closes at two
      // RUN_QUERY requests.
      server.pushFault(
          Raziv::TestServer::Fault::of(Raziv::TestServer::FaultKind::CLOSE).forRpcType(type));
    }
    server.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "raziv-testserver: %s\n", e.what());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
  // Standard output is buffered in full when it is a pipe, and a test waiting for this line to
  // learn the port would not see it without the flush.
  std::fflush(stdout);

  std::atomic<bool> stopping{false};
  std::thread reporter;
  // Held queries need this thread even without --report-query-ends, because their "query held"
  // line is printed regardless.
  if (reportQueryEnds || !heldQueries.empty()) {
    reporter = std::thread([&] {
      // In the order the queries end: woken by the end of the first one not reported yet, and
      // now and then to see the others and whether the server stops.
      const auto report = [](const char* in_what, std::string in_sql) {
        // Keeps a report on one line when the SQL has several, so that a reader can work line by
        // line.
        std::replace(in_sql.begin(), in_sql.end(), '\n', ' ');
        std::printf("query %s: %s\n", in_what, in_sql.c_str());
        std::fflush(stdout);
      };
      std::vector<bool> reported;
      std::vector<bool> reportedHeld;
      // The lowest query number whose end has not been handled yet; all numbers below it are done.
      size_t first = 0;
      while (!stopping) {
        server.waitForQueryEnd(first, std::chrono::milliseconds(20));
        const std::vector<Raziv::TestServer::QueryRecord> records = server.queries();
        // Query numbers are positions in the list, which grows as requests arrive, so the flags
        // are extended to match and the ones already set stay.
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
        // Moves past the run of ended queries. With queries 0 and 2 ended and 1 running, first
        // stops at 1; when 1 ends it goes to 3. Left on an ended query, the wait above would
        // return at once and the loop would spin.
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
        // Null for frames with another body or none that parsed, which are passed over after being
        // counted.
        if (const auto* handshake = frame->bodyAs<exec::user::UserToBitHandshake>()) {
          std::printf("user: %s\n", handshake->credentials().user_name().c_str());
          std::fflush(stdout);
        }
      }
    });
  }

  int signal = 0;
  sigwait(&stopSignals, &signal);
  // Set before the joins, since both loops end by seeing it, within about one 20 ms wait. The
  // threads use server by reference and are joined before it is stopped and destroyed.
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
