// The read loop of the listener thread: one frame at a time, read under the query time-out and
// the receive budget, then dispatched by its mode and rpc type. Every wait for bytes is an
// asynchronous read on the listener's I/O service, so that no lock is held while the server
// takes its time, inside a frame as much as between frames.
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "AsioStreamSocket.h"
#include "Channel.h"
#include "GeneralRPC.pb.h"
#include "Logger.h"
#include "MessageIds.h"
#include "RazivClientImpl.h"
#include "RazivClientImplPostRead.h"
#include "RazivClientQueryResult.h"
#include "User.pb.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/ErrorMessages.h"

namespace Raziv {

namespace {

constexpr size_t PREFIX_BUFFER_SIZE = 5;

// The rest of a frame is read in pieces of this size, each counted against the budget as it
// arrives: a frame that stalls costs what came of it, whatever size it declared.
constexpr size_t FRAME_PIECE_SIZE = 1 << 20;

// The waiter re-checks at this interval as well: error paths that run without the request lock
// may clear the count between its check and its wait.
constexpr std::chrono::milliseconds PENDING_RECHECK_INTERVAL(50);

// A query's state, sent by the server as a request of its own.
bool isQueryResult(const rpc::InBoundRpcMessage& in_message) {
  return in_message.m_mode == exec::rpc::REQUEST &&
         in_message.m_rpc_type == exec::user::QUERY_RESULT;
}

// Whether the state is the query's last, as processQueryResult reads it.
bool isFinalState(const exec::shared::QueryResult& in_result) {
  return in_result.has_query_state() &&
         in_result.query_state() != exec::shared::QueryResult::STARTING &&
         in_result.query_state() != exec::shared::QueryResult::RUNNING;
}

}  // namespace

std::shared_ptr<uint8_t> RazivClientImpl::makeReadPrefix() noexcept {
  std::shared_ptr<uint8_t> prefix;
  runShortOfMemoryOnce([&prefix] {
    uint8_t* block = Utils::allocateBuffer(PREFIX_BUFFER_SIZE);
    if (block == nullptr) {
      throw std::bad_alloc();
    }
    // Should the control block fail, the block goes back through its deleter.
    prefix = std::shared_ptr<uint8_t>(
        block, [](uint8_t* in_block) { Utils::freeBuffer(in_block, PREFIX_BUFFER_SIZE); });
  });
  return prefix;
}

void RazivClientImpl::failReadShortOfMemory() noexcept {
  std::lock_guard<std::mutex> lock(m_requestMutex);
  failConnectionShortOfMemoryLocked();
}

void RazivClientImpl::failFrameReadShortOfMemory() noexcept {
  {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_waitClock.stop();
    failConnectionShortOfMemoryLocked();
    m_readPosted.store(false);
  }
  // What the frame held goes back; nothing reads on after the connection's end.
  m_incoming.frame.reset();
  m_incoming.chunk.reset();
}

void RazivClientImpl::getNextResult() {
  // Every request's deadline is its own; the earliest of them may have changed.
  armDeadlineTimerLocked();
  if (m_readPosted.load()) {
    return;  // one read at a time: the frame being handled posts the next
  }
  // The bounds limit reading ahead only: a call that waits for an answer needs the connection
  // read past whatever the others left unread.
  const bool awaited = !m_answerWaits.empty();
  if (!awaited && !m_readHolds.empty()) {
    return;  // a consumer has no room: the last hold to go posts the read
  }
  // No thread waits here: the caller holds m_requestMutex, which the consumer whose frees would
  // end the wait may need for its next call on this connection.
  if (!awaited && !AllocatedBuffer::awaitBudget(*this)) {
    RAZIV_LOG(LOG_TRACE) << "Read blocked waiting for memory.";
    return;
  }
  // Bytes on an idle link came unasked: nothing waits for them, so a shortage leaves them, and
  // the link up, for the next request's read.
  const bool isAwaited = awaited || m_pendingRequests.load() > 0;

  // Owned by the pending read: returned to the budget when its handler is done with it, or when
  // the handler is dropped unrun by a stopped I/O service.
  std::shared_ptr<uint8_t> prefix = makeReadPrefix();
  if (!prefix) {
    if (isAwaited) {
      failConnectionShortOfMemoryLocked();
    }
    return;
  }

  // A read is activity: the heartbeat's own timer puts the next beat a period after it.
  noteHeartbeatActivity();
  startMessageListener();

  uint8_t* const prefixBytes = prefix.get();
  const ReadPost posted = postRead(boost::asio::buffer(prefixBytes, PREFIX_BUFFER_SIZE),
                                   [this, prefix = std::move(prefix)](
                                       const boost::system::error_code& in_error, size_t in_bytes) {
                                     handleRead(prefix.get(), in_error, in_bytes);
                                   });
  if (posted == ReadPost::POSTED) {
    m_readPosted.store(true);
    m_waitClock.start();
    RAZIV_LOG(LOG_DEBUG) << "RazivClientImpl::getNextResult: async_read from the server\n";
  } else if (posted == ReadPost::SHORT_OF_MEMORY && isAwaited) {
    failConnectionShortOfMemoryLocked();
  }
}

void RazivClientImpl::budgetFreed() {
  boost::asio::post(m_ioContext, [this] {
    // A request sent meanwhile may have posted the read already: getNextResult knows.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    if (m_pendingRequests.load() > 0) {
      getNextResult();
    }
  });
}

