// Character values fetched into numbers, bits, numeric structures, dates, times and timestamps
// through the converter registry, as a fetch does. The first byte picks the C type, the second
// its precision and scale; the rest is the text. ASCII text read narrow and as UTF-16 must give
// the same outcome and value, a fetch without a buffer the same outcome; a date, time or
// timestamp that was read is valid; a plain decimal integer reads as itself or fails as out of
// range.
#include <iconv.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "RecordingWarningListener.h"
#include "Support/Platform.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"

using namespace Quarn::Support;

namespace {

struct Target {
  int16_t type;
  int bits;         // for an integer type: its width, else 0
  bool isUnsigned;  // for an integer type
};
const Target TARGETS[] = {
    {SQL_C_STINYINT, 8, false},  {SQL_C_UTINYINT, 8, true},  {SQL_C_SSHORT, 16, false},
    {SQL_C_SLONG, 32, false},    {SQL_C_ULONG, 32, true},    {SQL_C_SBIGINT, 64, false},
    {SQL_C_UBIGINT, 64, true},   {SQL_C_DOUBLE, 0, false},   {SQL_C_FLOAT, 0, false},
    {SQL_C_BIT, 0, false},       {SQL_C_NUMERIC, 0, false},  {SQL_C_TYPE_DATE, 0, false},
    {SQL_C_TYPE_TIME, 0, false}, {SQL_C_TYPE_TIMESTAMP, 0, false}};

// The outcome the converter returned (state and direction), or -1 for none.
struct Run {
  long outcome = -1;
  std::string bytes;
};

// The process services and registries, set up once as the driver's start-up does.
class Converters {
 public:
  Converters() {
    FUZZ_CHECK(Platform::InitializePlatform(false));
    quarn_wstring::s_appCharEncoding = ENC_UTF8;
    quarn_wstring::SetDriverManagerEncoding(ENC_UTF16_LE);
    quarn_wstring::SetDatabaseCharEncoding(ENC_UTF8);
    quarn_wstring::SetDatabaseWCharEncoding(ENC_UTF16_LE);
    SingletonWrapperT<SqlDataTypeUtilities>::SetInstance(new SqlDataTypeUtilities());
    SingletonWrapperT<SqlCDataTypeUtilities>::SetInstance(new SqlCDataTypeUtilities());
    m_factories.reset(new Factories());
  }

  /// Converts in_text held as in_sqlType (encoded in in_encoding) into a buffer of the C type.
  Run convert(int16_t in_sqlType, EncodingType in_encoding, const std::string& in_text,
              int16_t in_cType, int16_t in_precision, int16_t in_scale, bool in_nullTarget) {
    Factories& f = *m_factories;
    m_warnings.m_posts.clear();
    AutoPtr<SqlTypeMetadata> metadata =
        f.sqlMetadata.CreateNewSqlTypeMetadata(in_sqlType, false, TDW_BUFFER_OWNED);
    AutoPtr<SqlData> value = f.sqlData.CreateNewSqlData(metadata.Get());
    value->GetMetadata()->SetEncoding(in_encoding);
    value->SetLength(static_cast<uint32_t>(in_text.size()));
    if (!in_text.empty()) {
      std::memcpy(value->GetBuffer(), in_text.data(), in_text.size());
    }
    SqlCData target(f.cMetadata, in_cType);
    target.GetMetadata()->SetPrecision(in_precision);
    target.GetMetadata()->SetScale(in_scale);
    AutoPtr<ISqlToCConverter> converter =
        f.converters.CreateNewSqlToCConverter(*value, target, &m_warnings);
    FUZZ_CHECK(!converter.IsNull());
    const SqlCTypeMetadata& cMetadata = *target.GetMetadata();
    FUZZ_CHECK(cMetadata.IsFixedLength());
    // A buffer of exactly the value's size, so that a write past it is caught.
    const size_t size = cMetadata.GetFixedOctetLength();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    std::memset(buffer.get(), 0xA5, size);
    if (!in_nullTarget) {
      target.SetData(buffer.get());
    }
    AutoPtr<ConversionResult> result = converter->Convert(*value, target);
    Run run;
    if (!result.IsNull()) {
      run.outcome = static_cast<long>(result->conversionState) * 16 + result->overflowInfo;
    }
    run.bytes.assign(reinterpret_cast<const char*>(buffer.get()), size);
    return run;
  }

 private:
  struct Factories {
    SqlTypeMetadataFactory sqlMetadata;
    SqlDataFactory sqlData;
    SqlCTypeMetadataFactory cMetadata;
    SqlConverterFactory converters;
  };
  std::unique_ptr<Factories> m_factories;
  QuarnTest::RecordingWarningListener m_warnings;
};

// The text as UTF-16LE, or false when it is not valid UTF-8.
bool toUtf16(const std::string& in_text, std::string& out_wide) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1));
  out_wide.assign(in_text.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(in_text.data());
  size_t inLeft = in_text.size();
  char* out = &out_wide[0];
  size_t outLeft = out_wide.size();
  const bool ok = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  out_wide.resize(out_wide.size() - outLeft);
  return ok;
}

