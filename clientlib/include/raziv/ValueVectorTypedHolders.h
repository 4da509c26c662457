// One decoded value of a date, time, timestamp or interval column. Dates and times are split in
// UTC; the texts use plain decimal numbers without padding (2021-3-7 9:5:3.7).
#ifndef RAZIV_VALUEVECTORTYPEDHOLDERS_H
#define RAZIV_VALUEVECTORTYPEDHOLDERS_H

#include <cstdint>
#include <string>

namespace Raziv {

/// IANA time-zone identifiers by the zone index of TIMESTAMPTZ values, zero-padded.
constexpr size_t TIMEZONE_COUNT = 574;
extern const char timezoneMap[TIMEZONE_COUNT][36];

/// Milliseconds since 1970-01-01 00:00:00 UTC (or since midnight, for a time of day).
class DateTimeBase {
 public:
  explicit DateTimeBase(int64_t in_datetime = 0) : m_datetime(in_datetime) {}
  virtual ~DateTimeBase() = default;
  virtual void load() = 0;
  virtual std::string toString() const = 0;

  int64_t m_datetime;
};

class DateHolder : public virtual DateTimeBase {
 public:
  explicit DateHolder(int64_t in_millis);
  void load() override;
  /// The fields a holder of in_millis gets, without making one. Inline for the dates near 1970:
  /// a fetch splits every row.
  static void split(int64_t in_millis, int32_t& out_year, int32_t& out_month, int32_t& out_day);
  /// year-month-day
  std::string toString() const override;

  int32_t m_year = 0;
  int32_t m_month = 0;
  int32_t m_day = 0;

 protected:
  DateHolder() = default;
};

class TimeHolder : public virtual DateTimeBase {
 public:
  explicit TimeHolder(uint32_t in_millis);
  void load() override;
  /// hour:minute:second.millisecond
  std::string toString() const override;

  uint32_t m_hour = 0;
  uint32_t m_minute = 0;
  uint32_t m_second = 0;
  uint32_t m_msec = 0;

 protected:
  TimeHolder() = default;
};

class DateTimeHolder : public DateHolder, public TimeHolder {
 public:
  explicit DateTimeHolder(int64_t in_millis);
  void load() override;
  /// The date text, a blank, the time text.
  std::string toString() const override;

 protected:
  DateTimeHolder() = default;
};

class DateTimeTZHolder : public DateTimeHolder {
 public:
  /// Reads 8 bytes of milliseconds and a 4-byte zone index, little-endian.
  explicit DateTimeTZHolder(const uint8_t* in_bytes);
  void load() override;
  /// The date-time text, then the zone's name in brackets (its index for an unknown zone).
  std::string toString() const override;
  static uint32_t size() { return 12; }

  int32_t m_tzIndex = 0;
};

class IntervalYearHolder {
 public:
  explicit IntervalYearHolder(const uint8_t* in_bytes);
  void load() {}
  /// [-]years-months
  std::string toString() const;
  static uint32_t size() { return 4; }

  int32_t m_month;
};

class IntervalDayHolder {
 public:
  /// Reads days and milliseconds; the slot's last 4 bytes are not read.
  explicit IntervalDayHolder(const uint8_t* in_bytes);
  void load() {}
  /// [-]days hours:minutes:seconds.milliseconds
  std::string toString() const;
  static uint32_t size() { return 12; }

  int32_t m_day;
  int32_t m_ms;
};

class IntervalHolder {
 public:
  /// Reads months, days and milliseconds; the slot's last 4 bytes are not read.
  explicit IntervalHolder(const uint8_t* in_bytes);
  void load() {}
  /// [-]years-months-days hours:minutes:seconds.milliseconds
  std::string toString() const;
  static uint32_t size() { return 16; }

