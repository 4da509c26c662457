// Date and integer values fetched as text, against independent oracles over whole ranges: the
// civil calendar from a day count for every date of years 1 to 9999, and std::to_chars for
// integer edges and a random sample. One converter serves all the values of a column, as in
// a fetch.
#include "SqlToCHarness.h"

#include <sql.h>
#include <sqlext.h>

#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

/// Days since 1970-01-01 of a proleptic Gregorian date, year 0 included (after H. Hinnant).
std::int64_t DaysFromCivil(std::int64_t in_year, unsigned in_month, unsigned in_day) {
  const std::int64_t y = in_year - (in_month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (in_month + (in_month > 2 ? -3 : 9)) + 2) / 5 + in_day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t in_days, std::int64_t& out_year, unsigned& out_month,
                   unsigned& out_day) {
  const std::int64_t z = in_days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  out_day = doy - (153 * mp + 2) / 5 + 1;
  out_month = mp < 10 ? mp + 3 : mp - 9;
  out_year = static_cast<std::int64_t>(yoe) + era * 400 + (out_month <= 2 ? 1 : 0);
}

/// One source value and one SQL_C_CHAR target of a fixed capacity, converted again and again.
class TextColumn {
public:
  TextColumn(AutoPtr<SqlData> in_value, SqlCTypeMetadataFactory& in_factory,
             SqlConverterFactory& in_converters, RecordingWarningListener& in_warnings,
             std::int64_t in_capacity)
      : m_value(std::move(in_value)), m_target(in_factory, SQL_C_CHAR), m_buffer(in_capacity) {
    m_target.GetMetadata()->SetOctetLength(static_cast<std::uint64_t>(in_capacity));
    m_converter = in_converters.CreateNewSqlToCConverter(*m_value, m_target, &in_warnings);
  }

  /// Converts the value image in_bytes; out_text is what the buffer holds up to its first NUL
  /// (all of it when there is none).
  std::string Convert(const void* in_bytes, std::size_t in_size, std::int64_t& out_length,
                      std::string& out_text) {
    std::memcpy(m_value->GetBuffer(), in_bytes, in_size);
    GuardedBuffer buffer(static_cast<std::int64_t>(m_buffer));
    m_target.SetData(buffer.Data());
    m_target.SetConvertedLength(-999);
    AutoPtr<ConversionResult> result = m_converter->Convert(*m_value, m_target);
    out_length = m_target.GetConvertedLength();
    const std::string bytes = buffer.Bytes(m_buffer);
    out_text = buffer.Untouched() ? std::string("<untouched>") : bytes.substr(0, bytes.find('\0'));
    EXPECT_TRUE(buffer.GuardsIntact());
    return result.IsNull() ? std::string() : OutcomeName(*result);
  }

private:
  AutoPtr<SqlData> m_value;
  SqlCData m_target;
  std::size_t m_buffer;
  AutoPtr<ISqlToCConverter> m_converter;
};

class TextOracleTest : public SqlToCTest {
protected:
  std::unique_ptr<TextColumn> Column(std::int16_t in_sqlType, const std::string& in_image,
                                     std::int64_t in_capacity, bool in_isUnsigned = false) {
    return std::make_unique<TextColumn>(MakeValue(in_sqlType, in_image, in_isUnsigned),
                                        m_cMetadataFactory, m_converterFactory, m_warnings,
                                        in_capacity);
  }

  /// The integer columns of one type: the text of each value in a buffer just large enough,
  /// and 22003 with nothing written in one a byte short (a number cut short is another number).
  template <typename V>
  void ExpectIntegerTexts(std::int16_t in_sqlType, bool in_isUnsigned);
};

SQL_DATE_STRUCT DateOf(std::int64_t in_year, unsigned in_month, unsigned in_day) {
  SQL_DATE_STRUCT date;
  date.year = static_cast<SQLSMALLINT>(in_year);
  date.month = static_cast<SQLUSMALLINT>(in_month);
  date.day = static_cast<SQLUSMALLINT>(in_day);
  return date;
}

TEST_F(TextOracleTest, EveryDateOfYearsOneTo9999IsItsCalendarText) {
  std::unique_ptr<TextColumn> column = Column(SQL_TYPE_DATE, Raw(DateOf(2000, 1, 1)), 11);
  int failures = 0;
  for (std::int64_t days = DaysFromCivil(1, 1, 1); days <= DaysFromCivil(9999, 12, 31); ++days) {
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    char expected[32];
    std::snprintf(expected, sizeof(expected), "%04d-%02u-%02u", static_cast<int>(year), month, day);
    const SQL_DATE_STRUCT date = DateOf(year, month, day);
    std::int64_t length = 0;
    std::string text;
    const std::string outcome = column->Convert(&date, sizeof(date), length, text);
    if (!outcome.empty() || (10 != length) || (expected != text)) {
      ADD_FAILURE() << expected << ": " << text << " length " << length << " " << outcome;
      if (++failures > 20) return;
    }
  }
}

