// What the metadata tests share: a listener context for the catalog requests, answers a
// scripted server handler sends, and the peer that reads a connection's private state.
#pragma once

#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "RazivClientMetadataHandles.h"
#include "raziv/Metadata.h"
#include "testserver/FrameCodec.h"

namespace MetadataTest {

using namespace QueryTest;
using Raziv::RazivClientImpl;
using Raziv::RazivClientImplTestPeer;

// What a catalog listener was told. The rows are read after the wait, from the handle's own
// collection, which stays valid until the handle is freed.
template <typename Row>
struct RowsCollector {
  std::mutex mutex;
  std::condition_variable cv;
  size_t calls = 0;
  const Raziv::RazivCollection<Row>* rows = nullptr;
  std::vector<ReceivedError> errors;

  static Raziv::status_t listener(void* in_context, const Raziv::RazivCollection<Row>* in_rows,
                                  Raziv::RazivClientError* in_error) {
    auto* self = static_cast<RowsCollector*>(in_context);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      ++self->calls;
      self->rows = in_rows;
      if (in_error != nullptr) {
        self->errors.push_back({in_error->m_status, in_error->m_errorCode, in_error->m_message});
      }
    }
    self->cv.notify_all();
    return Raziv::QRY_SUCCESS;
  }

  bool wait(std::chrono::milliseconds in_timeout = 60s) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, in_timeout, [this] { return calls > 0; });
  }
  size_t callCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

// Sends in_body under the request's coordination id (or in_coordId when given).
inline void sendAnswer(ts::RequestContext& io_context, int32_t in_rpcType,
                       const std::string& in_body, std::optional<int32_t> in_coordId = {}) {
  ts::OutboundFrame frame;
  frame.mode = exec::rpc::RESPONSE;
  frame.rpcType = in_rpcType;
  frame.coordinationId = in_coordId.value_or(io_context.request().coordinationId);
  frame.body = in_body;
  io_context.send(frame);
}

inline std::string tablesAnswer(const std::vector<std::string>& in_names) {
  exec::user::GetTablesResp response;
  response.set_status(exec::user::OK);
  for (const std::string& name : in_names) {
    exec::user::TableMetadata* row = response.add_tables();
    row->set_schema_name("main");
    row->set_table_name(name);
    row->set_type("TABLE");
  }
  return response.SerializeAsString();
}

template <typename Row, typename Field>
std::vector<std::string> namesOf(const Raziv::RazivCollection<Row>& in_rows, Field in_field) {
  std::vector<std::string> out;
  for (auto it = in_rows.begin(); it != in_rows.end(); ++it) {
    out.push_back(((*it).*in_field)());
  }
  return out;
}

}  // namespace MetadataTest