void RazivClientImpl::resumeReading(const RazivClientQueryHandle* in_handle) {
  std::lock_guard<std::mutex> lock(m_requestMutex);
  dropReadHoldLocked(in_handle);
}

void RazivClientImpl::dropReadHoldLocked(const RazivClientQueryHandle* in_handle) {
  if (m_readHolds.erase(in_handle) != 0 && m_readHolds.empty() && m_pendingRequests.load() > 0) {
    getNextResult();
  }
}

uint64_t RazivClientImpl::beginAnswerWait(const RazivClientQueryHandle* in_handle) {
  std::lock_guard<std::mutex> lock(m_requestMutex);
  const uint64_t wait = ++m_lastAnswerWait;
  m_answerWaits.emplace(wait, in_handle);
  m_answerWaitCount.store(m_answerWaits.size());
  if (m_pendingRequests.load() > 0) {
    try {
      getNextResult();
    } catch (...) {
      // The caller's wait never began, so nothing would end it.
      m_answerWaits.erase(wait);
      m_answerWaitCount.store(m_answerWaits.size());
      throw;
    }
  }
  return wait;
}

void RazivClientImpl::endAnswerWait(uint64_t in_wait) {
  // No wait left, so this one was met as its answer was delivered: the caller, woken by that
  // delivery, need not wait for the listener to let go of the lock.
  if (m_answerWaitCount.load() == 0) {
    return;
  }
  // The bounds apply again from the next frame on, unless another call still waits.
  std::lock_guard<std::mutex> lock(m_requestMutex);
  m_answerWaits.erase(in_wait);
  m_answerWaitCount.store(m_answerWaits.size());
}

void RazivClientImpl::answerDeliveredLocked(const RazivClientQueryHandle* in_handle) {
  // Met at once, on the listener thread: reading on until the waiting thread has woken would
  // read past the windows for no one.
  if (in_handle == nullptr) {
    return;
  }
  for (auto it = m_answerWaits.begin(); it != m_answerWaits.end();) {
    if (it->second == in_handle) {
      it = m_answerWaits.erase(it);
    } else {
      ++it;
    }
  }
  m_answerWaitCount.store(m_answerWaits.size());
}

void RazivClientImpl::nextReadIfPending() noexcept {
  std::lock_guard<std::mutex> lock(m_requestMutex);
  m_readPosted.store(false);
  try {
    if (m_pendingRequests.load() > 0) {
      getNextResult();
    } else {
      watchIdleLinkLocked();
    }
  } catch (...) {
    // The read, or the deadline, that the waiting requests need could not be set up: they are
    // told now, where the listener would drop the failure and leave them waiting.
    if (m_pendingRequests.load() > 0) {
      failConnectionShortOfMemoryLocked();
      m_readPosted.store(false);
    }
  }
}

bool RazivClientImpl::leaveUnawaitedRead() noexcept {
  // As for a read that could not be posted: bytes nothing awaits stay, with the link, for the
  // next request's read. None of them was taken, so the stream is still in step.
  std::lock_guard<std::mutex> lock(m_requestMutex);
  if (m_pendingRequests.load() > 0 || !m_answerWaits.empty()) {
    return false;
  }
  m_waitClock.stop();
  m_readPosted.store(false);
  return true;
}

void RazivClientImpl::stopReading() {
  std::lock_guard<std::mutex> lock(m_requestMutex);
  m_readPosted.store(false);
}

