// Interval values fetched as text, intervals, integers and numeric structures, and text
// fetched as intervals.
#include "SqlToCHarness.h"

#include "Support/NumberConversionExceptions.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/IntervalFields.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "Support/quarn_wstring.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <initializer_list>

using namespace Quarn::Support;
using namespace QuarnTest;
using boost::multiprecision::cpp_int;

namespace {

/// The 28 bytes of an interval structure: code, sign, then the five 32-bit fields (year and
/// month, or day, hour, minute, second and fraction).
std::string CInterval(std::uint32_t in_code, bool in_isNegative,
                      std::initializer_list<std::uint32_t> in_fields) {
  std::string bytes(28, '\0');
  std::memcpy(&bytes[0], &in_code, 4);
  bytes[4] = in_isNegative ? 1 : 0;
  std::size_t offset = 8;
  for (std::uint32_t field : in_fields) {
    std::memcpy(&bytes[offset], &field, 4);
    offset += 4;
  }
  return bytes;
}

const std::string ZERO(28, '\0');

class IntervalToCTest : public SqlToCTest {
protected:
  /// A SQL interval value: its fields (the fraction last for kinds with seconds), its sign and
  /// its precisions.
  AutoPtr<SqlData> Interval(std::int16_t in_sqlType, const std::vector<std::uint32_t>& in_fields,
                            bool in_isNegative = false, std::uint64_t in_leading = 2,
                            std::int16_t in_precision = 6) {
    std::string bytes;
    for (std::uint32_t field : in_fields) bytes += Raw(field);
    bytes += std::string(1, in_isNegative ? '\1' : '\0') + std::string(3, '\0');
    AutoPtr<SqlData> value = MakeValue(in_sqlType, bytes);
    value->GetMetadata()->SetLengthOrIntervalPrecision(in_leading);
    value->GetMetadata()->SetPrecision(in_precision);
    return value;
  }

  AutoPtr<SqlData> Text(const std::string& in_utf8, bool in_isWide) {
    AutoPtr<SqlData> value = in_isWide ? MakeValue(SQL_WVARCHAR, Encode(in_utf8, "UTF-16LE"))
                                       : MakeValue(SQL_VARCHAR, in_utf8);
    value->GetMetadata()->SetEncoding(in_isWide ? ENC_UTF16_LE : ENC_UTF8);
    return value;
  }

