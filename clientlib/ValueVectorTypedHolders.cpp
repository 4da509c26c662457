/*
 * Turns stored dates, times and intervals into calendar and clock fields, and those into text. The
 * date and time holders keep one millisecond count, m_datetime, which load splits into fields; the
 * constructors call load, so a new holder is ready to use. A timestamp joins the date and time
 * halves over the same count, and the zoned form adds an index into the table of zone names.
 * Interval holders keep their stored numbers as they are and combine them only when text is asked
 * for.
 */
#include "raziv/ValueVectorTypedHolders.h"

#include <cstring>
#include <ctime>

#include "raziv/time64.h"

namespace Raziv {

// clang-format off
const char timezoneMap[TIMEZONE_COUNT][36] = {
    "Africa/Abidjan", "Africa/Accra", "Africa/Addis_Ababa", "Africa/Algiers", "Africa/Asmara",
    "Africa/Asmera", "Africa/Bamako", "Africa/Bangui", "Africa/Banjul", "Africa/Bissau",
    "Africa/Blantyre", "Africa/Brazzaville", "Africa/Bujumbura", "Africa/Cairo",
    "Africa/Casablanca", "Africa/Ceuta", "Africa/Conakry", "Africa/Dakar", "Africa/Dar_es_Salaam",
    "Africa/Djibouti", "Africa/Douala", "Africa/El_Aaiun", "Africa/Freetown", "Africa/Gaborone",
    "Africa/Harare", "Africa/Johannesburg", "Africa/Juba", "Africa/Kampala", "Africa/Khartoum",
    "Africa/Kigali", "Africa/Kinshasa", "Africa/Lagos", "Africa/Libreville", "Africa/Lome",
    "Africa/Luanda", "Africa/Lubumbashi", "Africa/Lusaka", "Africa/Malabo", "Africa/Maputo",
    "Africa/Maseru", "Africa/Mbabane", "Africa/Mogadishu", "Africa/Monrovia", "Africa/Nairobi",
    "Africa/Ndjamena", "Africa/Niamey", "Africa/Nouakchott", "Africa/Ouagadougou",
    "Africa/Porto-Novo", "Africa/Sao_Tome", "Africa/Timbuktu", "Africa/Tripoli", "Africa/Tunis",
    "Africa/Windhoek", "America/Adak", "America/Anchorage", "America/Anguilla", "America/Antigua",
    "America/Araguaina", "America/Argentina/Buenos_Aires", "America/Argentina/Catamarca",
    "America/Argentina/ComodRivadavia", "America/Argentina/Cordoba", "America/Argentina/Jujuy",
    "America/Argentina/La_Rioja", "America/Argentina/Mendoza", "America/Argentina/Rio_Gallegos",
    "America/Argentina/Salta", "America/Argentina/San_Juan", "America/Argentina/San_Luis",
    "America/Argentina/Tucuman", "America/Argentina/Ushuaia", "America/Aruba", "America/Asuncion",
    "America/Atikokan", "America/Atka", "America/Bahia", "America/Bahia_Banderas",
    "America/Barbados", "America/Belem", "America/Belize", "America/Blanc-Sablon",
    "America/Boa_Vista", "America/Bogota", "America/Boise", "America/Buenos_Aires",
    "America/Cambridge_Bay", "America/Campo_Grande", "America/Cancun", "America/Caracas",
    "America/Catamarca", "America/Cayenne", "America/Cayman", "America/Chicago",
    "America/Chihuahua", "America/Coral_Harbour", "America/Cordoba", "America/Costa_Rica",
    "America/Cuiaba", "America/Curacao", "America/Danmarkshavn", "America/Dawson",
    "America/Dawson_Creek", "America/Denver", "America/Detroit", "America/Dominica",
    "America/Edmonton", "America/Eirunepe", "America/El_Salvador", "America/Ensenada",
    "America/Fort_Wayne", "America/Fortaleza", "America/Glace_Bay", "America/Godthab",
    "America/Goose_Bay", "America/Grand_Turk", "America/Grenada", "America/Guadeloupe",
    "America/Guatemala", "America/Guayaquil", "America/Guyana", "America/Halifax",
    "America/Havana", "America/Hermosillo", "America/Indiana/Indianapolis",
    "America/Indiana/Knox", "America/Indiana/Marengo", "America/Indiana/Petersburg",
    "America/Indiana/Tell_City", "America/Indiana/Vevay", "America/Indiana/Vincennes",
    "America/Indiana/Winamac", "America/Indianapolis", "America/Inuvik", "America/Iqaluit",
    "America/Jamaica", "America/Jujuy", "America/Juneau", "America/Kentucky/Louisville",
    "America/Kentucky/Monticello", "America/Knox_IN", "America/Kralendijk", "America/La_Paz",
    "America/Lima", "America/Los_Angeles", "America/Louisville", "America/Lower_Princes",
    "America/Maceio", "America/Managua", "America/Manaus", "America/Marigot",
    "America/Martinique", "America/Matamoros", "America/Mazatlan", "America/Mendoza",
    "America/Menominee", "America/Merida", "America/Metlakatla", "America/Mexico_City",
    "America/Miquelon", "America/Moncton", "America/Monterrey", "America/Montevideo",
    "America/Montreal", "America/Montserrat", "America/Nassau", "America/New_York",
    "America/Nipigon", "America/Nome", "America/Noronha", "America/North_Dakota/Beulah",
    "America/North_Dakota/Center", "America/North_Dakota/New_Salem", "America/Ojinaga",
    "America/Panama", "America/Pangnirtung", "America/Paramaribo", "America/Phoenix",
    "America/Port-au-Prince", "America/Port_of_Spain", "America/Porto_Acre",
    "America/Porto_Velho", "America/Puerto_Rico", "America/Rainy_River", "America/Rankin_Inlet",
    "America/Recife", "America/Regina", "America/Resolute", "America/Rio_Branco",
    "America/Rosario", "America/Santa_Isabel", "America/Santarem", "America/Santiago",
    "America/Santo_Domingo", "America/Sao_Paulo", "America/Scoresbysund", "America/Shiprock",
    "America/Sitka", "America/St_Barthelemy", "America/St_Johns", "America/St_Kitts",
    "America/St_Lucia", "America/St_Thomas", "America/St_Vincent", "America/Swift_Current",
    "America/Tegucigalpa", "America/Thule", "America/Thunder_Bay", "America/Tijuana",
    "America/Toronto", "America/Tortola", "America/Vancouver", "America/Virgin",
    "America/Whitehorse", "America/Winnipeg", "America/Yakutat", "America/Yellowknife",
    "Antarctica/Casey", "Antarctica/Davis", "Antarctica/DumontDUrville", "Antarctica/Macquarie",
    "Antarctica/Mawson", "Antarctica/McMurdo", "Antarctica/Palmer", "Antarctica/Rothera",
    "Antarctica/South_Pole", "Antarctica/Syowa", "Antarctica/Vostok", "Arctic/Longyearbyen",
    "Asia/Aden", "Asia/Almaty", "Asia/Amman", "Asia/Anadyr", "Asia/Aqtau", "Asia/Aqtobe",
    "Asia/Ashgabat", "Asia/Ashkhabad", "Asia/Baghdad", "Asia/Bahrain", "Asia/Baku",
    "Asia/Bangkok", "Asia/Beirut", "Asia/Bishkek", "Asia/Brunei", "Asia/Calcutta",
    "Asia/Choibalsan", "Asia/Chongqing", "Asia/Chungking", "Asia/Colombo", "Asia/Dacca",
    "Asia/Damascus", "Asia/Dhaka", "Asia/Dili", "Asia/Dubai", "Asia/Dushanbe", "Asia/Gaza",
    "Asia/Harbin", "Asia/Hebron", "Asia/Ho_Chi_Minh", "Asia/Hong_Kong", "Asia/Hovd",
    "Asia/Irkutsk", "Asia/Istanbul", "Asia/Jakarta", "Asia/Jayapura", "Asia/Jerusalem",
    "Asia/Kabul", "Asia/Kamchatka", "Asia/Karachi", "Asia/Kashgar", "Asia/Kathmandu",
    "Asia/Katmandu", "Asia/Kolkata", "Asia/Krasnoyarsk", "Asia/Kuala_Lumpur", "Asia/Kuching",
    "Asia/Kuwait", "Asia/Macao", "Asia/Macau", "Asia/Magadan", "Asia/Makassar", "Asia/Manila",
    "Asia/Muscat", "Asia/Nicosia", "Asia/Novokuznetsk", "Asia/Novosibirsk", "Asia/Omsk",
    "Asia/Oral", "Asia/Phnom_Penh", "Asia/Pontianak", "Asia/Pyongyang", "Asia/Qatar",
    "Asia/Qyzylorda", "Asia/Rangoon", "Asia/Riyadh", "Asia/Saigon", "Asia/Sakhalin",
    "Asia/Samarkand", "Asia/Seoul", "Asia/Shanghai", "Asia/Singapore", "Asia/Taipei",
    "Asia/Tashkent", "Asia/Tbilisi", "Asia/Tehran", "Asia/Tel_Aviv", "Asia/Thimbu",
    "Asia/Thimphu", "Asia/Tokyo", "Asia/Ujung_Pandang", "Asia/Ulaanbaatar", "Asia/Ulan_Bator",
    "Asia/Urumqi", "Asia/Vientiane", "Asia/Vladivostok", "Asia/Yakutsk", "Asia/Yekaterinburg",
    "Asia/Yerevan", "Atlantic/Azores", "Atlantic/Bermuda", "Atlantic/Canary",
    "Atlantic/Cape_Verde", "Atlantic/Faeroe", "Atlantic/Faroe", "Atlantic/Jan_Mayen",
    "Atlantic/Madeira", "Atlantic/Reykjavik", "Atlantic/South_Georgia", "Atlantic/St_Helena",
    "Atlantic/Stanley", "Australia/ACT", "Australia/Adelaide", "Australia/Brisbane",
    "Australia/Broken_Hill", "Australia/Canberra", "Australia/Currie", "Australia/Darwin",
    "Australia/Eucla", "Australia/Hobart", "Australia/LHI", "Australia/Lindeman",
    "Australia/Lord_Howe", "Australia/Melbourne", "Australia/NSW", "Australia/North",
    "Australia/Perth", "Australia/Queensland", "Australia/South", "Australia/Sydney",
    "Australia/Tasmania", "Australia/Victoria", "Australia/West", "Australia/Yancowinna",
    "Brazil/Acre", "Brazil/DeNoronha", "Brazil/East", "Brazil/West", "CET", "CST6CDT",
    "Canada/Atlantic", "Canada/Central", "Canada/East-Saskatchewan", "Canada/Eastern",
    "Canada/Mountain", "Canada/Newfoundland", "Canada/Pacific", "Canada/Saskatchewan",
    "Canada/Yukon", "Chile/Continental", "Chile/EasterIsland", "Cuba", "EET", "EST", "EST5EDT",
    "Egypt", "Eire", "Etc/GMT", "Etc/GMT+0", "Etc/GMT+1", "Etc/GMT+10", "Etc/GMT+11",
    "Etc/GMT+12", "Etc/GMT+2", "Etc/GMT+3", "Etc/GMT+4", "Etc/GMT+5", "Etc/GMT+6", "Etc/GMT+7",
    "Etc/GMT+8", "Etc/GMT+9", "Etc/GMT-0", "Etc/GMT-1", "Etc/GMT-10", "Etc/GMT-11", "Etc/GMT-12",
    "Etc/GMT-13", "Etc/GMT-14", "Etc/GMT-2", "Etc/GMT-3", "Etc/GMT-4", "Etc/GMT-5", "Etc/GMT-6",
    "Etc/GMT-7", "Etc/GMT-8", "Etc/GMT-9", "Etc/GMT0", "Etc/Greenwich", "Etc/UCT", "Etc/UTC",
    "Etc/Universal", "Etc/Zulu", "Europe/Amsterdam", "Europe/Andorra", "Europe/Athens",
    "Europe/Belfast", "Europe/Belgrade", "Europe/Berlin", "Europe/Bratislava", "Europe/Brussels",
    "Europe/Bucharest", "Europe/Budapest", "Europe/Chisinau", "Europe/Copenhagen",
    "Europe/Dublin", "Europe/Gibraltar", "Europe/Guernsey", "Europe/Helsinki",
    "Europe/Isle_of_Man", "Europe/Istanbul", "Europe/Jersey", "Europe/Kaliningrad", "Europe/Kiev",
    "Europe/Lisbon", "Europe/Ljubljana", "Europe/London", "Europe/Luxembourg", "Europe/Madrid",
    "Europe/Malta", "Europe/Mariehamn", "Europe/Minsk", "Europe/Monaco", "Europe/Moscow",
    "Europe/Nicosia", "Europe/Oslo", "Europe/Paris", "Europe/Podgorica", "Europe/Prague",
    "Europe/Riga", "Europe/Rome", "Europe/Samara", "Europe/San_Marino", "Europe/Sarajevo",
    "Europe/Simferopol", "Europe/Skopje", "Europe/Sofia", "Europe/Stockholm", "Europe/Tallinn",
    "Europe/Tirane", "Europe/Tiraspol", "Europe/Uzhgorod", "Europe/Vaduz", "Europe/Vatican",
    "Europe/Vienna", "Europe/Vilnius", "Europe/Volgograd", "Europe/Warsaw", "Europe/Zagreb",
    "Europe/Zaporozhye", "Europe/Zurich", "GB", "GB-Eire", "GMT", "GMT+0", "GMT-0", "GMT0",
    "Greenwich", "HST", "Hongkong", "Iceland", "Indian/Antananarivo", "Indian/Chagos",
    "Indian/Christmas", "Indian/Cocos", "Indian/Comoro", "Indian/Kerguelen", "Indian/Mahe",
    "Indian/Maldives", "Indian/Mauritius", "Indian/Mayotte", "Indian/Reunion", "Iran", "Israel",
    "Jamaica", "Japan", "Kwajalein", "Libya", "MET", "MST", "MST7MDT", "Mexico/BajaNorte",
    "Mexico/BajaSur", "Mexico/General", "NZ", "NZ-CHAT", "Navajo", "PRC", "PST8PDT",
    "Pacific/Apia", "Pacific/Auckland", "Pacific/Chatham", "Pacific/Chuuk", "Pacific/Easter",
    "Pacific/Efate", "Pacific/Enderbury", "Pacific/Fakaofo", "Pacific/Fiji", "Pacific/Funafuti",
    "Pacific/Galapagos", "Pacific/Gambier", "Pacific/Guadalcanal", "Pacific/Guam",
    "Pacific/Honolulu", "Pacific/Johnston", "Pacific/Kiritimati", "Pacific/Kosrae",
    "Pacific/Kwajalein", "Pacific/Majuro", "Pacific/Marquesas", "Pacific/Midway", "Pacific/Nauru",
    "Pacific/Niue", "Pacific/Norfolk", "Pacific/Noumea", "Pacific/Pago_Pago", "Pacific/Palau",
    "Pacific/Pitcairn", "Pacific/Pohnpei", "Pacific/Ponape", "Pacific/Port_Moresby",
    "Pacific/Rarotonga", "Pacific/Saipan", "Pacific/Samoa", "Pacific/Tahiti", "Pacific/Tarawa",
    "Pacific/Tongatapu", "Pacific/Truk", "Pacific/Wake", "Pacific/Wallis", "Pacific/Yap",
    "Poland", "Portugal", "ROC", "ROK", "Singapore", "Turkey", "UCT", "US/Alaska", "US/Aleutian",
    "US/Arizona", "US/Central", "US/East-Indiana", "US/Eastern", "US/Hawaii", "US/Indiana-Starke",
    "US/Michigan", "US/Mountain", "US/Pacific", "US/Pacific-New", "US/Samoa", "UTC", "Universal",
    "W-SU", "WET", "Zulu"};
// clang-format on

namespace {

const int64_t MILLIS_PER_SECOND = 1000;
const int64_t SECONDS_PER_DAY = 86400;
// Unsigned, to match the magnitudes daySecondText works on. Signed arithmetic has to cast it
// first: beside a uint64_t a negative int64_t would be converted to a huge positive number.
const uint64_t MILLIS_PER_DAY = 86400000;

// Assembles eight little-endian bytes one at a time, so neither the host's byte order nor the
// pointer's alignment matters. D0 07 followed by six zero bytes gives 2000.
int64_t readInt64(const uint8_t* in_bytes) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) {
    // The cast comes before the shift because a byte is otherwise promoted to int, which is too
    // narrow for shifts of up to 56.
    bits |= static_cast<uint64_t>(in_bytes[i]) << (8 * i);
  }
  int64_t value;
  // Copying the bits yields the two's complement value without a numeric conversion of something
  // too large for int64_t.
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// The four-byte counterpart of readInt64: FF FF FF FF gives -1.
int32_t readInt32(const uint8_t* in_bytes) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    bits |= static_cast<uint32_t>(in_bytes[i]) << (8 * i);
  }
  int32_t value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Whole seconds and the milliseconds 0 to 999 past them: times before 1970 that are not whole
