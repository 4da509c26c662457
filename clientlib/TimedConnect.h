// A TCP connect that gives up at a deadline. Asio's own blocking connect waits for as long as the
// kernel keeps retrying (minutes for a request nobody answers, or a listen queue that stays full).
#ifndef RAZIV_TIMEDCONNECT_H
#define RAZIV_TIMEDCONNECT_H

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "ConnectDeadline.h"

namespace Raziv {

/// Connects io_socket (opened here, close-on-exec, when it is not) to in_target. A deadline that passes gives
/// boost::asio::error::timed_out and leaves the socket closed; an unbounded one waits as long
/// as the kernel does. Its synchronous calls wait afterwards as on a blocking socket; after a
/// bounded wait its descriptor stays non-blocking, the mode the I/O service reads it in.
void connectWithin(boost::asio::ip::tcp::socket& io_socket,
                   const boost::asio::ip::tcp::endpoint& in_target,
                   const ConnectDeadline& in_deadline, boost::system::error_code& out_error);

}  // namespace Raziv

#endif  // RAZIV_TIMEDCONNECT_H
