// A plain blocking TCP client for tests of the test server, with frames built and read through
// the generated CompleteRpcMessage class rather than through the server's own codec.
#pragma once

#include <google/protobuf/io/coded_stream.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "GeneralRPC.pb.h"

namespace RazivTest {

// The whole frame: varint length prefix, then the body laid out as a CompleteRpcMessage.
inline std::string frameOf(int32_t in_mode, int32_t in_rpcType, int32_t in_coordinationId,
                           const google::protobuf::MessageLite& in_body,
                           const std::string& in_raw = {}) {
  exec::rpc::CompleteRpcMessage message;
  message.mutable_header()->set_mode(static_cast<exec::rpc::RpcMode>(in_mode));
  message.mutable_header()->set_coordination_id(in_coordinationId);
  message.mutable_header()->set_rpc_type(in_rpcType);
  message.set_protobuf_body(in_body.SerializeAsString());
  if (!in_raw.empty()) {
    message.set_raw_body(in_raw);
  }
  const std::string body = message.SerializeAsString();
  uint8_t prefix[5];
  uint8_t* end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(
      static_cast<uint32_t>(body.size()), prefix);
  return std::string(reinterpret_cast<char*>(prefix), end - prefix) + body;
}

class RawClient {
 public:
  explicit RawClient(uint16_t in_port, int in_timeoutSeconds = 5) {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_socket < 0) {
      throw std::runtime_error("socket failed");
    }
    timeval timeout{in_timeoutSeconds, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    int one = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(in_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(m_socket);
      throw std::runtime_error("connect failed");
    }
  }
  ~RawClient() { ::close(m_socket); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send(const std::string& in_bytes) {
    size_t done = 0;
    while (done < in_bytes.size()) {
      const ssize_t n =
          ::send(m_socket, in_bytes.data() + done, in_bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) {
        throw std::runtime_error("send failed");
      }
      done += static_cast<size_t>(n);
    }
  }

  // Exactly in_size bytes; empty at end of stream, on error or on time-out.
  std::optional<std::string> read(size_t in_size) {
    std::string out(in_size, '\0');
    size_t done = 0;
    while (done < in_size) {
      const ssize_t n = ::recv(m_socket, out.data() + done, in_size - done, 0);
      if (n <= 0) {
        return std::nullopt;
      }
      done += static_cast<size_t>(n);
    }
    return out;
  }

  // The body of the next frame (prefix stripped); empty when none arrives.
  std::optional<std::string> readFrameBody() {
    uint32_t length = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      std::optional<std::string> byte = read(1);
      if (!byte) {
        return std::nullopt;
      }
      const uint8_t b = static_cast<uint8_t>((*byte)[0]);
      length |= static_cast<uint32_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) {
        return read(length);
      }
    }
    return std::nullopt;
  }

  std::optional<exec::rpc::CompleteRpcMessage> readFrame() {
    std::optional<std::string> body = readFrameBody();
    exec::rpc::CompleteRpcMessage message;
    if (!body || !message.ParseFromString(*body)) {
      return std::nullopt;
    }
    return message;
  }

  // True when bytes (or the end of the stream) arrive within in_milliseconds.
  bool readable(int in_milliseconds) {
    pollfd descriptor{m_socket, POLLIN, 0};
    return ::poll(&descriptor, 1, in_milliseconds) > 0;
  }

  // True when the server has closed the connection (end of stream or reset) before the
  // time-out; any bytes still in flight are skipped.
  bool closedByPeer() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) {
        return true;
      }
      if (n < 0) {
        return false;
      }
    }
  }

 private:
  int m_socket = -1;
};

}  // namespace RazivTest