// seconds round down, so the fields always name a valid time of day.
void splitMillis(int64_t in_millis, Time64_T& out_seconds, uint32_t& out_millis) {
  out_seconds = in_millis / MILLIS_PER_SECOND;
  int64_t rest = in_millis % MILLIS_PER_SECOND;
  // Division truncates toward zero, so a negative remainder means the quotient is one too high.
  // For -1 the quotient is 0 and the remainder -1, which become -1 second and 999 milliseconds.
  if (rest < 0) {
    rest += MILLIS_PER_SECOND;
    --out_seconds;
  }
  out_millis = static_cast<uint32_t>(rest);
}

// The day count of a millisecond count, rounded down: dates before 1970 that are not whole days
// belong to the day they fall in.
int64_t floorDays(int64_t in_millis) {
  int64_t days = in_millis / static_cast<int64_t>(MILLIS_PER_DAY);
  // The same correction for days: -1 millisecond has quotient 0 and a negative remainder, so it
  // belongs to day -1, while exactly -86400000 has remainder 0 and stays at -1.
  if (in_millis % static_cast<int64_t>(MILLIS_PER_DAY) < 0) {
    --days;
  }
  return days;
}

// The proleptic Gregorian date of any day count, in 400-year eras of 146097 days starting on
// 1 March. A count of milliseconds names a year that fits the 32-bit field (about 292 million
// years either way).
void splitDays(int64_t in_days, int32_t& out_year, int32_t& out_month, int32_t& out_day) {
  // Years that start in March have the leap day at their very end, so the month arithmetic below
  // needs no leap-year case. Day 0 becomes 719468, which is era 4 and day 135080 of that era.
  const int64_t sinceEraZero = in_days + 719468;  // days from 0000-03-01
  // Taking off 146096 first turns truncation into rounding down for negative counts: -1 gives
  // -146097 / 146097 = -1, and dayOfEra is then 146096, never negative.
  const int64_t era = (sinceEraZero >= 0 ? sinceEraZero : sinceEraZero - 146096) / 146097;
  const int64_t dayOfEra = sinceEraZero - era * 146097;
  // Takes out the leap days so that dividing by 365 gives a year from 0 to 399. The last term
  // matters for the final day of an era only: for 146096 the sum is 145999, year 399, where
  // without that term it would be 146000, year 400. Day 135080 gives 134991 / 365 = 369.
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  // Days since 1 March, 0 to 365. For day 135080 in year 369 this is 135080 - 134774 = 306.
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Five months in a row from March have 153 days, and this formula follows their pattern of 31
  // and 30. Day 30 gives 152 / 153 = 0, still March; day 31 gives 157 / 153 = 1, April. Day 306
  // gives 10, January.
  const int64_t marchMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
  // (153 * marchMonth + 2) / 5 is the number of days before the month, 306 for January, so day 306
  // is the 1st.
  out_day = static_cast<int32_t>(dayOfYear - (153 * marchMonth + 2) / 5 + 1);
  out_month = static_cast<int32_t>(marchMonth < 10 ? marchMonth + 3 : marchMonth - 9);
  // January and February close a year that began the March before, hence the added one: 369 + 4 *
  // 400 + 1 = 1970 for day 0. out_month must be set before this line.
  out_year = static_cast<int32_t>(yearOfEra + era * 400 + (out_month <= 2 ? 1 : 0));
}

