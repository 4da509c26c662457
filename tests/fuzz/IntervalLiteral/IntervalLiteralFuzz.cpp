// The interval-literal parser as the converters use it: one facade parsing text after text.
// A literal it accepts is described the same way by a fresh parser (no state leaks from the
// texts before), and its value is text of the literal.
#include <string>

#include "FuzzCheck.h"
#include "Support/IntervalParser/IntervalParserFacade.h"

using Quarn::Support::IntervalData;
using Quarn::Support::IntervalParserFacade;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  // The parser reads up to a NUL, as the converters hand it.
  const std::string text(reinterpret_cast<const char*>(in_data), in_size);
  static IntervalParserFacade s_reused;
  IntervalData reused;
  const bool reusedAccepts = s_reused.Parse(text.c_str(), reused);

  IntervalParserFacade fresh;
  IntervalData data;
  const bool accepts = fresh.Parse(text.c_str(), data);
  FUZZ_CHECK(accepts == reusedAccepts);
  if (!accepts) {
    return 0;
  }
  FUZZ_CHECK(data.m_type == reused.m_type && data.m_value == reused.m_value &&
             data.m_sign == reused.m_sign && data.m_leadingPrecision == reused.m_leadingPrecision &&
             data.m_fractionalPrecision == reused.m_fractionalPrecision &&
             data.m_isLeadingPrecisionSet == reused.m_isLeadingPrecisionSet &&
             data.m_isFractionalPrecisionSet == reused.m_isFractionalPrecisionSet);
  FUZZ_CHECK(data.m_value.empty() || text.find(data.m_value) != std::string::npos);
  return 0;
}
