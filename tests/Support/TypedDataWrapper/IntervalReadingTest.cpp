// Interval text read as literals or bare fields, and the fold of interval fields between kinds.
#include "Support/IntervalParser/IntervalParserFacade.h"
#include "Support/TypedDataWrapper/CharToIntervalTypesConversion.h"
#include "Support/TypedDataWrapper/IntervalFields.h"
#include "Support/TypedDataWrapper/TDWDaySecondInterval.h"
#include "Support/TypedDataWrapper/TDWSecondInterval.h"

#include <boost/multiprecision/cpp_int.hpp>
#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace Quarn::Support;
using namespace Quarn::Support::IntervalFields;
using boost::multiprecision::cpp_int;

namespace {

// Checks how interval text becomes fields of a wanted kind and how fields fold from one kind to
// another. A table drives ReadInterval, which parses a literal or bare text, folds it and reports
// a status; the holder routines are then checked for cutting the fraction to the caller's
// precision. Fold and ScaleFraction are also tested directly, Fold against totals in unbounded
// integers. Within a family, a fold may drop what the target cannot hold, but it must report that
// loss.
struct ReadCase {
  std::string text;
  // The kind the caller wants, which may differ from the form of the text: bare \"1-6\" read as
  // months gives 18.
  IntervalType kind;
  std::int16_t precision;  // the caller's fractional precision
  ConversionStatus status;
  // With a status of 0, 5 or 6: the folded fields (day/year first), the fraction and its
  // digits, the sign.
  std::uint64_t f0, f1, f2, f3;
  // Counts units of 10^-digits, so 250000 with 6 digits is a quarter of a second.
  std::uint32_t fraction;
  // May exceed the caller's precision, since reading scales a fraction up but does not cut it:
  // \"1.55\" at precision 1 stays 55 with 2 digits, while \"1.5\" at precision 6 would be 500000
  // with 6.
  std::int16_t digits;
  bool negative;
};

constexpr ConversionStatus OK = CONVERSION_SUCCESS;
constexpr ConversionStatus BAD = CONVERSION_INVALID_TEXT;

// Bare text is lenient and carries excess upward: \"1 30\" as day to hour is 2 days 6 hours. A
// literal must name the wanted kind and keep its trailing fields in range, so the same fields
// inside INTERVAL '...' DAY TO HOUR are refused. A lone number fills the leading field, which is
// why \"90\" as minute to second is 90 minutes. The wanted kind also decides how \"1:30\" is read:
// hours and minutes for an hour, minutes and seconds for a second.
TEST(IntervalReadingTest, TextFoldsIntoTheWantedKind) {
  // Some rows worked out: \"1 2:3:4.5\" in minutes is 1440 + 120 + 3 = 1563, with 4.5 seconds
  // lost. 357913942 years are 4294967304 months, which would wrap to 8 in 32 bits. \"11575
  // 23:59:60\" is 1000166400 seconds, past the nine digits a leading field may have. \"1-0\" as
  // years reports a loss although its months are zero, unlike \"48:00\" as days.
  const ReadCase cases[] = {
      // Year-month, bare and literal.
      {"1-6", INTERVAL_YEAR_TO_MONTH, 0, OK, 1, 6, 0, 0, 0, 0, false},
      {"INTERVAL '1-6' YEAR TO MONTH", INTERVAL_YEAR_TO_MONTH, 0, OK, 1, 6, 0, 0, 0, 0, false},
      {"{INTERVAL '1-6' YEAR TO MONTH}", INTERVAL_YEAR_TO_MONTH, 0, OK, 1, 6, 0, 0, 0, 0, false},
      {"INTERVAL '1' YEAR TO MONTH", INTERVAL_YEAR_TO_MONTH, 0, BAD, 0, 0, 0, 0, 0, 0, false},
      {"INTERVAL '1-6' YEAR", INTERVAL_YEAR_TO_MONTH, 0, BAD, 0, 0, 0, 0, 0, 0, false},
      {"1-6", INTERVAL_YEAR, 0, CONVERSION_LOST_POSITIVE, 1, 0, 0, 0, 0, 0, false},
      {"1-0", INTERVAL_YEAR, 0, CONVERSION_LOST_POSITIVE, 1, 0, 0, 0, 0, 0, false},
      {" -1-6 ", INTERVAL_YEAR, 0, CONVERSION_LOST_NEGATIVE, 1, 0, 0, 0, 0, 0, true},
      {"1-6", INTERVAL_MONTH, 0, OK, 0, 18, 0, 0, 0, 0, false},
      {"5", INTERVAL_MONTH, 0, OK, 0, 5, 0, 0, 0, 0, false},
      {"7", INTERVAL_YEAR_TO_MONTH, 0, OK, 7, 0, 0, 0, 0, 0, false},
      {"1-12", INTERVAL_YEAR_TO_MONTH, 0, BAD, 0, 0, 0, 0, 0, 0, false},
      {"1-123", INTERVAL_YEAR_TO_MONTH, 0, BAD, 0, 0, 0, 0, 0, 0, false},
      {"1-", INTERVAL_YEAR_TO_MONTH, 0, BAD, 0, 0, 0, 0, 0, 0, false},
      {"1234567890", INTERVAL_YEAR, 0, CONVERSION_LEADING_OVERFLOW_POSITIVE, 0, 0, 0, 0, 0, 0, false},
      {"-1234567890", INTERVAL_YEAR, 0, CONVERSION_LEADING_OVERFLOW_NEGATIVE, 0, 0, 0, 0, 0, 0, false},
      {"INTERVAL '123' YEAR(2)", INTERVAL_YEAR, 0, CONVERSION_LEADING_OVERFLOW_POSITIVE, 0, 0, 0, 0, 0, 0, false},
      {"INTERVAL '123' YEAR(3)", INTERVAL_YEAR, 0, OK, 123, 0, 0, 0, 0, 0, false},
      {"", INTERVAL_YEAR, 0, BAD, 0, 0, 0, 0, 0, 0, false},
      {"   ", INTERVAL_DAY, 0, BAD, 0, 0, 0, 0, 0, 0, false},
      // A year count whose months pass 32 bits: no wrap.
      {"357913942-0", INTERVAL_MONTH, 0, CONVERSION_LEADING_OVERFLOW_POSITIVE, 0, 0, 0, 0, 0, 0, false},
      // Day-time.
      {"3 04:05:06.25", INTERVAL_DAY_TO_SECOND, 6, OK, 3, 4, 5, 6, 250000, 6, false},
      {"1 30", INTERVAL_DAY_TO_HOUR, 0, OK, 2, 6, 0, 0, 0, 0, false},
      {"INTERVAL '1 30' DAY TO HOUR", INTERVAL_DAY_TO_HOUR, 0, BAD, 0, 0, 0, 0, 0, 0, false},
      {"90", INTERVAL_MINUTE_TO_SECOND, 6, OK, 0, 0, 90, 0, 0, 0, false},
      {"1:30", INTERVAL_SECOND, 6, OK, 0, 0, 0, 90, 0, 0, false},
      {"48:00", INTERVAL_DAY, 0, OK, 2, 0, 0, 0, 0, 0, false},
      {"1:30", INTERVAL_HOUR, 0, CONVERSION_LOST_POSITIVE, 0, 1, 0, 0, 0, 0, false},
      {"0:60", INTERVAL_HOUR, 0, OK, 0, 1, 0, 0, 0, 0, false},
      {"1.5", INTERVAL_SECOND, 1, OK, 0, 0, 0, 1, 5, 1, false},
      {"1.55", INTERVAL_SECOND, 1, OK, 0, 0, 0, 1, 55, 2, false},
      {"1.0000000001", INTERVAL_SECOND, 6, CONVERSION_FRACTION_OVERFLOW, 0, 0, 0, 0, 0, 0, false},
      {"INTERVAL -'2' DAY", INTERVAL_DAY, 0, OK, 2, 0, 0, 0, 0, 0, true},
      {"INTERVAL '2' DAY", INTERVAL_HOUR, 0, BAD, 0, 0, 0, 0, 0, 0, false},
      {"1 12:00:00", INTERVAL_DAY, 0, CONVERSION_LOST_POSITIVE, 1, 0, 0, 0, 0, 0, false},
      {"1 24:00:00", INTERVAL_DAY, 0, OK, 2, 0, 0, 0, 0, 0, false},
      {"25:61", INTERVAL_HOUR_TO_MINUTE, 0, OK, 0, 26, 1, 0, 0, 0, false},
      {"-1 02:03:04.5", INTERVAL_HOUR_TO_SECOND, 6, OK, 0, 26, 3, 4, 500000, 6, true},
      {"1 2:3:4.5", INTERVAL_MINUTE, 0, CONVERSION_LOST_POSITIVE, 0, 0, 1563, 0, 0, 0, false},
      {"1 02:003", INTERVAL_DAY_TO_MINUTE, 0, BAD, 0, 0, 0, 0, 0, 0, false},
      {"1:2:3:4", INTERVAL_DAY_TO_SECOND, 0, BAD, 0, 0, 0, 0, 0, 0, false},
      {"1 2x", INTERVAL_DAY_TO_HOUR, 0, BAD, 0, 0, 0, 0, 0, 0, false},
      {"+ 1", INTERVAL_DAY, 0, BAD, 0, 0, 0, 0, 0, 0, false},
      // A fold past 32 bits is no small number: 178956971 days are 4294967304 hours.
      {"178956971 0", INTERVAL_HOUR, 0, CONVERSION_LEADING_OVERFLOW_POSITIVE, 0, 0, 0, 0, 0, 0, false},
      {"-999999999", INTERVAL_SECOND, 6, OK, 0, 0, 0, 999999999, 0, 0, true},
      {"11575 23:59:60", INTERVAL_SECOND, 6, CONVERSION_LEADING_OVERFLOW_POSITIVE, 0, 0, 0, 0, 0, 0, false},
      // The literal's own precisions.
      {"INTERVAL '1.5' SECOND(2,1)", INTERVAL_SECOND, 6, OK, 0, 0, 0, 1, 500000, 6, false},
      {"INTERVAL '1.56' SECOND(2,1)", INTERVAL_SECOND, 6, CONVERSION_LOST_POSITIVE, 0, 0, 0, 1, 500000, 6, false},
      {"INTERVAL -'1.56' SECOND(2,1)", INTERVAL_SECOND, 6, CONVERSION_LOST_NEGATIVE, 0, 0, 0, 1, 500000, 6, true},
      {"INTERVAL '1.50' SECOND(2,1)", INTERVAL_SECOND, 6, OK, 0, 0, 0, 1, 500000, 6, false},
      {"INTERVAL '100' SECOND(2)", INTERVAL_SECOND, 6, CONVERSION_LEADING_OVERFLOW_POSITIVE, 0, 0, 0, 0, 0, 0, false},
      {"INTERVAL '1 24:00' DAY TO MINUTE", INTERVAL_DAY_TO_MINUTE, 0, BAD, 0, 0, 0, 0, 0, 0, false},
      {"INTERVAL '1:30' MINUTE TO SECOND", INTERVAL_MINUTE_TO_SECOND, 3, OK, 0, 0, 1, 30, 0, 0, false},
  };
  IntervalParserFacade facade;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "' as " << c.kind);
    IntervalValue value;
    // Starts at a value that no row expects, so a read that forgets to set the digits is noticed.
    std::int16_t digits = -1;
    const ConversionStatus status = CharToIntervalTypesConversion::ReadInterval(
        c.text.data(), c.text.size(), c.kind, c.precision, facade, value, digits);
    EXPECT_EQ(c.status, status);
    // After an overflow or a refused text only the status counts; the other columns of such rows
    // are not compared. The two lost statuses still deliver a usable value, cut toward zero.
    if ((OK != status) && (CONVERSION_LOST_NEGATIVE != status) &&
        (CONVERSION_LOST_POSITIVE != status))
      continue;
    EXPECT_EQ(c.f0, value.field[0]);
    EXPECT_EQ(c.f1, value.field[1]);
    EXPECT_EQ(c.f2, value.field[2]);
    EXPECT_EQ(c.f3, value.field[3]);
    EXPECT_EQ(c.fraction, value.fraction);
    EXPECT_EQ(c.digits, digits);
    EXPECT_EQ(c.negative, value.isNegative);
  }
}

