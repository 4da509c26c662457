// Parameter integers and NUMERIC structures into text, numbers, bits and single-field
// intervals, and back through fetching.
#include "CToSqlHarness.h"
#include "CToSqlIntegerKinds.h"

#include "Support/TypedDataWrapper/CToSqlConversion/ExactSourceAlgorithms.h"
#include "Support/TypedDataWrapper/SingleRowConversionListener.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSingleFieldInterval.h"

#include <cstring>
#include <vector>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

// Sends integers and NUMERIC structures into number, bit, text and interval columns and checks the
// outcome and the stored value. The integer grid computes its expectations in cpp_int, which
// cannot overflow, while the other tests use tables worked by hand. Precision and scale are given
// through metadata closures for the C type and the column. An outcome is empty on success,
// otherwise a SQLSTATE, at times with a side: small or large for range, up or down for lost
// digits. One test calls two functors directly, and the last one fetches its values back.
SQL_NUMERIC_STRUCT Numeric(unsigned long long in_magnitude, SQLCHAR in_sign = 1) {
  // The braces zero all sixteen bytes of val. The loop below fills only the low eight, so the
  // upper half depends on this.
  SQL_NUMERIC_STRUCT numeric{};
  // The structure's own precision and scale are never read.
  numeric.precision = 99;
  numeric.scale = 77;
  // 1 is positive and 0 negative. A table below also sends 2 and expects it to count as negative.
  numeric.sign = in_sign;
  // Lowest byte first, as the structure stores its magnitude: 12345 is 0x3039, so val[0] becomes
  // 0x39 and val[1] 0x30.
  for (int i = 0; i < 8; ++i) numeric.val[i] = static_cast<SQLCHAR>(in_magnitude >> (8 * i));
  return numeric;
}

class ExactSourceToSqlTest : public CToSqlTest {
protected:
  static DescribeSql Unsigned(bool in_isUnsigned) {
    return [=](SqlTypeMetadata& m) { m.SetIsUnsigned(in_isUnsigned); };
  }
  static DescribeSql Exact(std::int16_t in_precision, std::int16_t in_scale) {
    return [=](SqlTypeMetadata& m) {
      m.SetPrecision(in_precision);
      m.SetScale(in_scale);
    };
  }
  // An interval column carries its leading-field digits in the length and its fractional-second
  // digits in the precision: Interval(2, 6) allows 99 whole seconds and six digits after the
  // point.
  static DescribeSql Interval(std::uint64_t in_leading, std::int16_t in_fraction) {
    return [=](SqlTypeMetadata& m) {
      m.SetLengthOrIntervalPrecision(in_leading);
      m.SetPrecision(in_fraction);
    };
  }
  // This scale places the point in the value sent: 12345 at scale 2 is 123.45, and 5 at scale -2
  // is 500.
  static DescribeC CExact(std::int16_t in_precision, std::int16_t in_scale) {
    return [=](SqlCTypeMetadata& m) {
      m.SetPrecision(in_precision);
      m.SetScale(in_scale);
    };
  }
  // Rebuilds the number by copying the column's bytes over a default object, then compares through
  // text, which shows sign and scale: 1.200 and 1.2 stay distinct.
  static std::string ExactText(const ParamRun& in_run) {
    TDWExactNumericType value;
    EXPECT_EQ(sizeof(value), in_run.bytes.size());
    std::memcpy(static_cast<void*>(&value), in_run.bytes.data(), sizeof(value));
    unsigned long length = 0;
    // The returned buffer belongs to the caller, hence the delete[] below. The text is copied out
    // by its length first.
    char* text = value.ToCharArray(length, true);
    const std::string result(text, length);
    delete[] text;
    return result;
  }
};

