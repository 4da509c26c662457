// Interval text read the way both conversion directions read it: the shared reader with a kind
// and precisions, the seconds routines into their holders, a fetch of character text into an
// interval structure and a character parameter into an interval value, each narrow and as
// UTF-16. The first byte picks the kind, the second the leading precision, the third the
// fractional precision; the rest is the text. What is read lies within its kind's ranges,
// narrow and wide ASCII text read alike, both directions agree with the reader, and an
// interval's own text reads back as the same interval.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "RecordingWarningListener.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/IntervalParser/IntervalParserFacade.h"
#include "Support/Platform.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/CharToIntervalTypesConversion.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IntervalFields.h"
#include "Support/TypedDataWrapper/IntervalToOtherTypesConversion.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TDWDaySecondInterval.h"
#include "Support/TypedDataWrapper/TDWHourSecondInterval.h"
#include "Support/TypedDataWrapper/TDWMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSecondInterval.h"

using namespace Quarn::Support;
using namespace Quarn::Support::IntervalFields;

namespace {

struct Kind {
  IntervalType kind;
  int16_t sqlType;
  int16_t cType;
};
// In the order of the ODBC interval codes 1 to 13.
const Kind KINDS[] = {
    {INTERVAL_YEAR, SQL_INTERVAL_YEAR, SQL_C_INTERVAL_YEAR},
    {INTERVAL_MONTH, SQL_INTERVAL_MONTH, SQL_C_INTERVAL_MONTH},
    {INTERVAL_DAY, SQL_INTERVAL_DAY, SQL_C_INTERVAL_DAY},
    {INTERVAL_HOUR, SQL_INTERVAL_HOUR, SQL_C_INTERVAL_HOUR},
    {INTERVAL_MINUTE, SQL_INTERVAL_MINUTE, SQL_C_INTERVAL_MINUTE},
    {INTERVAL_SECOND, SQL_INTERVAL_SECOND, SQL_C_INTERVAL_SECOND},
    {INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_YEAR_TO_MONTH, SQL_C_INTERVAL_YEAR_TO_MONTH},
    {INTERVAL_DAY_TO_HOUR, SQL_INTERVAL_DAY_TO_HOUR, SQL_C_INTERVAL_DAY_TO_HOUR},
    {INTERVAL_DAY_TO_MINUTE, SQL_INTERVAL_DAY_TO_MINUTE, SQL_C_INTERVAL_DAY_TO_MINUTE},
    {INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY_TO_SECOND},
    {INTERVAL_HOUR_TO_MINUTE, SQL_INTERVAL_HOUR_TO_MINUTE, SQL_C_INTERVAL_HOUR_TO_MINUTE},
    {INTERVAL_HOUR_TO_SECOND, SQL_INTERVAL_HOUR_TO_SECOND, SQL_C_INTERVAL_HOUR_TO_SECOND},
    {INTERVAL_MINUTE_TO_SECOND, SQL_INTERVAL_MINUTE_TO_SECOND, SQL_C_INTERVAL_MINUTE_TO_SECOND}};

bool isUsable(ConversionStatus in_status) {
  return in_status == CONVERSION_SUCCESS || in_status == CONVERSION_LOST_NEGATIVE ||
         in_status == CONVERSION_LOST_POSITIVE;
}

int clampPrecision(int16_t in_precision) {
  return in_precision < 0 ? 0 : (in_precision > 9 ? 9 : in_precision);
}

// The fields of a read interval lie within their kind: a leading field below 10^9, the later
// ones within their natural ranges, the fields the kind lacks zero and a fraction below
// 10^in_fractionDigits (none for kinds without seconds).
void checkRanges(const IntervalDescriptor& in_kind, const IntervalValue& in_value,
                 int in_fractionDigits) {
  static const uint64_t LIMITS[2][4] = {{0, 24, 60, 60}, {0, 12, 0, 0}};
  const int last = in_kind.isYearMonth ? MONTH : SECOND;
  for (int f = 0; f <= 3; ++f) {
    if (!in_kind.Has(f) || f > last) {
      FUZZ_CHECK(in_value.field[f] == 0);
    } else if (f == in_kind.first) {
      FUZZ_CHECK(in_value.field[f] < 1000000000u);
    } else {
      FUZZ_CHECK(in_value.field[f] < LIMITS[in_kind.isYearMonth][f]);
    }
  }
  if (in_kind.HasSeconds()) {
    FUZZ_CHECK(0 <= in_fractionDigits && in_fractionDigits <= 9);
    FUZZ_CHECK(in_value.fraction < PowerOfTen(in_fractionDigits));
  } else {
    FUZZ_CHECK(in_value.fraction == 0);
  }
}

bool sameFields(const IntervalValue& in_a, const IntervalValue& in_b) {
  return std::equal(in_a.field, in_a.field + 4, in_b.field) && in_a.fraction == in_b.fraction &&
         in_a.isNegative == in_b.isNegative;
}

// What the shared reader gives, its fraction cut to in_precision digits as both directions do.
struct Reading {
  ConversionStatus status = CONVERSION_INVALID_TEXT;
  IntervalValue value;
  int16_t digits = 0;
  bool cut = false;
};

Reading read(const std::string& in_text, IntervalType in_kind, int16_t in_precision,
             IntervalParserFacade& io_facade) {
  Reading r;
  r.status = CharToIntervalTypesConversion::ReadInterval(in_text.data(), in_text.size(), in_kind,
                                                         in_precision, io_facade, r.value,
                                                         r.digits);
  FUZZ_CHECK(CONVERSION_SUCCESS <= r.status && r.status <= CONVERSION_LOST_POSITIVE);
  if (isUsable(r.status)) {
    const IntervalDescriptor kind = DescriptorOf(in_kind);
    checkRanges(kind, r.value, r.digits);
    FUZZ_CHECK(r.value.isNegative == (r.status == CONVERSION_LOST_NEGATIVE) ||
               r.status == CONVERSION_SUCCESS);
    if (kind.HasSeconds() && r.digits > in_precision) {
      r.value.fraction = ScaleFraction(r.value.fraction, r.digits, in_precision, r.cut);
      r.digits = in_precision;
    }
  }
  return r;
}

// The seconds routine of each kind with seconds writes what the reader read, cut to the
// precision.
void checkSecondsRoutine(const std::string& in_text, IntervalType in_kind, int16_t in_precision,
                         const Reading& in_reading, IntervalParserFacade& io_facade) {
  IntervalValue got;
  ConversionStatus status = CONVERSION_INVALID_TEXT;
  auto take = [&got](const auto& in_holder, uint64_t in_day, uint64_t in_hour,
                     uint64_t in_minute) {
    got.field[DAY] = in_day;
    got.field[HOUR] = in_hour;
    got.field[MINUTE] = in_minute;
    got.field[SECOND] = in_holder.m_second;
    got.fraction = in_holder.m_fraction;
    got.isNegative = in_holder.m_isNegative;
  };
  const char* text = in_text.data();
  const size_t size = in_text.size();
  switch (in_kind) {
    case INTERVAL_SECOND: {
      TDWSecondInterval h;
      status = CharToIntervalTypesConversion::CharToSecondsInterval(text, size, in_precision, h,
                                                                    io_facade);
      take(h, 0, 0, 0);
      break;
    }
    case INTERVAL_MINUTE_TO_SECOND: {
      TDWMinuteSecondInterval h;
      status = CharToIntervalTypesConversion::CharToMinuteToSecondInterval(text, size,
                                                                           in_precision, h,
                                                                           io_facade);
      take(h, 0, 0, h.m_minute);
      break;
    }
    case INTERVAL_HOUR_TO_SECOND: {
      TDWHourSecondInterval h;
      status = CharToIntervalTypesConversion::CharToHourToSecondInterval(text, size,
                                                                         in_precision, h,
                                                                         io_facade);
      take(h, 0, h.m_hour, h.m_minute);
      break;
    }
    case INTERVAL_DAY_TO_SECOND: {
      TDWDaySecondInterval h;
      status = CharToIntervalTypesConversion::CharToDayToSecondInterval(text, size,
                                                                        in_precision, h,
                                                                        io_facade);
      take(h, h.m_day, h.m_hour, h.m_minute);
      break;
    }
    default:
      return;
  }
  if (!isUsable(in_reading.status)) {
    FUZZ_CHECK(status == in_reading.status);
    return;
  }
  const ConversionStatus expected =
      (in_reading.status == CONVERSION_SUCCESS && in_reading.cut)
          ? CharToIntervalTypesConversion::BySign(CONVERSION_LOST_POSITIVE,
                                                  in_reading.value.isNegative)
          : in_reading.status;
  FUZZ_CHECK(status == expected);
  FUZZ_CHECK(sameFields(got, in_reading.value));
}

// The interval's own text, with the leading field's digits as its precision, reads back as
// the same interval.
void checkFormattedText(IntervalType in_kind, int16_t in_precision, const Reading& in_reading,
                        IntervalParserFacade& io_facade) {
  const IntervalDescriptor kind = DescriptorOf(in_kind);
  IntervalValue value = in_reading.value;
  if (kind.HasSeconds() && in_reading.digits < in_precision) {
    bool unused = false;
    value.fraction = ScaleFraction(value.fraction, in_reading.digits, in_precision, unused);
  }
  const std::string text = IntervalToOtherTypesConversion::FormatInterval(
      in_kind, value, static_cast<uint64_t>(DigitCount(value.field[kind.first])), in_precision);
  const Reading again = read(text, in_kind, in_precision, io_facade);
  FUZZ_CHECK(again.status == CONVERSION_SUCCESS);
  if (!kind.HasSeconds() || in_precision == 0) {
    value.fraction = 0;
  }
  IntervalValue back = again.value;
  if (kind.HasSeconds() && again.digits < in_precision) {
    bool unused = false;
    back.fraction = ScaleFraction(back.fraction, again.digits, in_precision, unused);
  }
  FUZZ_CHECK(sameFields(back, value));
}

// The outcome a converter returned: -1 for none, else state * 16 + direction.
long outcomeOf(const AutoPtr<ConversionResult>& in_result) {
  return in_result.IsNull()
             ? -1
             : static_cast<long>(in_result->conversionState) * 16 + in_result->overflowInfo;
}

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