// Works on a full timestamp as well as a time of day, since whole days are dropped. For -1
// millisecond splitMillis gives -1 second and 999, and the second wraps to 86399, which is
// 23:59:59.
void splitTime(int64_t in_millis, uint32_t& out_hour, uint32_t& out_minute, uint32_t& out_second,
               uint32_t& out_millis) {
  Time64_T seconds;
  splitMillis(in_millis, seconds, out_millis);
  int64_t ofDay = seconds % SECONDS_PER_DAY;
  // The remainder takes the sign of the dividend, so times before 1970 need a day added to land in
  // 0 to 86399.
  if (ofDay < 0) {
    ofDay += SECONDS_PER_DAY;
  }
  out_hour = static_cast<uint32_t>(ofDay / 3600);
  out_minute = static_cast<uint32_t>(ofDay / 60 % 60);
  out_second = static_cast<uint32_t>(ofDay % 60);
}

// The negation is done on the unsigned value, so the lowest int64_t gives 2^63 rather than a
// signed overflow.
uint64_t magnitude(int64_t in_value) {
  return in_value < 0 ? 0 - static_cast<uint64_t>(in_value) : static_cast<uint64_t>(in_value);
}

// Days and milliseconds as one signed count, so that fields of opposite signs add up (-2 days
// and +5 seconds is -1 day 23:59:55). Never overflows: both fields are 32-bit.
int64_t daySecondMillis(int32_t in_days, int32_t in_millis) {
  // Both operands are widened to signed 64 bits before the product is formed. The largest product
  // is about 1.9 * 10^17, far below the limit. -2 days and 5000 milliseconds give -172795000.
  return static_cast<int64_t>(in_days) * static_cast<int64_t>(MILLIS_PER_DAY) + in_millis;
}

