// Calendar conversions of 64-bit times: signed seconds since 1970-01-01 00:00:00 UTC (no leap
// seconds) to and from the C library's broken-down record, for every year that the record's
// year field can hold, far beyond the years the 32-bit era functions handle.
#ifndef RAZIV_TIME64_H
#define RAZIV_TIME64_H

#include <cstdint>
#include <ctime>

namespace Raziv {

typedef int64_t Time64_T;
typedef int64_t Year;

/// UTC. Null with errno EOVERFLOW when the year does not fit the record's year field.
struct tm* gmtime64_r(const Time64_T* in_time, struct tm* out_tm);

/// Local time under the process's time-zone rules. Times outside the 32-bit range are converted
/// in a substitute year of the same calendar (safe_year) and given their own year back. Null
/// with EOVERFLOW as gmtime64_r, or when the C library's conversion fails.
struct tm* localtime64_r(const Time64_T* in_time, struct tm* out_tm);

/// The inverse of gmtime64_r. Uses seconds, minutes, hours, day of month, month (0 to 11) and
/// year as given, without normalising them.
Time64_T timegm64(const struct tm* in_tm);

/// A year from 1971 to 2037 whose calendar matches in_year's: the same leap status and the same
/// weekday for January 1.
int safe_year(Year in_year);

/// The shift, in years of the 28-year solar cycle, that the exception centuries between 2000
/// and in_year cause (a multiple of 16).
Year cycle_offset(Year in_year);

/// True for a year divisible by 100 and not by 400.
bool is_exception_century(Year in_year);

/// Copies the whole record; a null source zero-fills the destination.
void copy_tm_to_TM64(const struct tm* in_source, struct tm* out_destination);

/// True when every calendar field lies in its range (seconds up to 61 for leap seconds).
bool check_tm(const struct tm* in_tm);

}  // namespace Raziv

#endif  // RAZIV_TIME64_H
