/*
 * Serves one client connection: a thread takes length-prefixed frames off the transport, records
 * them, and passes requests to handlers that the core looks up by RPC type. A fault taken for a
 * request can delay it, end the connection or spoil its answers, and stays in m_fault until that
 * request is served. Stream threads may send while a request is being served, so the writes here
 * and the uses of m_fault and m_shaper happen under m_writeMutex. A failed write sets the state to
 * CLOSING, which the serving loop sees before it reads another frame.
 */
#include "Session.h"

#include <google/protobuf/io/coded_stream.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "BodyDecoder.h"
#include "GeneralRPC.pb.h"
#include "SaslLayerTransport.h"
#include "ServerCore.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

namespace Raziv::TestServer {

namespace {

constexpr size_t READ_CHUNK = 64 * 1024;

// An unknown length-delimited field that pads an oversized answer; parsers keep and skip it.
constexpr uint32_t PADDING_FIELD_TAG = (2047u << 3) | 2u;

// Frame bodies that the client must refuse: one with no header, and a protobuf body whose only
// field claims more bytes than there are.
const std::string UNDECODABLE_FRAME("\x02\x12\x00", 3);
const std::string CORRUPT_BODY("\x0A\x7F", 2);

std::string varint(uint32_t in_value) {
  uint8_t bytes[MAX_LENGTH_PREFIX_BYTES];
  uint8_t* end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(in_value, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), end - bytes);
}

// Grows the body with a padding field until the encoded frame is at least in_target bytes.
void padToSize(OutboundFrame& io_frame, uint32_t in_target) {
  const std::string original = io_frame.body;
  const uint64_t target = std::min<uint64_t>(in_target, MAX_FRAME_LENGTH);
  uint64_t padding = 0;
  // Each round adds the shortfall; varint lengths grow by a few bytes at most, so this ends
  // within a few rounds.
  for (;;) {
    // Rebuilt from the original body each round, so paddings do not pile up. If the frame takes 30
    // bytes with empty padding and the target is 1000, the next round pads by 970 and the size
    // reaches at least 1000; longer length fields may carry it slightly past.
    io_frame.body = original + varint(PADDING_FIELD_TAG) + varint(static_cast<uint32_t>(padding)) +
                    std::string(static_cast<size_t>(padding), '\0');
    const uint64_t size = encodeFrame(io_frame).size();
    if (size >= target) {
      return;
    }
    padding += target - size;
  }
}

}  // namespace

Session::Session(ServerCore& io_core, size_t in_index, std::unique_ptr<Transport> in_transport)
    : m_core(io_core),
      m_index(in_index),
      m_transport(std::move(in_transport)),
      m_readBuffer(READ_CHUNK),
      m_shaper(io_core.frameFault(in_index)) {}

Session::~Session() {
  // The shutdown must come first: the serving thread may be blocked in a read, and join would then
  // wait for the client. Joining is needed because destroying a joinable std::thread terminates
  // the process.
  shutdown();
  join();
}

void Session::start() {
  m_thread = std::thread([this] {
    m_core.runThreadStart();
    run();
  });
}

void Session::shutdown() {
  m_transport->shutdown();
}