  /// Fetches character text (UTF-8, or UTF-16LE when in_wide) as the C interval type.
  Run fetch(const Kind& in_kind, bool in_wide, const std::string& in_text, uint64_t in_leading,
            int16_t in_precision) {
    Factories& f = *m_factories;
    AutoPtr<SqlTypeMetadata> metadata = f.sqlMetadata.CreateNewSqlTypeMetadata(
        in_wide ? SQL_WVARCHAR : SQL_VARCHAR, false, TDW_BUFFER_OWNED);
    AutoPtr<SqlData> value = f.sqlData.CreateNewSqlData(metadata.Get());
    value->GetMetadata()->SetEncoding(in_wide ? ENC_UTF16_LE : ENC_UTF8);
    value->SetLength(static_cast<uint32_t>(in_text.size()));
    if (!in_text.empty()) {
      std::memcpy(value->GetBuffer(), in_text.data(), in_text.size());
    }
    SqlCData target(f.cMetadata, in_kind.cType);
    target.GetMetadata()->SetLengthOrIntervalPrecision(in_leading);
    target.GetMetadata()->SetPrecision(in_precision);
    AutoPtr<ISqlToCConverter> converter =
        f.converters.CreateNewSqlToCConverter(*value, target, &m_warnings);
    FUZZ_CHECK(!converter.IsNull());
    // A buffer of exactly the structure's size, so that a write past it is caught.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[sizeof(SQL_INTERVAL_STRUCT)]);
    std::memset(buffer.get(), 0xA5, sizeof(SQL_INTERVAL_STRUCT));
    target.SetData(buffer.get());
    Run run;
    run.outcome = outcomeOf(converter->Convert(*value, target));
    run.bytes.assign(reinterpret_cast<const char*>(buffer.get()), sizeof(SQL_INTERVAL_STRUCT));
    m_warnings.m_posts.clear();
    return run;
  }

