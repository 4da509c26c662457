// Parameter intervals into text, interval and number columns.
#include "CToSqlHarness.h"
#include "CToSqlIntegerKinds.h"

#include "Support/TypedDataWrapper/ConversionUtilities.h"

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

// Sends ODBC interval structures through the C-to-SQL conversion and compares the outcome and the
// stored bytes with expected values. Two builders fill the application's structure. The first
// tests bind it to character columns; the later ones work from a table of interval kinds, from
// which they derive the holder bytes or numbers to expect. A test makes its own target when it
// must convert into the same holder twice or fetch from it, and otherwise uses a one-call helper.
// An empty outcome means success; a refusal starts with its SQLSTATE, followed by "large" or
// "small" where a direction is reported.
SQL_INTERVAL_STRUCT DayTime(SQLUINTEGER in_day, SQLUINTEGER in_hour, SQLUINTEGER in_minute,
                            SQLUINTEGER in_second, SQLUINTEGER in_fraction,
                            SQLSMALLINT in_sign = 0) {
  SQL_INTERVAL_STRUCT value{};
  // The bound C type decides the fields; the structure's own type is never read.
  value.interval_type = SQL_IS_YEAR;
  value.interval_sign = in_sign;
  value.intval.day_second.day = in_day;
  value.intval.day_second.hour = in_hour;
  value.intval.day_second.minute = in_minute;
  value.intval.day_second.second = in_second;
  value.intval.day_second.fraction = in_fraction;
  return value;
}

// The sign belongs to the interval as a whole, not to a field: 5 years and 3 months with sign 1 is
// written -5-03. Unlike the day-time builder, this one sets an interval type that fits the fields
// it fills.
SQL_INTERVAL_STRUCT YearMonth(SQLUINTEGER in_year, SQLUINTEGER in_month, SQLSMALLINT in_sign) {
  SQL_INTERVAL_STRUCT value{};
  value.interval_type = SQL_IS_YEAR_TO_MONTH;
  value.interval_sign = in_sign;
  value.intval.year_month.year = in_year;
  value.intval.year_month.month = in_month;
  return value;
}

class IntervalSourceToSqlTest : public CToSqlTest {
protected:
  // Describes the application's side of a conversion. Both values are captured by copy because the
  // callback runs after this function has returned. The leading precision shares its setter with
  // character lengths; the fraction's digits go through the general precision setter.
  static DescribeC Precisions(std::uint64_t in_leading, std::int16_t in_fraction) {
    return [=](SqlCTypeMetadata& m) {
      m.SetLengthOrIntervalPrecision(in_leading);
      m.SetPrecision(in_fraction);
    };
  }
};