void Session::join() {
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void Session::run() {
  while (!m_core.stopping() && state() != SessionState::CLOSING) {
    RecordedFrame frame;
    if (!readFrame(frame)) {
      break;
    }
    serve(frame);
  }
  // The stream threads write to the transport, so they are joined before it is closed. m_finished
  // is set last: whoever sees finished() return true knows that this cleanup is done.
  endStreams();
  m_transport->close();
  m_core.connectionClosed();
  m_finished.store(true);
}

// Takes bytes from m_readBuffer and refills it only once it is used up, so one read may serve
// several small frames. With 4 bytes left and 10 wanted, it copies 4, reads again and copies 6. A
// size of 0 succeeds without reading, and bytes already copied are lost to the buffer when a later
// read fails.
bool Session::readExact(uint8_t* out_buffer, size_t in_size) {
  while (in_size > 0) {
    if (m_readBegin == m_readEnd) {
      boost::system::error_code error;
      const size_t got = m_transport->readSome(m_readBuffer.data(), m_readBuffer.size(), error);
      if (got == 0) {
        return false;
      }
      m_readBegin = 0;
      m_readEnd = got;
    }
    const size_t take = std::min(in_size, m_readEnd - m_readBegin);
    std::copy_n(m_readBuffer.data() + m_readBegin, take, out_buffer);
    m_readBegin += take;
    out_buffer += take;
    in_size -= take;
  }
  return true;
}

bool Session::readFrame(RecordedFrame& out_frame) {
  out_frame.connection = m_index;
  // Records the partly filled frame as invalid and returns false, which ends the serving loop; no
  // reply is sent.
  auto refuse = [&](std::string in_error) {
    out_frame.valid = false;
    out_frame.error = std::move(in_error);
    m_core.record(out_frame);
    return false;
  };

  uint8_t prefix[MAX_LENGTH_PREFIX_BYTES];
  size_t prefixSize = 0;
  uint32_t length = 0;
  size_t prefixBytes = 0;
  for (;;) {
    // The prefix has a variable length, so it is read a byte at a time and decoded again from its
    // start. The array bound relies on decodeLengthPrefix giving COMPLETE or INVALID by the time
    // MAX_LENGTH_PREFIX_BYTES are in.
    if (!readExact(&prefix[prefixSize], 1)) {
      // An end before the first prefix byte falls between two frames: it is an ordinary close, and
      // nothing is recorded.
      return prefixSize == 0 ? false : refuse("connection ended inside a length prefix");
    }
    ++prefixSize;
    const PrefixStatus status = decodeLengthPrefix(prefix, prefixSize, length, prefixBytes);
    if (status == PrefixStatus::COMPLETE) {
      break;
    }
    if (status == PrefixStatus::INVALID) {
      return refuse("invalid length prefix");
    }
  }
  // Checked before the buffer is allocated, since the length is whatever the client claims.
  if (length > MAX_FRAME_LENGTH) {
    return refuse("frame of " + std::to_string(length) + " bytes exceeds the limit");
  }

  std::string bytes(length, '\0');
  if (!readExact(reinterpret_cast<uint8_t*>(bytes.data()), length)) {
    return refuse("connection ended inside a frame");
  }
  if (!decodeFrameBody(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out_frame)) {
    return refuse("undecodable frame");
  }
  out_frame.message = decodeClientBody(out_frame);
  return true;
}

void Session::serve(const RecordedFrame& in_frame) {
  // Recorded before any fault is applied, so a request that is then dropped or never answered
  // still shows up.
  m_core.record(in_frame);
  if (in_frame.mode == exec::rpc::RESPONSE && in_frame.rpcType == exec::user::ACK) {
    m_streamHub->acknowledge(in_frame.coordinationId);  // a running query may wait for it
  }
  if (in_frame.mode != exec::rpc::REQUEST && in_frame.mode != exec::rpc::PING) {
    return;  // acknowledgements and stray answers need no reply
  }

  std::optional<Fault> fault = m_core.takeFault(m_index, in_frame.mode, in_frame.rpcType);
  if (fault) {
    // A false result means that the server is stopping, so the request is abandoned without an
    // answer. The delay comes before the fault's kind is looked at, so it also holds back a CLOSE
    // or RESET.
    if (fault->delay.count() > 0 && !m_core.sleepUnlessStopped(fault->delay)) {
      setState(SessionState::CLOSING);
      return;
    }
    if (fault->kind == FaultKind::CLOSE) {
      setState(SessionState::CLOSING);
      return;
    }
    if (fault->kind == FaultKind::RESET) {
      m_transport->reset();
      setState(SessionState::CLOSING);
      return;
    }
  }
  {
    // Set under the lock because stream threads may be sending, or calling currentFault, at this
    // moment. m_firstAnswerSent starts afresh for each request.
    std::lock_guard<std::mutex> lock(m_writeMutex);
    m_fault = fault;
    m_firstAnswerSent = false;
  }

  RequestContext context(*this, in_frame);
  try {
    dispatch(context);
  } catch (const std::exception& e) {
    // An exception must not leave the thread function, which would terminate the process, so it
    // becomes a failure answer. m_fault is still set here.
    fail(context, std::string("Internal error: ") + e.what());
  }

  std::lock_guard<std::mutex> lock(m_writeMutex);
  // The fault ends with its request. A stream that outlives the request has to work from the copy
  // it got from currentFault.
  m_fault.reset();
}

void Session::dispatch(RequestContext& io_context) {
  const RecordedFrame& request = io_context.request();
  // Pings are answered before the state is looked at, so they work even ahead of the handshake.
  if (request.mode == exec::rpc::PING) {
    exec::rpc::Ack ack;
    ack.set_ok(true);
    io_context.reply(exec::rpc::PONG, exec::user::ACK, ack);
    return;
  }

  const int32_t type = request.rpcType;
  // A request that comes in the wrong state is refused, but the state stays as it was, so the
  // client may go on with the right one on the same connection.
  switch (state()) {
    case SessionState::AWAITING_HANDSHAKE:
      if (type != exec::user::HANDSHAKE) {
        return fail(io_context, "A handshake must come first");
      }
      break;
    case SessionState::AUTHENTICATING:
      if (type != exec::user::SASL_MESSAGE) {
        return fail(io_context, "Authentication must come first");
      }
      break;
    case SessionState::READY:
      if (type == exec::user::HANDSHAKE) {
        return fail(io_context, "The handshake is already done");
      }
      break;
    case SessionState::CLOSING:
      return;
  }

  RequestHandler handler = m_core.handler(type);
  if (!handler) {
    return fail(io_context, "Unsupported RPC type " + std::to_string(type));
  }
  handler(io_context);
}

void Session::fail(RequestContext& io_context, const std::string& in_message) {
  exec::shared::RazivPBError error;
  error.set_error_type(exec::shared::RazivPBError::UNSUPPORTED_OPERATION);
  error.set_message(in_message);
  io_context.reply(exec::rpc::RESPONSE_FAILURE, io_context.request().rpcType, error);
}

void Session::send(OutboundFrame in_frame) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  std::string bytes;
  uint32_t bytesPerWrite = 0;
  bool truncate = false;
  if (m_fault) {
    bytesPerWrite = m_fault->bytesPerWrite;
    // NO_REPLY drops every answer to the request. TRUNCATED drops those after the first, because
    // later bytes would fill in the missing one and spoil the client's view of the cut frame.
    if (m_fault->kind == FaultKind::NO_REPLY ||
        (m_fault->kind == FaultKind::TRUNCATED && m_firstAnswerSent)) {
      return;
    }
    // The kinds below spoil the first answer alone; bytesPerWrite applies to later ones as well.
    if (!m_firstAnswerSent) {
      m_firstAnswerSent = true;
      switch (m_fault->kind) {
        case FaultKind::ZERO_LENGTH_FRAME:
          bytes.assign(1, '\0');
          break;
        case FaultKind::UNDECODABLE_FRAME:
          bytes = UNDECODABLE_FRAME;
          break;
        case FaultKind::CORRUPT_BODY:
          // Replaced before encoding, so the length and header stay consistent with the new body
          // and only the body fails to parse.
          in_frame.body = CORRUPT_BODY;
          break;
        case FaultKind::OVERSIZED:
          padToSize(in_frame, m_fault->oversizeBytes);
          break;
        case FaultKind::TRUNCATED:
          truncate = true;
          break;
        default:
          break;
      }
    }
  }
  // Still empty unless a fault has put ready-made bytes in place of the encoded frame.
  if (bytes.empty()) {
    bytes = encodeFrame(in_frame);
  }
  if (truncate) {
    // The prefix still announces the full length: of a 100-byte frame 99 bytes go out, and the
    // client waits for the last one.
    bytes.pop_back();
  }
  writeFrameBytes(in_frame, std::move(bytes), bytesPerWrite);
}

