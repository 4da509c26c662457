// The SASL-wrapped stream: every outgoing frame is wrapped in chunks of at most the negotiated
// size, and every incoming message is assembled from the chunks that carry it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "Logger.h"
#include "MessageIds.h"
#include "RazivClientImpl.h"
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

status_t RazivClientImpl::refuseWrappedMessage(const std::string& in_text) {
  RAZIV_LOG(LOG_DEBUG) << "RazivClientImpl::readAndDecryptMsg: " << in_text;
  return handleQryError(QRY_COMM_ERROR, getMessage(ERR_QRY_COMMERR, in_text.c_str()), nullptr);
}

status_t RazivClientImpl::readAndDecryptMsg(uint8_t* in_prefix, AllocatedBuffer*& out_frame,
                                            rpc::InBoundRpcMessage& out_message) {
  // The header buffer belongs to the pending read that filled it, which returns it to the
  // budget; here it is only refilled with the first bytes of each following chunk.
  RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::readAndDecryptMsg: Read message from buffer "
                       << static_cast<const void*>(in_prefix);
  out_frame = nullptr;
  uint32_t rpcLength = 0;
  size_t writeOffset = 0;
  size_t missing = 0;
  {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    do {
      AllocatedBuffer* chunk = nullptr;
      uint32_t chunkPrefix = 0;
      const status_t status =
          readLenBytesFromSocket(in_prefix, chunk, chunkPrefix, &RazivClientImpl::lengthDecode);
      std::unique_ptr<AllocatedBuffer> chunkOwner(chunk);
      if (status != QRY_SUCCESS) {
        return status;
      }
      if (!m_saslEnabled.load()) {
        return refuseWrappedMessage("The security layer is not available");
      }
      const char* plain = nullptr;
      uint32_t plainSize = 0;
      const int chunkSize = static_cast<int>(chunk->m_bufSize);
      const int result = m_saslAuthenticator->unwrap(
          reinterpret_cast<const char*>(chunk->m_pBuffer), chunkSize, &plain, plainSize);
      if (result != SASL_OK) {
        std::ostringstream text;
        text << "Sasl unwrap failed for the buffer of size:" << chunkSize << " , Error: " << result;
        return refuseWrappedMessage(text.str());
      }
      if (plain == nullptr || plainSize == 0) {
        return refuseWrappedMessage(
            "Sasl unwrap failed with mismatch in length of wrapped data and the prepended length "
            "value");
      }
      RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::readAndDecryptMsg: Successfully decrypted the "
                              "buffer"
                           << " Sizes - Before Decryption =  " << chunkSize
                           << " and After Decryption = " << plainSize;
      chunkOwner.reset();

      size_t prefixSize = 0;
      if (out_frame == nullptr) {
        // The decoder looks at 5 bytes; a shorter first chunk is padded with zeros, which can
        // only end a varint, never lengthen it.
        uint8_t lengthBytes[HEADER_BUFFER_SIZE] = {};
        std::memcpy(lengthBytes, plain, std::min<size_t>(plainSize, HEADER_BUFFER_SIZE));
        const int64_t decoded = rpcLengthDecode(lengthBytes, rpcLength);
        RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::readAndDecryptMsg: Rpc Message Length bytes = "
                             << decoded;
        RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::readAndDecryptMsg: Rpc Message Length = "
                             << rpcLength;
        if (decoded > static_cast<int64_t>(plainSize) ||
            (decoded <= 0 && plainSize < HEADER_BUFFER_SIZE)) {
          return refuseWrappedMessage("The first wrapped chunk is shorter than its length prefix");
        }
        if (decoded <= 0 || rpcLength == 0) {
          return handleQryError(QRY_INTERNAL_ERROR, getMessage(MSG_INVALID_READ_LENGTH), nullptr);
        }
        prefixSize = static_cast<size_t>(decoded);
        out_frame = new AllocatedBuffer(rpcLength);
        if (out_frame->m_pBuffer == nullptr) {
          return handleQryError(QRY_CLIENT_OUTOFMEM, getMessage(MSG_OUT_OF_MEMORY), nullptr);
        }
        RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::readAndDecryptMsg:  Allocated and locked buffer:"
                             << "[ " << static_cast<const void*>(out_frame->m_pBuffer)
                             << ", size = " << rpcLength << " ]\n";
        missing = rpcLength;
      }

      const size_t carried = plainSize - prefixSize;
      if (carried > missing) {
        return refuseWrappedMessage("Wrapped chunks carry more data than the message length");
      }
      std::memcpy(out_frame->m_pBuffer + writeOffset, plain + prefixSize, carried);
      writeOffset += carried;
      missing -= carried;
      RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::readAndDecryptMsg: Left to read unencrypted data"
                           << " of length (bytesToRead) : " << missing;

      if (missing > 0) {
        boost::system::error_code error;
        doReadFromSocket(in_prefix, HEADER_BUFFER_SIZE, error);
        if (error) {
          return handleQryError(QRY_COMM_ERROR,
                                getMessage(ERR_QRY_COMMERR, error.message().c_str()), nullptr);
        }
      }
    } while (missing > 0);

    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::readAndDecryptMsg: Done decrypting entire RPC "
                            "message "
                         << " of length: " << rpcLength << ". Now starting decode:";
    if (!rpc::decode(out_frame->m_pBuffer, static_cast<int32_t>(rpcLength), out_message)) {
      return handleQryError(
          QRY_COMM_ERROR,
          getMessage(ERR_QRY_COMMERR, "Cannot decode server message into valid RPC message"),
          nullptr);
    }
    RAZIV_LOG(LOG_TRACE) << "Successfully created a RPC message with Coordination id: "
                         << out_message.m_coord_id;
  }
  RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::readAndDecryptMsg: Free buffer "
                       << static_cast<const void*>(in_prefix);
  return QRY_SUCCESS;
}

}  // namespace Raziv