// days hours:minutes:seconds.milliseconds of a millisecond magnitude.
std::string daySecondText(uint64_t in_millis) {
  const uint64_t days = in_millis / MILLIS_PER_DAY;
  uint64_t rest = in_millis % MILLIS_PER_DAY;
  const uint64_t hours = rest / 3600000;
  rest %= 3600000;
  const uint64_t minutes = rest / 60000;
  rest %= 60000;
  return std::to_string(days) + " " + std::to_string(hours) + ":" + std::to_string(minutes) + ":" +
         std::to_string(rest / 1000) + "." + std::to_string(rest % 1000);
}

std::string dateText(const DateHolder& in_date) {
  return std::to_string(in_date.m_year) + "-" + std::to_string(in_date.m_month) + "-" +
         std::to_string(in_date.m_day);
}

std::string timeText(const TimeHolder& in_time) {
  return std::to_string(in_time.m_hour) + ":" + std::to_string(in_time.m_minute) + ":" +
         std::to_string(in_time.m_second) + "." + std::to_string(in_time.m_msec);
}

}  // namespace

DateHolder::DateHolder(int64_t in_millis) : DateTimeBase(in_millis) {
  DateHolder::load();
}

// Reads m_datetime and writes only the date fields. Code that changes m_datetime has to call load
// again, or the fields and the text keep describing the old value.
void DateHolder::load() {
  split(m_datetime, m_year, m_month, m_day);
}