TEST_F(TextOracleTest, DayFieldsBeyondTheMonthHaveNoTextInAnyYear) {
  // Around every month's last day in every year of both eras (year -1 has year 0's leap
  // rule), and fields out of their range. A date without text is 22008 and writes nothing.
  std::unique_ptr<TextColumn> column = Column(SQL_TYPE_DATE, Raw(DateOf(2000, 1, 1)), 12);
  int failures = 0;
  for (int year = -10000; year <= 10000; ++year) {
    for (unsigned month = 0; month <= 13; ++month) {
      for (unsigned day : {0u, 1u, 27u, 28u, 29u, 30u, 31u, 32u, 99u}) {
        // Whether the calendar has this day: the day count reads back as the same date.
        const std::int64_t calendarYear = (year < 0) ? year + 1 : year;
        std::int64_t y = 0;
        unsigned m = 0;
        unsigned d = 0;
        CivilFromDays(DaysFromCivil(calendarYear, month, day), y, m, d);
        const bool isValid = (0 != year) && (year >= -9999) && (year <= 9999) && (month >= 1) &&
                             (month <= 12) && (day >= 1) && (y == calendarYear) && (m == month) &&
                             (d == day);
        char expected[32];
        std::snprintf(expected, sizeof(expected), "%s%04d-%02u-%02u", (year < 0) ? "-" : "",
                      (year < 0) ? -year : year, month, day);
        const SQL_DATE_STRUCT date = DateOf(year, month, day);
        std::int64_t length = 0;
        std::string text;
        const std::string outcome = column->Convert(&date, sizeof(date), length, text);
        const bool isRight = isValid ? (outcome.empty() && (expected == text) &&
                                        (static_cast<std::int64_t>(text.size()) == length))
                                     : (("22008" == outcome) && ("<untouched>" == text));
        if (!isRight) {
          ADD_FAILURE() << expected << (isValid ? " valid: " : " invalid: ") << text << " "
                        << outcome;
          if (++failures > 20) return;
        }
      }
    }
  }
}

/// Edges of every width and a random sample, both signs.
std::vector<std::int64_t> SignedSample() {
  std::vector<std::int64_t> powers{1};
  while (powers.size() < 19) powers.push_back(powers.back() * 10);
  std::vector<std::int64_t> values;
  for (const std::int64_t power : powers) {
    for (const std::int64_t v : {power - 1, power, power + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (const std::int64_t v : {std::int64_t{127}, std::int64_t{255}, std::int64_t{32767},
                               std::int64_t{65535}, std::int64_t{2147483647},
                               std::int64_t{4294967295}}) {
    values.push_back(v);
    values.push_back(v + 1);
    values.push_back(-v - 1);
  }
  values.push_back(std::numeric_limits<std::int64_t>::max());
  values.push_back(std::numeric_limits<std::int64_t>::min());
  values.push_back(std::numeric_limits<std::int64_t>::min() + 1);
  std::mt19937_64 random(7919);
  for (int i = 0; i < 20000; ++i) {
    // Random bits, and the same shortened to a random digit count so that every length is
    // common.
    const std::int64_t bits = static_cast<std::int64_t>(random());
    values.push_back(bits);
    values.push_back(bits / powers[static_cast<std::size_t>(i % 19)]);
  }
  return values;
}

template <typename V>
std::string ToChars(V in_value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof(text), in_value).ptr);
}

template <typename V>
void TextOracleTest::ExpectIntegerTexts(std::int16_t in_sqlType, bool in_isUnsigned) {
  std::vector<std::unique_ptr<TextColumn>> columns;
  for (std::int64_t capacity = 1; capacity <= 22; ++capacity)
    columns.push_back(Column(in_sqlType, Raw(V{0}), capacity, in_isUnsigned));
  int failures = 0;
  for (const std::int64_t sample : SignedSample()) {
    const V value = static_cast<V>(sample);
    const std::string expected = ToChars(value);
    const std::int64_t size = static_cast<std::int64_t>(expected.size());
    for (const std::int64_t capacity : {size, size + 1, std::int64_t{22}}) {
      std::int64_t length = 0;
      std::string text;
      const std::string outcome = columns[static_cast<std::size_t>(capacity - 1)]->Convert(
          &value, sizeof(value), length, text);
      const bool fits = capacity > size;
      const bool isRight = fits ? (outcome.empty() && (expected == text) && (size == length))
                                : (("22003" == outcome) && ("<untouched>" == text));
      if (!isRight) {
        ADD_FAILURE() << expected << " in " << capacity << ": " << text << " length " << length
                      << " " << outcome;
        if (++failures > 20) return;
      }
    }
  }
}

TEST_F(TextOracleTest, IntegersOfEveryWidthAreTheirShortestDecimalText) {
  ExpectIntegerTexts<std::int64_t>(SQL_BIGINT, false);
  ExpectIntegerTexts<std::uint64_t>(SQL_BIGINT, true);
  ExpectIntegerTexts<std::int32_t>(SQL_INTEGER, false);
  ExpectIntegerTexts<std::uint32_t>(SQL_INTEGER, true);
  ExpectIntegerTexts<std::int16_t>(SQL_SMALLINT, false);
  ExpectIntegerTexts<std::uint8_t>(SQL_TINYINT, true);
}

}  // namespace