void RazivClientImpl::handleRead(uint8_t* in_prefix, const boost::system::error_code& in_error,
                                 size_t in_bytes) {
  if (in_error == boost::asio::error::no_memory && in_bytes == 0 && leaveUnawaitedRead()) {
    return;
  }
  RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::handleRead: Handle Read from buffer "
                       << static_cast<const void*>(in_prefix);
  if (in_error) {
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::handleRead: ERR_QRY_COMMERR. Boost Communication "
                            "Error: "
                         << in_error.message();
    failFrameRead(in_error);
    return;
  }
  RAZIV_LOG(LOG_TRACE) << "Getting new message";
  // Switched only on this thread, while it handles the message after which the server
  // protects what it sends.
  (this->*m_frameStart)(in_prefix);
}

bool RazivClientImpl::acceptFrameLength(int64_t in_prefixLength, uint32_t in_length) {
  RAZIV_LOG(LOG_TRACE) << "Length bytes = " << in_prefixLength;
  RAZIV_LOG(LOG_TRACE) << "Msg Length = " << in_length;
  // The bytes that came with the prefix belong to the message, so a shorter message (or an
  // invalid prefix) cannot be placed in a frame buffer.
  if (in_prefixLength <= 0 || in_length == 0 ||
      in_length < PREFIX_BUFFER_SIZE - static_cast<uint64_t>(in_prefixLength)) {
    failFrameRead(QRY_INTERNAL_ERROR, getMessage(MSG_INVALID_READ_LENGTH));
    return false;
  }
  return true;
}

void RazivClientImpl::startPlainFrame(const uint8_t* in_prefix) {
  uint32_t length = 0;
  const int64_t prefixLength = rpcLengthDecode(in_prefix, length);
  if (!acceptFrameLength(prefixLength, length)) {
    return;
  }
  const size_t size = static_cast<size_t>(length) + static_cast<size_t>(prefixLength);
  AllocatedBuffer* frame = AllocatedBuffer::reserve(size);
  if (frame == nullptr) {
    skipFrame(in_prefix, PREFIX_BUFFER_SIZE, size, static_cast<size_t>(prefixLength));
    return;
  }
  std::memcpy(frame->m_pBuffer, in_prefix, PREFIX_BUFFER_SIZE);
  frame->chargeUpTo(PREFIX_BUFFER_SIZE);
  m_incoming.frame.reset(frame);
  m_incoming.prefixLength = static_cast<size_t>(prefixLength);
  RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::startPlainFrame: reading " << frame->m_bufSize
                       << " bytes into " << static_cast<const void*>(frame->m_pBuffer);
  readRestOf(frame, PREFIX_BUFFER_SIZE, &RazivClientImpl::finishPlainFrame);
}

AllocatedBuffer* RazivClientImpl::reserveStartingWith(const uint8_t* in_first, size_t in_size) {
  // Reserved at the declared size, which costs nothing until the bytes come: they are counted
  // against the budget as they arrive.
  AllocatedBuffer* block = AllocatedBuffer::reserve(in_size);
  if (block == nullptr) {
    failFrameReadShortOfMemory();
    return nullptr;
  }
  std::memcpy(block->m_pBuffer, in_first, PREFIX_BUFFER_SIZE);
  block->chargeUpTo(PREFIX_BUFFER_SIZE);
  return block;
}

std::string RazivClientImpl::readFailureCause(const boost::system::error_code& in_error) {
  // Said in words that name the cause: the system's text for an end of stream is "End of file".
  std::string cause = in_error.message();
  if (in_error == boost::asio::error::eof) {
    cause = "The server closed the connection.";
  } else if (cause.empty()) {
    cause = std::string(in_error.category().name()) + " error " + std::to_string(in_error.value());
  }
  return cause;
}

void RazivClientImpl::failFrameRead(const boost::system::error_code& in_error) noexcept {
  // A read whose handler the stream could not make has met the shortage itself; and a cause
  // that cannot be put in words must still end the read, or every wait stays.
  if (in_error != boost::asio::error::no_memory) {
    try {
      failFrameRead(QRY_COMM_ERROR,
                    getMessage(ERR_QRY_COMMERR, readFailureCause(in_error).c_str()));
      return;
    } catch (...) {
    }
  }
  failFrameReadShortOfMemory();
}

