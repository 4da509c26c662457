#include "raziv/time64.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace Raziv {

namespace {

const int LENGTH_OF_YEAR[2] = {365, 366};

const int DAYS_IN_MONTH[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

const int JULIAN_DAYS_BY_MONTH[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

// Indexed by the position of a year in the 28-year solar cycle; see safe_year.
const int SAFE_YEARS_LOW[28] = {1996, 1997, 1998, 1971, 1972, 1973, 1974, 1975, 1976, 1977,
                                1978, 1979, 1980, 1981, 1982, 1983, 1984, 1985, 1986, 1987,
                                1988, 1989, 1990, 1991, 1992, 1993, 1994, 1995};
const int SAFE_YEARS_HIGH[28] = {2016, 2017, 2018, 2019, 2020, 2021, 2022, 2023, 2024, 2025,
                                 2026, 2027, 2028, 2029, 2030, 2031, 2032, 2033, 2034, 2035,
                                 2036, 2037, 2010, 2011, 2012, 2013, 2014, 2015};

const Time64_T DAYS_IN_GREGORIAN_CYCLE = 146097;
const Year YEARS_IN_GREGORIAN_CYCLE = 400;
const Year SOLAR_CYCLE_YEARS = 28;
const Year SAFE_YEAR_FIRST = 1971;
const Year SAFE_YEAR_LAST = 2037;
// From 2008 on, counting starts at 2008-01-01 instead of 1970-01-01.
const Time64_T DAYS_TO_2008 = 13879;
const Year YEAR_2008 = 108;

// in_year counts years since 1900; remainders truncate, so years before 1 AD work too.
int isLeap(Year in_year) {
  const Year year = in_year + 1900;
  return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 1 : 0;
}

int dayOfYear(Year in_year, int in_month, int in_dayOfMonth) {
  return JULIAN_DAYS_BY_MONTH[isLeap(in_year)][in_month] + in_dayOfMonth - 1;
}

}  // namespace

struct tm* gmtime64_r(const Time64_T* in_time, struct tm* out_tm) {
  out_tm->tm_isdst = 0;

  Time64_T time = *in_time;
  int seconds = static_cast<int>(time % 60);
  time /= 60;
  int minutes = static_cast<int>(time % 60);
  time /= 60;
  int hours = static_cast<int>(time % 24);
  Time64_T days = time / 24;
  if (seconds < 0) {
    seconds += 60;
    --minutes;
  }
  if (minutes < 0) {
    minutes += 60;
    --hours;
  }
  if (hours < 0) {
    hours += 24;
    --days;
  }

  int weekday = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday
  if (weekday < 0) {
    weekday += 7;
  }

  Time64_T m = days;
  Year year = 70;
  if (m >= DAYS_TO_2008) {
    year = YEAR_2008;
    m -= DAYS_TO_2008;
  }

  int month = 0;
  if (m >= 0) {
    const Time64_T cycles = m / DAYS_IN_GREGORIAN_CYCLE;
    m -= cycles * DAYS_IN_GREGORIAN_CYCLE;
    year += cycles * YEARS_IN_GREGORIAN_CYCLE;
    while (m >= LENGTH_OF_YEAR[isLeap(year)]) {
      m -= LENGTH_OF_YEAR[isLeap(year)];
      ++year;
    }
    const int leap = isLeap(year);
    while (m >= DAYS_IN_MONTH[leap][month]) {
      m -= DAYS_IN_MONTH[leap][month];
      ++month;
    }
  } else {
    --year;
    const Time64_T cycles = m / DAYS_IN_GREGORIAN_CYCLE + 1;
    if (cycles != 0) {
      m -= cycles * DAYS_IN_GREGORIAN_CYCLE;
      year += cycles * YEARS_IN_GREGORIAN_CYCLE;
    }
    while (m < -LENGTH_OF_YEAR[isLeap(year)]) {
      m += LENGTH_OF_YEAR[isLeap(year)];
      --year;
    }
    const int leap = isLeap(year);
    month = 11;
    while (m < -DAYS_IN_MONTH[leap][month]) {
      m += DAYS_IN_MONTH[leap][month];
      --month;
    }
    m += DAYS_IN_MONTH[leap][month];
  }

  if (year < INT_MIN || year > INT_MAX) {
    errno = EOVERFLOW;
    return nullptr;
  }
  out_tm->tm_year = static_cast<int>(year);
  out_tm->tm_mday = static_cast<int>(m) + 1;
  out_tm->tm_yday = JULIAN_DAYS_BY_MONTH[isLeap(year)][month] + static_cast<int>(m);
  out_tm->tm_sec = seconds;
  out_tm->tm_min = minutes;
  out_tm->tm_hour = hours;
  out_tm->tm_mon = month;
  out_tm->tm_wday = weekday;
  return out_tm;
}

Time64_T timegm64(const struct tm* in_tm) {
  Year year = in_tm->tm_year;
  Time64_T days = 0;
  if (year > 100 || year < -300) {
    const Year cycles = (year - 100) / YEARS_IN_GREGORIAN_CYCLE;
    year -= cycles * YEARS_IN_GREGORIAN_CYCLE;
    days += cycles * DAYS_IN_GREGORIAN_CYCLE;
  }
  if (year > 70) {
    for (Year y = 70; y < year; ++y) {
      days += LENGTH_OF_YEAR[isLeap(y)];
    }
  } else if (year < 70) {
    for (Year y = 69; y >= year; --y) {
      days -= LENGTH_OF_YEAR[isLeap(y)];
    }
  }
  days += dayOfYear(year, in_tm->tm_mon, in_tm->tm_mday);
  return days * 86400 + static_cast<Time64_T>(in_tm->tm_hour) * 3600 +
         static_cast<Time64_T>(in_tm->tm_min) * 60 + in_tm->tm_sec;
}

bool is_exception_century(Year in_year) {
  return in_year % 100 == 0 && in_year % 400 != 0;
}

Year cycle_offset(Year in_year) {
  Year exceptions = in_year - 2000;
  if (in_year > 2000) {
    --exceptions;
  }
  return (exceptions / 100 - exceptions / 400) * 16;
}

int safe_year(Year in_year) {
  if (in_year >= SAFE_YEAR_FIRST && in_year <= SAFE_YEAR_LAST) {
    return static_cast<int>(in_year);
  }
  Year cycle = in_year + cycle_offset(in_year);
  // The low table starts three years later in the cycle than the high one.
  if (in_year < SAFE_YEAR_FIRST) {
    cycle -= 8;
  }
  // An exception century, or the year after one, shifts the weekday of January 1.
  if (is_exception_century(in_year)) {
    cycle += 11;
  }
  if (is_exception_century(in_year - 1)) {
    cycle += 17;
  }
  cycle %= SOLAR_CYCLE_YEARS;
  if (cycle < 0) {
    cycle += SOLAR_CYCLE_YEARS;
  }
  return in_year < SAFE_YEAR_FIRST ? SAFE_YEARS_LOW[cycle] : SAFE_YEARS_HIGH[cycle];
}

void copy_tm_to_TM64(const struct tm* in_source, struct tm* out_destination) {
  if (in_source == nullptr) {
    std::memset(out_destination, 0, sizeof(*out_destination));
  } else {
    *out_destination = *in_source;
  }
}

bool check_tm(const struct tm* in_tm) {
  if (in_tm->tm_mon < 0 || in_tm->tm_mon > 11) {
    return false;
  }
  const int leap = isLeap(in_tm->tm_year);
  return in_tm->tm_sec >= 0 && in_tm->tm_sec <= 61 && in_tm->tm_min >= 0 && in_tm->tm_min <= 59 &&
         in_tm->tm_hour >= 0 && in_tm->tm_hour <= 23 && in_tm->tm_mday >= 1 &&
         in_tm->tm_mday <= DAYS_IN_MONTH[leap][in_tm->tm_mon] && in_tm->tm_wday >= 0 &&
         in_tm->tm_wday <= 6 && in_tm->tm_yday >= 0 && in_tm->tm_yday < LENGTH_OF_YEAR[leap];
}

struct tm* localtime64_r(const Time64_T* in_time, struct tm* out_tm) {
  struct tm safeDate;
  if (*in_time >= INT32_MIN && *in_time <= INT32_MAX) {
    const time_t safeTime = static_cast<time_t>(*in_time);
    if (::localtime_r(&safeTime, &safeDate) == nullptr) {
      return nullptr;
    }
    copy_tm_to_TM64(&safeDate, out_tm);
    return out_tm;
  }

  struct tm gmTm;
  if (gmtime64_r(in_time, &gmTm) == nullptr) {
    return nullptr;
  }
  const Year originalYear = gmTm.tm_year;
  if (gmTm.tm_year > SAFE_YEAR_LAST - 1900 || gmTm.tm_year < 1970 - 1900) {
    gmTm.tm_year = safe_year(static_cast<Year>(gmTm.tm_year) + 1900) - 1900;
  }
  const time_t safeTime = static_cast<time_t>(timegm64(&gmTm));
  if (::localtime_r(&safeTime, &safeDate) == nullptr) {
    return nullptr;
  }
  copy_tm_to_TM64(&safeDate, out_tm);

  Year year = originalYear;
  // The local date may lie in the year before or after the UTC date.
  const int monthDifference = out_tm->tm_mon - gmTm.tm_mon;
  if (monthDifference == 11) {
    --year;
  } else if (monthDifference == -11) {
    ++year;
  }
  if (year < INT_MIN || year > INT_MAX) {
    errno = EOVERFLOW;
    return nullptr;
  }
  out_tm->tm_year = static_cast<int>(year);
  // The substitute year's neighbour may be a leap year where the real one's is not: December 31
  // is then day 364, not 365.
  if (isLeap(year) == 0 && out_tm->tm_yday == 365) {
    out_tm->tm_yday = 364;
  }
  return out_tm;
}

}  // namespace Raziv