  int32_t m_month;
  int32_t m_day;
  int32_t m_ms;
};

// The inline part of splitting a date.
namespace detail {

/// Days within about 32,800 years of 1970, which the 32-bit arithmetic of splitNearDays covers;
/// the 64-bit divisions of the general road cost three times as much.
constexpr int64_t SHORT_ROAD_DAYS = 12000000;
constexpr uint64_t SHORT_ROAD_MILLIS_PER_DAY = 86400000;
/// The milliseconds of SHORT_ROAD_DAYS days.
constexpr uint64_t SHORT_ROAD_MILLIS = SHORT_ROAD_DAYS * SHORT_ROAD_MILLIS_PER_DAY;

/// The proleptic Gregorian date of a day count within SHORT_ROAD_DAYS of 1970: counted from
/// 1 March of a year 32800 years back, so that every quantity is unsigned and fits 32 bits,
/// centuries and years found by multiplications in place of divisions where the divisor allows.
inline void splitNearDays(int64_t in_days, int32_t& out_year, int32_t& out_month,
                          int32_t& out_day) {
  const uint32_t eraShift = 82;  // eras moved back, 32800 years
  const uint32_t sinceStart = static_cast<uint32_t>(in_days + 719468 + 146097 * eraShift);
  const uint32_t centuryQuarters = 4 * sinceStart + 3;
  const uint32_t century = centuryQuarters / 146097;
  const uint32_t dayOfCentury = centuryQuarters % 146097 / 4;
  // 2939745 / 2^32 is 4 / 1461 closely enough for every day of a century: the high word is
  // the year of the century, the low word what is left of it.
  const uint64_t yearProduct = static_cast<uint64_t>(2939745) * (4 * dayOfCentury + 3);
  const uint32_t yearOfCentury = static_cast<uint32_t>(yearProduct >> 32);
  const uint32_t dayOfYear = static_cast<uint32_t>(yearProduct) / 2939745 / 4;  // 0 is 1 March
  // Months of 153 days per 5, scaled by 2^16.
  const uint32_t monthProduct = 2141 * dayOfYear + 197913;
  const uint32_t marchMonth = monthProduct >> 16;  // 3 is March
  const bool isJanuaryOrFebruary = dayOfYear >= 306;
  out_day = static_cast<int32_t>((monthProduct & 0xFFFFu) / 2141 + 1);
  out_month = static_cast<int32_t>(isJanuaryOrFebruary ? marchMonth - 12 : marchMonth);
  out_year = static_cast<int32_t>(100 * century + yearOfCentury) -
             static_cast<int32_t>(400 * eraShift) + (isJanuaryOrFebruary ? 1 : 0);
}

/// A date's fields.
struct DateFields {
  int32_t m_year;
  int32_t m_month;
  int32_t m_day;
};

/// The date of any millisecond count, by the general road. Returned, not written through
/// references, so that the caller's fields stay in registers on the short road.
DateFields splitFarDate(int64_t in_millis);

}  // namespace detail

inline void DateHolder::split(int64_t in_millis, int32_t& out_year, int32_t& out_month,
                              int32_t& out_day) {
  // Near 1970 the count moved up by SHORT_ROAD_MILLIS is never negative, and its unsigned
  // division rounds down, as the day of a time before 1970 does, without the sign's corrections.
  const uint64_t shifted = static_cast<uint64_t>(in_millis) + detail::SHORT_ROAD_MILLIS;
  if (shifted <= 2 * detail::SHORT_ROAD_MILLIS) {
    detail::splitNearDays(
        static_cast<int64_t>(shifted / detail::SHORT_ROAD_MILLIS_PER_DAY) - detail::SHORT_ROAD_DAYS,
        out_year, out_month, out_day);
  } else {
    const detail::DateFields fields = detail::splitFarDate(in_millis);
    out_year = fields.m_year;
    out_month = fields.m_month;
    out_day = fields.m_day;
  }
}

}  // namespace Raziv

#endif  // RAZIV_VALUEVECTORTYPEDHOLDERS_H
