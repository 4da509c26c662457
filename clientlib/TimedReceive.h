// A read from a socket descriptor that waits for bytes no longer than the caller allows. Asio's
// own blocking read waits without limit once the descriptor has been made non-blocking for the
// asynchronous reads, so the wait is done here, and the read itself never blocks.
#ifndef RAZIV_TIMEDRECEIVE_H
#define RAZIV_TIMEDRECEIVE_H

#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>

namespace Raziv {

/// How long a read may wait for its first byte.
struct ReadWait {
  enum Kind { FOREVER, UNTIL, NOT_AT_ALL };
  Kind kind = FOREVER;
  std::chrono::steady_clock::time_point deadline;

  static ReadWait forever() { return ReadWait(); }
  static ReadWait notAtAll() { return ReadWait{NOT_AT_ALL, {}}; }
  /// Zero or less waits without bound.
  static ReadWait within(std::chrono::milliseconds in_timeout) {
    if (in_timeout.count() <= 0) {
      return forever();
    }
    return ReadWait{UNTIL, std::chrono::steady_clock::now() + in_timeout};
  }
};

/// Reads what has arrived, up to in_size bytes. With nothing there it waits as in_wait says: a
/// deadline that passes gives boost::asio::error::timed_out, NOT_AT_ALL gives
/// boost::asio::error::would_block. The end of the stream gives boost::asio::error::eof.
size_t receiveWithin(int in_handle, void* out_buffer, size_t in_size, const ReadWait& in_wait,
                     boost::system::error_code& out_error);

}  // namespace Raziv

#endif  // RAZIV_TIMEDRECEIVE_H
