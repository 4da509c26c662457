// The handle of a prepare request. Once the server has answered it is also the prepared
// statement: its result columns and the server's handle, sent back each time it is run.
#ifndef RAZIV_RAZIVCLIENTPREPAREHANDLE_H
#define RAZIV_RAZIVCLIENTPREPAREHANDLE_H

#include <cstddef>
#include <memory>
#include <vector>

#include "RazivClientQueryHandle.h"
#include "User.pb.h"
#include "raziv/PreparedStatement.h"

namespace Raziv {

class FieldMetadata;

class RazivClientPrepareHandle
    : public RazivClientBaseHandle<prepareListener_t, PreparedStatement*>,
      public PreparedStatement {
 public:
  /// The expected answer is always a PREPARED_STATEMENT.
  RazivClientPrepareHandle(RazivClientImpl& in_client, int32_t in_coordId,
                           const std::string& in_query, prepareListener_t in_listener,
                           void* in_applicationContext);
  /// Also frees the column descriptions.
  ~RazivClientPrepareHandle() override;

  /// Unregisters the handle and frees its column descriptions.
  void clearAndDestroy() override;

  size_t getNumFields() const override { return m_columnDefs->size(); }
  FieldMetadata* getFieldMetadata(size_t in_index) const override {
    return m_columnDefs->at(in_index);
  }

  /// Describes the statement's columns, in order, and keeps the server's handle. QRY_FAILURE
  /// when the statement has no server handle (the columns stay).
  status_t setupPreparedStatement(const exec::user::PreparedStatement& in_statement);

  /// Empty until the server's answer has been stored.
  const exec::user::PreparedStatementHandle& getServerHandle() const { return m_serverHandle; }

 private:
  std::shared_ptr<std::vector<FieldMetadata*>> m_columnDefs;
  exec::user::PreparedStatementHandle m_serverHandle;
};

}  // namespace Raziv

#endif  // RAZIV_RAZIVCLIENTPREPAREHANDLE_H