// The text has an unpadded leading field, two digits for each later field and as many fraction
// digits as the application's precision. It must fit the column completely: a body one character
// too long is refused, never cut.
TEST_F(IntervalSourceToSqlTest, IntervalsBecomeLiteralBodiesWholeOrNotAtAll) {
  struct Case {
    const char* name;
    std::int16_t cType;
    SQL_INTERVAL_STRUCT value;
    // The digits the application allows in the first field: 100 days fail at 2 and pass at 3. The
    // "hour 24" case uses 3 for that reason, so that the hour is the one field left to refuse.
    std::uint64_t leading;
    // Gives the raw fraction its meaning: 7 at precision 6 is .000007, and 25 at precision 3 is
    // .025. At 0 neither point nor digits are written, and 10 is refused because a fraction has at
    // most nine digits.
    std::int16_t fraction;
    // Counted in characters, sign included. "3 04:05:06.000007" has 17, so the first case leaves
    // no room to spare; "3 04" just fills 4, while "-3 04" needs 5 and gives 22001.
    std::uint64_t length;
    std::string outcome;
    std::string text;  // what the column holds; "" for nothing
  };
  // Later fields are held to their natural ranges: 24 hours or 12 months are refused, not carried
  // into the field before. Only sign 1 means negative, so sign 2 gives the same text as 0.
  const Case cases[] = {
      {"day to second", SQL_C_INTERVAL_DAY_TO_SECOND, DayTime(3, 4, 5, 6, 7), 2, 6, 17, "",
       "3 04:05:06.000007"},
      {"negative", SQL_C_INTERVAL_DAY_TO_SECOND, DayTime(3, 4, 5, 6, 7, 1), 2, 6, 30, "",
       "-3 04:05:06.000007"},
      {"sign 2 is positive", SQL_C_INTERVAL_DAY_TO_SECOND, DayTime(3, 4, 5, 6, 7, 2), 2, 6, 30,
       "", "3 04:05:06.000007"},
      {"no fraction digits", SQL_C_INTERVAL_DAY_TO_SECOND, DayTime(3, 4, 5, 6, 7), 2, 0, 30, "",
       "3 04:05:06"},
      {"fraction beyond 10^9", SQL_C_INTERVAL_DAY_TO_SECOND, DayTime(3, 4, 5, 6, 1000000000), 2,
       0, 30, "22015", ""},
      // A fraction finer than the application's precision is refused, its digits zeros.
      {"fraction beyond its digits", SQL_C_INTERVAL_DAY_TO_SECOND, DayTime(3, 4, 5, 6, 123), 2,
       2, 30, "22015", "3 04:05:06.00"},
      {"precision 10", SQL_C_INTERVAL_SECOND, DayTime(0, 0, 0, 6, 1), 2, 10, 30, "22015", ""},
      {"leading digits", SQL_C_INTERVAL_DAY_TO_HOUR, DayTime(100, 1, 0, 0, 0), 2, 0, 30, "22015",
       ""},
      {"hour 24", SQL_C_INTERVAL_DAY_TO_HOUR, DayTime(100, 24, 0, 0, 0), 3, 0, 30, "22015", ""},
      {"day 0", SQL_C_INTERVAL_DAY, DayTime(0, 0, 0, 0, 0), 2, 0, 30, "", "0"},
      {"year to month", SQL_C_INTERVAL_YEAR_TO_MONTH, YearMonth(5, 3, 1), 2, 0, 30, "", "-5-03"},
      {"month 12", SQL_C_INTERVAL_YEAR_TO_MONTH, YearMonth(5, 12, 0), 2, 0, 30, "22015", ""},
      {"minute to second", SQL_C_INTERVAL_MINUTE_TO_SECOND, DayTime(0, 0, 7, 0, 25), 2, 3, 30,
       "", "7:00.025"},
      {"nine digits", SQL_C_INTERVAL_SECOND, DayTime(0, 0, 0, 999999999, 0), 9, 0, 30, "",
       "999999999"},
      {"exactly fills", SQL_C_INTERVAL_DAY_TO_HOUR, DayTime(3, 4, 0, 0, 0), 2, 0, 4, "", "3 04"},
      {"one too long", SQL_C_INTERVAL_DAY_TO_HOUR, DayTime(3, 4, 0, 0, 0, 1), 2, 0, 4, "22001",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParamRun run = Param(c.cType, Raw(c.value), SQL_VARCHAR, Length(c.length),
                               Precisions(c.leading, c.fraction));
    EXPECT_EQ(c.outcome, run.outcome);
    // The bytes are compared after a success only; a refusal is judged by its outcome.
    if (!c.text.empty() && c.outcome.empty()) {
      EXPECT_EQ(c.text, run.bytes);
    }
    // Accepted values are converted again into wide columns, with two code unit sizes and both
    // byte orders, to show that the text does not depend on the encoding.
    if (c.outcome.empty()) {
      for (const auto& wide : {std::make_pair("UTF-16LE", ENC_UTF16_LE),
                               std::make_pair("UTF-32BE", ENC_UTF32_BE)}) {
        const ParamRun wideRun = Param(c.cType, Raw(c.value), SQL_WVARCHAR,
                                       [&](SqlTypeMetadata& m) {
                                         // The length stays the same number as for the narrow
                                         // column because it counts characters, not bytes: "3 04"
                                         // still fits a length of 4 although it takes 8 bytes in
                                         // UTF-16.
                                         m.SetLengthOrIntervalPrecision(c.length);
                                         m.SetEncoding(wide.second);
                                       },
                                       Precisions(c.leading, c.fraction));
        EXPECT_EQ("", wideRun.outcome);
        EXPECT_EQ(Encode(c.text, wide.first), wideRun.bytes);
      }
    }
  }
}

// With the switch on, the leading field is filled with zeros up to the application's leading
// precision, here 4. The sign stands outside those digits, so minus 3 days becomes -0003, five
// characters in all.
TEST_F(IntervalSourceToSqlTest, TheZeroFillSwitchPadsTheLeadingField) {
  // The switch is static and shared by the whole process, so its old value is kept and put back
  // before the checks. Left on, it would change the text that other interval tests expect.
  const bool saved = ConversionUtilities::s_padIntervalLeadingField;
  ConversionUtilities::s_padIntervalLeadingField = true;
  const ParamRun run = Param(SQL_C_INTERVAL_DAY, Raw(DayTime(3, 0, 0, 0, 0, 1)), SQL_VARCHAR,
                             Length(20), Precisions(4, 0));
  ConversionUtilities::s_padIntervalLeadingField = saved;
  EXPECT_EQ("", run.outcome);
  EXPECT_EQ("-0003", run.bytes);
}

}  // namespace