  ConversionRun RunInterval(SqlData& in_value, std::int16_t in_cType, std::uint64_t in_leading,
                            std::int16_t in_precision, bool in_nullTarget = false) {
    return Run(in_value, in_cType, 0, in_nullTarget, [&](SqlCTypeMetadata& m) {
      m.SetLengthOrIntervalPrecision(in_leading);
      m.SetPrecision(in_precision);
    });
  }
};

struct TextToIntervalCase {
  std::string text;
  std::int16_t cType;
  std::uint64_t leading;
  std::int16_t precision;
  std::string written;  // the 28 bytes
  std::string outcome;
};

TEST_F(IntervalToCTest, TextFoldsIntoTheTargetsFields) {
  const TextToIntervalCase cases[] = {
      {"5", SQL_C_INTERVAL_DAY, 2, 0, CInterval(3, false, {5}), ""},
      {"100", SQL_C_INTERVAL_DAY, 2, 0, ZERO, "22015 large"},
      {"100", SQL_C_INTERVAL_DAY, 3, 0, CInterval(3, false, {100}), ""},
      {"-5", SQL_C_INTERVAL_DAY, 2, 0, CInterval(3, true, {5}), ""},
      {"-100", SQL_C_INTERVAL_DAY, 2, 0, ZERO, "22015 small"},
      {"1 12:00:00", SQL_C_INTERVAL_DAY, 2, 0, CInterval(3, false, {1}), "01S07 down"},
      {"1 24:00:00", SQL_C_INTERVAL_DAY, 2, 0, CInterval(3, false, {2}), ""},
      // Lost hours do not hide a day count beyond the precision.
      {"100 12", SQL_C_INTERVAL_DAY, 2, 0, ZERO, "22015 large"},
      {"1 02:03:04.5", SQL_C_INTERVAL_DAY_TO_SECOND, 2, 6, CInterval(10, false, {1, 2, 3, 4, 500000}), ""},
      {"1 02:03:04.1234567", SQL_C_INTERVAL_DAY_TO_SECOND, 2, 6, CInterval(10, false, {1, 2, 3, 4, 123456}), "01S07 down"},
      {"-1 02:03:04.1234567", SQL_C_INTERVAL_DAY_TO_SECOND, 2, 6, CInterval(10, true, {1, 2, 3, 4, 123456}), "01S07 up"},
      {"1 02:03:04.1200000", SQL_C_INTERVAL_DAY_TO_SECOND, 2, 6, CInterval(10, false, {1, 2, 3, 4, 120000}), ""},
      {"90", SQL_C_INTERVAL_SECOND, 2, 6, CInterval(6, false, {0, 0, 0, 90, 0}), ""},
      {"1:30", SQL_C_INTERVAL_SECOND, 2, 6, CInterval(6, false, {0, 0, 0, 90, 0}), ""},
      {"1:30.25", SQL_C_INTERVAL_SECOND, 2, 2, CInterval(6, false, {0, 0, 0, 90, 25}), ""},
      {"100.5", SQL_C_INTERVAL_SECOND, 2, 2, ZERO, "22015 large"},
      {"5-3", SQL_C_INTERVAL_YEAR_TO_MONTH, 2, 0, CInterval(7, false, {5, 3}), ""},
      {"5-3", SQL_C_INTERVAL_MONTH, 2, 0, CInterval(2, false, {0, 63}), ""},
      {"5-3", SQL_C_INTERVAL_YEAR, 2, 0, CInterval(1, false, {5}), "01S07 down"},
      {"5-12", SQL_C_INTERVAL_YEAR_TO_MONTH, 2, 0, CInterval(7, false, {}), "22018"},
      {"7", SQL_C_INTERVAL_MONTH, 2, 0, CInterval(2, false, {0, 7}), ""},
      {"7", SQL_C_INTERVAL_YEAR_TO_MONTH, 2, 0, CInterval(7, false, {7, 0}), ""},
      {"INTERVAL '2' DAY", SQL_C_INTERVAL_HOUR, 2, 0, CInterval(4, false, {}), "22018"},
      {"INTERVAL -'2' DAY", SQL_C_INTERVAL_DAY, 2, 0, CInterval(3, true, {2}), ""},
      {"25", SQL_C_INTERVAL_HOUR_TO_MINUTE, 2, 0, CInterval(11, false, {0, 25, 0}), ""},
      {"25:61", SQL_C_INTERVAL_HOUR_TO_MINUTE, 2, 0, CInterval(11, false, {0, 26, 1}), ""},
      {"abc", SQL_C_INTERVAL_DAY, 2, 0, CInterval(3, false, {}), "22018"},
      {"1.0000000001", SQL_C_INTERVAL_SECOND, 2, 6, ZERO, "22015"},
      // A fold past 32 bits is refused by sign, never wrapped into a small number.
      {"178956971 0", SQL_C_INTERVAL_HOUR, 9, 0, CInterval(4, false, {}), "22015 large"},
      {"-178956971 0", SQL_C_INTERVAL_HOUR, 9, 0, CInterval(4, false, {}), "22015 small"},
      // A fractional precision no structure can carry.
      {"1.5", SQL_C_INTERVAL_SECOND, 2, 10, std::string(), "22015"},
  };
  for (const TextToIntervalCase& c : cases) {
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(testing::Message() << "'" << c.text << "' as " << c.cType << (wide ? " wide" : ""));
      AutoPtr<SqlData> value = Text(c.text, wide);
      const ConversionRun run = RunInterval(*value, c.cType, c.leading, c.precision);
      EXPECT_EQ(c.outcome, run.outcome);
      EXPECT_EQ(28, run.length);
      EXPECT_TRUE(run.guardsIntact);
      if (!c.written.empty()) {
        EXPECT_EQ(c.written, run.bytes);
      }
      if (c.written.empty()) {
        EXPECT_TRUE(run.untouched);
      }
      // Without a target: the same outcome.
      EXPECT_EQ(c.outcome, RunInterval(*value, c.cType, c.leading, c.precision, true).outcome);
    }
  }
}

TEST_F(IntervalToCTest, WideTextBeyondOneByteIsInvalidAndWritesNothing) {
  AutoPtr<SqlData> value = MakeValue(SQL_WVARCHAR, Encode("1\xE2\x80\x93" "2", "UTF-16LE"));
  value->GetMetadata()->SetEncoding(ENC_UTF16_LE);
  const ConversionRun run = RunInterval(*value, SQL_C_INTERVAL_YEAR_TO_MONTH, 2, 0);
  EXPECT_EQ("22018", run.outcome);
  EXPECT_TRUE(run.untouched);
}

