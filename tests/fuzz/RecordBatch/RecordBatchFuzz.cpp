// A query-data message as the read loop turns it into a batch. The input is a 16-bit
// little-endian length, that many bytes of the QueryData header, and the body. The header is
// parsed as the read loop parses it, once with the client log off and once at its most detailed
// (which checks its text and shows it); the body sits in a receive buffer of exactly its size;
// when build() accepts the batch, every value of every column is read. Nothing reaches
// protobuf's log handler, the application's.
#include <cstring>
#include <memory>

#include "ClientLog.h"
#include "FuzzCheck.h"
#include "ReadEveryValue.h"
#include "RpcMessage.h"
#include "SchemaPool.h"
#include "UserBitShared.pb.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/RecordBatch.h"

using namespace Raziv;

namespace {

void buildAndRead(const uint8_t* in_data, size_t in_size, FuzzTest::ClientLogLevel in_log) {
  const LogScope scope(&FuzzTest::clientLog(in_log));
  FuzzTest::InputReader input(in_data, in_size);
  // Taken before the rest is measured: as arguments of one call, the two could run in either
  // order, and the length could then overstate what is left.
  const uint16_t declared = input.take<uint16_t>();
  const size_t headerLength = std::min<size_t>(declared, input.size());
  std::unique_ptr<exec::shared::QueryData> header(new exec::shared::QueryData());
  if (!rpc::parseBody(input.data(), static_cast<int>(headerLength), *header)) {
    return;  // the read loop refuses a header that does not parse
  }
  // The log line the read loop writes of it.
  static_cast<void>(textForm(*header));
  const uint8_t* bodyBytes = input.data() + headerLength;
  const size_t bodySize = input.size() - headerLength;

  std::unique_ptr<AllocatedBuffer> buffer(new AllocatedBuffer(bodySize));
  if (bodySize != 0) {
    std::memcpy(buffer->m_pBuffer, bodyBytes, bodySize);
  }
  const uint8_t* body = buffer->m_pBuffer;
  RecordBatch batch(header.release(), buffer.release(), body);
  if (batch.build() != 0) {
    FUZZ_CHECK(!batch.getError().empty());
    return;
  }
  FUZZ_CHECK(batch.getError().empty());
  FUZZ_CHECK(batch.getFields().size() == batch.getNumFields());
  for (const FieldBatch* field : batch.getFields()) {
    const ValueVectorBase* vector = field->getVector();
    if (vector == nullptr) {
      continue;  // no bytes and no records
    }
    // The driver reads a value for each record of the batch.
    FuzzTest::readEveryValue(*vector, batch.getNumRecords(),
                             field->getFieldMetadata().getValueCount(), body, body + bodySize,
                             true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  FuzzTest::watchProtobufLog();
  buildAndRead(in_data, in_size, FuzzTest::ClientLogLevel::OFF);
  buildAndRead(in_data, in_size, FuzzTest::ClientLogLevel::TRACE);
  return 0;
}