// Rounds to whole days before splitting, so -1 millisecond gives 31 December 1969. The zeros are
// placeholders that splitDays overwrites in full.
detail::DateFields detail::splitFarDate(int64_t in_millis) {
  DateFields fields{0, 0, 0};
  splitDays(floorDays(in_millis), fields.m_year, fields.m_month, fields.m_day);
  return fields;
}

std::string DateHolder::toString() const {
  return dateText(*this);
}

// The count is unsigned, so a plain time is never negative. One of a day or more wraps: 90000000
// reads as one o'clock.
TimeHolder::TimeHolder(uint32_t in_millis) : DateTimeBase(in_millis) {
  TimeHolder::load();
}

// Inside a timestamp m_datetime also carries the date; splitTime discards it, so the same code
// serves both holders.
void TimeHolder::load() {
  splitTime(m_datetime, m_hour, m_minute, m_second, m_msec);
}

std::string TimeHolder::toString() const {
  return timeText(*this);
}

// DateTimeBase is a virtual base shared by the date and time halves, so the class being built
// initialises it here and the initialisers in the DateHolder and TimeHolder constructors are not
// used. Both halves therefore see one m_datetime.
DateTimeHolder::DateTimeHolder(int64_t in_millis) : DateTimeBase(in_millis) {
  DateTimeHolder::load();
}

