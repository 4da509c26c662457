// Where the streams of a connection's running queries wait: for the client's acknowledgement of
// each server request, for a delay, and where they learn that their query was cancelled or the
// connection has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace Raziv::TestServer {

class StreamHub {
 public:
  enum class Outcome { DONE, CANCELLED, CLOSED };

  // Registers a server request whose acknowledgement a stream will wait for; call it before the
  // request is written.
  void expect(int32_t in_coordinationId);
  // From the connection's reader: the client acknowledged in_coordinationId.
  void acknowledge(int32_t in_coordinationId);
  // The connection has ended: every wait returns CLOSED from now on.
  void close();
  // Makes waiters look at their cancelled flags again.
  void wake();
  bool isClosed();

  // Waits for the acknowledgement of an expected request.
  Outcome waitForAck(int32_t in_coordinationId, const std::atomic<bool>& in_cancelled);
  // Waits for in_duration unless cancelled or closed first.
  Outcome sleep(std::chrono::milliseconds in_duration, const std::atomic<bool>& in_cancelled);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::map<int32_t, bool> m_expected;  // coordination id -> acknowledged
  bool m_closed = false;
};

}  // namespace Raziv::TestServer
