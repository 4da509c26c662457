// A message body as the client parses it (rpc::parseBody), of each type the client reads from
// the server or from ZooKeeper, and of the requests it writes from the application's text; with
// the client log off, at errors or at its most detailed. With the log on, the parse checks the
// text of the string fields and names the missing required fields through the driver's pool of
// the schemas; the log lines give the text form of the message. The input is a byte whose low
// four bits choose the type and the next two the log, then the body.
// A body that parses holds every required field, and the client's encoding of it parses back to
// the same bytes. Nothing reaches protobuf's log handler, the application's.
#include <algorithm>
#include <memory>
#include <string>

#include "ClientLog.h"
#include "Coordination.pb.h"
#include "FuzzCheck.h"
#include "GeneralRPC.pb.h"
#include "RpcMessage.h"
#include "SchemaPool.h"
#include "User.pb.h"
#include "UserBitShared.pb.h"

namespace {

const google::protobuf::MessageLite& typeOf(unsigned in_index) {
  static const google::protobuf::MessageLite* const TYPES[] = {
      &exec::rpc::RpcHeader::default_instance(),
      &exec::user::BitToUserHandshake::default_instance(),
      &exec::shared::RazivPBError::default_instance(),
      &exec::shared::SaslMessage::default_instance(),
      &exec::shared::QueryId::default_instance(),
      &exec::shared::QueryData::default_instance(),
      &exec::shared::QueryResult::default_instance(),
      &exec::user::GetCatalogsResp::default_instance(),
      &exec::user::GetSchemasResp::default_instance(),
      &exec::user::GetTablesResp::default_instance(),
      &exec::user::GetColumnsResp::default_instance(),
      &exec::user::GetServerMetaResp::default_instance(),
      &exec::user::CreatePreparedStatementResp::default_instance(),
      &exec::RazivServiceInstance::default_instance(),
      // What the client writes: the application's query and connection properties, each with
      // required fields.
      &exec::user::RunQuery::default_instance(),
      &exec::user::UserToBitHandshake::default_instance(),
  };
  static_assert(sizeof(TYPES) / sizeof(TYPES[0]) == 16, "four bits choose the type");
  return *TYPES[in_index & 15u];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  FuzzTest::watchProtobufLog();
  FuzzTest::InputReader input(in_data, in_size);
  const uint8_t choice = input.take<uint8_t>();
  const google::protobuf::MessageLite& type = typeOf(choice);
  const Raziv::LogScope scope(&FuzzTest::clientLog(FuzzTest::clientLogLevelOf(choice >> 4)));

  // The body in a block of exactly its size.
  const size_t size = input.size();
  std::unique_ptr<uint8_t[]> body(new uint8_t[size == 0 ? 1 : size]);
  std::copy(input.data(), input.data() + size, body.get());
  std::unique_ptr<google::protobuf::MessageLite> message(type.New());
  const bool parsed = Raziv::rpc::parseBody(body.get(), static_cast<int>(size), *message);
  // What a log line shows of the message, parsed or not.
  const std::string text = Raziv::textForm(*message);
  const std::string missing = Raziv::missingFields(*message);
  FUZZ_CHECK(!text.empty() || message->ByteSizeLong() == 0);
  if (!parsed) {
    return 0;
  }
  FUZZ_CHECK(message->IsInitialized() && missing.empty());

  // The client's own encoding of it, decoded as the read loop decodes a frame.
  const Raziv::rpc::OutBoundRpcMessage out(exec::rpc::RESPONSE, 1, 2, message.get());
  Raziv::rpc::DataBuf frame;
  FUZZ_CHECK(Raziv::rpc::encode(frame, out));
  uint32_t length = 0;
  const int64_t prefix = Raziv::rpc::lengthDecode(frame.data(), length);
  FUZZ_CHECK(prefix > 0 && static_cast<size_t>(prefix) + length == frame.size());
  Raziv::rpc::InBoundRpcMessage in;
  FUZZ_CHECK(Raziv::rpc::decode(frame.data() + prefix, static_cast<int32_t>(length), in));
  std::unique_ptr<google::protobuf::MessageLite> again(type.New());
  FUZZ_CHECK(Raziv::rpc::parseBody(in, *again));
  FUZZ_CHECK(again->SerializePartialAsString() == message->SerializePartialAsString());
  FUZZ_CHECK(Raziv::textForm(*again) == text);
  return 0;
}