// For text that is, between blanks, an optionally signed run of up to 30 decimal digits: its
// value, and true.
bool plainInteger(const std::string& in_text, __int128& out_value) {
  size_t begin = in_text.find_first_not_of(' ');
  if (begin == std::string::npos) {
    return false;
  }
  const size_t end = in_text.find_last_not_of(' ') + 1;
  const bool negative = in_text[begin] == '-';
  if (in_text[begin] == '-' || in_text[begin] == '+') {
    ++begin;
  }
  if (begin == end || end - begin > 30) {
    return false;
  }
  __int128 value = 0;
  for (size_t i = begin; i < end; ++i) {
    if (in_text[i] < '0' || in_text[i] > '9') {
      return false;
    }
    value = value * 10 + (in_text[i] - '0');
  }
  out_value = negative ? -value : value;
  return true;
}

void checkInteger(const Target& in_target, const std::string& in_text, const Run& in_run) {
  __int128 expected = 0;
  if (!plainInteger(in_text, expected)) {
    return;
  }
  const __int128 one = 1;
  const __int128 low = in_target.isUnsigned ? 0 : -(one << (in_target.bits - 1));
  const __int128 high = in_target.isUnsigned ? (one << in_target.bits) - 1
                                             : (one << (in_target.bits - 1)) - 1;
  if (expected < low || expected > high) {
    FUZZ_CHECK(in_run.outcome / 16 == CONV_NUMERIC_OUT_OF_RANGE);
    return;
  }
  FUZZ_CHECK(in_run.outcome == -1);
  __int128 got = 0;
  if (in_target.isUnsigned) {
    uint64_t raw = 0;
    std::memcpy(&raw, in_run.bytes.data(), in_target.bits / 8);
    got = raw;
  } else {
    int64_t raw = 0;
    std::memcpy(&raw, in_run.bytes.data(), in_target.bits / 8);
    // Sign-extend the width that was written.
    const int shift = 64 - in_target.bits;
    got = static_cast<int64_t>(static_cast<uint64_t>(raw) << shift) >> shift;
  }
  FUZZ_CHECK(got == expected);
}

// A date, time or timestamp that was written with success or a fractional truncation.
void checkTemporal(int16_t in_cType, const Run& in_run) {
  if (in_run.outcome != -1 && in_run.outcome / 16 != CONV_FRACTIONAL_TRUNCATION) {
    return;
  }
  if (in_cType == SQL_C_TYPE_DATE) {
    SQL_DATE_STRUCT date;
    std::memcpy(&date, in_run.bytes.data(), sizeof(date));
    FUZZ_CHECK(TDWDate::Validate(date.year, date.month, date.day));
  } else if (in_cType == SQL_C_TYPE_TIME) {
    SQL_TIME_STRUCT time;
    std::memcpy(&time, in_run.bytes.data(), sizeof(time));
    FUZZ_CHECK(TDWTime::Validate(time.hour, time.minute, time.second, 0));
  } else if (in_cType == SQL_C_TYPE_TIMESTAMP) {
    TDWTimestamp timestamp;
    std::memcpy(&timestamp, in_run.bytes.data(), sizeof(timestamp));
    FUZZ_CHECK(timestamp.IsValid());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static Converters s_converters;
  FuzzTest::InputReader input(in_data, in_size);
  const Target& target = TARGETS[input.take<uint8_t>() % (sizeof(TARGETS) / sizeof(TARGETS[0]))];
  const uint8_t describe = input.take<uint8_t>();
  // Precision 0 to 15 and scale 0 to 15 for numeric structures; 0 to 15 fraction digits for
  // timestamps, beyond nanoseconds included.
  const int16_t precision = static_cast<int16_t>(
      target.type == SQL_C_NUMERIC ? 1 + (describe & 0x0F) * 2 : describe & 0x0F);
  const int16_t scale = static_cast<int16_t>(describe >> 4);
  const std::string text = input.rest();

  const Run narrow = s_converters.convert(SQL_VARCHAR, ENC_UTF8, text, target.type, precision,
                                          scale, false);
  const Run unbuffered = s_converters.convert(SQL_VARCHAR, ENC_UTF8, text, target.type,
                                              precision, scale, true);
  FUZZ_CHECK(unbuffered.outcome == narrow.outcome);
  // Wide text is narrowed to ASCII before it is read, and refused first when it is not
  // ASCII: only ASCII text must read alike both ways.
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char in_c) { return static_cast<unsigned char>(in_c) < 0x80; });
  std::string wide;
  if (ascii && toUtf16(text, wide)) {
    const Run wideRun = s_converters.convert(SQL_WVARCHAR, ENC_UTF16_LE, wide, target.type,
                                             precision, scale, false);
    FUZZ_CHECK(wideRun.outcome == narrow.outcome);
    if (narrow.outcome == -1) {
      FUZZ_CHECK(wideRun.bytes == narrow.bytes);
    }
  }
  if (target.bits != 0) {
    checkInteger(target, text, narrow);
  }
  checkTemporal(target.type, narrow);
  return 0;
}
