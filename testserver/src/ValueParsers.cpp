/*
 * Turns text into numbers with small readers that share one position: each reader consumes its
 * part and moves the position on, or returns false, and the caller then gives up. Dates become a
 * day count and times a millisecond count, and timestamps add the two. A public parser succeeds
 * only when the position ends at the end of the text. Results go out through reference parameters,
 * which callers should use only after a true return, since some are written before the last check.
 */
#include "ValueParsers.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>

namespace Raziv::TestServer {

namespace {

constexpr int64_t MILLIS_PER_DAY = 86400000;

// Reads exactly in_count digits at io_position.
bool readDigits(const std::string& in_text, size_t& io_position, size_t in_count, int& out_value) {
  if (io_position + in_count > in_text.size()) {
    return false;
  }
  int value = 0;
  for (size_t i = 0; i < in_count; ++i) {
    const char c = in_text[io_position + i];
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
    value = value * 10 + (c - '0');
  }
  // Position and value change only after every digit has passed, so a failed call leaves both
  // untouched.
  io_position += in_count;
  out_value = value;
  return true;
}

// Steps over in_char only if it comes next; otherwise the position stays put, which lets callers
// probe for optional parts.
bool expect(const std::string& in_text, size_t& io_position, char in_char) {
  if (io_position < in_text.size() && in_text[io_position] == in_char) {
    ++io_position;
    return true;
  }
  return false;
}

bool isLeapYear(int in_year) {
  return (in_year % 4 == 0 && in_year % 100 != 0) || in_year % 400 == 0;
}

// in_month must be 1 to 12 because it indexes the table.
int daysInMonth(int in_year, int in_month) {
  static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return in_month == 2 && isLeapYear(in_year) ? 29 : DAYS[in_month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t in_year, int64_t in_month, int64_t in_day) {
  // Years run from March here, so that a leap day falls at the end; January and February count
  // with the year before.
  in_year -= in_month <= 2 ? 1 : 0;
  // Rounds down for negative years too: January of year 0 becomes year -1, which lands in era -1
  // as its year 399.
  const int64_t era = (in_year >= 0 ? in_year : in_year - 399) / 400;
  const int64_t yearOfEra = in_year - era * 400;
  // Months count from March as 0, and the formula gives the days before each: 0 for March, 31 for
  // April, 306 for January.
  const int64_t dayOfYear = (153 * (in_month + (in_month > 2 ? -3 : 9)) + 2) / 5 + in_day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and the day of era 135080,
  // and 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

bool readDate(const std::string& in_text, size_t& io_position, int64_t& out_millis) {
  int year = 0;
  int month = 0;
  int day = 0;
  if (!readDigits(in_text, io_position, 4, year) || !expect(in_text, io_position, '-') ||
      !readDigits(in_text, io_position, 2, month) || !expect(in_text, io_position, '-') ||
      !readDigits(in_text, io_position, 2, day)) {
    return false;
  }
  // The month is tested before daysInMonth uses it as an index. 2023-02-29 is refused, 2024-02-29
  // accepted.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
    return false;
  }
  out_millis = daysFromCivil(year, month, day) * MILLIS_PER_DAY;
  return true;
}

bool readTime(const std::string& in_text, size_t& io_position, int64_t& out_millis) {
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (!readDigits(in_text, io_position, 2, hour) || !expect(in_text, io_position, ':') ||
      !readDigits(in_text, io_position, 2, minute)) {
    return false;
  }
  int millis = 0;
  if (expect(in_text, io_position, ':')) {
    if (!readDigits(in_text, io_position, 2, second)) {
      return false;
    }
    if (expect(in_text, io_position, '.')) {
      size_t digits = 0;
      while (io_position < in_text.size() &&
             std::isdigit(static_cast<unsigned char>(in_text[io_position]))) {
        // Later digits are consumed but not counted, so .1239 gives 123.
        if (digits < 3) {
          millis = millis * 10 + (in_text[io_position] - '0');
        }
        ++digits;
        ++io_position;
      }
      if (digits == 0) {
        return false;
      }
      // Pads short fractions to milliseconds: .5 gives 5, then 500.
      for (size_t i = digits; i < 3; ++i) {
        millis *= 10;
      }
    }
  }
  // 24:00 and the leap second 23:59:60 are refused.
  if (hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  out_millis = ((hour * 60 + minute) * 60 + second) * int64_t{1000} + millis;
  return true;
}

// An optionally signed decimal number with an optional fraction, as thousandths.
bool readSignedThousandths(const std::string& in_text, size_t& io_position, bool in_fraction,
                           int64_t& out_value) {
  bool negative = false;
  if (io_position < in_text.size() &&
      (in_text[io_position] == '-' || in_text[io_position] == '+')) {
    negative = in_text[io_position] == '-';
    ++io_position;
  }
  int64_t whole = 0;
  size_t digits = 0;
  while (io_position < in_text.size() &&
         std::isdigit(static_cast<unsigned char>(in_text[io_position]))) {
    // Tested before each further digit, so whole stays at or below 10000000000009 and still fits
    // int64_t when multiplied by 1000.
    if (whole > 1000000000000LL) {
      return false;
    }
    whole = whole * 10 + (in_text[io_position] - '0');
    ++digits;
    ++io_position;
  }
  int64_t thousandths = 0;
  // Without in_fraction a point is left unread, and the caller meets it as the next character.
  if (in_fraction && expect(in_text, io_position, '.')) {
    int64_t scale = 100;
    size_t fractionDigits = 0;
    while (io_position < in_text.size() &&
           std::isdigit(static_cast<unsigned char>(in_text[io_position]))) {
      // The scale falls from 100 to 10, 1 and then 0, so digits past the third add nothing: 1.2345
      // gives 1234.
      thousandths += (in_text[io_position] - '0') * scale;
      scale /= 10;
      ++fractionDigits;
      ++io_position;
    }
    if (fractionDigits == 0) {
      return false;
    }
  }
  if (digits == 0) {
    return false;
  }
  // The sign is applied to the joined value, so -0.5 gives -500 although its whole part is 0.
  out_value = (whole * 1000 + thousandths) * (negative ? -1 : 1);
  return true;
}

}  // namespace

bool parseDate(const std::string& in_text, int64_t& out_millis) {
  size_t position = 0;
  return readDate(in_text, position, out_millis) && position == in_text.size();
}

bool parseTime(const std::string& in_text, int64_t& out_millis) {
  size_t position = 0;
  return readTime(in_text, position, out_millis) && position == in_text.size();
}

bool parseTimestamp(const std::string& in_text, int64_t& out_millis) {
  size_t position = 0;
  int64_t date = 0;
  if (!readDate(in_text, position, date)) {
    return false;
  }
  int64_t time = 0;
  // A date alone means midnight, but after a separator a time must follow.
  if (position < in_text.size()) {
    if (in_text[position] != ' ' && in_text[position] != 'T') {
      return false;
    }
    ++position;
    if (!readTime(in_text, position, time) || position != in_text.size()) {
      return false;
    }
  }
  out_millis = date + time;
  return true;
}

bool parseTimestampWithZone(const std::string& in_text, int64_t& out_millis,
                            int32_t& out_zoneIndex) {
  // Their numbers in the zone table the client decodes with.
  static const std::pair<const char*, int32_t> ZONES[] = {
      {"Africa/Abidjan", 0}, {"America/New_York", 166},
      {"Asia/Tokyo", 308},   {"Europe/Paris", 444},
      {"UTC", 569},          {"Zulu", 573}};
  // The last blank is the one before the zone, since the timestamp may hold a blank of its own.
  const size_t blank = in_text.rfind(' ');
  if (blank == std::string::npos) {
    return false;
  }
  const std::string zone = in_text.substr(blank + 1);
  for (const auto& [name, index] : ZONES) {
    if (zone == name) {
      // The zone is only reported and does not shift the time.
      out_zoneIndex = index;
      return parseTimestamp(in_text.substr(0, blank), out_millis);
    }
  }
  return false;
}

bool parseInterval(const std::string& in_text, IntervalValue& out_value) {
  size_t position = 0;
  const bool negative = expect(in_text, position, '-');
  if (!expect(in_text, position, 'P')) {
    return false;
  }
  IntervalValue value;
  bool inTime = false;
  bool anyField = false;
  while (position < in_text.size()) {
    // Only the first T is taken here; a second one fails as a number.
    if (!inTime && expect(in_text, position, 'T')) {
      inTime = true;
      continue;
    }
    int64_t number = 0;
    if (!readSignedThousandths(in_text, position, inTime, number) || position >= in_text.size()) {
      return false;
    }
    const char unit = in_text[position++];
    // Only seconds may keep a fraction: PT1.5S gives 1500 milliseconds, while PT1.5H is refused.
    const bool whole = number % 1000 == 0;
    const int64_t units = number / 1000;
    // M means months before the T and minutes after it. Fields add up, so P1Y2M gives 14 months.
    if (!inTime && whole && unit == 'Y') {
      value.months += units * 12;
    } else if (!inTime && whole && unit == 'M') {
      value.months += units;
    } else if (!inTime && whole && unit == 'W') {
      value.days += units * 7;
    } else if (!inTime && whole && unit == 'D') {
      value.days += units;
    } else if (inTime && whole && unit == 'H') {
      value.millis += units * 3600000;
    } else if (inTime && whole && unit == 'M') {
      value.millis += units * 60000;
    } else if (inTime && unit == 'S') {
      value.millis += number;
    } else {
      return false;
    }
    anyField = true;
  }
  if (!anyField) {
    return false;
  }
  // Applied on top of each field's own sign, so -P-1D gives one day forward.
  if (negative) {
    value.months = -value.months;
    value.days = -value.days;
    value.millis = -value.millis;
  }
  out_value = value;
  return true;
}

bool parseDecimal(const std::string& in_text, int32_t in_scale,
                  boost::multiprecision::cpp_int& out_unscaled) {
  using boost::multiprecision::cpp_int;
  size_t position = 0;
  bool negative = false;
  if (position < in_text.size() && (in_text[position] == '-' || in_text[position] == '+')) {
    negative = in_text[position] == '-';
    ++position;
  }
  std::string digits;
  int64_t exponent = 0;
  bool fraction = false;
  for (; position < in_text.size(); ++position) {
    const char c = in_text[position];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits.push_back(c);
      // Each digit after the point lowers the exponent: 12.5 becomes digits 125 with exponent -1.
      exponent -= fraction ? 1 : 0;
    } else if (c == '.' && !fraction) {
      fraction = true;
    } else {
      break;
    }
  }
  // Together with the limit on shift below, this bounds the size of the big-number work.
  if (digits.empty() || digits.size() > 400) {
    return false;
  }
  if (position < in_text.size() && (in_text[position] == 'e' || in_text[position] == 'E')) {
    ++position;
    bool negativeExponent = false;
    if (position < in_text.size() && (in_text[position] == '-' || in_text[position] == '+')) {
      negativeExponent = in_text[position] == '-';
      ++position;
    }
    int64_t written = 0;
    size_t count = 0;
    for (; position < in_text.size() && std::isdigit(static_cast<unsigned char>(in_text[position]));
         ++position, ++count) {
      // Stops a long exponent before it can overflow.
      if (written > 1000) {
        return false;
      }
      written = written * 10 + (in_text[position] - '0');
    }
    if (count == 0) {
      return false;
    }
    exponent += negativeExponent ? -written : written;
  }
  if (position != in_text.size()) {
    return false;
  }

  // value = digits × 10^exponent; the unscaled value is that × 10^scale.
  const int64_t shift = exponent + in_scale;
  // For 12.5 at scale 3 the shift is -1 + 3 = 2, which gives 12500.
  if (shift > 400) {
    return false;
  }
  // Without leading zeros: cpp_int would read "0128" as an octal number.
  const size_t significant = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  // For a text of zeros the search finds nothing and the last zero is kept, so the string is never
  // empty.
  cpp_int unscaled(digits.substr(significant));
  if (shift >= 0) {
    unscaled *= pow(cpp_int(10), static_cast<unsigned>(shift));
  } else if (-shift > static_cast<int64_t>(digits.size())) {
    unscaled = 0;  // every digit lies below half a unit of the last place
  } else {
    // For 1.25 at scale 1 the divisor is 10: 125 gives 12 with remainder 5, and as twice 5 reaches
    // 10 it becomes 13.
    const cpp_int divisor = pow(cpp_int(10), static_cast<unsigned>(-shift));
    cpp_int remainder = unscaled % divisor;
    unscaled /= divisor;
    if (remainder * 2 >= divisor) {
      ++unscaled;
    }
  }
  // Rounding worked on the magnitude, so -1.25 at scale 1 gives -13.
  out_unscaled = negative ? cpp_int(-unscaled) : unscaled;
  return true;
}

}  // namespace Raziv::TestServer
