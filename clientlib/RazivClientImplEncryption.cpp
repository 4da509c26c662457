// The SASL-wrapped stream: every outgoing frame is wrapped in chunks of at most the negotiated
// size, and every incoming message is assembled from the chunks that carry it.
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "AsioStreamSocket.h"
#include "Channel.h"
#include "Logger.h"
#include "MessageIds.h"
#include "RazivClientImpl.h"
#include "RazivClientImplPostRead.h"
#include "SaslAuthenticatorImpl.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/ErrorMessages.h"

namespace Raziv {

namespace {

constexpr size_t HEADER_BUFFER_SIZE = 5;
constexpr int64_t CHUNK_PREFIX_BYTES = 4;

}  // namespace

int64_t RazivClientImpl::lengthDecode(const uint8_t* in_buffer, uint32_t& out_length) {
  out_length = (static_cast<uint32_t>(in_buffer[0]) << 24) |
               (static_cast<uint32_t>(in_buffer[1]) << 16) |
               (static_cast<uint32_t>(in_buffer[2]) << 8) | static_cast<uint32_t>(in_buffer[3]);
  if (out_length > rpc::MAX_FRAME_LENGTH) {
    // Refused like a zero length: no chunk of the protocol comes near it.
    out_length = 0;
  }
  return CHUNK_PREFIX_BYTES;
}

connectionStatus_t RazivClientImpl::sendSyncEncrypted(std::string& out_failure) {
  const int limit = m_encryptionCtxt.getWrapSizeLimit();
  const int messageLength = static_cast<int>(m_writeBuf.size());
  if (limit <= 0 || !m_saslEnabled.load()) {
    // Without a positive limit no chunk would ever be sent; a disabled layer means the
    // connection was shut down.
    out_failure = "The security layer is not available";
    return CONN_FAILURE;
  }
  int remaining = messageLength;
  int offset = 0;
  int chunkLength = std::min(remaining, limit);
  while (remaining != 0) {
    const char* wrapped = nullptr;
    uint32_t wrappedLength = 0;
    const int result =
        m_saslAuthenticator->wrap(reinterpret_cast<const char*>(m_writeBuf.data()) + offset,
                                  chunkLength, &wrapped, wrappedLength);
    if (result != SASL_OK) {
      std::ostringstream text;
      text << "Sasl wrap failed while encrypting chunk of length: " << chunkLength
           << " , EncodeError: " << result;
      RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::sendSyncEncrypted - " << text.str()
                           << " ,ChunkOffset: " << offset << ", Message Len: " << messageLength
                           << ", Closing connection.\n";
      out_failure = text.str();
      return CONN_FAILURE;
    }
    boost::system::error_code error;
    doWriteToSocket(reinterpret_cast<const uint8_t*>(wrapped), wrappedLength, error);
    if (error) {
      const std::string text = "Failure while sending encrypted chunk. Error: " + error.message();
      RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::sendSyncEncrypted - " << text
                           << ", Chunk Length: " << chunkLength << ", ChunkOffset:" << offset
                           << ", Message Len: " << messageLength << ", Closing connection.\n";
      out_failure = text;
      return CONN_FAILURE;
    }
    remaining -= chunkLength;
    offset += chunkLength;
    chunkLength = std::min(remaining, limit);
  }
  return CONN_SUCCESS;
}

void RazivClientImpl::startWrappedChunk(const uint8_t* in_header) {
  uint32_t chunkLength = 0;
  const int64_t lengthBytes = lengthDecode(in_header, chunkLength);
  if (!acceptFrameLength(lengthBytes, chunkLength)) {
    return;
  }
  // The chunk is unwrapped with its length prefix, as the security layer expects.
  AllocatedBuffer* chunk =
      reserveStartingWith(in_header, static_cast<size_t>(chunkLength) + CHUNK_PREFIX_BYTES);
  if (chunk == nullptr) {
    return;
  }
  m_incoming.chunk.reset(chunk);
  readRestOf(chunk, HEADER_BUFFER_SIZE, &RazivClientImpl::finishWrappedChunk);
}

void RazivClientImpl::finishWrappedChunk(const boost::system::error_code& in_error) {
  if (in_error) {
    failFrameRead(in_error);
    return;
  }
  std::unique_ptr<AllocatedBuffer> chunk = std::move(m_incoming.chunk);
  // What the chunk carries, copied out under the request lock: the security layer's state is
  // shared with the senders' wrapping.
  std::string plain;
  bool isCopied = true;
  int result = SASL_OK;
  const int chunkSize = static_cast<int>(chunk->m_bufSize);
  {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    if (!m_saslEnabled.load()) {
      // Shut down meanwhile, which has reported the failure and posts no further read.
      m_incoming.frame.reset();
      return;
    }
    const char* unwrapped = nullptr;
    uint32_t unwrappedSize = 0;
    result = m_saslAuthenticator->unwrap(reinterpret_cast<const char*>(chunk->m_pBuffer), chunkSize,
                                         &unwrapped, unwrappedSize);
    if (result == SASL_OK && unwrapped != nullptr) {
      isCopied = runShortOfMemoryOnce([&] { plain.assign(unwrapped, unwrappedSize); });
    }
  }
  chunk.reset();
  if (!isCopied) {
    // The layer has taken the chunk: what it carried is gone, and the stream with it.
    m_incoming.frame.reset();
    failReadShortOfMemory();
    return;
  }
  RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::finishWrappedChunk: unwrapped " << chunkSize
                       << " bytes into " << plain.size() << ", result " << result;
  if (result != SASL_OK) {
    std::ostringstream text;
    text << "Sasl unwrap failed for the buffer of size:" << chunkSize << " , Error: " << result;
    failWrappedMessage(text.str());
    return;
  }
  if (plain.empty()) {
    failWrappedMessage(
        "Sasl unwrap failed with mismatch in length of wrapped data and the prepended length "
        "value");
    return;
  }

  size_t prefixSize = 0;
  if (!m_incoming.frame) {
    // The decoder looks at 5 bytes; a shorter first chunk is padded with zeros, which can only
    // end a varint, never lengthen it.
    uint8_t lengthBytes[HEADER_BUFFER_SIZE] = {};
    std::memcpy(lengthBytes, plain.data(), std::min<size_t>(plain.size(), HEADER_BUFFER_SIZE));
    uint32_t rpcLength = 0;
    const int64_t decoded = rpcLengthDecode(lengthBytes, rpcLength);
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::finishWrappedChunk: Rpc Message Length = "
                         << rpcLength << " in " << decoded << " bytes";
    if (decoded > static_cast<int64_t>(plain.size()) ||
        (decoded <= 0 && plain.size() < HEADER_BUFFER_SIZE)) {
      failWrappedMessage("The first wrapped chunk is shorter than its length prefix");
      return;
    }
    if (decoded <= 0 || rpcLength == 0) {
      failFrameRead(QRY_INTERNAL_ERROR, getMessage(MSG_INVALID_READ_LENGTH));
      return;
    }
    prefixSize = static_cast<size_t>(decoded);
    m_incoming.frame.reset(AllocatedBuffer::reserve(rpcLength));
    m_incoming.filled = 0;
    if (!m_incoming.frame) {
      failFrameReadShortOfMemory();
      return;
    }
  }

  AllocatedBuffer& frame = *m_incoming.frame;
  const size_t carried = plain.size() - prefixSize;
  if (carried > frame.m_bufSize - m_incoming.filled) {
    failWrappedMessage("Wrapped chunks carry more data than the message length");
    return;
  }
  if (!frame.makeRoomFor(m_incoming.filled + carried)) {
    failFrameReadShortOfMemory();
    return;
  }
  std::memcpy(frame.m_pBuffer + m_incoming.filled, plain.data() + prefixSize, carried);
  m_incoming.filled += carried;
  frame.chargeUpTo(m_incoming.filled);
  RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::finishWrappedChunk: Left to read unencrypted data"
                       << " of length (bytesToRead) : " << frame.m_bufSize - m_incoming.filled;

  if (m_incoming.filled < frame.m_bufSize) {
    readNextChunkHeader();
    return;
  }

  std::unique_ptr<AllocatedBuffer> whole = std::move(m_incoming.frame);
  rpc::InBoundRpcMessage message;
  const FrameDecode decoded = decodeFrame(whole->m_pBuffer, whole->m_bufSize, message);
  if (decoded == FrameDecode::SHORT_OF_MEMORY) {
    whole.reset();
    failFrameReadShortOfMemory();
    return;
  }
  if (decoded == FrameDecode::REFUSED) {
    whole.reset();
    failFrameRead(
        QRY_COMM_ERROR,
        getMessage(ERR_QRY_COMMERR, "Cannot decode server message into valid RPC message"));
    return;
  }
  RAZIV_LOG(LOG_TRACE) << "Successfully created a RPC message with Coordination id: "
                       << message.m_coord_id;
  frameArrived(std::move(whole), message);
}

void RazivClientImpl::readNextChunkHeader() {
  // The next chunk's header, with its first byte, as the first read took it.
  const ReadPost posted =
      postRead(boost::asio::buffer(m_incoming.chunkHeader, HEADER_BUFFER_SIZE),
               [this](const boost::system::error_code& in_readError, size_t /*in_bytes*/) {
                 if (in_readError) {
                   failFrameRead(in_readError);
                 } else {
                   startWrappedChunk(m_incoming.chunkHeader);
                 }
               });
  if (posted == ReadPost::NO_CHANNEL) {
    failFrameRead(boost::asio::error::not_connected);
  } else if (posted == ReadPost::SHORT_OF_MEMORY) {
    // A message left half read would put the stream out of step.
    failReadShortOfMemory();
  }
}

void RazivClientImpl::failWrappedMessage(const std::string& in_text) {
  RAZIV_LOG(LOG_DEBUG) << "RazivClientImpl::finishWrappedChunk: " << in_text;
  failFrameRead(QRY_COMM_ERROR, getMessage(ERR_QRY_COMMERR, in_text.c_str()));
}

}  // namespace Raziv