struct IntervalTextCase {
  std::int16_t sqlType;
  std::vector<std::uint32_t> fields;
  bool negative;
  std::uint64_t leading;
  std::int16_t precision;
  bool pad;
  std::int64_t capacity;
  std::string text;  // what the buffer holds before its terminator; "" when untouched
  std::int64_t length;
  std::string outcome;
};

class PadSwitch {
public:
  explicit PadSwitch(bool in_on) : m_saved(ConversionUtilities::s_padIntervalLeadingField) {
    ConversionUtilities::s_padIntervalLeadingField = in_on;
  }
  ~PadSwitch() { ConversionUtilities::s_padIntervalLeadingField = m_saved; }

private:
  bool m_saved;
};

// Only fraction digits are cut (01004, and a point left last goes too); anything else that
// does not fit is refused. The length is the whole text's either way.
TEST_F(IntervalToCTest, IntervalTextIsWholeOrCutOnlyInItsFraction) {
  const IntervalTextCase cases[] = {
      {SQL_INTERVAL_YEAR_TO_MONTH, {5, 3}, false, 2, 6, false, 10, "5-03", 4, ""},
      {SQL_INTERVAL_YEAR_TO_MONTH, {5, 3}, false, 2, 6, true, 10, "05-03", 5, ""},
      {SQL_INTERVAL_YEAR_TO_MONTH, {5, 3}, true, 2, 6, false, 10, "-5-03", 5, ""},
      {SQL_INTERVAL_YEAR_TO_MONTH, {5, 3}, true, 2, 6, true, 10, "-05-03", 6, ""},
      {SQL_INTERVAL_DAY_TO_SECOND, {3, 4, 5, 6, 7}, false, 2, 3, false, 20, "3 04:05:06.007", 14, ""},
      {SQL_INTERVAL_DAY_TO_SECOND, {3, 4, 5, 6, 7}, false, 2, 0, false, 20, "3 04:05:06", 10, ""},
      {SQL_INTERVAL_SECOND, {6, 25}, false, 2, 2, false, 10, "6.25", 4, ""},
      {SQL_INTERVAL_SECOND, {0, 0}, false, 2, 0, false, 10, "0", 1, ""},
      {SQL_INTERVAL_HOUR_TO_MINUTE, {100, 0}, false, 2, 6, false, 10, "100:00", 6, ""},
      {SQL_INTERVAL_DAY, {12}, false, 2, 6, false, 3, "12", 2, ""},
      {SQL_INTERVAL_DAY, {12}, false, 2, 6, false, 2, "", 2, "22003"},
      {SQL_INTERVAL_DAY_TO_SECOND, {12, 3, 4, 5, 5}, false, 2, 1, false, 14, "12 03:04:05.5", 13, ""},
      {SQL_INTERVAL_DAY_TO_SECOND, {12, 3, 4, 5, 5}, false, 2, 1, false, 13, "12 03:04:05", 13, "01004"},
      {SQL_INTERVAL_DAY_TO_SECOND, {12, 3, 4, 5, 5}, false, 2, 1, false, 12, "12 03:04:05", 13, "01004"},
      {SQL_INTERVAL_DAY_TO_SECOND, {12, 3, 4, 5, 5}, false, 2, 1, false, 11, "", 13, "22003"},
      {SQL_INTERVAL_DAY_TO_SECOND, {12, 3, 4, 5, 5}, false, 2, 1, false, 6, "", 13, "22003"},
      {SQL_INTERVAL_MINUTE_TO_SECOND, {12, 3, 5}, true, 2, 3, false, 9, "-12:03.0", 10, "01004"},
      {SQL_INTERVAL_MINUTE_TO_SECOND, {12, 3, 5}, true, 2, 3, false, 6, "", 10, "22003"},
  };
  for (const IntervalTextCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sqlType << " into " << c.capacity << " -> " << c.text);
    PadSwitch pad(c.pad);
    AutoPtr<SqlData> value = Interval(c.sqlType, c.fields, c.negative, c.leading, c.precision);
    const ConversionRun run = Run(*value, SQL_C_CHAR, c.capacity);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(c.length, run.length);
    EXPECT_TRUE(run.guardsIntact);
    ExpectWrittenOrUntouched(run, c.text.empty() ? c.text : c.text + '\0');
    // Without a target: nothing written, the same length and outcome.
    const ConversionRun probe = Run(*value, SQL_C_CHAR, c.capacity, true);
    EXPECT_EQ(c.outcome, probe.outcome);
    EXPECT_EQ(c.length, probe.length);
  }
}