// The order of the two calls does not matter: they read the same count and write separate fields.
// Naming the classes is needed, as a plain load() would call this method again.
void DateTimeHolder::load() {
  DateHolder::load();
  TimeHolder::load();
}

std::string DateTimeHolder::toString() const {
  return dateText(*this) + " " + timeText(*this);
}

// Needs 12 readable bytes: the millisecond count in the first eight and the zone index in the last
// four. As the most derived class, this one has to pass the count to DateTimeBase itself.
DateTimeTZHolder::DateTimeTZHolder(const uint8_t* in_bytes)
    : DateTimeBase(readInt64(in_bytes)), m_tzIndex(readInt32(in_bytes + 8)) {
  DateTimeTZHolder::load();
}

void DateTimeTZHolder::load() {
  // The index needs no splitting, so only the date and time fields are filled. Without the class
  // name this call would recurse.
  DateTimeHolder::load();
}

std::string DateTimeTZHolder::toString() const {
  // The index comes from the stored value and picks a name by position, so the order of
  // timezoneMap is part of the data format: inserting or moving a name would change what stored
  // values mean. Index 1 reads [Africa/Accra]. An index outside the table is written as its
  // number, such as [-1], instead of being used for a lookup.
  const bool known = m_tzIndex >= 0 && static_cast<size_t>(m_tzIndex) < TIMEZONE_COUNT;
  // The zone is only named; the date and time are written as stored, with no shift into that zone.
  return DateTimeHolder::toString() + "[" +
         (known ? std::string(timezoneMap[m_tzIndex]) : std::to_string(m_tzIndex)) + "]";
}