// Every integer C type into every integer column, at both sides of both ranges.
TEST_F(ExactSourceToSqlTest, IntegersAreStoredInRangeAndRefusedBySideBeyondIt) {
  for (const IntegerKind& from : C_INTEGERS) {
    for (const IntegerKind& to : SQL_INTEGERS) {
      // The samples are the limits of both types, one step past the column's limits, and -1 and 0.
      // For a signed 16-bit column the steps are -32769 and 32768. One past a 64-bit limit fits no
      // 64-bit integer, which is why the values are cpp_int.
      const std::vector<cpp_int> samples = {from.Min(), from.Max(), to.Min() - 1, to.Min(),
                                            to.Max(), to.Max() + 1, cpp_int(-1), cpp_int(0)};
      for (const cpp_int& value : samples) {
        // A value outside the C type cannot be sent from it at all, so it is skipped and not
        // counted as a refusal.
        if ((value < from.Min()) || (value > from.Max())) continue;
        SCOPED_TRACE("C " + std::to_string(from.code) + " into " + std::to_string(to.code) +
                     (to.isUnsigned ? " unsigned, " : ", ") + value.str());
        const ParamRun run =
            Param(from.code, from.Bytes(value), to.code, Unsigned(to.isUnsigned));
        // Derived from the column's limits alone: -1 into an unsigned column is small, 256 into an
        // unsigned byte is large.
        const std::string outcome = (value < to.Min())   ? "22003 small"
                                    : (value > to.Max()) ? "22003 large"
                                                         : "";
        EXPECT_EQ(outcome, run.outcome);
        if (outcome.empty()) {
          EXPECT_EQ(to.Bytes(value), run.bytes);
        }
      }
    }
  }
}

// The tiny integer of old fills unsigned columns as its byte sign-extended, unchecked; its
// signed sibling refuses a negative value there.
TEST_F(ExactSourceToSqlTest, TheOldTinyIntegerFillsUnsignedColumnsUnchecked) {
  // Both functors below get the same source and column description. Only their first template
  // argument differs, and that alone selects the checked or the unchecked rule.
  SqlCData source(m_cMetadataFactory, SQL_C_STINYINT);
  AutoPtr<SqlData> target = MakeTarget(SQL_BIGINT, Unsigned(true));
  const CToSqlBuildContext context{*source.GetMetadata(), *target->GetMetadata()};
  const signed char minusOne = -1;
  std::uint64_t stored = 0;
  std::int64_t length = 8;
  SingleRowConversionListener listener;
  CToSqlFunctor<TDW_C_TINYINT, TDW_SQL_UBIGINT> unchecked(context);
  unchecked(&minusOne, 1, &stored, length, listener);
  // A null result means the conversion reported nothing, which is success here.
  EXPECT_TRUE(listener.TakeResult().IsNull());
  // The byte 0xFF, sign-extended to 64 bits, is all ones, the largest unsigned value.
  EXPECT_EQ(UINT64_MAX, stored);
  // A marker that neither conversion of -1 would produce, so finding it afterwards shows that the
  // refused value was not written.
  stored = 7;
  CToSqlFunctor<TDW_C_STINYINT, TDW_SQL_UBIGINT> checked(context);
  checked(&minusOne, 1, &stored, length, listener);
  AutoPtr<ConversionResult> refused = listener.TakeResult();
  // Must stop the test on failure, since the next check dereferences the result.
  ASSERT_FALSE(refused.IsNull());
  EXPECT_EQ("22003 small", OutcomeName(*refused));
  EXPECT_EQ(7u, stored);
}

