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
  /// The fields a holder of in_millis gets, without making one (a fetch splits every row).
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

}  // namespace Raziv

#endif  // RAZIV_VALUEVECTORTYPEDHOLDERS_H