RazivClientImpl::FrameDecode RazivClientImpl::decodeFrame(const uint8_t* in_bytes, size_t in_size,
                                                          rpc::InBoundRpcMessage& out_message) {
  // A frame read whole but not decoded for want of memory is decoded once more with the failure
  // reserve given back; a shortage that lasts fails the connection's requests at once, where a
  // failure left to the listener would leave them all to their time-outs.
  for (int attempt = 0;; ++attempt) {
    try {
      return rpc::decode(in_bytes, static_cast<int32_t>(in_size), out_message)
                 ? FrameDecode::DECODED
                 : FrameDecode::REFUSED;
    } catch (const std::bad_alloc&) {
      out_message = rpc::InBoundRpcMessage();
      if (attempt > 0) {
        return FrameDecode::SHORT_OF_MEMORY;
      }
      releaseFailureReserve();
    }
  }
}

void RazivClientImpl::finishPlainFrame(const boost::system::error_code& in_error) {
  if (in_error) {
    failFrameRead(in_error);
    return;
  }
  std::unique_ptr<AllocatedBuffer> frame = std::move(m_incoming.frame);
  const size_t prefixLength = m_incoming.prefixLength;
  rpc::InBoundRpcMessage message;
  const FrameDecode decoded =
      decodeFrame(frame->m_pBuffer + prefixLength, frame->m_bufSize - prefixLength, message);
  if (decoded == FrameDecode::SHORT_OF_MEMORY) {
    frame.reset();
    failFrameReadShortOfMemory();
    return;
  }
  if (decoded == FrameDecode::REFUSED) {
    frame.reset();
    failFrameRead(QRY_COMM_ERROR, getMessage(ERR_QRY_COMMERR, "Cannot decode server message"));
    return;
  }
  RAZIV_LOG(LOG_TRACE) << "Successfully created a RPC message with Coordination id: "
                       << message.m_coord_id;
  frameArrived(std::move(frame), message);
}

void RazivClientImpl::readRestOf(
    AllocatedBuffer* in_block, size_t in_from,
    void (RazivClientImpl::*in_done)(const boost::system::error_code&)) {
  size_t piece = 0;
  for (;;) {
    if (in_from >= in_block->m_bufSize) {
      (this->*in_done)(boost::system::error_code());
      return;
    }
    piece = std::min(FRAME_PIECE_SIZE, in_block->m_bufSize - in_from);
    if (!in_block->makeRoomFor(in_from + piece)) {
      if (in_done == &RazivClientImpl::finishPlainFrame) {
        skipFrame(in_block->m_pBuffer, in_from, in_block->m_bufSize, m_incoming.prefixLength);
      } else {
        // A chunk of the security layer cannot be decrypted in part: the stream is lost.
        failFrameReadShortOfMemory();
      }
      return;
    }
    // What has arrived already is taken at once, without waiting: a read posted for it would
    // complete only through another turn of the I/O service, and another look at the socket.
    boost::system::error_code error;
    size_t taken = 0;
    {
      std::lock_guard<std::mutex> lock(m_channelMutex);
      if (m_pChannel && m_pChannel->getSocketStream() != nullptr) {
        taken = m_pChannel->getSocketStream()->receiveNow(
            boost::asio::buffer(in_block->m_pBuffer + in_from, piece), error);
      }
    }
    if (error && error != boost::asio::error::would_block) {
      (this->*in_done)(error);
      return;
    }
    if (taken == 0) {
      break;
    }
    in_block->chargeUpTo(in_from + taken);
    in_from += taken;
    if (taken < piece) {
      piece -= taken;  // the rest of the piece has not come yet
      break;
    }
  }
  m_incoming.restBlock = in_block;
  m_incoming.restFrom = in_from;
  m_incoming.restDone = in_done;
  const ReadPost posted = postRead(boost::asio::buffer(in_block->m_pBuffer + in_from, piece),
                                   [this](const boost::system::error_code& in_error,
                                          size_t in_bytes) { restPieceRead(in_error, in_bytes); });
  if (posted == ReadPost::NO_CHANNEL) {
    (this->*in_done)(boost::asio::error::not_connected);
  } else if (posted == ReadPost::SHORT_OF_MEMORY) {
    // A frame left half read would put the stream out of step.
    failReadShortOfMemory();
  }
}

void RazivClientImpl::restPieceRead(const boost::system::error_code& in_error, size_t in_bytes) {
  AllocatedBuffer* const block = m_incoming.restBlock;
  const size_t from = m_incoming.restFrom;
  void (RazivClientImpl::*const done)(const boost::system::error_code&) = m_incoming.restDone;
  block->chargeUpTo(from + in_bytes);
  if (in_error) {
    (this->*done)(in_error);
  } else {
    readRestOf(block, from + in_bytes, done);
  }
}

