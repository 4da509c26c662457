// One column vector over fuzzed bytes, chosen as the batch builder chooses it: minor type, mode,
// scale and value count come first, the column's bytes (in a block of exactly their size) after.
// Every type the client decodes is reached, the decimals and intervals among them. Whether or
// not the vector validates, reading every value stays inside its bytes; a vector that validates
// also hands out raw values inside them, and DECIMAL9 and DECIMAL18 values read as their text.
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

// The text of a DECIMAL9 or DECIMAL18 value, written independently of the client: the digits,
// zero-padded to the scale, a point before the last scale of them and nothing before it when
// only the sign would stand there; a negative scale appends zeros to a value that is not 0.
std::string expectedDecimalText(long long in_unscaled, int32_t in_scale) {
  const bool negative = in_unscaled < 0;
  std::string digits = std::to_string(in_unscaled);
  if (negative) {
    digits.erase(0, 1);
  }
  if (in_scale <= 0) {
    if (in_unscaled != 0) {
      digits.append(static_cast<size_t>(-static_cast<int64_t>(in_scale)), '0');
    }
    return (negative ? "-" : "") + digits;
  }
  const size_t scale = static_cast<size_t>(in_scale);
  if (digits.size() < scale) {
    digits.insert(0, scale - digits.size(), '0');
  }
  return (negative ? "-" : "") + digits.substr(0, digits.size() - scale) + "." +
         digits.substr(digits.size() - scale);
}

// DECIMAL9 and DECIMAL18 columns of a modest scale: every value held reads as its text.
template <typename T>
void checkTrivialDecimals(const ValueVectorBase& in_vector, const uint8_t* in_bytes, size_t in_size,
                          size_t in_count, int32_t in_scale) {
  if (in_scale < -200 || in_scale > 200) {
    return;
  }
  for (size_t i = 0; i < in_count && (i + 1) * sizeof(T) <= in_size && i < 512; ++i) {
    T unscaled;
    std::memcpy(&unscaled, in_bytes + i * sizeof(T), sizeof(T));
    char text[512] = {};
    in_vector.getValueAt(i, text, sizeof(text) - 1);
    FUZZ_CHECK(std::string(text) == expectedDecimalText(unscaled, in_scale));
  }
}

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
  if (metadata.getDataMode() == common::DM_REQUIRED) {
    if (metadata.getMinorType() == common::DECIMAL9) {
      checkTrivialDecimals<int32_t>(*vector, bytes.get(), input.size(), count, scale);
    } else if (metadata.getMinorType() == common::DECIMAL18) {
      checkTrivialDecimals<int64_t>(*vector, bytes.get(), input.size(), count, scale);
    }
  }
  return 0;
}
