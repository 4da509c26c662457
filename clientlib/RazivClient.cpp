#include "raziv/RazivClient.h"

#include <google/protobuf/stubs/common.h>

#include <cstdlib>

#include "Logger.h"
#include "MessageIds.h"
#include "PooledRazivClientImpl.h"
#include "RazivClientImpl.h"
#include "RazivClientQueryHandle.h"
#include "RazivMetadata.h"

namespace Raziv {

RazivClientInitializer::RazivClientInitializer() {
  // Ends the process when the protobuf runtime is older than the headers the messages were
  // generated with.
  GOOGLE_PROTOBUF_VERIFY_VERSION;
}

RazivClientInitializer RazivClient::s_init;
RazivClientConfig RazivClient::s_config;

namespace {

// A pool when RAZIV_ENABLE_CONN_POOL holds a non-zero number (atoi: "1", "-3", " 7x").
RazivClientImplBase* makeImplementation() {
  const char* pool = std::getenv("RAZIV_ENABLE_CONN_POOL");
  if (pool != nullptr && std::atoi(pool) != 0) {
    return new PooledRazivClientImpl();
  }
  return new RazivClientImpl();
}

}  // namespace

RazivClient::RazivClient() : m_pImpl(makeImplementation()) {}

RazivClient::~RazivClient() {
  if (!isInOwnerProcess()) {
    // Left undestroyed: its listener thread is the parent's, and so may be its locks.
    m_pImpl->closeInheritedSockets();
    return;
  }
  // Held here: the connection's teardown still writes to its log.
  const std::shared_ptr<const ConnectionLog> log = m_pImpl->getLog();
  const LogScope logScope(log.get());
  delete m_pImpl;
}

void RazivClient::initLogging(const char* in_logPath, logLevel_t in_level,
                              const LogSinkFactory& in_open) {
  if (in_logPath != nullptr) {
    RazivClientConfig::initLogging(in_logPath, in_open);
  }
  RazivClientConfig::setLogLevel(in_level);
}

void RazivClient::setLogging(const char* in_logPath, logLevel_t in_level,
                             const LogSinkFactory& in_open) {
  LogFile* file = in_logPath != nullptr ? LogFile::open(in_logPath, in_open) : nullptr;
  m_pImpl->setLog(std::make_shared<const ConnectionLog>(file, in_level));
}

connectionStatus_t RazivClient::connect(const char* in_connectString,
                                        RazivUserProperties* in_properties) {
  const LogScope logScope(m_pImpl->getLog().get());
  const connectionStatus_t status = m_pImpl->connect(in_connectString, in_properties);
  if (status != CONN_SUCCESS) {
    return status;
  }
  return m_pImpl->validateHandshake(in_properties);
}

void RazivClient::setConnectionSettings(const ConnectionSettings& in_settings) {
  m_pImpl->setConnectionSettings(in_settings);
}

bool RazivClient::isInOwnerProcess() const {
  return m_pImpl->isInOwnerProcess();
}

void RazivClient::close() {
  const LogScope logScope(m_pImpl->getLog().get());
  if (!isInOwnerProcess()) {
    m_pImpl->closeInheritedSockets();
    return;
  }
  m_pImpl->Close();
}

bool RazivClient::isActive() {
  return isInOwnerProcess() && m_pImpl->Active();
}

// Both texts are never destroyed, as every table the client makes once: a call at process
// exit finds them.
const std::string& RazivClient::getError() {
  if (!isInOwnerProcess()) {
    static const std::string& notConnected = *new std::string(getMessage(MSG_NO_CONNECTION));
    return notConnected;
  }
  static const std::string& noError = *new std::string();
  const RazivClientError* error = m_pImpl->getError();
  return error != nullptr ? error->m_message : noError;
}

int32_t RazivClient::getErrorStatus() {
  const RazivClientError* error = isInOwnerProcess() ? m_pImpl->getError() : nullptr;
  return error != nullptr ? static_cast<int32_t>(error->m_status) : 0;
}

std::string RazivClient::getRazivnodeHost() {
  return m_pImpl->getRazivnodeHost();
}

std::string RazivClient::getRazivnodeAddress() {
  return m_pImpl->getRazivnodeAddress();
}

status_t RazivClient::handleResult(void* in_handle, void** out_handle) {
  // Written only when the implementation has not: the listener thread may be reading it.
  if (*out_handle != in_handle) {
    *out_handle = in_handle;
  }
  if (in_handle != nullptr) {
    return QRY_SUCCESS;
  }
  const RazivClientError* error = m_pImpl->getError();
  return error != nullptr ? static_cast<status_t>(error->m_status) : QRY_FAILURE;
}

status_t RazivClient::refuseInForkedChild(void** out_handle) {
  if (out_handle != nullptr) {
    *out_handle = nullptr;
  }
  RAZIV_LOG(LOG_ERROR) << "Request refused: the connection belongs to process "
                       << m_pImpl->getOwnerProcess() << ", from which this process ("
                       << ForkGuard::processId() << ") was forked";
  return QRY_COMM_ERROR;
}

// The implementation stores the handle in the caller's place before the request is written: a
// listener called for a quick answer (or for a failed write) already finds it there.
status_t RazivClient::submitQuery(QueryType in_type, const std::string& in_query,
                                  resultsListener_t in_listener, void* in_listenerCtx,
                                  void** out_handle) {
  const LogScope logScope(m_pImpl->getLog().get());
  if (!isInOwnerProcess()) {
    return refuseInForkedChild(out_handle);
  }
  void* handle = m_pImpl->SubmitQuery(static_cast<::exec::shared::QueryType>(in_type), in_query,
                                      in_listener, in_listenerCtx, out_handle);
  return handleResult(handle, out_handle);
}

status_t RazivClient::prepareQuery(const std::string& in_query, prepareListener_t in_listener,
                                   void* in_listenerCtx, void** out_handle) {
  const LogScope logScope(m_pImpl->getLog().get());
  if (!isInOwnerProcess()) {
    return refuseInForkedChild(out_handle);
  }
  void* handle = m_pImpl->PrepareQuery(in_query, in_listener, in_listenerCtx, out_handle);
  return handleResult(handle, out_handle);
}

status_t RazivClient::executeQuery(const PreparedStatement& in_statement,
                                   resultsListener_t in_listener, void* in_listenerCtx,
                                   void** out_handle) {
  const LogScope logScope(m_pImpl->getLog().get());
  if (!isInOwnerProcess()) {
    return refuseInForkedChild(out_handle);
  }
  void* handle = m_pImpl->ExecuteQuery(in_statement, in_listener, in_listenerCtx, out_handle);
  return handleResult(handle, out_handle);
}

void RazivClient::cancelQuery(void* in_handle) {
  if (in_handle != nullptr && isInOwnerProcess()) {
    const LogScope logScope(m_pImpl->getLog().get());
    static_cast<RazivClientQueryHandle*>(in_handle)->cancel();
  }
}

void* RazivClient::getApplicationContext(void* in_handle) {
  return static_cast<RazivClientQueryHandle*>(in_handle)->getApplicationContext();
}

status_t RazivClient::getQueryStatus(void* in_handle) {
  return static_cast<RazivClientQueryHandle*>(in_handle)->getQueryStatus();
}

void RazivClient::resumeReading(void* in_handle) {
  RazivClientQueryHandle* handle = static_cast<RazivClientQueryHandle*>(in_handle);
  // A read posted in a forked child could take the parent's bytes off the shared socket.
  if (handle->client().isInOwnerProcess()) {
    const LogScope logScope(handle->client().getLog().get());
    handle->client().resumeReading(handle);
  }
}

RazivClient::AnswerWait::AnswerWait(void* in_handle) : m_connection(nullptr), m_wait(0) {
  if (in_handle == nullptr) {
    return;
  }
  const auto* handle = static_cast<RazivClientQueryHandle*>(in_handle);
  RazivClientImpl& connection = handle->client();
  // A forked child reads nothing: the bytes on the shared socket are the parent's.
  if (connection.isInOwnerProcess()) {
    m_connection = &connection;
    m_wait = m_connection->beginAnswerWait(handle);
  }
}

RazivClient::AnswerWait::AnswerWait(RazivClientImpl& io_connection)
    : m_connection(&io_connection), m_wait(io_connection.beginAnswerWait(nullptr)) {}

RazivClient::AnswerWait::~AnswerWait() {
  if (m_connection != nullptr) {
    m_connection->endAnswerWait(m_wait);
  }
}

// In a forked child the request is left as it is: freeing it would take the connection's locks
// and tell the server.
void RazivClient::freeQueryResources(void** io_handle) {
  const LogScope logScope(m_pImpl->getLog().get());
  if (isInOwnerProcess()) {
    m_pImpl->freeQueryResources(static_cast<RazivClientQueryHandle*>(*io_handle));
  }
  *io_handle = nullptr;
}

Metadata* RazivClient::getMetadata() {
  const LogScope logScope(m_pImpl->getLog().get());
  return isInOwnerProcess() ? m_pImpl->getMetadata() : nullptr;
}

void RazivClient::freeMetadata(Metadata** io_metadata) {
  const LogScope logScope(m_pImpl->getLog().get());
  // Every object getMetadata hands out is the one implementation.
  if (isInOwnerProcess()) {
    m_pImpl->freeMetadata(static_cast<meta::RazivMetadata*>(*io_metadata));
  }
  *io_metadata = nullptr;
}

void RazivClient::freeRecordBatch(RecordBatch* in_batch) {
  delete in_batch;
}

}  // namespace Raziv