void RazivClientImpl::skipFrame(const uint8_t* in_held, size_t in_heldCount, size_t in_size,
                                size_t in_prefixLength) {
  RAZIV_LOG(LOG_ERROR) << "No memory for a frame of " << in_size
                       << " bytes: it is read past, and its request fails.";
  SkippedFrame& skipped = m_incoming.skipped;
  if (!takeSkippedHead(std::min(in_size, SKIPPED_HEAD_SIZE))) {
    m_incoming.frame.reset();
    failFrameReadShortOfMemory();
    return;
  }
  skipped.size = in_size;
  skipped.headSize = std::min(in_size, SKIPPED_HEAD_SIZE);
  skipped.read = in_heldCount;
  skipped.prefixLength = in_prefixLength;
  skipped.isDecoded = false;
  skipped.message = rpc::InBoundRpcMessage();
  std::memcpy(skipped.head, in_held, std::min(in_heldCount, skipped.headSize));
  // What the frame held goes back at once: the memory is short.
  m_incoming.frame.reset();
  readSkippedFrame();
}

void RazivClientImpl::readSkippedFrame() {
  SkippedFrame& skipped = m_incoming.skipped;
  if (!skipped.isDecoded && skipped.read >= skipped.headSize) {
    try {
      skipped.isDecoded = rpc::decodeHead(
          skipped.head + skipped.prefixLength,
          static_cast<int32_t>(skipped.headSize - skipped.prefixLength), skipped.message);
    } catch (const std::bad_alloc&) {
      // Left half read, the frame would put the stream out of step: the connection ends here.
      skipped.isDecoded = false;
    }
    if (!skipped.isDecoded) {
      // Whose it is cannot be told: every request fails with the connection.
      releaseSkippedHead();
      failFrameReadShortOfMemory();
      return;
    }
  }
  if (skipped.read >= skipped.size) {
    releaseSkippedHead();
    finishSkippedFrame();
    return;
  }
  // Until decoded the head fills; after that the head is where the rest is read and dropped.
  uint8_t* target = skipped.isDecoded ? skipped.head : skipped.head + skipped.read;
  const size_t piece = skipped.isDecoded ? std::min(SKIPPED_HEAD_SIZE, skipped.size - skipped.read)
                                         : skipped.headSize - skipped.read;
  // Posted as every other read: a shortage here must not end the handler that called it and
  // leave the frame half read, with every request on the connection waiting for it.
  const ReadPost posted =
      postRead(boost::asio::buffer(target, piece),
               [this](const boost::system::error_code& in_error, size_t in_bytes) {
                 if (in_error) {
                   releaseSkippedHead();
                   failFrameRead(in_error);
                   return;
                 }
                 m_incoming.skipped.read += in_bytes;
                 readSkippedFrame();
               });
  if (posted == ReadPost::NO_CHANNEL) {
    releaseSkippedHead();
    failFrameRead(boost::asio::error::not_connected);
  } else if (posted == ReadPost::SHORT_OF_MEMORY) {
    releaseSkippedHead();
    failReadShortOfMemory();
  }
}

namespace {

// Whether a connection holds the process's head (see takeSkippedHead).
std::atomic<bool> s_isSpareHeadTaken(false);

}  // namespace

bool RazivClientImpl::takeSkippedHead(size_t in_size) noexcept {
  SkippedFrame& skipped = m_incoming.skipped;
  releaseSkippedHead();
  skipped.ownHead.reset(new (std::nothrow) uint8_t[std::min(in_size, SKIPPED_HEAD_SIZE)]);
  if (skipped.ownHead) {
    skipped.head = skipped.ownHead.get();
    return true;
  }
  // The head of a frame read past when no memory can be had for one: the process's, in static
  // storage, so that it takes no page until it is first used and needs no memory to be had.
  // One connection at a time holds it.
  static uint8_t s_spareHead[SKIPPED_HEAD_SIZE];
  if (s_isSpareHeadTaken.exchange(true, std::memory_order_acquire)) {
    return false;
  }
  skipped.hasSpareHead = true;
  skipped.head = s_spareHead;
  return true;
}

void RazivClientImpl::releaseSkippedHead() noexcept {
  SkippedFrame& skipped = m_incoming.skipped;
  skipped.head = nullptr;
  skipped.ownHead.reset();
  if (skipped.hasSpareHead) {
    skipped.hasSpareHead = false;
    s_isSpareHeadTaken.store(false, std::memory_order_release);
  }
}

