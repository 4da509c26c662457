// TDWExactNumericType from text: reading quietly and with exceptions agree, and a value that
// is read writes as text that reads back equal.
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"

using Quarn::Support::ErrorException;
using Quarn::Support::TDWExactNumericType;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  const char* text = reinterpret_cast<const char*>(in_data);
  TDWExactNumericType quiet;
  quiet.Set(text, in_size, false);

  TDWExactNumericType loud;
  bool thrown = false;
  try {
    loud.Set(text, in_size, true);
  } catch (const ErrorException&) {
    thrown = true;
  }
  // Both ways of reading agree on what is a number.
  FUZZ_CHECK(thrown == !quiet.IsValid());
  if (thrown) {
    return 0;
  }
  FUZZ_CHECK(loud.Compare(quiet) == 0);
  // A large exponent is read (1e30000) but its plain text has more digits than a number may
  // have, so only values of at most that many digits are written back.
  if (quiet.GetPrecision() > TDWExactNumericType::MAX_DIGITS) {
    return 0;
  }

  for (const bool leadingZero : {true, false}) {
    unsigned long length = 0;
    const std::unique_ptr<char[]> written(quiet.ToCharArray(length, leadingZero));
    FUZZ_CHECK(written != nullptr && written[length] == '\0');
    TDWExactNumericType again;
    again.Set(written.get(), length, false);
    FUZZ_CHECK(again.IsValid());
    FUZZ_CHECK(again.Compare(quiet) == 0);
  }
  return 0;
}