// Needs four readable bytes, holding the total number of months.
IntervalYearHolder::IntervalYearHolder(const uint8_t* in_bytes) : m_month(readInt32(in_bytes)) {}

std::string IntervalYearHolder::toString() const {
  // Dividing the magnitude and writing the sign once keeps a minus off the remainder: -14 months
  // become 14, then 1 and 2, and read -1-2.
  const uint64_t months = magnitude(m_month);
  return std::string(m_month < 0 ? "-" : "") + std::to_string(months / 12) + "-" +
         std::to_string(months % 12);
}

// Needs eight readable bytes, the day count first and the milliseconds after it. The fields keep
// their own signs.
IntervalDayHolder::IntervalDayHolder(const uint8_t* in_bytes)
    : m_day(readInt32(in_bytes)), m_ms(readInt32(in_bytes + 4)) {}

std::string IntervalDayHolder::toString() const {
  // The fields are added before the sign is chosen, so one sign covers the whole text. -2 days and
  // 5000 milliseconds make -172795000, which reads -1 23:59:55.0.
  const int64_t total = daySecondMillis(m_day, m_ms);
  return std::string(total < 0 ? "-" : "") + daySecondText(magnitude(total));
}

// Needs 12 readable bytes: months, days and milliseconds, four bytes each and in that order.
IntervalHolder::IntervalHolder(const uint8_t* in_bytes)
    : m_month(readInt32(in_bytes)), m_day(readInt32(in_bytes + 4)), m_ms(readInt32(in_bytes + 8)) {}

std::string IntervalHolder::toString() const {
  // When the month part and the day-second part differ in sign no text is exact; the month
  // part's sign is written, and readers that need the value take the fields.
  const int64_t daySecond = daySecondMillis(m_day, m_ms);
  // The day-second part decides the sign only when there are no months. 0 months and -1 day read
  // -0-0-1 0:0:0.0, and -14 months alone read -1-2-0 0:0:0.0. Both parts are then written as
  // magnitudes, so no second sign can appear inside the text.
  const bool negative = m_month < 0 || (m_month == 0 && daySecond < 0);
  const uint64_t months = magnitude(m_month);
  return std::string(negative ? "-" : "") + std::to_string(months / 12) + "-" +
         std::to_string(months % 12) + "-" + daySecondText(magnitude(daySecond));
}

}  // namespace Raziv