void RazivClientImpl::finishSkippedFrame() {
  const rpc::InBoundRpcMessage& message = m_incoming.skipped.message;
  {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_waitClock.stop();
  }
  std::lock_guard<std::mutex> dispatchLock(m_dispatchMutex);
  const bool isData = message.has_mode() && message.m_mode == exec::rpc::REQUEST &&
                      message.m_rpc_type == exec::user::QUERY_DATA;
  const bool isAnswer = message.has_mode() && message.m_mode == exec::rpc::RESPONSE;
  const bool isResult = message.has_mode() && isQueryResult(message);
  if (isAnswer && isIgnoredResponse(message)) {
    nextReadIfPending();
    return;
  }
  if (isData || isAnswer || isResult) {
    if (isData || isResult) {
      try {
        // Taken as any other batch or state, so that the server goes on; the query ends here
        // and there.
        sendAck(message, true);
      } catch (const std::bad_alloc&) {
        // Unacknowledged, a batch is stopped all the same by the cancel that follows; a final
        // state needs no answer to end its query here.
      }
    }
    // As for a frame whose handler ran short: the failure reserve makes room to tell it.
    failFrameShortOfMemory(message);
  } else {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    failConnectionShortOfMemoryLocked();
  }
  nextReadIfPending();
}

void RazivClientImpl::frameArrived(std::unique_ptr<AllocatedBuffer> in_frame,
                                   const rpc::InBoundRpcMessage& in_message) {
  {
    // The time the client now spends on the frame is not the server's: the requests' clock
    // stops until the next read is posted. The deadline timer stays armed for whatever is
    // still awaited.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_waitClock.stop();
  }
  std::lock_guard<std::mutex> dispatchLock(m_dispatchMutex);
  dispatchFrame(std::move(in_frame), in_message);
}

void RazivClientImpl::failFrameRead(status_t in_status, const std::string& in_message) {
  {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_waitClock.stop();
    handleQryError(in_status, in_message, nullptr);
  }
  m_incoming.frame.reset();
  m_incoming.chunk.reset();
  nextReadIfPending();
}

void RazivClientImpl::dispatchFrame(std::unique_ptr<AllocatedBuffer> in_frame,
                                    const rpc::InBoundRpcMessage& in_message) {
  // Each step below frees the frame before the next read is posted: that read may otherwise
  // wait for the memory the frame still holds.
  const bool modePresent = in_message.has_mode();
  if (modePresent && in_message.m_mode == exec::rpc::PONG) {
    in_frame.reset();
    handlePong();
    return;
  }
  const bool answer = modePresent && (in_message.m_mode == exec::rpc::RESPONSE ||
                                      in_message.m_mode == exec::rpc::REQUEST);
  if (!answer) {
    in_frame.reset();
    refuseFrame(in_message, false);
    return;
  }
  if (in_message.m_mode == exec::rpc::RESPONSE && isIgnoredResponse(in_message)) {
    in_frame.reset();
    nextReadIfPending();
    return;
  }
  const FrameHandlerFn handler = answerHandler(in_message.m_mode, in_message.m_rpc_type);
  if (handler == nullptr) {
    in_frame.reset();
    refuseFrame(in_message, true);
    return;
  }
  // Each handler takes the frame buffer over and reports its own errors; one that runs short of
  // memory on the way fails what the frame answers, and the connection reads on.
  try {
    handler(*this, in_frame.release(), in_message);
  } catch (const std::bad_alloc&) {
    failFrameShortOfMemory(in_message);
  }
  nextReadIfPending();
}

namespace {

// Enough for what telling one request of its failure allocates (its text and error record).
constexpr size_t FAILURE_RESERVE_SIZE = 32 * 1024;

// One for the process, not one a connection: an open connection costs nothing for it. Taken
// again by the next request on any connection once a failure has given it back. Never
// destroyed: a listener may still fail a request while the process exits.
std::mutex& failureReserveMutex() noexcept {
  // Made in static storage, not on the heap: its first use may come when memory has run out.
  alignas(std::mutex) static unsigned char s_storage[sizeof(std::mutex)];
  static std::mutex* s_mutex = new (s_storage) std::mutex;
  return *s_mutex;
}
char* s_failureReserve = nullptr;

}  // namespace

void RazivClientImpl::renewFailureReserve() noexcept {
  std::lock_guard<std::mutex> lock(failureReserveMutex());
  if (s_failureReserve == nullptr) {
    s_failureReserve = new (std::nothrow) char[FAILURE_RESERVE_SIZE];
  }
}

