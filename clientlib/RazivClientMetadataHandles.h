// The handles of the metadata requests: the four catalog requests, which own the decoded answer
// and the rows that point into it, and the server-metadata request.
#ifndef RAZIV_RAZIVCLIENTMETADATAHANDLES_H
#define RAZIV_RAZIVCLIENTMETADATAHANDLES_H

#include <boost/shared_ptr.hpp>

#include <google/protobuf/arena.h>

#include "RazivClientImpl.h"
#include "RazivClientQueryHandle.h"
#include "RazivContainerCollection.h"
#include "RazivMetadataRecords.h"
#include "User.pb.h"
#include "raziv/Metadata.h"

namespace Raziv {

/// Marks the handles that freeQueryResources unregisters before their destructors start.
class MetadataRequest {
 public:
  virtual ~MetadataRequest() {}
};

/// A metadata handle leaves the connection's map before it releases anything, so that an answer
/// handled at that moment never finds half-freed rows.
template <typename Listener, typename Value>
class RazivClientMetadataHandle : public RazivClientBaseHandle<Listener, Value>,
                                  public MetadataRequest {
 public:
  RazivClientMetadataHandle(RazivClientImpl& in_client, int32_t in_coordId,
                            const std::string& in_query, Listener in_listener,
                            void* in_applicationContext, int32_t in_expectedRpcType)
      : RazivClientBaseHandle<Listener, Value>(in_client, in_coordId, in_query, in_listener,
                                               in_applicationContext, in_expectedRpcType) {}

  ~RazivClientMetadataHandle() override { this->m_client.retireMetadataHandle(this); }
};

/// A catalog request: T is the row interface, Wrapper its implementation over a record of the
/// answer Response.
template <typename Listener, typename T, typename Wrapper, typename Response>
class RazivClientMetadataResult
    : public RazivClientMetadataHandle<Listener, const RazivCollection<T>*> {
 public:
  typedef Response ResponseType;
  typedef Wrapper WrapperType;

  RazivClientMetadataResult(RazivClientImpl& in_client, int32_t in_coordId,
                            const std::string& in_query, Listener in_listener,
                            void* in_applicationContext, int32_t in_expectedRpcType)
      : RazivClientMetadataHandle<Listener, const RazivCollection<T>*>(
            in_client, in_coordId, in_query, in_listener, in_applicationContext,
            in_expectedRpcType) {}

  ~RazivClientMetadataResult() override {
    // Unregistered first (see RazivClientMetadataHandle), then the answer and its rows go.
    this->m_client.retireMetadataHandle(this);
    m_pResponse.reset();
    m_metadata.clear();
  }

  /// The handle owns the answer from here on, also when it then fails to decode.
  void attachMetadataResult(Response* in_response) { m_pResponse.reset(in_response); }
  RazivVector<T, Wrapper>& getMetadata() { return m_metadata; }

 private:
  RazivVector<T, Wrapper> m_metadata;
  boost::shared_ptr<Response> m_pResponse;
};

class RazivClientCatalogResult
    : public RazivClientMetadataResult<catalogsListener_t, meta::CatalogMetadata,
                                       meta::RazivCatalogMetadata, exec::user::GetCatalogsResp> {
 public:
  RazivClientCatalogResult(RazivClientImpl& in_client, int32_t in_coordId,
                           catalogsListener_t in_listener, void* in_applicationContext)
      : RazivClientMetadataResult(in_client, in_coordId, "getCatalog", in_listener,
                                  in_applicationContext, exec::user::CATALOGS) {}
};

class RazivClientSchemaResult
    : public RazivClientMetadataResult<schemasListener_t, meta::SchemaMetadata,
                                       meta::RazivSchemaMetadata, exec::user::GetSchemasResp> {
 public:
  RazivClientSchemaResult(RazivClientImpl& in_client, int32_t in_coordId,
                          schemasListener_t in_listener, void* in_applicationContext)
      : RazivClientMetadataResult(in_client, in_coordId, "getSchemas", in_listener,
                                  in_applicationContext, exec::user::SCHEMAS) {}
};

class RazivClientTableResult
    : public RazivClientMetadataResult<tablesListener_t, meta::TableMetadata,
                                       meta::RazivTableMetadata, exec::user::GetTablesResp> {
 public:
  RazivClientTableResult(RazivClientImpl& in_client, int32_t in_coordId,
                         tablesListener_t in_listener, void* in_applicationContext)
      : RazivClientMetadataResult(in_client, in_coordId, "getTables", in_listener,
                                  in_applicationContext, exec::user::TABLES) {}
};

class RazivClientColumnResult
    : public RazivClientMetadataResult<columnsListener_t, meta::ColumnMetadata,
                                       meta::RazivColumnMetadata, exec::user::GetColumnsResp> {
 public:
  RazivClientColumnResult(RazivClientImpl& in_client, int32_t in_coordId,
                          columnsListener_t in_listener, void* in_applicationContext)
      : RazivClientMetadataResult(in_client, in_coordId, "getColumns", in_listener,
                                  in_applicationContext, exec::user::COLUMNS) {}
};

/// The server-metadata request. Its answer is read onto in_arena, the requester's, which
/// outlives the handle: the description the listener is given lives as long as that arena.
class RazivClientServerMetaHandle
    : public RazivClientMetadataHandle<serverMetaListener_t, exec::user::ServerMeta*> {
 public:
  RazivClientServerMetaHandle(RazivClientImpl& in_client, int32_t in_coordId,
                              serverMetaListener_t in_listener, void* in_applicationContext,
                              google::protobuf::Arena& in_arena)
      : RazivClientMetadataHandle(in_client, in_coordId, "server meta", in_listener,
                                  in_applicationContext, exec::user::SERVER_META),
        m_arena(in_arena) {}

  google::protobuf::Arena& arena() const { return m_arena; }

 private:
  google::protobuf::Arena& m_arena;
};

}  // namespace Raziv

#endif  // RAZIV_RAZIVCLIENTMETADATAHANDLES_H