TEST_F(IntervalToCTest, FieldsWiderThanTheirPlaceInTheTextFail) {
  struct Case {
    std::int16_t sqlType;
    std::vector<std::uint32_t> fields;
    bool negative;
  };
  // Leading fields beyond P + 1 digits, or P + 1 digits and a sign; a later field of 100.
  const Case cases[] = {
      {SQL_INTERVAL_HOUR_TO_MINUTE, {1000, 0}, false},
      {SQL_INTERVAL_DAY, {100}, true},
      {SQL_INTERVAL_DAY_TO_HOUR, {1, 100}, false},
  };
  for (const Case& c : cases) {
    AutoPtr<SqlData> value = Interval(c.sqlType, c.fields, c.negative);
    EXPECT_THROW(Run(*value, SQL_C_CHAR, 64), NumberConversionInvalidDataException);
  }
}

TEST_F(IntervalToCTest, WideIntervalTextCountsCodeUnitsAndCutsWholeCharacters) {
  const EncodingType saved = quarn_wstring::s_driverManagerEncoding;
  struct WideCase {
    EncodingType encoding;
    const char* name;
    std::int16_t sqlType;
    std::vector<std::uint32_t> fields;
    std::int64_t capacity;
    std::string text;  // written before the terminator; "" when untouched
    std::int64_t length;
    std::string outcome;
  };
  const WideCase cases[] = {
      {ENC_UTF16_LE, "UTF-16LE", SQL_INTERVAL_DAY_TO_HOUR, {3, 4}, 10, "3 04", 8, ""},
      {ENC_UTF16_LE, "UTF-16LE", SQL_INTERVAL_DAY_TO_HOUR, {3, 4}, 9, "", 8, "22003"},
      {ENC_UTF16_LE, "UTF-16LE", SQL_INTERVAL_DAY_TO_HOUR, {3, 4}, 4, "", 8, "22003"},
      {ENC_UTF32_LE, "UTF-32LE", SQL_INTERVAL_DAY_TO_HOUR, {3, 4}, 20, "3 04", 16, ""},
      // Fraction digits cut: the characters that fit and a terminator, the whole text's bytes.
      {ENC_UTF16_LE, "UTF-16LE", SQL_INTERVAL_DAY_TO_SECOND, {12, 3, 4, 5, 500000}, 30, "12 03:04:05.50", 36, "01004"},
      {ENC_UTF16_LE, "UTF-16LE", SQL_INTERVAL_DAY_TO_SECOND, {12, 3, 4, 5, 500000}, 25, "12 03:04:05", 36, "01004"},
      {ENC_UTF32_LE, "UTF-32LE", SQL_INTERVAL_HOUR_TO_SECOND, {12, 3, 4, 5}, 40, "12:03:04", 60, "01004"},
      {ENC_UTF16_LE, "UTF-16LE", SQL_INTERVAL_DAY_TO_SECOND, {12, 3, 4, 5, 500000}, 23, "", 36, "22003"},
      {ENC_UTF16_LE, "UTF-16LE", SQL_INTERVAL_DAY_TO_SECOND, {12, 3, 4, 5, 500000}, 6, "", 36, "22003"},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.capacity);
    quarn_wstring::s_driverManagerEncoding = c.encoding;
    AutoPtr<SqlData> value = Interval(c.sqlType, c.fields);
    const ConversionRun run = Run(*value, SQL_C_WCHAR, c.capacity);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(c.length, run.length);
    EXPECT_TRUE(run.guardsIntact);
    ExpectWrittenOrUntouched(run, c.text.empty() ? c.text : Encode(c.text + '\0', c.name));
  }
  quarn_wstring::s_driverManagerEncoding = saved;
}

struct IntervalToIntervalCase {
  std::int16_t sqlType;
  std::vector<std::uint32_t> fields;
  bool negative;
  std::int16_t sqlPrecision;
  std::int16_t cType;
  std::uint64_t leading;
  std::int16_t precision;
  std::string written;
  std::string outcome;
};