  /// Converts character parameter text (UTF-8, or UTF-16LE when in_wide) into the SQL
  /// interval type; the bytes are the holder's.
  Run bind(const Kind& in_kind, bool in_wide, const std::string& in_text, uint64_t in_leading,
           int16_t in_precision) {
    Factories& f = *m_factories;
    AutoPtr<SqlTypeMetadata> metadata =
        f.sqlMetadata.CreateNewSqlTypeMetadata(in_kind.sqlType, false, TDW_BUFFER_OWNED);
    metadata->SetLengthOrIntervalPrecision(in_leading);
    metadata->SetPrecision(in_precision);
    AutoPtr<SqlData> target = f.sqlData.CreateNewSqlData(metadata.Get());
    SqlCData source(f.cMetadata, in_wide ? SQL_C_WCHAR : SQL_C_CHAR);
    source.GetMetadata()->SetOctetLength(in_text.size());
    if (in_wide) {
      source.GetMetadata()->SetEncoding(ENC_UTF16_LE);
    }
    AutoPtr<ICToSqlConverter> converter =
        f.converters.CreateNewCToSqlConverter(source, *target, &m_warnings);
    FUZZ_CHECK(!converter.IsNull());
    // The application's bytes in a block of their own size, so that a read past them shows.
    std::vector<unsigned char> bytes(in_text.begin(), in_text.end());
    source.SetData(bytes.empty() ? nullptr : bytes.data());
    source.SetLength(static_cast<int64_t>(in_text.size()));
    Run run;
    run.outcome = outcomeOf(converter->Convert(source, *target));
    if (run.outcome == -1) {
      FUZZ_CHECK(!target->IsNull() && target->GetBuffer() != nullptr);
      const IntervalValue value =
          IntervalToOtherTypesConversion::ReadHolder(in_kind.kind, target->GetBuffer());
      // Field by field into zeroed bytes: the structure's padding holds whatever the stack had.
      IntervalValue clean;
      std::memset(static_cast<void*>(&clean), 0, sizeof(clean));
      std::copy(std::begin(value.field), std::end(value.field), std::begin(clean.field));
      clean.fraction = value.fraction;
      clean.isNegative = value.isNegative;
      run.bytes.assign(reinterpret_cast<const char*>(&clean), sizeof(clean));
    }
    m_warnings.m_posts.clear();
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

// The fields of an interval structure a fetch wrote, in the reader's form.
IntervalValue fieldsOf(const IntervalDescriptor& in_kind, const SQL_INTERVAL_STRUCT& in_s) {
  IntervalValue v;
  v.isNegative = in_s.interval_sign == SQL_TRUE;
  if (in_kind.isYearMonth) {
    v.field[YEAR] = in_s.intval.year_month.year;
    v.field[MONTH] = in_s.intval.year_month.month;
  } else {
    v.field[DAY] = in_s.intval.day_second.day;
    v.field[HOUR] = in_s.intval.day_second.hour;
    v.field[MINUTE] = in_s.intval.day_second.minute;
    v.field[SECOND] = in_s.intval.day_second.second;
    v.fraction = in_s.intval.day_second.fraction;
  }
  return v;
}

// A fetch that wrote the structure (no outcome, or a cut fraction or field) wrote what the
// reader read, with a leading field within the application's leading precision.
void checkFetch(const Kind& in_kind, uint64_t in_leading, int16_t in_precision,
                const Run& in_run, const Reading& in_reading) {
  if (in_run.outcome != -1 && in_run.outcome / 16 != CONV_FRACTIONAL_TRUNCATION) {
    return;
  }
  const IntervalDescriptor kind = DescriptorOf(in_kind.kind);
  SQL_INTERVAL_STRUCT s;
  std::memcpy(&s, in_run.bytes.data(), sizeof(s));
  FUZZ_CHECK(s.interval_type == static_cast<SQLINTERVAL>(CodeOf(in_kind.kind)));
  const IntervalValue value = fieldsOf(kind, s);
  checkRanges(kind, value, kind.HasSeconds() ? in_precision : 0);
  FUZZ_CHECK(static_cast<uint64_t>(DigitCount(value.field[kind.first])) <= in_leading);
  FUZZ_CHECK(isUsable(in_reading.status));
  FUZZ_CHECK(sameFields(value, in_reading.value));
}

// A parameter that was converted without an outcome holds what the reader read, with a
// leading field within the column's leading precision.
void checkBind(const Kind& in_kind, uint64_t in_leading, const Run& in_run,
               const Reading& in_reading) {
  if (in_run.outcome != -1) {
    return;
  }
  const IntervalDescriptor kind = DescriptorOf(in_kind.kind);
  IntervalValue value;
  std::memcpy(&value, in_run.bytes.data(), sizeof(value));
  checkRanges(kind, value, kind.HasSeconds() ? 9 : 0);
  FUZZ_CHECK(static_cast<uint64_t>(DigitCount(value.field[kind.first])) <= in_leading);
  FUZZ_CHECK(in_reading.status == CONVERSION_SUCCESS && !in_reading.cut);
  FUZZ_CHECK(sameFields(value, in_reading.value));
}

std::string asUtf16(const std::string& in_ascii) {
  std::string wide;
  for (char c : in_ascii) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  static Converters s_converters;
  static IntervalParserFacade s_facade;
  FuzzTest::InputReader input(in_data, in_size);
  const Kind& kind = KINDS[input.take<uint8_t>() % (sizeof(KINDS) / sizeof(KINDS[0]))];
  // Leading precisions 0 to 11 and fractional precisions -2 to 10: a little past what the
  // types allow on both sides.
  const uint64_t leading = input.take<uint8_t>() % 12;
  const int16_t precision = static_cast<int16_t>(input.take<uint8_t>() % 13) - 2;
  const std::string text = input.rest();
  const IntervalDescriptor descriptor = DescriptorOf(kind.kind);

  // The reader as the fetch calls it (a usable precision only: others are refused before).
  const int16_t readPrecision =
      descriptor.HasSeconds() ? static_cast<int16_t>(clampPrecision(precision)) : 0;
  const Reading reading = read(text, kind.kind, readPrecision, s_facade);
  if (descriptor.HasSeconds()) {
    checkSecondsRoutine(text, kind.kind, readPrecision, reading, s_facade);
  }
  if (isUsable(reading.status)) {
    checkFormattedText(kind.kind, readPrecision, reading, s_facade);
  }

  const Run fetched = s_converters.fetch(kind, false, text, leading, precision);
  if (readPrecision == precision) {
    checkFetch(kind, leading, precision, fetched, reading);
  }
  // A column's precisions lie within 0 to 9: its type refuses others.
  const int16_t columnPrecision = static_cast<int16_t>(clampPrecision(precision));
  const uint64_t columnLeading = std::min<uint64_t>(leading, 9);
  const Run bound = s_converters.bind(kind, false, text, columnLeading, columnPrecision);

  // The parameter's precision is the column's, kept within 0 to 9 as the reader's is.
  checkBind(kind, columnLeading, bound, reading);

  // Wide text is narrowed before it is read: ASCII text must read alike both ways.
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char in_c) { return static_cast<unsigned char>(in_c) < 0x80; });
  if (ascii) {
    const std::string wide = asUtf16(text);
    const Run wideFetched = s_converters.fetch(kind, true, wide, leading, precision);
    FUZZ_CHECK(wideFetched.outcome == fetched.outcome);
    FUZZ_CHECK(wideFetched.bytes == fetched.bytes);
    const Run wideBound = s_converters.bind(kind, true, wide, columnLeading, columnPrecision);
    FUZZ_CHECK(wideBound.outcome == bound.outcome);
    FUZZ_CHECK(wideBound.bytes == bound.bytes);
  }
  return 0;
}