void RazivClientImpl::releaseFailureReserve() noexcept {
  std::lock_guard<std::mutex> lock(failureReserveMutex());
  delete[] s_failureReserve;
  s_failureReserve = nullptr;
}

void RazivClientImpl::failFrameShortOfMemory(const rpc::InBoundRpcMessage& in_message) noexcept {
  try {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    try {
      failFrameShortOfMemoryLocked(in_message);
    } catch (const std::bad_alloc&) {
      // Still short: the reserve makes room for the one failure that must be told.
      releaseFailureReserve();
      failFrameShortOfMemoryLocked(in_message);
    }
  } catch (...) {
    // Nothing left to tell it with, and a request with no time-out would wait for ever: the
    // connection ends, each request told with the error it was made with.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    failConnectionShortOfMemoryLocked();
  }
}

void RazivClientImpl::failFrameShortOfMemoryLocked(const rpc::InBoundRpcMessage& in_message) {
  const bool isData =
      in_message.m_mode == exec::rpc::REQUEST && in_message.m_rpc_type == exec::user::QUERY_DATA;
  if (isData) {
    exec::shared::QueryData data;
    if (rpc::parseBody(in_message, data)) {
      RazivClientQueryResult* query = findQueryResult(data.query_id());
      if (query != nullptr) {
        abandonQueryLocked(QRY_CLIENT_OUTOFMEM, getMessage(MSG_OUT_OF_MEMORY), query);
      }
    }
    return;
  }
  if (isQueryResult(in_message)) {
    // A query's state, the query named in its body and not by the frame: a final one ends
    // that query alone, told of the shortage.
    exec::shared::QueryResult result;
    const bool decoded = rpc::parseBody(in_message, result);
    if (!decoded) {
      processUndecodableLocked(result.query_id(), true, "Cannot decode the query result");
    } else if (isFinalState(result)) {
      if (RazivClientQueryResult* query = findQueryResult(result.query_id())) {
        handleQryError(QRY_CLIENT_OUTOFMEM, getMessage(MSG_OUT_OF_MEMORY), query);
      } else {
        takeFinalResultLocked(result.query_id());
      }
    }
    return;
  }
  status_t status = QRY_SUCCESS;
  RazivClientQueryHandle* handle =
      findAnswerHandle(in_message, "RazivClientImpl::failFrameShortOfMemory: ", status);
  if (handle != nullptr) {
    handleQryError(QRY_CLIENT_OUTOFMEM, getMessage(MSG_OUT_OF_MEMORY), handle);
  }
}

namespace {

// Calls an answer handler; whatever it returns it has already reported.
template <auto Handler>
void callAnswerHandler(RazivClientImpl& io_client, AllocatedBuffer* in_frame,
                       const rpc::InBoundRpcMessage& in_message) {
  (io_client.*Handler)(in_frame, in_message);
}

}  // namespace

RazivClientImpl::FrameHandlerFn RazivClientImpl::answerHandler(exec::rpc::RpcMode in_mode,
                                                               int32_t in_rpcType) {
  struct Route {
    exec::rpc::RpcMode m_mode;
    int32_t m_rpcType;
    FrameHandlerFn m_handler;
  };
  static const Route s_routes[] = {
      {exec::rpc::RESPONSE, exec::user::QUERY_HANDLE,
       &callAnswerHandler<&RazivClientImpl::processQueryId>},
      {exec::rpc::RESPONSE, exec::user::PREPARED_STATEMENT,
       &callAnswerHandler<&RazivClientImpl::processPreparedStatement>},
      {exec::rpc::RESPONSE, exec::user::SERVER_META,
       &callAnswerHandler<&RazivClientImpl::processServerMetaResult>},
      {exec::rpc::RESPONSE, exec::user::CATALOGS,
       &callAnswerHandler<&RazivClientImpl::processCatalogsResult>},
      {exec::rpc::RESPONSE, exec::user::SCHEMAS,
       &callAnswerHandler<&RazivClientImpl::processSchemasResult>},
      {exec::rpc::RESPONSE, exec::user::TABLES,
       &callAnswerHandler<&RazivClientImpl::processTablesResult>},
      {exec::rpc::RESPONSE, exec::user::COLUMNS,
       &callAnswerHandler<&RazivClientImpl::processColumnsResult>},
      {exec::rpc::RESPONSE, exec::user::SASL_MESSAGE,
       &callAnswerHandler<&RazivClientImpl::processSaslChallenge>},
      // The server pushes query data and results as requests of its own.
      {exec::rpc::REQUEST, exec::user::QUERY_DATA,
       &callAnswerHandler<&RazivClientImpl::processQueryData>},
      {exec::rpc::REQUEST, exec::user::QUERY_RESULT,
       &callAnswerHandler<&RazivClientImpl::processQueryResult>},
  };
  for (const Route& route : s_routes) {
    if (route.m_mode == in_mode && route.m_rpcType == in_rpcType) {
      return route.m_handler;
    }
  }
  return nullptr;
}

