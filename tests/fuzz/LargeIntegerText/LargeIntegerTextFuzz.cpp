// LargeInteger from decimal text: a number that is read writes back as the same digits.
#include <string>

#include "FuzzCheck.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/LargeInteger.h"

using Quarn::Support::ErrorException;
using Quarn::Support::LargeInteger;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  const std::string text(reinterpret_cast<const char*>(in_data), in_size);
  LargeInteger number;
  try {
    number.FromString(text.data(), static_cast<int32_t>(text.size()));
  } catch (const ErrorException&) {
    return 0;  // not digits, or too large: refused
  }
  char written[LargeInteger::MAX_DIGITS + 2];
  const int32_t length = number.ToString(written, 0);
  FUZZ_CHECK(length > 0 && length <= LargeInteger::MAX_DIGITS);
  std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
  if (digits.empty()) {
    digits = "0";
  }
  FUZZ_CHECK(std::string(written, static_cast<size_t>(length)) == digits);
  return 0;
}