// The seconds routines fill their holders with the fraction at the caller's precision.
TEST(IntervalReadingTest, SecondsRoutinesCutTheFractionToThePrecision) {
  IntervalParserFacade facade;
  TDWDaySecondInterval daySecond;
  // Seven fraction digits against a precision of 6: 1234567 is cut to 123456, and the dropped 7
  // makes the status a loss.
  const std::string text = "1 02:03:04.1234567";
  EXPECT_EQ(CONVERSION_LOST_POSITIVE, CharToIntervalTypesConversion::CharToDayToSecondInterval(
                                          text.data(), text.size(), 6, daySecond, facade));
  EXPECT_EQ(1u, daySecond.m_day);
  EXPECT_EQ(2u, daySecond.m_hour);
  EXPECT_EQ(3u, daySecond.m_minute);
  EXPECT_EQ(4u, daySecond.m_second);
  EXPECT_EQ(123456u, daySecond.m_fraction);

  TDWSecondInterval second;
  // One minute and 30 seconds fold into 90 seconds, and .25 at precision 3 becomes 250.
  const std::string scaled = "-1:30.25";
  EXPECT_EQ(OK, CharToIntervalTypesConversion::CharToSecondsInterval(scaled.data(), scaled.size(),
                                                                      3, second, facade));
  EXPECT_EQ(90u, second.m_second);
  EXPECT_EQ(250u, second.m_fraction);
  EXPECT_TRUE(second.m_isNegative);

  // Trailing zeros are no loss; a failed read leaves the holder alone.
  const std::string zeros = "5.5000";
  EXPECT_EQ(OK, CharToIntervalTypesConversion::CharToSecondsInterval(zeros.data(), zeros.size(),
                                                                      1, second, facade));
  EXPECT_EQ(5u, second.m_fraction);
  const std::string bad = "5 x";
  EXPECT_EQ(BAD, CharToIntervalTypesConversion::CharToSecondsInterval(bad.data(), bad.size(), 1,
                                                                       second, facade));
  // The 5 is left over from the successful read of \"5.5000\" just before.
  EXPECT_EQ(5u, second.m_second);
}