TEST_F(IntervalToCTest, IntervalsFoldSplitAndScaleBetweenKinds) {
  const IntervalToIntervalCase cases[] = {
      {SQL_INTERVAL_DAY_TO_SECOND, {1, 2, 3, 4, 5}, false, 6, SQL_C_INTERVAL_HOUR_TO_SECOND, 2, 6, CInterval(12, false, {0, 26, 3, 4, 5}), ""},
      {SQL_INTERVAL_DAY_TO_SECOND, {1, 2, 3, 4, 0}, false, 6, SQL_C_INTERVAL_HOUR, 2, 6, CInterval(4, false, {0, 26}), "01S07 down"},
      {SQL_INTERVAL_DAY_TO_SECOND, {1, 2, 3, 4, 0}, true, 6, SQL_C_INTERVAL_HOUR, 2, 6, CInterval(4, true, {0, 26}), "01S07 up"},
      {SQL_INTERVAL_DAY_TO_SECOND, {1, 2, 0, 0, 0}, false, 6, SQL_C_INTERVAL_HOUR, 2, 6, CInterval(4, false, {0, 26}), ""},
      {SQL_INTERVAL_HOUR, {49}, false, 6, SQL_C_INTERVAL_DAY_TO_HOUR, 2, 6, CInterval(8, false, {2, 1}), ""},
      {SQL_INTERVAL_HOUR, {49}, false, 6, SQL_C_INTERVAL_DAY, 2, 6, CInterval(3, false, {2}), "01S07 down"},
      {SQL_INTERVAL_HOUR, {48}, false, 6, SQL_C_INTERVAL_DAY, 2, 6, CInterval(3, false, {2}), ""},
      {SQL_INTERVAL_SECOND, {90061, 7}, false, 6, SQL_C_INTERVAL_DAY_TO_SECOND, 2, 6, CInterval(10, false, {1, 1, 1, 1, 7}), ""},
      {SQL_INTERVAL_SECOND, {90061, 7}, false, 6, SQL_C_INTERVAL_DAY_TO_MINUTE, 2, 6, CInterval(9, false, {1, 1, 1}), "01S07 down"},
      {SQL_INTERVAL_MONTH, {27}, false, 6, SQL_C_INTERVAL_YEAR_TO_MONTH, 2, 0, CInterval(7, false, {2, 3}), ""},
      {SQL_INTERVAL_MONTH, {27}, false, 6, SQL_C_INTERVAL_YEAR, 2, 0, CInterval(1, false, {2}), "01S07 down"},
      {SQL_INTERVAL_MONTH, {24}, false, 6, SQL_C_INTERVAL_YEAR, 2, 0, CInterval(1, false, {2}), ""},
      {SQL_INTERVAL_YEAR, {3}, false, 6, SQL_C_INTERVAL_MONTH, 2, 0, CInterval(2, false, {0, 36}), ""},
      {SQL_INTERVAL_DAY, {2}, false, 6, SQL_C_INTERVAL_SECOND, 6, 6, CInterval(6, false, {0, 0, 0, 172800, 0}), ""},
      {SQL_INTERVAL_DAY, {2}, false, 6, SQL_C_INTERVAL_SECOND, 5, 6, CInterval(6, false, {0, 0, 0, 172800, 0}), "22015 large"},
      {SQL_INTERVAL_DAY, {50000}, true, 6, SQL_C_INTERVAL_SECOND, 9, 6, CInterval(6, true, {}), "22015 small"},
      {SQL_INTERVAL_SECOND, {100, 0}, false, 6, SQL_C_INTERVAL_SECOND, 3, 6, CInterval(6, false, {0, 0, 0, 100, 0}), ""},
      {SQL_INTERVAL_DAY_TO_HOUR, {5, 12}, false, 6, SQL_C_INTERVAL_DAY_TO_HOUR, 1, 6, CInterval(8, false, {5, 12}), "22015 large"},
      {SQL_INTERVAL_DAY_TO_HOUR, {500, 3}, false, 6, SQL_C_INTERVAL_DAY_TO_SECOND, 1, 6, CInterval(10, false, {500, 3, 0, 0, 0}), ""},
      {SQL_INTERVAL_DAY, {999}, false, 6, SQL_C_INTERVAL_DAY, 1, 6, CInterval(3, false, {999}), ""},
      // The fraction moves from the SQL precision to the C one; digits cut are reported.
      {SQL_INTERVAL_SECOND, {1, 5}, false, 1, SQL_C_INTERVAL_SECOND, 2, 6, CInterval(6, false, {0, 0, 0, 1, 500000}), ""},
      {SQL_INTERVAL_SECOND, {1, 123456}, false, 6, SQL_C_INTERVAL_SECOND, 2, 3, CInterval(6, false, {0, 0, 0, 1, 123}), "01S07 down"},
      {SQL_INTERVAL_MINUTE_TO_SECOND, {1, 2, 123456}, true, 6, SQL_C_INTERVAL_DAY_TO_SECOND, 2, 3, CInterval(10, true, {0, 0, 1, 2, 123}), "01S07 up"},
      {SQL_INTERVAL_SECOND, {1, 123000}, false, 6, SQL_C_INTERVAL_SECOND, 2, 3, CInterval(6, false, {0, 0, 0, 1, 123}), ""},
      // Folds past 32 bits are refused, not wrapped.
      {SQL_INTERVAL_DAY, {999999999}, false, 6, SQL_C_INTERVAL_MINUTE, 9, 6, CInterval(5, false, {}), "22015 large"},
      {SQL_INTERVAL_YEAR, {999999999}, true, 6, SQL_C_INTERVAL_MONTH, 9, 0, CInterval(2, true, {}), "22015 small"},
      {SQL_INTERVAL_DAY, {700000}, false, 6, SQL_C_INTERVAL_MINUTE, 9, 6, CInterval(5, false, {0, 0, 1008000000}), ""},
  };
  for (const IntervalToIntervalCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sqlType << " to " << c.cType << " " << c.outcome);
    AutoPtr<SqlData> value = Interval(c.sqlType, c.fields, c.negative, 2, c.sqlPrecision);
    const ConversionRun run = RunInterval(*value, c.cType, c.leading, c.precision);
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(28, run.length);
    EXPECT_EQ(c.written, run.bytes);
    EXPECT_EQ(c.outcome, RunInterval(*value, c.cType, c.leading, c.precision, true).outcome);
  }
}