void RazivClientImpl::handlePong() {
  {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    notePongLocked();
  }
  RAZIV_LOG(LOG_TRACE) << "Received heartbeat from server. ";
  if (m_pendingRequests.load() > 0) {
    nextReadIfPending();
    return;
  }
  std::lock_guard<std::mutex> lock(m_requestMutex);
  m_readPosted.store(false);
  RAZIV_LOG(LOG_TRACE) << "No more results expected from server. ";
  m_pendingRequestsCv.notify_one();
  watchIdleLinkLocked();
}

bool RazivClientImpl::isIgnoredResponse(const rpc::InBoundRpcMessage& in_message) {
  if (in_message.m_rpc_type == exec::user::HANDSHAKE) {
    RAZIV_LOG(LOG_TRACE)
        << "RazivClientImpl::handleRead: Handshake response from server. Ignore.\n";
    return true;
  }
  if (in_message.m_rpc_type == exec::user::ACK) {
    return true;
  }
  if (in_message.m_rpc_type == exec::user::SASL_MESSAGE || in_message.m_coord_id == 0) {
    return false;
  }
  // A request is answered once: a second answer (a duplicate) must not reach its listener
  // again, nor settle its count twice.
  bool ended = false;
  {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    ended = hasEndedLocked(in_message.m_coord_id);
  }
  if (ended) {
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::handleRead: answer for request "
                         << in_message.m_coord_id << ", which has ended. Ignored.";
  }
  return ended;
}

void RazivClientImpl::refuseFrame(const rpc::InBoundRpcMessage& in_message, bool in_answer) {
  if (in_answer) {
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::handleRead: ERR_QRY_INVRPCTYPE. "
                         << "QueryResult returned " << in_message.m_rpc_type;
  } else {
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::handleRead: ERR_QRY_INVRPCTYPE. "
                         << "QueryResult returned " << in_message.m_rpc_type << " for "
                         << static_cast<int32_t>(in_message.m_mode);
  }
  {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    handleQryError(QRY_INTERNAL_ERROR, getMessage(ERR_QRY_INVRPCTYPE, in_message.m_rpc_type),
                   nullptr);
  }
  if (in_answer) {
    nextReadIfPending();
  } else {
    stopReading();
  }
}

void RazivClientImpl::handleReadTimeout(const boost::system::error_code& in_error) {
  if (in_error == boost::asio::error::operation_aborted) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_timerMutex);
    m_queryWaitUntil = std::chrono::steady_clock::time_point::max();
  }
  {
    // The error walks the registered handles, which an application thread may be freeing.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    try {
      if (!expireLocked()) {
        // Nothing past its time (the clock stood still while the client was busy): wait for
        // the next deadline. Without a read in flight the clock stands still, and the next
        // posted read arms the timer again.
        if (m_readPosted.load()) {
          armDeadlineTimerLocked();
        }
        return;
      }
      RAZIV_LOG(LOG_TRACE)
          << "RazivClientImpl::handleReadTimeout: Deadline timer expired; ERR_QRY_TIMOUT. \n";
      handleQryError(QRY_TIMEOUT, getMessage(ERR_QRY_TIMOUT), nullptr);
    } catch (...) {
      // A time-out that cannot be told, or a timer that cannot be armed again, would leave
      // every wait on the connection without an end: they end now, with the shortage.
      failConnectionShortOfMemoryLocked();
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_timerMutex);
    m_queryWaitUntil = std::chrono::steady_clock::time_point::max();
    m_deadlineTimer.expires_at(boost::posix_time::pos_infin);
  }
  std::lock_guard<std::mutex> lock(m_channelMutex);
  if (m_pChannel && m_pChannel->getSocketStream() != nullptr) {
    boost::system::error_code ignored;
    m_pChannel->getInnerSocket().cancel(ignored);
  }
}

void RazivClientImpl::waitForResults() {
  std::unique_lock<std::mutex> lock(m_requestMutex);
  while (m_pendingRequests.load() != 0) {
    m_pendingRequestsCv.wait_for(lock, PENDING_RECHECK_INTERVAL);
  }
}

}  // namespace Raziv