// Every fold between two kinds of a family keeps the total: what the target holds plus what
// it drops is what the source held, checked in unbounded integers on random fields.
TEST(IntervalReadingTest, FoldsKeepTheTotalInSixtyFourBits) {
  std::mt19937_64 random(34);
  const IntervalType kinds[] = {
      INTERVAL_MONTH, INTERVAL_YEAR, INTERVAL_YEAR_TO_MONTH, INTERVAL_DAY, INTERVAL_HOUR,
      INTERVAL_MINUTE, INTERVAL_SECOND, INTERVAL_DAY_TO_HOUR, INTERVAL_DAY_TO_MINUTE,
      INTERVAL_DAY_TO_SECOND, INTERVAL_HOUR_TO_MINUTE, INTERVAL_HOUR_TO_SECOND,
      INTERVAL_MINUTE_TO_SECOND};
  for (int round = 0; round < 200; ++round) {
    for (const IntervalType from : kinds) {
      const IntervalDescriptor source = DescriptorOf(from);
      IntervalValue value;
      cpp_int total = 0;
      for (int f = source.first; f <= source.last; ++f) {
        // Trailing fields go far beyond their usual bounds here, so carries are large. Even
        // 4294967295 days come to about 3.7 * 10^14 seconds, which fits 64 bits but not 32.
        value.field[f] = static_cast<std::uint32_t>(random());  // the whole 32-bit range
        // UnitOf weighs a field in a unit shared by its family, which lets totals of different
        // kinds be subtracted from each other.
        total += cpp_int(value.field[f]) * UnitOf(source.isYearMonth, f);
      }
      // Set for sources without a seconds field too; Fold must carry or drop it all the same.
      value.fraction = static_cast<std::uint32_t>(random() % 1000000);
      for (const IntervalType to : kinds) {
        const IntervalDescriptor target = DescriptorOf(to);
        // Months and days have no fixed ratio, so folds are defined only inside a family.
        if (target.isYearMonth != source.isYearMonth) continue;
        IntervalValue out;
        const bool lost = Fold(source, value, target, out);
        cpp_int kept = 0;
        for (int f = target.first; f <= target.last; ++f) {
          kept += cpp_int(out.field[f]) * UnitOf(target.isYearMonth, f);
          // A trailing field must stay below the ratio to its larger neighbour, 24 for hours under
          // days. The leading field takes all the rest and is not bounded here; its nine-digit
          // limit shows up as a status of ReadInterval.
          if (f != target.first) {
            EXPECT_LT(out.field[f],
                      UnitOf(target.isYearMonth, f - 1) / UnitOf(target.isYearMonth, f));
          }
        }
        const cpp_int dropped = total - kept;
        EXPECT_GE(dropped, 0);
        // Less than one unit of the target's last field may be dropped. 90 minutes folded to hours
        // keep 60 and drop 30, which is below 60; dropping more would mean that a whole hour went
        // missing.
        EXPECT_LT(dropped, UnitOf(target.isYearMonth, target.last));
        const bool fractionDropped = !target.HasSeconds() && (0 != value.fraction);
        // The flag must be exact both ways: set when whole units or a fraction are dropped, clear
        // when the fold loses nothing.
        EXPECT_EQ((0 != dropped) || fractionDropped, lost) << from << " to " << to;
        EXPECT_EQ(target.HasSeconds() ? value.fraction : 0u, out.fraction);
      }
    }
  }
}

TEST(IntervalReadingTest, FractionsScaleExactlyAndCutTowardZero) {
  // Starts true so that the first check proves ScaleFraction clears the flag, not merely that it
  // leaves it alone.
  bool lost = true;
  EXPECT_EQ(250000u, ScaleFraction(25, 2, 6, lost));
  EXPECT_FALSE(lost);
  // Going from 5 digits to 2 divides by 1000: 12 stays and 345 is lost, without rounding.
  EXPECT_EQ(12u, ScaleFraction(12345, 5, 2, lost));
  EXPECT_TRUE(lost);
  // Only zeros are cut off here, so the value is unchanged and no loss is reported.
  EXPECT_EQ(5u, ScaleFraction(500000, 6, 1, lost));
  EXPECT_FALSE(lost);
  EXPECT_EQ(999999999u, ScaleFraction(999999999, 9, 9, lost));
  EXPECT_FALSE(lost);
}

}  // namespace