// The default C type stands for ODBC's defaults: leading precision 2 and, for kinds with
// seconds, six fraction digits.
TEST_F(IntervalToCTest, DefaultCTypeKeepsSixFractionDigits) {
  AutoPtr<SqlData> tenth = Interval(SQL_INTERVAL_DAY_TO_SECOND, {1, 2, 3, 4, 5}, false, 2, 1);
  const ConversionRun run = Run(*tenth, SQL_C_DEFAULT, 28);
  EXPECT_EQ("", run.outcome);
  EXPECT_EQ(CInterval(10, false, {1, 2, 3, 4, 500000}), run.bytes);

  AutoPtr<SqlData> hundred = Interval(SQL_INTERVAL_SECOND, {100, 0});
  EXPECT_EQ("22015 large", Run(*hundred, SQL_C_DEFAULT, 28).outcome);
}

// Every single-field source into every integer: in range exactly when the signed value lies
// within the target's limits (unsigned targets refuse any negative flag), checked against
// unbounded integers; the target keeps the value's low-order bits either way.
TEST_F(IntervalToCTest, SingleFieldsBecomeIntegersWithinTheTargetsRange) {
  struct Target {
    std::int16_t cType;
    int bits;
    bool isSigned;
  };
  const Target targets[] = {
      {SQL_C_STINYINT, 8, true},  {SQL_C_TINYINT, 8, true},   {SQL_C_UTINYINT, 8, false},
      {SQL_C_SSHORT, 16, true},   {SQL_C_SHORT, 16, true},    {SQL_C_USHORT, 16, false},
      {SQL_C_SLONG, 32, true},    {SQL_C_LONG, 32, true},     {SQL_C_ULONG, 32, false},
      {SQL_C_SBIGINT, 64, true},  {SQL_C_UBIGINT, 64, false},
  };
  const std::int16_t sources[] = {SQL_INTERVAL_YEAR, SQL_INTERVAL_MONTH, SQL_INTERVAL_DAY,
                                  SQL_INTERVAL_HOUR, SQL_INTERVAL_MINUTE, SQL_INTERVAL_SECOND};
  const std::uint32_t magnitudes[] = {0, 1, 127, 128, 129, 255, 256, 32767, 32768, 32769,
                                      65535, 65536, 2147483647u, 2147483648u, 4294967295u};
  for (const std::int16_t source : sources) {
    for (const Target& target : targets) {
      if ((SQL_INTERVAL_MINUTE == source) && (SQL_C_TINYINT == target.cType)) continue;
      for (const std::uint32_t magnitude : magnitudes) {
        for (const bool negative : {false, true}) {
          SCOPED_TRACE(testing::Message() << source << " " << (negative ? "-" : "") << magnitude
                                          << " to " << target.cType);
          AutoPtr<SqlData> value = (SQL_INTERVAL_SECOND == source)
                                       ? Interval(source, {magnitude, 0}, negative)
                                       : Interval(source, {magnitude}, negative);
          const ConversionRun run = Run(*value, target.cType, 0);
          const cpp_int signedValue = negative ? -cpp_int(magnitude) : cpp_int(magnitude);
          const cpp_int low = target.isSigned ? -(cpp_int(1) << (target.bits - 1)) : cpp_int(0);
          const cpp_int high = (cpp_int(1) << (target.bits - (target.isSigned ? 1 : 0))) - 1;
          const bool inRange = (!negative || target.isSigned) && (low <= signedValue) &&
                               (signedValue <= high);
          EXPECT_EQ(inRange ? "" : (negative ? "22003 small" : "22003 large"), run.outcome);
          EXPECT_EQ(target.bits / 8, run.length);
          const cpp_int modulus = cpp_int(1) << target.bits;
          const cpp_int expected = ((signedValue % modulus) + modulus) % modulus;
          cpp_int written = 0;
          for (int i = target.bits / 8 - 1; i >= 0; --i)
            written = (written << 8) + static_cast<unsigned char>(run.bytes[i]);
          EXPECT_EQ(expected, written);
        }
      }
    }
  }
}

