// Decimal text to double: quarn_strtod must agree exactly with the C library's correctly rounded
// strtod (in the C locale) on every text both read as decimal, and atod, which rounds each
// power of ten once, must stay close to it.
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "Support/Tools/atod.h"
#include "Support/quarn_strtod.h"

namespace {

// Forms strtod reads and quarn_strtod does not: hexadecimal, infinity and NaN.
bool hasOtherForm(const std::string& in_text) {
  size_t i = in_text.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) {
    return false;
  }
  if (in_text[i] == '+' || in_text[i] == '-') {
    ++i;
  }
  const std::string rest = in_text.substr(i, 2);
  return rest == "0x" || rest == "0X" || (!rest.empty() && std::string("iInN").find(rest[0]) !=
                                                                std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  const std::string text(reinterpret_cast<const char*>(in_data), in_size);
  const char* start = text.c_str();

  char* end = nullptr;
  const double value = quarn_strtod(start, &end);
  FUZZ_CHECK(end >= start && end <= start + text.size());

  // The exponent clamp at 19999 may only show with a text of more digits than that.
  if (!hasOtherForm(text) && text.size() < 16000) {
    std::setlocale(LC_NUMERIC, "C");
    char* expectedEnd = nullptr;
    const double expected = std::strtod(start, &expectedEnd);
    FUZZ_CHECK(end == expectedEnd);
    FUZZ_CHECK((std::isnan(value) && std::isnan(expected)) ||
               (value == expected && std::signbit(value) == std::signbit(expected)));
  }

  unsigned int length = static_cast<unsigned int>(text.size());
  const double fast = atod(in_data != nullptr ? reinterpret_cast<const char*>(in_data) : "",
                           &length);
  FUZZ_CHECK(length == static_cast<unsigned int>(-1) || length <= text.size());
  const double whole = atod(start, nullptr);
  if (text.size() <= 1279) {
    // Bounded by the length or by the terminator, the same bytes give the same number.
    FUZZ_CHECK(fast == whole || (std::isnan(fast) && std::isnan(whole)));
  }
  if (std::isnormal(value) && std::isnormal(whole) && std::fabs(value) < 1e300) {
    FUZZ_CHECK(std::fabs(whole - value) <= std::fabs(value) * 1e-14);
  }
  return 0;
}
