/*
 * Parses timestamp text into date and time fields, and validates and hashes the result. Set looks
 * for a dash after four year digits: with one, the text is a date with an optional time; without,
 * it is a time alone and takes today's local date. ParseTime serves both forms and reports whether
 * the layout or a value was at fault, which picks the error raised. Set checks layout and digits
 * only; ranges are left to validation afterwards.
 */
#include "Support/TypedDataWrapper/TDWTimestamp.h"

#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/MurmurHashUtility.h"
#include "Support/TypedDataWrapper/TDWDate.h"

#include <ctime>
#include <string>

namespace Quarn {
namespace Support {

static_assert(16 == sizeof(TDWTimestamp), "a timestamp is held as SQL_TIMESTAMP_STRUCT");

namespace {

// Long enough for Set to read the character after the year, at index 4, or 5 behind a minus sign.
const unsigned long MIN_TEXT_LENGTH = 7;
const unsigned long DATE_LENGTH = 10;
const unsigned long MIN_TIME_LENGTH = 8;
// Eight characters of time, the dot and nine fraction digits.
const unsigned long MAX_TIME_LENGTH = 18;
// Indexed by the number of fraction digits, to scale them to nanoseconds. ParseTime refuses a dot
// without digits, so entry 0 is not reached.
const uint32_t NANOSECOND_FACTORS[10] = {1000000000u, 100000000u, 10000000u, 1000000u, 100000u,
                                         10000u,      1000u,      100u,      10u,      1u};

bool IsTimestampDigit(char in_char)
{
    // The cast keeps a character above 127 from becoming a negative index where char is signed.
    return 0 != NumberConverter::s_isDigitLookupTable[static_cast<unsigned char>(in_char)];
}

/// The two digits at in_text, or false.
bool ReadTwoDigits(const char* in_text, uint16_t& out_value)
{
    if (!IsTimestampDigit(in_text[0]) || !IsTimestampDigit(in_text[1]))
        return false;
    out_value = static_cast<uint16_t>((in_text[0] - '0') * 10 + (in_text[1] - '0'));
    return true;
}

[[noreturn]] void ThrowTimestampError(bool in_isFormatError, const char* in_text,
                                      unsigned long in_length)
{
    // A std::string must not be built from a null pointer, so null is quoted as empty text.
    const std::string text = (nullptr == in_text) ? std::string() : std::string(in_text, in_length);
    QUARN_THROW(SupportException(SupportError(in_isFormatError ? SI_ERR_INVALID_TIMESTAMP_FORMAT
                                                               : SI_ERR_INVALID_TIMESTAMP_VALUE),
                                 TAV_LOCALIZABLE_STRING_VEC1(text)));
}

}

TDWTimestamp::TDWTimestamp()
    : m_year(1900),
      m_month(1),
      m_day(1),
      m_hour(0),
      m_minute(0),
      m_second(0),
      m_fraction(0)
{
}

TDWTimestamp::TDWTimestamp(const char* in_text, unsigned long in_length, bool in_throwOnError)
    : TDWTimestamp()
{
    // Set would accept month 13, since it is made of digits; the IsValid test below turns that
    // into a value error when throwing is on. The delegated constructor has already set midnight,
    // which a date without a time leaves in place.
    Set(in_text, in_length, in_throwOnError);
    if (in_throwOnError && !IsValid())
        ThrowTimestampError(false, in_text, in_length);
}

void TDWTimestamp::Set(const char* in_text, unsigned long in_length, bool in_throwOnError)
{
    // The part being read when a failure is found, for the message.
    const char* part = in_text;
    unsigned long partLength = in_length;
    bool isFormatError = true;
    bool failed = (nullptr == in_text) || (in_length < MIN_TEXT_LENGTH);

    if (!failed)
    {
        const bool isNegative = '-' == in_text[0];
        const char* date = isNegative ? in_text + 1 : in_text;
        const unsigned long dateTextLength = isNegative ? in_length - 1 : in_length;
        if ('-' != date[4])
        {
            // The date comes from the clock and ParseTime writes only the time fields. It gets the
            // whole text, so a leading minus is not skipped and fails the colon test.
            SetToday();
            failed = !ParseTime(in_text, in_length, isFormatError);
        }
        else if ((dateTextLength < DATE_LENGTH) || ('-' != date[7]))
        {
            failed = true;
        }
        else
        {
            // The dashes are in place, so a failure from here is one of value, such as a letter
            // among the digits.
            isFormatError = false;
            uint16_t high = 0;
            uint16_t low = 0;
            // The year is read in halves: "2024" gives 20 and 24, and 20 * 100 + 24 = 2024. Four
            // digits reach 9999 at most, which fits int16_t with either sign.
            failed = !ReadTwoDigits(date, high) || !ReadTwoDigits(date + 2, low) ||
                     !ReadTwoDigits(date + 5, m_month) || !ReadTwoDigits(date + 8, m_day);
            if (!failed)
            {
                const int16_t year = static_cast<int16_t>(high * 100 + low);
                m_year = isNegative ? static_cast<int16_t>(-year) : year;
            }
            if (!failed && (dateTextLength > DATE_LENGTH))
            {
                // From here the error message quotes the time part instead of the whole text.
                part = date + DATE_LENGTH;
                partLength = dateTextLength - DATE_LENGTH;
                isFormatError = true;
                failed = ' ' != part[0];
                if (!failed)
                {
                    ++part;
                    --partLength;
                    // A date followed by a single blank means midnight; ParseTime would refuse the
                    // empty rest as too short.
                    if (0 == partLength)
                    {
                        m_hour = 0;
                        m_minute = 0;
                        m_second = 0;
                        m_fraction = 0;
                    }
                    else
                    {
                        failed = !ParseTime(part, partLength, isFormatError);
                    }
                }
            }
        }
    }

    if (!failed)
        return;
    if (in_throwOnError)
        ThrowTimestampError(isFormatError, part, partLength);
    SetInvalidMarker();
}

// Wrong length or colons count as a format error, anything later as a value error. Fields are
// written as they are read and ranges are not checked, so "25:00:00" succeeds here.
bool TDWTimestamp::ParseTime(const char* in_text, unsigned long in_length, bool& out_isFormatError)
{
    out_isFormatError = true;
    if ((in_length < MIN_TIME_LENGTH) || (in_length > MAX_TIME_LENGTH) || (':' != in_text[2]) ||
        (':' != in_text[5]))
    {
        return false;
    }
    out_isFormatError = false;
    if (!ReadTwoDigits(in_text, m_hour) || !ReadTwoDigits(in_text + 3, m_minute) ||
        !ReadTwoDigits(in_text + 6, m_second))
    {
        return false;
    }
    if (MIN_TIME_LENGTH == in_length)
    {
        m_fraction = 0;
        return true;
    }
    if (('.' != in_text[8]) || (MIN_TIME_LENGTH + 1 == in_length))
        return false;
    // At most 18 - 9 = 9 digits, the last index of NANOSECOND_FACTORS.
    const unsigned long digitCount = in_length - 9;
    for (unsigned long i = 9; i < in_length; ++i)
    {
        if (!IsTimestampDigit(in_text[i]))
            return false;
    }
    try
    {
        const uint32_t digits =
            NumberConverter::ConvertStringToUInt32(in_text + 9, digitCount, false);
        // For ".25" the digits are 25 and the count is 2: 25 * 10000000 = 250000000 nanoseconds.
        // The largest result, 999999999, fits 32 bits.
        m_fraction = digits * NANOSECOND_FACTORS[digitCount];
    }
    catch (...)
    {
        // A conversion error becomes false, so that Set alone decides whether to throw.
        return false;
    }
    return true;
}

void TDWTimestamp::SetToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    QUARN_ASSERT(nullptr != localtime_r(&now, &local));
    // std::tm counts years from 1900 and months from 0, hence the additions here and below.
    const int year = local.tm_year + 1900;
    QUARN_ASSERT((year >= 0) && (year <= 65535));
    QUARN_ASSERT((local.tm_mon >= 0) && (local.tm_mon <= 11));
    QUARN_ASSERT((local.tm_mday >= 1) && (local.tm_mday <= 31));
    m_year = static_cast<int16_t>(year);
    m_month = static_cast<uint16_t>(local.tm_mon + 1);
    m_day = static_cast<uint16_t>(local.tm_mday);
}

void TDWTimestamp::SetInvalidMarker()
{
    // The hour alone, at 65535, makes Validate refuse this value, so a failed Set cannot pass for
    // a real timestamp.
    m_year = 32767;
    m_month = UINT16_MAX;
    m_day = UINT16_MAX;
    m_hour = UINT16_MAX;
    m_minute = UINT16_MAX;
    m_second = UINT16_MAX;
    m_fraction = UINT32_MAX;
}

bool TDWTimestamp::Validate(const TDWTimestamp& in_value)
{
    return TDWDate::Validate(in_value.m_year, in_value.m_month, in_value.m_day) &&
           (in_value.m_hour <= 23) && (in_value.m_minute < 60) && (in_value.m_second <= 61) &&
           (in_value.m_fraction < 1000000000u);
}

uint64_t TDWTimestamp::Hash(const unsigned char* in_data, uint32_t in_seed)
{
    // Six two-byte fields and a four-byte fraction fill the 16 bytes, so no padding enters the
    // hash.
    return MurmurHashUtility::Hash(in_data, sizeof(TDWTimestamp), in_seed);
}

}
}