TEST_F(IntervalToCTest, SecondsDropTheirFractionTowardZero) {
  AutoPtr<SqlData> half = Interval(SQL_INTERVAL_SECOND, {5, 500000});
  const ConversionRun five = Run(*half, SQL_C_SLONG, 0);
  EXPECT_EQ("01S07 down", five.outcome);
  EXPECT_EQ(Raw(std::int32_t(5)), five.bytes);
  AutoPtr<SqlData> minusHalf = Interval(SQL_INTERVAL_SECOND, {5, 500000}, true);
  const ConversionRun minusFive = Run(*minusHalf, SQL_C_SLONG, 0);
  EXPECT_EQ("01S07 up", minusFive.outcome);
  EXPECT_EQ(Raw(std::int32_t(-5)), minusFive.bytes);
  AutoPtr<SqlData> large = Interval(SQL_INTERVAL_SECOND, {300, 250000});
  EXPECT_EQ("22003 large", Run(*large, SQL_C_STINYINT, 0).outcome);
  EXPECT_EQ("22003 large", Run(*large, SQL_C_STINYINT, 0, true).outcome);
}

TEST_F(IntervalToCTest, IntervalsFillTheNumericStructure) {
  struct Case {
    std::int16_t sqlType;
    std::vector<std::uint32_t> fields;
    bool negative;
    NumericCase expected;
    int writtenPrecision;  // -1: the described one
  };
  const Case cases[] = {
      {SQL_INTERVAL_HOUR, {12}, false, {"12", 38, 0, 12, 1, ""}, 2},
      {SQL_INTERVAL_HOUR, {12}, true, {"-12", 38, 0, 12, 0, ""}, 2},
      {SQL_INTERVAL_HOUR, {123}, false, {"123", 4, 2, 0, 0, "22003 large"}, 2},
      {SQL_INTERVAL_DAY, {0}, true, {"-0", 3, 3, 0, 0, "22003 small"}, 2},
      {SQL_INTERVAL_SECOND, {12, 345000}, false, {"12.345", 10, 2, 1234, 1, "01S07 down"}, -1},
      {SQL_INTERVAL_SECOND, {12, 345000}, true, {"-12.345", 10, 2, 1234, 0, "01S07 up"}, -1},
      {SQL_INTERVAL_SECOND, {12, 50000}, false, {"12.05", 10, 1, 120, 1, "01S07 down"}, -1},
      {SQL_INTERVAL_SECOND, {12, 50000}, false, {"12.05", 10, 3, 12050, 1, ""}, -1},
      {SQL_INTERVAL_SECOND, {7, 0}, false, {"7", 10, 3, 7000, 1, ""}, -1},
      {SQL_INTERVAL_SECOND, {7, 1234567}, false, {"7.1234567", 10, 3, 0, 0, "22015"}, -1},
      {SQL_INTERVAL_SECOND, {7, 5}, false, {"7.000005", 38, 0, 7, 1, "01S07 down"}, -1},
      {SQL_INTERVAL_SECOND, {4294967295u, 999999}, false, {"4294967295.999999", 38, 28, 0, 1, ""}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.value);
    AutoPtr<SqlData> value = Interval(c.sqlType, c.fields, c.negative);
    if ("4294967295.999999" == c.expected.value) {
      // 4294967295999999 * 10^22 needs all sixteen bytes: check them against cpp_int.
      const ConversionRun run = Run(*value, SQL_C_NUMERIC, 0, false, [](SqlCTypeMetadata& m) {
        m.SetPrecision(38);
        m.SetScale(28);
      });
      EXPECT_EQ("", run.outcome);
      SQL_NUMERIC_STRUCT numeric;
      std::memcpy(&numeric, run.bytes.data(), sizeof(numeric));
      cpp_int magnitude = 0;
      for (int i = 15; i >= 0; --i) magnitude = (magnitude << 8) + numeric.val[i];
      EXPECT_EQ(cpp_int("4294967295999999") * boost::multiprecision::pow(cpp_int(10), 22),
                magnitude);
      continue;
    }
    ExpectNumeric(*value, c.expected, c.writtenPrecision);
  }
}