TEST_F(ExactSourceToSqlTest, IntegersBecomeBitsApproximateAndExactNumbers) {
  struct Case {
    const char* name;
    std::int16_t cType;
    std::string value;
    std::int16_t sqlType;
    DescribeSql describe;
    std::string outcome;
    std::string bytes;  // "" when not checked
  };
  // A bit takes 0 and 1 and refuses the rest by side. Rounding to a floating type counts as
  // success: 2^53+1 lies midway between two doubles and goes to 2^53, 2^64-1 goes up to 2^64, and
  // 2^24+1 becomes 2^24 as a real. The zero bit is built with a count because a plain "\0" literal
  // would make an empty string, which means unchecked.
  const Case cases[] = {
      {"0 bit", SQL_C_SLONG, Raw<std::int32_t>(0), SQL_BIT, nullptr, "", std::string(1, '\0')},
      {"1 bit", SQL_C_SLONG, Raw<std::int32_t>(1), SQL_BIT, nullptr, "", "\x01"},
      {"-5 bit", SQL_C_SLONG, Raw<std::int32_t>(-5), SQL_BIT, nullptr, "22003 small", ""},
      {"2 bit", SQL_C_SLONG, Raw<std::int32_t>(2), SQL_BIT, nullptr, "22003 large", ""},
      {"max bit", SQL_C_ULONG, Raw<std::uint32_t>(UINT32_MAX), SQL_BIT, nullptr, "22003 large",
       ""},
      {"2^53+1 double", SQL_C_SBIGINT, Raw<std::int64_t>((1LL << 53) + 1), SQL_DOUBLE, nullptr,
       "", Raw(9007199254740992.0)},
      {"2^64-1 double", SQL_C_UBIGINT, Raw<std::uint64_t>(UINT64_MAX), SQL_DOUBLE, nullptr, "",
       Raw(18446744073709551616.0)},
      {"2^24+1 real", SQL_C_SLONG, Raw<std::int32_t>((1 << 24) + 1), SQL_REAL, nullptr, "",
       Raw(16777216.0f)},
      {"single widened", SQL_C_FLOAT, Raw(0.1f), SQL_FLOAT, nullptr, "",
       Raw(static_cast<double>(0.1f))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParamRun run = Param(c.cType, c.value, c.sqlType, c.describe);
    EXPECT_EQ(c.outcome, run.outcome);
    if (!c.bytes.empty()) {
      EXPECT_EQ(c.bytes, run.bytes);
    }
  }
  // Integers keep scale 0 and count every digit against the precision, whatever the scale
  // leaves for whole digits: a deliberate departure from ODBC, which would refuse 12345 in
  // DECIMAL(5,2).
  struct ExactCase {
    std::int64_t value;
    std::int16_t precision;
    std::int16_t scale;
    std::string outcome;
    std::string text;
  };
  // 12345 has five digits, so precision 5 takes it and 4 does not, with scale 2 playing no part.
  // Zero counts as one digit, which precision 0 refuses. INT64_MIN has nineteen digits, the sign
  // not being counted.
  const ExactCase exact[] = {{12345, 5, 2, "", "12345"},
                             {12345, 4, 2, "22003", "12345"},
                             {-12345, 4, 0, "22003", "-12345"},
                             {0, 0, 0, "22003", "0"},
                             {INT64_MIN, 19, 0, "", "-9223372036854775808"}};
  for (std::int16_t sqlType : {SQL_DECIMAL, SQL_NUMERIC}) {
    for (const ExactCase& c : exact) {
      SCOPED_TRACE(c.text);
      const ParamRun run = Param(SQL_C_SBIGINT, Raw(c.value), sqlType,
                                 Exact(c.precision, c.scale));
      EXPECT_EQ(c.outcome, run.outcome);
      // Compared for refused rows too: the number is expected in the column even when 22003 is
      // reported.
      EXPECT_EQ(c.text, ExactText(run));
    }
  }
}

TEST_F(ExactSourceToSqlTest, NumericStructuresIntoNumbersBitsAndExactColumns) {
  struct Case {
    const char* name;
    SQL_NUMERIC_STRUCT value;
    std::int16_t cPrecision;
    std::int16_t cScale;
    std::int16_t sqlType;
    DescribeSql describe;
    std::string outcome;
    std::string bytes;  // "" when not checked
    std::string exactText;  // for exact columns
  };
  // Sixteen bytes of 0xFF make 2^128-1. At scale -1 that is multiplied by ten, about 3.4e39,
  // beyond the largest float of about 3.4e38 but well within a double.
  SQL_NUMERIC_STRUCT huge = Numeric(UINT64_MAX);
  std::memset(huge.val, 0xFF, sizeof(huge.val));
  SQL_NUMERIC_STRUCT hugeNegative = huge;
  hugeNegative.sign = 0;
  // Integer columns drop the fraction without a report: 2.9 gives 2 and -0.5 gives 0 even when
  // unsigned, while -1.5 becomes -1 and is refused there. Bits are stricter: a lost fraction is
  // 01S07, and -0.5 is refused. NUMERIC(4,2) refuses 123.45 declared with precision 5 but takes it
  // declared with 4, so the declared precision decides, and DECIMAL takes it either way from 5.
  // Losing a nonzero digit, as 1.25 at scale 1, is 22003, while 1.20 passes.
  const Case cases[] = {
      {"2.9 integer", Numeric(29), 2, 1, SQL_INTEGER, nullptr, "", Raw<std::int32_t>(2), ""},
      {"sign 2 is negative", Numeric(29, 2), 2, 1, SQL_INTEGER, nullptr, "",
       Raw<std::int32_t>(-2), ""},
      {"-0.5 unsigned", Numeric(5, 0), 1, 1, SQL_INTEGER, Unsigned(true), "",
       Raw<std::uint32_t>(0), ""},
      {"-1.5 unsigned", Numeric(15, 0), 2, 1, SQL_INTEGER, Unsigned(true), "22003 small", "", ""},
      {"2^31 integer", Numeric(2147483648ULL), 10, 0, SQL_INTEGER, nullptr, "22003 large", "",
       ""},
      {"2^128 real", huge, 38, -1, SQL_REAL, nullptr, "22003 large", "", ""},
      {"-2^128 real", hugeNegative, 38, -1, SQL_REAL, nullptr, "22003 small", "", ""},
      {"2^128 double", huge, 38, -1, SQL_DOUBLE, nullptr, "",
       Raw((((cpp_int(1) << 128) - 1) * 10).convert_to<double>()), ""},
      {"0.5 bit", Numeric(5), 1, 1, SQL_BIT, nullptr, "01S07 down", std::string(1, '\0'), ""},
      {"1.5 bit", Numeric(15), 2, 1, SQL_BIT, nullptr, "01S07 down", "\x01", ""},
      {"2 bit", Numeric(2), 1, 0, SQL_BIT, nullptr, "22003 large", "", ""},
      {"-0.5 bit", Numeric(5, 0), 1, 1, SQL_BIT, nullptr, "22003 small", "", ""},
      {"1.25 decimal(5,1)", Numeric(125), 3, 2, SQL_DECIMAL, Exact(5, 1), "22003 large", "",
       "1.2"},
      {"-1.25 decimal(5,1)", Numeric(125, 0), 3, 2, SQL_DECIMAL, Exact(5, 1), "22003 small", "",
       "-1.2"},
      {"1.20 decimal(5,1)", Numeric(120), 3, 2, SQL_DECIMAL, Exact(5, 1), "", "", "1.2"},
      {"1.2 decimal(5,3)", Numeric(12), 2, 1, SQL_DECIMAL, Exact(5, 3), "", "", "1.200"},
      {"123.45 numeric(4,2) from 5", Numeric(12345), 5, 2, SQL_NUMERIC, Exact(4, 2), "22003 large",
       "", ""},
      {"123.45 numeric(4,2) from 4", Numeric(12345), 4, 2, SQL_NUMERIC, Exact(4, 2), "", "",
       "123.45"},
      {"123.45 decimal(4,2)", Numeric(12345), 5, 2, SQL_DECIMAL, Exact(4, 2), "", "", "123.45"},
      // A scale no exact number reaches is refused, not thrown.
      {"scale 140", Numeric(1), 1, 0, SQL_DECIMAL, Exact(38, 140), "22003 large", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParamRun run =
        Param(SQL_C_NUMERIC, Raw(c.value), c.sqlType, c.describe, CExact(c.cPrecision, c.cScale));
    EXPECT_EQ(c.outcome, run.outcome);
    if (!c.bytes.empty()) {
      EXPECT_EQ(c.bytes, run.bytes);
    }
    // Filled for some refused rows as well: 1.25 into decimal(5,1) reports 22003 large and still
    // leaves 1.2 in the column.
    if (!c.exactText.empty()) {
      EXPECT_EQ(c.exactText, ExactText(run));
    }
  }
}

TEST_F(ExactSourceToSqlTest, NumbersBecomeTextWithWholeDigitsNeverCut) {
  struct Case {
    const char* name;
    std::int16_t cType;
    std::string value;
    std::int16_t cScale;
    std::uint64_t length;
    std::string outcome;
    std::string text;
  };
  // Whole digits must all fit or the result is 22003, while cut fraction digits give the warning
  // 01004. So 123.45 is complete in 6, becomes 123.4 in 5 and is refused in 2. At 12.34 in 3 only
  // the point would fit, so the text ends at 12. Values below one have no zero before the point,
  // and a zero sent with a negative sign shows no minus.
  const Case cases[] = {
      {"most negative", SQL_C_SBIGINT, Raw(INT64_MIN), 0, 20, "", "-9223372036854775808"},
      {"most negative short", SQL_C_SBIGINT, Raw(INT64_MIN), 0, 19, "22003", ""},
      {"largest", SQL_C_UBIGINT, Raw(UINT64_MAX), 0, 20, "", "18446744073709551615"},
      {"long column", SQL_C_SLONG, Raw<std::int32_t>(12345), 0, 100, "", "12345"},
      {"short column", SQL_C_SLONG, Raw<std::int32_t>(12345), 0, 3, "22003", ""},
      // The wide integers ignore the application's scale; the narrow ones count in it.
      {"long ignores scale", SQL_C_SLONG, Raw<std::int32_t>(1234), 2, 10, "", "1234"},
      {"short at scale 2", SQL_C_SSHORT, Raw<std::int16_t>(1234), 2, 5, "", "12.34"},
      {"short cut", SQL_C_SSHORT, Raw<std::int16_t>(1234), 2, 3, "01004", "12"},
      {"123.45", SQL_C_NUMERIC, Raw(Numeric(12345)), 2, 6, "", "123.45"},
      {"123.45 cut", SQL_C_NUMERIC, Raw(Numeric(12345)), 2, 5, "01004", "123.4"},
      {"123.45 too short", SQL_C_NUMERIC, Raw(Numeric(12345)), 2, 2, "22003", ""},
      {"-0.05", SQL_C_NUMERIC, Raw(Numeric(5, 0)), 2, 10, "", "-.05"},
      {"500", SQL_C_NUMERIC, Raw(Numeric(5)), -2, 10, "", "500"},
      {"zero without a sign", SQL_C_NUMERIC, Raw(Numeric(0, 0)), 2, 10, "", "0"},
  };
  for (const Case& c : cases) {
    // The application precision stays at 38 so that only the scale and the column length vary
    // between cases.
    SCOPED_TRACE(c.name);
    const ParamRun run = Param(c.cType, c.value, SQL_VARCHAR, Length(c.length),
                               CExact(38, c.cScale));
    EXPECT_EQ(c.outcome, run.outcome);
    // A cut text is stored along with its 01004 warning, so those rows are compared too. Only the
    // refusals have no text to check.
    if ("22003" != c.outcome) {
      EXPECT_EQ(c.text, run.bytes);
      for (const auto& wide : {std::make_pair("UTF-16LE", ENC_UTF16_LE),
                               std::make_pair("UTF-16BE", ENC_UTF16_BE),
                               std::make_pair("UTF-32LE", ENC_UTF32_LE)}) {
        // The same length is given in characters whatever the encoding, so the cut falls at the
        // same place as in the narrow column.
        const ParamRun wideRun = Param(c.cType, c.value, SQL_WVARCHAR,
                                       [&](SqlTypeMetadata& m) {
                                         m.SetLengthOrIntervalPrecision(c.length);
                                         m.SetEncoding(wide.second);
                                       },
                                       CExact(38, c.cScale));
        EXPECT_EQ(c.outcome, wideRun.outcome);
        EXPECT_EQ(Encode(c.text, wide.first), wideRun.bytes);
      }
    }
  }
}

TEST_F(ExactSourceToSqlTest, NumbersBecomeSingleFieldIntervalsWithinTheLeadingPrecision) {
  struct Case {
    const char* name;
    std::int16_t cType;
    std::string value;
    std::int16_t cScale;
    std::int16_t sqlType;
    // Most digits the column allows. For the fields other than SECOND the fraction digits of the
    // value sent count as well.
    std::uint64_t leading;
    std::int16_t fraction;
    std::string outcome;
    std::uint32_t field;
    // Counted in units of the column's fraction precision, not in billionths: half a second at six
    // digits is 500000, and .2345678 cut to three digits is 234.
    std::uint32_t nanos;  // the SECOND's fraction
    bool isNegative;
  };
  // 5.25 days has three digits, so a leading precision of 2 refuses it and 3 takes it with 01S07.
  // SECOND counts only whole digits: 12.5 passes at 2 and 123.5 does not. Cutting -0.25 to 0
  // raises the value, hence up, and the interval stays negative. A billion seconds has ten digits
  // against nine, and 10^12 years is far beyond the 32-bit field.
  const Case cases[] = {
      {"99 hours", SQL_C_SLONG, Raw<std::int32_t>(99), 0, SQL_INTERVAL_HOUR, 2, 0, "", 99, 0,
       false},
      {"100 hours", SQL_C_SLONG, Raw<std::int32_t>(100), 0, SQL_INTERVAL_HOUR, 2, 0,
       "22015 large", 0, 0, false},
      {"-100 hours", SQL_C_SLONG, Raw<std::int32_t>(-100), 0, SQL_INTERVAL_HOUR, 2, 0,
       "22015 small", 0, 0, true},
      {"-5 hours", SQL_C_SLONG, Raw<std::int32_t>(-5), 0, SQL_INTERVAL_HOUR, 2, 0, "", 5, 0, true},
      {"10^12 years", SQL_C_UBIGINT, Raw<std::uint64_t>(1000000000000ULL), 0, SQL_INTERVAL_YEAR,
       9, 0, "22015 large", 0, 0, false},
      {"5.25 days in 2", SQL_C_NUMERIC, Raw(Numeric(525)), 2, SQL_INTERVAL_DAY, 2, 0,
       "22015 large", 0, 0, false},
      {"5.25 days in 3", SQL_C_NUMERIC, Raw(Numeric(525)), 2, SQL_INTERVAL_DAY, 3, 0,
       "01S07 down", 5, 0, false},
      {"-0.25 days", SQL_C_NUMERIC, Raw(Numeric(25, 0)), 2, SQL_INTERVAL_DAY, 2, 0, "01S07 up", 0,
       0, true},
      {"unsigned zero", SQL_C_NUMERIC, Raw(Numeric(0, 0)), 0, SQL_INTERVAL_MONTH, 2, 0, "", 0, 0,
       false},
      {"12.5 s", SQL_C_NUMERIC, Raw(Numeric(125)), 1, SQL_INTERVAL_SECOND, 2, 6, "", 12, 500000,
       false},
      {"123.5 s", SQL_C_NUMERIC, Raw(Numeric(1235)), 1, SQL_INTERVAL_SECOND, 2, 6, "22015 large",
       0, 0, false},
      {"1.2345678 s", SQL_C_NUMERIC, Raw(Numeric(12345678)), 7, SQL_INTERVAL_SECOND, 2, 3,
       "01S07 down", 1, 234, false},
      // Into SECOND an integer is whole: its application scale is not applied.
      {"1234 s", SQL_C_SSHORT, Raw<std::int16_t>(1234), 2, SQL_INTERVAL_SECOND, 4, 6, "", 1234,
       0, false},
      {"12.34 hours", SQL_C_SSHORT, Raw<std::int16_t>(1234), 2, SQL_INTERVAL_HOUR, 4, 0,
       "01S07 down", 12, 0, false},
      {"10^9 s", SQL_C_ULONG, Raw<std::uint32_t>(1000000000), 0, SQL_INTERVAL_SECOND, 9, 6,
       "22015 large", 0, 0, false},
      {"-99 s", SQL_C_SSHORT, Raw<std::int16_t>(-99), 0, SQL_INTERVAL_SECOND, 2, 6, "", 99, 0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParamRun run = Param(c.cType, c.value, c.sqlType, Interval(c.leading, c.fraction),
                               CExact(38, c.cScale));
    EXPECT_EQ(c.outcome, run.outcome);
    // SECOND is stored in a type of its own with a fraction beside the whole part. The other
    // fields share one type with a single value.
    if (SQL_INTERVAL_SECOND == c.sqlType) {
      TDWSecondInterval expected;
      expected.m_second = c.field;
      expected.m_fraction = c.nanos;
      expected.m_isNegative = c.isNegative;
      // Compared for refusals too: the column then holds a zero interval, which still carries the
      // sign of the refused value, as in -100 hours.
      EXPECT_EQ(Raw(expected), run.bytes);
    } else {
      TDWSingleFieldInterval expected;
      expected.m_value = c.field;
      expected.m_isNegative = c.isNegative;
      EXPECT_EQ(Raw(expected), run.bytes);
    }
  }
  // A column value reused for the next row keeps nothing of the earlier sign.
  AutoPtr<SqlData> column = MakeTarget(SQL_INTERVAL_DAY, Interval(2, 0));
  // Leaves the negative flag set in the column, which is the state the next conversion has to
  // overwrite.
  ASSERT_EQ("", Convert(SQL_C_SLONG, Raw<std::int32_t>(-5), *column).outcome);
  // Writes to the same column object. Going through Param with a column description, as the table
  // does, would not show a sign left over from the earlier row.
  const ParamRun positive = Convert(SQL_C_SLONG, Raw<std::int32_t>(7), *column);
  // The flag keeps its default, so a leftover sign would make the bytes differ although the value
  // is 7.
  TDWSingleFieldInterval seven;
  seven.m_value = 7;
  EXPECT_EQ(Raw(seven), positive.bytes);
}

// Integers sent as text, and NUMERIC structures sent into NUMERIC at their own scale, come
// back unchanged.
TEST_F(ExactSourceToSqlTest, IntegersAndNumericsComeBackUnchanged) {
  for (const IntegerKind& kind : C_INTEGERS) {
    // A third of the maximum adds a value away from the limits with a mixed bit pattern: 85, or
    // 0x55, for an unsigned byte.
    for (const cpp_int& value : {kind.Min(), kind.Max(), cpp_int(0), kind.Max() / 3}) {
      SCOPED_TRACE(std::to_string(kind.code) + " " + value.str());
      // The longest text is the twenty characters of a 64-bit limit, so 30 never cuts and the
      // fetch sees every digit.
      AutoPtr<SqlData> column = MakeTarget(SQL_VARCHAR, Length(30));
      ASSERT_EQ("", Convert(kind.code, kind.Bytes(value), *column).outcome);
      // The text is checked before the fetch, so that two matching mistakes in writing and reading
      // cannot hide each other. With a length of zero the buffer is not touched.
      EXPECT_EQ(value.str(), column->GetLength() ? std::string(reinterpret_cast<const char*>(
                                                                   column->GetBuffer()),
                                                               column->GetLength())
                                                 : std::string());
      EXPECT_EQ(kind.Bytes(value), FetchBack(*column, kind.code, kind.bytes));
    }
  }
  AutoPtr<SqlData> column = MakeTarget(SQL_NUMERIC, Exact(20, 4));
  // The digits stand for -123456789.0123 at scale 4, thirteen digits in a column of twenty.
  SQL_NUMERIC_STRUCT sent = Numeric(1234567890123ULL, 0);
  // The C precision and scale equal the column's, so no digit is dropped and the precision check
  // for NUMERIC is met.
  ASSERT_EQ("", Convert(SQL_C_NUMERIC, Raw(sent), *column, CExact(20, 4)).outcome);
  // The fetch has to ask for scale 4 again, because the digits in val mean the same number only at
  // the same scale.
  const ConversionRun back = Run(*column, SQL_C_NUMERIC, 0, false,
                                 [](SqlCTypeMetadata& m) {
                                   m.SetPrecision(20);
                                   m.SetScale(4);
                                 });
  EXPECT_EQ("", back.outcome);
  SQL_NUMERIC_STRUCT received;
  // Guards the copy below: fewer bytes than the structure holds would make memcpy read past their
  // end.
  ASSERT_EQ(sizeof(received), back.bytes.size());
  std::memcpy(&received, back.bytes.data(), sizeof(received));
  // Fields are compared one by one, since the sent structure carries the filler precision 99 and
  // scale 77. The received scale must be the requested 4, and sign 0 keeps the value negative.
  EXPECT_EQ(0, received.sign);
  EXPECT_EQ(4, received.scale);
  EXPECT_EQ(0, std::memcmp(sent.val, received.val, sizeof(sent.val)));
}

}  // namespace
