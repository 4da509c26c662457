/*
 * Turns the body of a client frame into the protobuf message that its mode and RPC type call for.
 * Mode and type select a default instance, which serves only as a prototype: decodeClientBody
 * creates an empty message of the same class from it and parses the body into that.
 */
#include "BodyDecoder.h"

#include "GeneralRPC.pb.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

namespace Raziv::TestServer {

namespace {

// The default instances belong to protobuf and last as long as the program, so the pointer is
// borrowed and must not be deleted. A request type without a case here decodes to null, even if a
// handler is registered for it.
const google::protobuf::MessageLite* requestPrototype(int32_t in_rpcType) {
  switch (in_rpcType) {
    case exec::user::HANDSHAKE:
      return &exec::user::UserToBitHandshake::default_instance();
    case exec::user::RUN_QUERY:
      return &exec::user::RunQuery::default_instance();
    case exec::user::CANCEL_QUERY:
      return &exec::shared::QueryId::default_instance();
    case exec::user::GET_CATALOGS:
      return &exec::user::GetCatalogsReq::default_instance();
    case exec::user::GET_SCHEMAS:
      return &exec::user::GetSchemasReq::default_instance();
    case exec::user::GET_TABLES:
      return &exec::user::GetTablesReq::default_instance();
    case exec::user::GET_COLUMNS:
      return &exec::user::GetColumnsReq::default_instance();
    case exec::user::CREATE_PREPARED_STATEMENT:
      return &exec::user::CreatePreparedStatementReq::default_instance();
    case exec::user::GET_SERVER_META:
      return &exec::user::GetServerMetaReq::default_instance();
    case exec::user::SASL_MESSAGE:
      return &exec::shared::SaslMessage::default_instance();
    default:
      return nullptr;
  }
}

const google::protobuf::MessageLite* prototype(const InboundFrame& in_frame) {
  switch (in_frame.mode) {
    case exec::rpc::REQUEST:
      return requestPrototype(in_frame.rpcType);
    case exec::rpc::RESPONSE:
      // Acknowledgements of query data and results.
      return in_frame.rpcType == exec::user::ACK ? &exec::rpc::Ack::default_instance() : nullptr;
    // The RPC type of a ping is not looked at.
    case exec::rpc::PING:
      return &exec::rpc::Ack::default_instance();
    default:
      return nullptr;
  }
}

}  // namespace

std::shared_ptr<const google::protobuf::MessageLite> decodeClientBody(
    const InboundFrame& in_frame) {
  const google::protobuf::MessageLite* proto = prototype(in_frame);
  if (proto == nullptr) {
    return nullptr;
  }
  // New() hands over a heap object, which the shared_ptr owns at once, so the early return below
  // frees it.
  std::shared_ptr<google::protobuf::MessageLite> message(proto->New());
  if (!message->ParseFromString(in_frame.body)) {
    return nullptr;
  }
  return message;
}

}  // namespace Raziv::TestServer