// Every cell of the interval and text-to-interval families, with extreme and invalid values,
// into buffers of capacity 0, 1, one short and exact, and without a buffer: nothing written
// outside the buffer, nothing thrown.
TEST_F(IntervalToCTest, EveryIntervalCellStaysInsideItsBuffer) {
  const std::vector<std::string> texts = {"",  "0", "-999999999 23:59:59.999999", "999999999-11",
                                          "INTERVAL '1' DAY", "1:2:3:4", "99:99.5", "x"};
  int cells = 0;
  for (int s = TDW_SQL_CHAR; s <= TDW_SQL_GUID; ++s) {
    const TDWType source = static_cast<TDWType>(s);
    const bool isText = IsCharSqlType(source);
    const IntervalType kind = IntervalFields::KindOfSqlType(source);
    for (int t = 0; t <= TDW_C_GUID; ++t) {
      const TDWType target = static_cast<TDWType>(t);
      const SqlToCAlgorithm algorithm = SqlToCAlgorithmOf(source, target);
      if ((algorithm < SqlToCAlgorithm::CHAR_TO_INTERVAL) ||
          (algorithm > SqlToCAlgorithm::INTERVAL_TO_NUMERIC))
        continue;
      ++cells;
      // The interval types' codes are those of their C types (SQL_INTERVAL_DAY is
      // SQL_C_INTERVAL_DAY), in the same order.
      const std::int16_t sqlType =
          isText ? TypeConversionInfo::GetSqlTypeForTDWType(source)
                 : TypeConversionInfo::GetSqlTypeForTDWType(
                       static_cast<TDWType>(TDW_C_INTERVAL_DAY + (s - TDW_SQL_INTERVAL_DAY)));
      const std::int16_t cType = TypeConversionInfo::GetSqlTypeForTDWType(target);
      std::vector<AutoPtr<SqlData>> values;
      if (isText) {
        for (const std::string& text : texts) {
          const bool wide = IsWideCharSqlType(source);
          AutoPtr<SqlData> value = MakeValue(sqlType, wide ? Encode(text, "UTF-16LE") : text);
          value->GetMetadata()->SetEncoding(wide ? ENC_UTF16_LE : ENC_UTF8);
          values.push_back(std::move(value));
        }
      } else {
        const IntervalFields::IntervalDescriptor d = IntervalFields::DescriptorOf(kind);
        std::vector<std::uint32_t> largest;
        for (int f = d.first; f <= d.last; ++f)
          largest.push_back((f == d.first) ? 999999999u : (d.isYearMonth ? 11u : (1 == f ? 23u : 59u)));
        if (d.HasSeconds()) largest.push_back(999999);
        values.push_back(Interval(sqlType, std::vector<std::uint32_t>(largest.size(), 0), true, 9));
        values.push_back(Interval(sqlType, largest, false, 9));
        values.push_back(Interval(sqlType, largest, true, 9));
      }
      for (AutoPtr<SqlData>& value : values) {
        SCOPED_TRACE(testing::Message() << s << " to " << t);
        const bool isText = (TDW_C_CHAR == target) || (TDW_C_WCHAR == target);
        std::int64_t exact = 0;
        EXPECT_NO_THROW({
          const ConversionRun probe = Run(*value, cType, 0, true);
          exact = probe.length + ((TDW_C_WCHAR == target) ? 4 : 1);
        });
        const std::vector<std::int64_t> capacities =
            isText ? std::vector<std::int64_t>{0, 1, exact - 1, exact} : std::vector<std::int64_t>{0};
        for (const std::int64_t capacity : capacities) {
          EXPECT_NO_THROW({
            const ConversionRun run = Run(*value, cType, capacity);
            EXPECT_TRUE(run.guardsIntact) << capacity;
          });
        }
      }
    }
  }
  // 78 text cells, 26 text targets, 109 interval pairs and 71 number targets.
  EXPECT_EQ(78 + 26 + 109 + 71, cells);
}

}  // namespace
