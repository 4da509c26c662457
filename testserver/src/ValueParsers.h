// Reading the texts in which the test data hold dates, times, intervals and decimals. Each parser
// accepts the whole text or nothing.
#pragma once

#include <boost/multiprecision/cpp_int.hpp>

#include <cstdint>
#include <string>

namespace Raziv::TestServer {

// 'YYYY-MM-DD' as milliseconds since 1970-01-01 00:00 UTC.
bool parseDate(const std::string& in_text, int64_t& out_millis);

// 'HH:MM', 'HH:MM:SS' or 'HH:MM:SS.fff' (further fraction digits are dropped) as milliseconds
// since midnight.
bool parseTime(const std::string& in_text, int64_t& out_millis);

// A date, optionally followed by a blank or 'T' and a time, as milliseconds since 1970 UTC.
bool parseTimestamp(const std::string& in_text, int64_t& out_millis);

// A timestamp in UTC, a blank and the name of its time zone, as milliseconds since 1970 UTC and
// the zone's number in Raziv's zone table. The server knows a few zones: Africa/Abidjan,
// America/New_York, Asia/Tokyo, Europe/Paris, UTC and Zulu.
bool parseTimestampWithZone(const std::string& in_text, int64_t& out_millis,
                            int32_t& out_zoneIndex);

struct IntervalValue {
  int64_t months = 0;
  int64_t days = 0;
  int64_t millis = 0;
};

// An ISO 8601 duration, '[-]P[nY][nM][nW][nD][T[nH][nM][n[.fff]S]]', every number optionally
// signed; a leading '-' negates every field.
bool parseInterval(const std::string& in_text, IntervalValue& out_value);

// A decimal number ('-12.5', '1e3', '.25') as its unscaled value at in_scale, rounded half away
// from zero when it has more fraction digits.
bool parseDecimal(const std::string& in_text, int32_t in_scale,
                  boost::multiprecision::cpp_int& out_unscaled);

}  // namespace Raziv::TestServer
