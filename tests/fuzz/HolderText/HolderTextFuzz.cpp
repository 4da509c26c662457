// The text parsers of the value holders (timestamp, day-to-second and year-to-month intervals,
// GUID). The first byte picks the parser (and, for year-to-month, the leading precision); the
// rest is the text. Reading quietly and reading with exceptions must agree, a value read with
// exceptions must be in range, and a GUID that is read writes back as the same GUID.
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/TDWDaySecondInterval.h"
#include "Support/TypedDataWrapper/TDWGuid.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"
#include "Support/TypedDataWrapper/TDWYearMonthInterval.h"

using namespace Quarn::Support;

namespace {

// Reads in_text into a quiet and a loud holder; true when the loud read did not throw, and then
// both holders must hold the same bytes.
template <typename Holder, typename SetFunction>
bool readBothWays(const std::string& in_text, Holder& out_quiet, Holder& out_loud,
                  SetFunction in_set) {
  in_set(out_quiet, in_text, false);
  try {
    in_set(out_loud, in_text, true);
  } catch (const ErrorException&) {
    return false;
  }
  FUZZ_CHECK(std::memcmp(&out_quiet, &out_loud, sizeof(Holder)) == 0);
  return true;
}

void fuzzTimestamp(const std::string& in_text) {
  // Set leaves ranges alone; the constructor that throws also checks them.
  TDWTimestamp quiet;
  TDWTimestamp loud;
  if (readBothWays(in_text, quiet, loud, [](TDWTimestamp& io_holder, const std::string& in_t,
                                            bool in_throw) {
        if (in_throw) {
          io_holder = TDWTimestamp(in_t.data(), in_t.size(), true);
        } else {
          io_holder.Set(in_t.data(), in_t.size(), false);
        }
      })) {
    FUZZ_CHECK(loud.IsValid());
  }
}

void fuzzDaySecond(const std::string& in_text) {
  TDWDaySecondInterval quiet;
  TDWDaySecondInterval loud;
  if (readBothWays(in_text, quiet, loud,
                   [](TDWDaySecondInterval& io_holder, const std::string& in_t, bool in_throw) {
                     io_holder.Set(in_t, in_throw);
                   })) {
    FUZZ_CHECK(loud.IsValid());
  }
}

void fuzzYearMonth(const std::string& in_text, unsigned int in_precision) {
  TDWYearMonthInterval quiet;
  TDWYearMonthInterval loud;
  if (readBothWays(in_text, quiet, loud,
                   [in_precision](TDWYearMonthInterval& io_holder, const std::string& in_t,
                                  bool in_throw) {
                     io_holder.Set(in_t.data(), in_t.size(), in_precision, in_throw);
                   })) {
    FUZZ_CHECK(loud.IsValid());
  }
}

void fuzzGuid(const std::string& in_text) {
  TDWGuid quiet;
  TDWGuid loud;
  quiet.Set(in_text.data(), in_text.size(), false);
  bool thrown = false;
  try {
    loud.Set(in_text.data(), in_text.size(), true);
  } catch (const ErrorException&) {
    thrown = true;
  }
  FUZZ_CHECK(thrown == !quiet.m_isSet);
  if (thrown) {
    return;
  }
  FUZZ_CHECK(quiet == loud);
  char written[TDWGuid::TEXT_LENGTH + 1];
  quiet.ToCharArray(written, true);
  TDWGuid again(written, false);
  FUZZ_CHECK(again == quiet);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  FuzzTest::InputReader input(in_data, in_size);
  const uint8_t selector = input.take<uint8_t>();
  const std::string text = input.rest();
  // The parsers read their text as the converters hand it: a buffer of exactly its length.
  switch (selector % 4) {
    case 0: fuzzTimestamp(text); break;
    case 1: fuzzDaySecond(text); break;
    case 2: fuzzYearMonth(text, selector / 4 % 21); break;
    default: fuzzGuid(text); break;
  }
  return 0;
}