bool Session::writeFrameBytes(const OutboundFrame& in_frame, std::string in_bytes, size_t in_step) {
  for (const FrameShaper::Piece& piece : m_shaper.shape(in_frame, std::move(in_bytes))) {
    if (piece.pauseBefore.count() > 0 && !m_core.sleepUnlessStopped(piece.pauseBefore)) {
      return false;
    }
    const std::string& bytes = piece.bytes;
    // With a step of 4, a 10-byte piece goes out as 4, 4 and 2 bytes, with a millisecond between
    // writes. The caller's lock is held through these pauses, so no other frame can land inside
    // this one.
    const size_t step = in_step == 0 ? bytes.size() : in_step;
    for (size_t offset = 0; offset < bytes.size(); offset += step) {
      if (offset > 0 && !m_core.sleepUnlessStopped(std::chrono::milliseconds(1))) {
        return false;
      }
      boost::system::error_code error;
      m_transport->writeAll(reinterpret_cast<const uint8_t*>(bytes.data()) + offset,
                            std::min(step, bytes.size() - offset), error);
      if (error) {
        setState(SessionState::CLOSING);
        return false;
      }
    }
  }
  return true;
}

// Joins the frames into one buffer and does not consult m_fault, so a request's fault neither
// changes these frames nor is used up by them. The shaper still decides their bytes.
void Session::sendTogether(const std::vector<OutboundFrame>& in_frames) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  std::string bytes;
  for (const OutboundFrame& frame : in_frames) {
    // Sent in one write: pauses are for frames sent on their own.
    for (const FrameShaper::Piece& shaped : m_shaper.shape(frame, encodeFrame(frame))) {
      bytes += shaped.bytes;
    }
  }
  boost::system::error_code error;
  m_transport->writeAll(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
  if (error) {
    setState(SessionState::CLOSING);
  }
}

void Session::sendBytes(const std::string& in_bytes, bool in_pastSecurityLayer) {
  std::lock_guard<std::mutex> lock(m_writeMutex);
  boost::system::error_code error;
  const auto* data = reinterpret_cast<const uint8_t*>(in_bytes.data());
  // The cast gives null when the transport has no SASL layer; the bytes then take the ordinary
  // path even if the caller asked to go past the layer. Neither the fault nor the shaper touches
  // them.
  auto* layered = dynamic_cast<SaslLayerTransport*>(m_transport.get());
  if (in_pastSecurityLayer && layered != nullptr) {
    layered->writeRaw(data, in_bytes.size(), error);
  } else {
    m_transport->writeAll(data, in_bytes.size(), error);
  }
  if (error) {
    setState(SessionState::CLOSING);
  }
}

}  // namespace Raziv::TestServer
