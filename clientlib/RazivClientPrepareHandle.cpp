/*
 * Turns the server's answer to a prepare request into a usable statement. The column list starts
 * empty, setupPreparedStatement() fills it and records the server's handle, and clearAndDestroy()
 * empties it again. The descriptions are raw pointers inside a shared vector, so this class has to
 * delete them itself.
 */
#include "RazivClientPrepareHandle.h"

#include "raziv/FieldMetadata.h"

namespace Raziv {

RazivClientPrepareHandle::RazivClientPrepareHandle(RazivClientImpl& in_client, int32_t in_coordId,
                                                   const std::string& in_query,
                                                   prepareListener_t in_listener,
                                                   void* in_applicationContext)
    : RazivClientBaseHandle(in_client, in_coordId, in_query, in_listener, in_applicationContext,
                            exec::user::PREPARED_STATEMENT),
      m_columnDefs(std::make_shared<std::vector<FieldMetadata*>>()) {}

// The column descriptions belong to the statement: they would be lost if only the base
// classes cleared up.
RazivClientPrepareHandle::~RazivClientPrepareHandle() {
  RazivClientPrepareHandle::clearAndDestroy();
}

void RazivClientPrepareHandle::clearAndDestroy() {
  RazivClientQueryHandle::clearAndDestroy();
  for (FieldMetadata* field : *m_columnDefs) {
    delete field;
  }
  // Emptied so that a second run, such as the destructor's after an explicit call, finds no freed
  // pointers to delete again.
  m_columnDefs->clear();
}

status_t RazivClientPrepareHandle::setupPreparedStatement(
    const exec::user::PreparedStatement& in_statement) {
  // Columns are appended, not replaced: two calls with 3 columns each, with no clear between them,
  // leave 6.
  for (const exec::user::ResultColumnMetadata& column : in_statement.columns()) {
    FieldMetadata* field = new FieldMetadata();
    field->set(column);
    m_columnDefs->push_back(field);
  }
  if (!in_statement.has_server_handle()) {
    return QRY_FAILURE;
  }
  m_serverHandle = in_statement.server_handle();
  return QRY_SUCCESS;
}

}  // namespace Raziv
