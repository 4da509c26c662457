// A loopback server that speaks Raziv's user-channel RPC protocol. Tests start it in-process
// on an ephemeral port; the raziv-testserver program runs it standalone.
//
// Every connection is served by its own thread. Every frame received is recorded, answers can
// be scripted per RPC type, and faults can be injected into the answers.
//
// Queries run on an embedded SQLite database filled at start from a SQL script (the sample of
// SampleData.h unless another is set). Column types follow the declared types of the tables;
// results go out as record batches of a configurable number of rows, each sent once the client
// has acknowledged the one before. Dates and times are held as text ('2021-03-07',
// '09:05:03.007', '2021-03-07 09:05:03.007'), intervals as ISO 8601 durations ('P1Y2M',
// '-P1DT2H3.5S'), booleans as 0 and 1; SQLite keeps 15 digits of a number, so a decimal that
// needs more is given as a blob of its text (CAST('1234...' AS BLOB)).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testserver/Fault.h"
#include "testserver/FrameFault.h"
#include "testserver/HandshakeReply.h"
#include "testserver/QueryScript.h"
#include "testserver/RecordedFrame.h"
#include "testserver/RequestContext.h"
#include "testserver/SaslSettings.h"
#include "testserver/TlsSettings.h"

namespace Raziv::TestServer {

class TestServer {
 public:
  // in_port 0 asks for an ephemeral port; port() reports the one bound.
  explicit TestServer(uint16_t in_port = 0, std::string in_address = "127.0.0.1");
  ~TestServer();

  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Fills the database, binds and starts accepting. Throws std::runtime_error when the data
  // script fails, std::system_error when the address cannot be bound, std::logic_error when
  // called twice.
  void start();
  // Stops accepting, shuts every connection down and joins every thread. Bounded: blocked
  // reads and writes and injected delays are all cut short. Safe to call twice.
  void stop();
  bool running() const;
  uint16_t port() const;

  // Scripting; each takes effect for the next request that reads it.
  void setHandshakeReply(const HandshakeReply& in_reply);
  HandshakeReply handshakeReply() const;
  // Serves REQUEST frames of in_rpcType, replacing the built-in handler if there is one.
  void setHandler(int32_t in_rpcType, RequestHandler in_handler);
  // Serves the SASL exchange through Cyrus SASL with these settings (the handshake reply must
  // ask for authentication and list the mechanisms).
  void setSasl(const SaslSettings& in_settings);
  // Whether the server metadata claims transaction support. Off by default, as a Raziv server
  // answers: its protocol has no transaction messages.
  void setClaimTransactions(bool in_claim);
  // Runs in_start first on each thread the server starts from then on: its I/O thread (set it
  // before start() for that one), each connection's and each result stream's. A test that
  // makes the client's threads run short keeps the server's own out of it this way.
  void setThreadStart(std::function<void()> in_start);

  // Queries. The data script is read by start(); setDataFile reads the file at once and throws
  // std::runtime_error when it cannot.
  void setDataScript(std::string in_sql);
  void setDataFile(const std::string& in_path);
  // Rows per record batch, at least 1 (std::invalid_argument otherwise); 100 by default.
  void setBatchRows(size_t in_rows);
  // Queries whose SQL text (as sent, or of the prepared statement run) is exactly in_sql are
  // answered by the script instead of the database.
  void setQueryScript(std::string in_sql, QueryScript in_script);
  void clearQueryScripts();
  // Every query asked for, in the order the requests arrived.
  std::vector<QueryRecord> queries() const;
  // Waits until query number in_index (from 0) has sent its last message; empty on time-out.
  std::optional<QueryRecord> waitForQueryEnd(size_t in_index,
                                             std::chrono::milliseconds in_timeout) const;

  // TLS. Chosen before start(): every connection then begins with a TLS handshake. Throws
  // std::runtime_error when OpenSSL refuses the settings or files, std::logic_error after
  // start(). Each connection's handshake is recorded, in the order they end.
  void setTls(const TlsSettings& in_settings);
  std::vector<TlsSessionRecord> tlsSessions() const;
  std::optional<TlsSessionRecord> waitForTlsSession(size_t in_index,
                                                    std::chrono::milliseconds in_timeout) const;

  // Faults. A queued fault is used once, by the next matching request on any connection; a
  // connection fault applies to every matching request of that connection (numbered from 0 in
  // accept order; it may be set before the connection exists). A queued fault wins.
  void pushFault(const Fault& in_fault);
  void setConnectionFault(size_t in_connection, const Fault& in_fault);
  // Damages the frames that connection number in_connection sends (set before it is accepted).
  void setFrameFault(size_t in_connection, const FrameFault& in_fault);
  void clearFaults();

  // Recording. On by default; a long-running server turns it off so that it does not keep
  // every frame it was ever sent.
  void setRecording(bool in_on);
  std::vector<RecordedFrame> frames() const;
  size_t frameCount() const;
  // Waits until frame number in_index (from 0) has been received; empty on time-out.
  std::optional<RecordedFrame> waitForFrame(size_t in_index,
                                            std::chrono::milliseconds in_timeout) const;

  size_t connectionCount() const;
  size_t closedConnectionCount() const;
  bool waitForConnections(size_t in_count, std::chrono::milliseconds in_timeout) const;
  bool waitForClosedConnections(size_t in_count, std::chrono::milliseconds in_timeout) const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace Raziv::TestServer
