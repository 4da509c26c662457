// One column vector over fuzzed bytes, chosen as the batch builder chooses it: minor type, mode,
// scale and value count come first, the column's bytes (in a block of exactly their size) after.
// Every type the client decodes is reached, the decimals and intervals among them. Whether or
// not the vector validates, reading every value stays inside its bytes; a vector that validates
// also hands out raw values inside them.
#include <cstring>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "ReadEveryValue.h"
#include "UserBitShared.pb.h"
#include "raziv/FieldMetadata.h"
#include "raziv/ValueVectorFactory.h"

using namespace Raziv;

namespace {

const common::MinorType TYPES[] = {
    common::TINYINT,         common::SMALLINT,        common::INT,
    common::BIGINT,          common::FLOAT4,          common::FLOAT8,
    common::DECIMAL9,        common::DECIMAL18,       common::DECIMAL28SPARSE,
    common::DECIMAL38SPARSE, common::DECIMAL28DENSE,  common::DECIMAL38DENSE,
    common::VARDECIMAL,      common::DATE,            common::TIME,
    common::TIMESTAMP,       common::TIMESTAMPTZ,     common::INTERVAL,
    common::INTERVALYEAR,    common::INTERVALDAY,     common::BIT,
    common::VARCHAR,         common::VARBINARY,       common::LATE};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  FuzzTest::InputReader input(in_data, in_size);
  const uint8_t type = input.take<uint8_t>();
  const uint8_t mode = input.take<uint8_t>();
  const int32_t scale = input.take<int32_t>();
  // Counts far beyond the bytes are refused by validation; keep them near the bytes' size.
  const uint32_t count = input.take<uint16_t>();

  exec::shared::SerializedField field;
  field.mutable_major_type()->set_minor_type(TYPES[type % (sizeof(TYPES) / sizeof(TYPES[0]))]);
  field.mutable_major_type()->set_mode(mode % 2 == 0 ? common::DM_REQUIRED : common::DM_OPTIONAL);
  field.mutable_major_type()->set_scale(scale);
  field.mutable_major_type()->set_precision(38);
  field.set_value_count(static_cast<int32_t>(count));
  field.set_buffer_length(static_cast<int32_t>(input.size()));
  FieldMetadata metadata;
  metadata.set(field);

  std::unique_ptr<uint8_t[]> bytes(new uint8_t[input.size()]);
  std::memcpy(bytes.get(), input.data(), input.size());
  const SlicedByteBuf slice(bytes.get(), 0, input.size());
  std::unique_ptr<ValueVectorBase> vector(ValueVectorFactory::allocateValueVector(metadata, &slice));
  FUZZ_CHECK(vector != nullptr);
  std::string problem;
  const bool valid = vector->validate(problem);
  FUZZ_CHECK(valid == problem.empty());
  FuzzTest::readEveryValue(*vector, count, count, bytes.get(), bytes.get() + input.size(),
                           valid);
  return 0;
}