namespace {

/// An interval kind as the test sees it: its ODBC code (the same for C and SQL), its family
/// and the indexes of its first and last fields (day 0 to second 3, or year 0 and month 1).
struct Kind {
  std::int16_t code;
  bool isYearMonth;
  int first;
  int last;
  // Decides whether a kind carries a fraction, in the application structure as well as in the
  // holder. Minute to second (2 to 3) does, hour to minute (1 to 2) does not.
  bool HasSeconds() const { return !isYearMonth && (3 == last); }
};

// The order is part of the contract: later tests pick kinds by position, such as 3 for day, 6 for
// second, 9 for day to second and 11 for hour to second. Inserting or moving an entry would
// silently change what they test.
const Kind KINDS[] = {
    {SQL_INTERVAL_YEAR, true, 0, 0},           {SQL_INTERVAL_MONTH, true, 1, 1},
    {SQL_INTERVAL_YEAR_TO_MONTH, true, 0, 1},  {SQL_INTERVAL_DAY, false, 0, 0},
    {SQL_INTERVAL_HOUR, false, 1, 1},          {SQL_INTERVAL_MINUTE, false, 2, 2},
    {SQL_INTERVAL_SECOND, false, 3, 3},        {SQL_INTERVAL_DAY_TO_HOUR, false, 0, 1},
    {SQL_INTERVAL_DAY_TO_MINUTE, false, 0, 2}, {SQL_INTERVAL_DAY_TO_SECOND, false, 0, 3},
    {SQL_INTERVAL_HOUR_TO_MINUTE, false, 1, 2}, {SQL_INTERVAL_HOUR_TO_SECOND, false, 1, 3},
    {SQL_INTERVAL_MINUTE_TO_SECOND, false, 2, 3}};

// The size of a field in its family's finest unit, months or seconds. Index 0 means year or day
// depending on the family, so it yields 12 or 86400. The two scales must not be mixed in one sum.
std::uint64_t Unit(const Kind& in_kind, int in_field) {
  static const std::uint64_t DAY_TIME[] = {86400, 3600, 60, 1};
  return in_kind.isYearMonth ? ((0 == in_field) ? 12 : 1) : DAY_TIME[in_field];
}

/// The application structure of in_kind with in_fields in its own fields and 77 in every
/// field it lacks, which must never be read.
SQL_INTERVAL_STRUCT Struct(const Kind& in_kind, const std::uint32_t (&in_fields)[4],
                           std::uint32_t in_fraction, SQLSMALLINT in_sign) {
  // The fraction of a kind without seconds gets 77 too. If the conversion read a field that the
  // kind lacks, the 77 would show up in the stored bytes or cause a refusal.
  std::uint32_t f[5] = {77, 77, 77, 77, in_kind.HasSeconds() ? in_fraction : 77u};
  for (int i = in_kind.first; i <= in_kind.last; ++i) f[i] = in_fields[i];
  return in_kind.isYearMonth ? YearMonth(f[0], f[1], in_sign)
                             : DayTime(f[0], f[1], f[2], f[3], f[4], in_sign);
}

/// The bytes of a SQL interval holder: the kind's fields, the fraction with seconds, the
/// negative flag and its padding.
std::string Holder(const Kind& in_kind, const std::uint64_t (&in_fields)[4],
                   std::uint32_t in_fraction, bool in_isNegative) {
  // Only the fields from first to last are stored, 32 bits each, so the size depends on the kind:
  // an hour takes 4 + 4 = 8 bytes, and day to second takes 16 + 4 + 4 = 24.
  std::string bytes;
  for (int i = in_kind.first; i <= in_kind.last; ++i)
    bytes += Raw(static_cast<std::uint32_t>(in_fields[i]));
  if (in_kind.HasSeconds()) bytes += Raw(in_fraction);
  // The flag is one byte, and the three bytes after it are expected to be zero. Since whole
  // strings are compared, stray padding would fail a test just as a wrong field would.
  return bytes + std::string(1, in_isNegative ? '\1' : '\0') + std::string(3, '\0');
}

// The column's counterpart of Precisions. The two sides are set separately, so a test can give the
// application thousandths and the column millionths.
DescribeSql IntervalPrecisions(std::uint64_t in_leading, std::int16_t in_fraction) {
  return [=](SqlTypeMetadata& m) {
    m.SetLengthOrIntervalPrecision(in_leading);
    m.SetPrecision(in_fraction);
  };
}

// Every interval pair of one family, against 64-bit arithmetic: the source's total in its
// family's finest unit shared out over the target's fields, coarsest first; what is left
// below the target's last field, or a fraction the target cannot hold, is refused (22015)
// after the fields are stored. The fraction goes from thousandths to millionths.
TEST_F(IntervalSourceToSqlTest, IntervalsFoldAndSplitIntoEveryIntervalOfTheirFamily) {
  struct Sample {
    const char* name;
    std::uint32_t fields[4];
    std::uint32_t fraction;
    SQLSMALLINT sign;
  };
  // Sign 2 must count as positive here as well. The second sample gives each field a different
  // value, so that fields stored in the wrong place are noticed.
  const Sample samples[] = {{"leading only, sign 2 is positive", {50, 50, 50, 50}, 0, 2},
                            {"every field, negative", {1, 2, 3, 4}, 250, 1}};
  int pairs = 0;
  for (const Kind& from : KINDS) {
    for (const Kind& to : KINDS) {
      // Years and months have no fixed length in days, so only pairs within one family are
      // covered.
      if (from.isYearMonth != to.isYearMonth) continue;
      ++pairs;
      for (const Sample& sample : samples) {
        SCOPED_TRACE(std::to_string(from.code) + " to " + std::to_string(to.code) + ", " +
                     sample.name);
        // For example, hour to second with 2, 3 and 4 gives 7200 + 180 + 4 = 7384. Into day to
        // minute this becomes 0 days, 2 hours and 3 minutes, with 4 seconds left over, so the
        // fields are stored and the outcome is 22015.
        std::uint64_t rest = 0;
        for (int i = from.first; i <= from.last; ++i) rest += sample.fields[i] * Unit(from, i);
        // Starts at zero because the target may have fields coarser than the source's, and those
        // must be stored as 0.
        std::uint64_t fields[4] = {};
        for (int i = to.first; i <= to.last; ++i) {
          fields[i] = rest / Unit(to, i);
          rest %= Unit(to, i);
        }
        // A source without seconds holds 77 as its fraction, so the sample's value must not enter
        // the expectation.
        const std::uint32_t fraction = from.HasSeconds() ? sample.fraction : 0;
        // Two separate losses count: a remainder smaller than the target's last field, and a
        // fraction with nowhere to go. Second to minute can suffer both; second to second suffers
        // neither.
        const bool dropped = (0 != rest) || (!to.HasSeconds() && (0 != fraction));
        const ParamRun run =
            Param(from.code, Raw(Struct(from, sample.fields, sample.fraction, sample.sign)),
                  to.code, IntervalPrecisions(9, 6), Precisions(2, 3));
        EXPECT_EQ(dropped ? "22015" : "", run.outcome);
        // Going from three fraction digits to six multiplies by 1000, so 250 thousandths are
        // stored as 250000 millionths. Only sign 1 sets the negative flag.
        EXPECT_EQ(Holder(to, fields, to.HasSeconds() ? fraction * 1000 : 0, 1 == sample.sign),
                  run.bytes);
      }
    }
  }
  // 3 x 3 year-month pairs and 10 x 10 day-time pairs. The count guards against a changed table or
  // family test quietly dropping combinations.
  EXPECT_EQ(109, pairs);
}

// The leading field against the column's precision (kept, refused by sign, and last), the
// 32-bit field, and the fraction carried between precisions, never rounded.
TEST_F(IntervalSourceToSqlTest, LeadingFieldsAndFractionsAreHeldToTheirPrecisions) {
  const Kind& day = KINDS[3];
  const Kind& second = KINDS[6];
  struct Case {
    const char* name;
    const Kind& from;
    const Kind& to;
    std::uint32_t leading;
    std::uint32_t fraction;
    SQLSMALLINT sign;
    std::int16_t cFraction;
    std::uint64_t sqlLeading;
    std::int16_t sqlFraction;
    std::string outcome;
    // Several refusals still store a value, which is therefore checked for each case. A fold that
    // cannot fit the 32-bit field at all leaves 0.
    std::uint64_t stored;  // the target's leading field
    std::uint32_t storedFraction;
  };
  // 100 days make 8640000 seconds, seven digits for a precision of 6: kept, but refused. 999999999
  // days exceed 32 bits once multiplied by 86400. For the fraction, 250 thousandths become 25
  // hundredths without loss, but one digit cannot hold .250, so that is refused with a stored
  // fraction of 0. A column precision of 0 refuses even the value zero.
  const Case cases[] = {
      {"too long, kept", day, day, 100, 0, 0, 6, 2, 6, "22015 large", 100, 0},
      {"too long, negative", day, day, 100, 0, 1, 6, 2, 6, "22015 small", 100, 0},
      {"precision 0 fails zero", day, day, 0, 0, 0, 6, 0, 6, "22015 large", 0, 0},
      {"ten digits", day, day, 1234567890, 0, 0, 6, 9, 6, "22015 large", 1234567890, 0},
      {"fold beyond 32 bits", day, second, 999999999, 0, 0, 6, 9, 6, "22015", 0, 0},
      {"fold too long", day, second, 100, 0, 0, 6, 6, 6, "22015 large", 8640000, 0},
      {"thousandths to millionths", second, second, 1, 250, 0, 3, 2, 6, "", 1, 250000},
      {"thousandths to hundredths", second, second, 1, 250, 0, 3, 2, 2, "", 1, 25},
      {"a digit the column lacks", second, second, 1, 250, 0, 3, 2, 1, "22015", 1, 0},
      {"to precision 0", second, second, 1, 5, 0, 3, 2, 0, "22015", 1, 0},
      {"from precision 0", second, second, 1, 5, 0, 0, 2, 6, "22015", 1, 0},
      {"a whole second in the fraction", second, second, 1, 1000, 0, 3, 2, 6, "22015", 1, 0},
      {"application precision 10", second, second, 1, 5, 0, 10, 2, 9, "22015", 1, 0},
      {"nine digits both sides", second, second, 1, 999999999, 0, 9, 2, 9, "", 1, 999999999},
      {"a tenth to nanoseconds", second, second, 1, 5, 0, 1, 2, 9, "", 1, 500000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every slot gets the same number because both kinds have a single field, at index 0 for day
    // and 3 for second; Struct picks the right one.
    const std::uint32_t fields[4] = {c.leading, c.leading, c.leading, c.leading};
    const ParamRun run = Param(c.from.code, Raw(Struct(c.from, fields, c.fraction, c.sign)),
                               c.to.code, IntervalPrecisions(c.sqlLeading, c.sqlFraction),
                               Precisions(2, c.cFraction));
    EXPECT_EQ(c.outcome, run.outcome);
    // A single-field target has its only field at its first index, so nothing else can be set in
    // the expected holder.
    std::uint64_t stored[4] = {};
    stored[c.to.first] = c.stored;
    EXPECT_EQ(Holder(c.to, stored, c.storedFraction, 1 == c.sign), run.bytes);
  }
}

// A holder reused for the next value keeps nothing of the previous one, its sign included.
TEST_F(IntervalSourceToSqlTest, AReusedHolderIsWrittenWhole) {
  // The target is made once and used for both conversions; a fresh one for each value could not
  // show leftovers.
  AutoPtr<SqlData> target = MakeTarget(SQL_INTERVAL_DAY_TO_SECOND, IntervalPrecisions(9, 6));
  const Kind& hourToSecond = KINDS[11];
  // 30 hours fold into 1 day and 6 hours. Together with 4 minutes, 5 seconds, fraction 7 and the
  // minus sign, this leaves every part of the holder non-zero before the second value arrives.
  const std::uint32_t fields[4] = {0, 30, 4, 5};
  EXPECT_EQ("", Convert(SQL_C_INTERVAL_HOUR_TO_SECOND,
                        Raw(Struct(hourToSecond, fields, 7, 1)), *target, Precisions(2, 6))
                    .outcome);
  const ParamRun run = Convert(SQL_C_INTERVAL_HOUR, Raw(DayTime(0, 3, 0, 0, 0)), *target,
                               Precisions(2, 6));
  EXPECT_EQ("", run.outcome);
  const std::uint64_t expected[4] = {0, 3, 0, 0};
  // Three positive hours must reset day, minute, second, fraction and sign to zero, although the
  // source has none of those fields except the sign.
  EXPECT_EQ(Holder(KINDS[9], expected, 0, false), run.bytes);
}

// Same-kind intervals come back unchanged through fetching.
TEST_F(IntervalSourceToSqlTest, SameKindIntervalsComeBackUnchanged) {
  const std::uint32_t fields[4] = {1, 2, 3, 4};
  for (const Kind& kind : KINDS) {
    SCOPED_TRACE(kind.code);
    // The fraction is given in millionths to match the application precision of 6 below, and it
    // equals the column's, so no scaling takes place on the way in.
    SQL_INTERVAL_STRUCT value = Struct(kind, fields, 250000, 1);
    AutoPtr<SqlData> target = MakeTarget(kind.code, IntervalPrecisions(9, 6));
    ASSERT_EQ("", Convert(kind.code, Raw(value), *target, Precisions(2, 6)).outcome);
    const std::string back = FetchBack(*target, kind.code, sizeof(SQL_INTERVAL_STRUCT));
    // Fatal on purpose: the copy below reads a full structure from these bytes.
    ASSERT_EQ(sizeof(SQL_INTERVAL_STRUCT), back.size());
    SQL_INTERVAL_STRUCT fetched;
    std::memcpy(&fetched, back.data(), sizeof(fetched));
    EXPECT_EQ(1, fetched.interval_sign);
    if (kind.isYearMonth) {
      // A field that the kind lacks must come back as 0. The 77 put there by Struct would appear
      // here if it had travelled through the holder.
      EXPECT_EQ(kind.first == 0 ? 1u : 0u, fetched.intval.year_month.year);
      EXPECT_EQ(kind.last == 1 ? 2u : 0u, fetched.intval.year_month.month);
    } else {
      const SQLUINTEGER got[4] = {fetched.intval.day_second.day, fetched.intval.day_second.hour,
                                  fetched.intval.day_second.minute,
                                  fetched.intval.day_second.second};
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ((kind.first <= i && i <= kind.last) ? fields[i] : 0u, got[i]) << i;
      EXPECT_EQ(kind.HasSeconds() ? 250000u : 0u, fetched.intval.day_second.fraction);
    }
  }
}

// Position 2, year to month, is left out because it has two fields.
const int SINGLE_FIELDS[] = {0, 1, 3, 4, 5, 6};  // indexes into KINDS

// A single field into every integer column, against cpp_int bounds: a negative value never
// fills an unsigned column, zero included; a SECOND's fraction is dropped without a word.
TEST_F(IntervalSourceToSqlTest, SingleFieldsFillIntegersWithinTheirBounds) {
  // The values lie on and around the limits of 8, 16 and 32 bits. With both signs, a signed byte
  // accepts 127 and -128 but refuses 128 and -129.
  const std::uint32_t magnitudes[] = {0,     1,     127,        128,        129,
                                      255,   256,   32767,      32768,      32769,
                                      65535, 65536, 2147483647, 2147483648, 4294967295u};
  for (int k : SINGLE_FIELDS) {
    const Kind& from = KINDS[k];
    for (const IntegerKind& to : SQL_INTEGERS) {
      for (std::uint32_t magnitude : magnitudes) {
        for (SQLSMALLINT sign : {0, 1}) {
          SCOPED_TRACE(std::to_string(from.code) + " to " + std::to_string(to.code) +
                       (to.isUnsigned ? " unsigned " : " ") + (sign ? "-" : "") +
                       std::to_string(magnitude));
          // The fraction passed below is 999 thousandths, just under a whole second; if seconds
          // were rounded, each result from SECOND would be one too large.
          const std::uint32_t fields[4] = {magnitude, magnitude, magnitude, magnitude};
          // Widened before the minus is applied: negating the unsigned 32-bit number itself would
          // wrap around.
          const cpp_int value = sign ? -cpp_int(magnitude) : cpp_int(magnitude);
          const ParamRun run =
              Param(from.code, Raw(Struct(from, fields, 999, sign)), to.code,
                    [&](SqlTypeMetadata& m) { m.SetIsUnsigned(to.isUnsigned); },
                    Precisions(2, 3));
          // Checked ahead of the outcome, so the reported length is the column's size for refused
          // values too.
          EXPECT_EQ(static_cast<std::uint32_t>(to.bytes), run.length);
          // Must come before the range checks. Minus zero equals 0 and lies within an unsigned
          // column's bounds, yet its sign alone makes it "22003 small"; a signed column stores it
          // as plain 0.
          if (sign && to.isUnsigned)
            EXPECT_EQ("22003 small", run.outcome);
          else if (value < to.Min())
            EXPECT_EQ("22003 small", run.outcome);
          else if (value > to.Max())
            EXPECT_EQ("22003 large", run.outcome);
          else {
            EXPECT_EQ("", run.outcome);
            EXPECT_EQ(to.Bytes(value), run.bytes);
          }
        }
      }
    }
  }
}

// Single fields into NUMERIC and DECIMAL, read back as text. Whole fields go in at scale 0,
// whatever the column's scale; a SECOND goes in at the column's scale when its fraction's
// decimal places fit it (0.500 has one), and zero needs no whole digit.
TEST_F(IntervalSourceToSqlTest, SingleFieldsBecomeExactNumbers) {
  const Kind& year = KINDS[0];
  const Kind& second = KINDS[6];
  struct Case {
    const char* name;
    const Kind& from;
    std::uint32_t leading;
    std::uint32_t fraction;
    SQLSMALLINT sign;
    std::int16_t cFraction;
    std::int16_t precision;
    std::int16_t scale;
    std::string outcome;
    std::string text;
  };
  // Precision 5 and scale 2 leave three whole digits: 123 fits, 1234 does not, and precision 4
  // already refuses 123. For seconds, 500 thousandths need only one decimal place and become
  // 12.50, while 5 thousandths need three and give 22003. A bad fraction on the application's side
  // gives 22015 instead. The leading precision of 2 passed below does not stop 123 here.
  const Case cases[] = {
      {"whole at scale 0", year, 123, 0, 0, 6, 5, 2, "", "123"},
      {"negative", year, 123, 0, 1, 6, 5, 2, "", "-123"},
      {"whole digits short", year, 123, 0, 0, 6, 4, 2, "22003", ""},
      {"zero needs no whole digit", year, 0, 0, 0, 6, 2, 2, "", "0"},
      {"a tenth to hundredths", second, 12, 5, 0, 1, 5, 2, "", "12.50"},
      {"negative seconds", second, 12, 5, 1, 1, 5, 2, "", "-12.50"},
      {"half a second, counted by places", second, 12, 500, 0, 3, 5, 2, "", "12.50"},
      {"a thousandth the scale lacks", second, 12, 5, 0, 3, 5, 2, "22003", ""},
      {"millionths into six places", second, 12, 500000, 0, 6, 9, 6, "", "12.500000"},
      {"half a second into precision 1 scale 1", second, 0, 5, 0, 1, 1, 1, "", ".5"},
      {"seconds too long", second, 1234, 0, 0, 3, 5, 2, "22003", ""},
      {"fraction beyond its precision", second, 12, 123, 0, 2, 5, 2, "22015", ""},
      {"application precision 10", second, 12, 0, 0, 10, 5, 2, "22015", ""},
      {"negative scale", second, 12, 0, 0, 0, 5, -1, "22003", ""},
      {"a scale no number can take", second, 12, 0, 0, 0, 300, 200, "22003", ""},
  };
  for (const Case& c : cases) {
    for (std::int16_t sqlType : {SQL_NUMERIC, SQL_DECIMAL}) {
      SCOPED_TRACE(std::string(c.name) + (SQL_NUMERIC == sqlType ? ", numeric" : ", decimal"));
      const std::uint32_t fields[4] = {c.leading, c.leading, c.leading, c.leading};
      // Made by hand so that the filled holder can be fetched as text afterwards.
      AutoPtr<SqlData> target = MakeTarget(sqlType, [&](SqlTypeMetadata& m) {
        m.SetPrecision(c.precision);
        m.SetScale(c.scale);
      });
      const ParamRun run = Convert(c.from.code, Raw(Struct(c.from, fields, c.fraction, c.sign)),
                                   *target, Precisions(2, c.cFraction));
      EXPECT_EQ(c.outcome, run.outcome);
      // A refused case has no number to read back, so only its outcome counts.
      if (c.outcome.empty()) {
        EXPECT_EQ(c.text, FetchBack(*target, SQL_C_CHAR, 64));
      }
    }
  }
}

}  // namespace
