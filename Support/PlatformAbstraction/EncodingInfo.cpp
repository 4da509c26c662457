#include "Support/EncodingInfo.h"

#include "Support/ICU/ICUUtils.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Quarn {
namespace Support {

namespace {

// Most code units in one code point, indexed by EncodingType. For one-byte-unit encodings this
// is the most bytes of one character, escape sequences of ISO-2022 and HZ included.
const std::uint8_t MAX_CODE_UNITS_IN_CODE_POINT[ENC_MAX + 1] = {
    4, 2, 2, 1, 1, 1, 1, 1, 1, 1,  //   0-9
    1, 1, 1, 1, 1, 1, 2, 6, 2, 3,  //  10-19
    2, 2, 8, 2, 6, 6, 2, 8, 8, 1,  //  20-29
    1, 1, 2, 2, 1, 2, 1, 2, 2, 2,  //  30-39
    1, 1, 1, 1, 1, 2, 1, 1, 1, 1,  //  40-49
    1, 2, 1, 2, 2, 2, 2, 2, 2, 2,  //  50-59
    2, 2, 1, 2, 2, 2, 1, 4, 1, 1,  //  60-69
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  //  70-79
    2, 2, 1, 1, 1, 1, 1, 1, 1, 2,  //  80-89
    2, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //  90-99
    1, 1, 1, 1, 1, 1, 1, 1, 1, 2,  // 100-109
    2, 2, 2, 2, 2, 2, 2, 2, 2, 3,  // 110-119
    2, 2, 2, 2, 2, 3, 2, 3, 3, 3,  // 120-129
    2, 2, 2, 3, 2, 2, 3, 2, 2, 2,  // 130-139
    6,                             // 140
};

bool IsInTable(EncodingType in_encoding)
{
    return static_cast<std::uint32_t>(in_encoding) <= static_cast<std::uint32_t>(ENC_MAX);
}

}  // namespace

const char* EncodingInfo::GetEncodingName(EncodingType in_encoding)
{
    return ICUUtils::GetEncoding(in_encoding);
}

std::uint8_t EncodingInfo::GetNumBytesInCodeUnit(EncodingType in_encoding)
{
    switch (in_encoding)
    {
    case ENC_UTF16_LE:
    case ENC_UTF16_BE:
        return 2;
    case ENC_UTF32_LE:
    case ENC_UTF32_BE:
        return 4;
    default:
        return 1;
    }
}

std::uint8_t EncodingInfo::GetMaxCodeUnitsInCodePoint(EncodingType in_encoding)
{
    if (IsInTable(in_encoding))
        return MAX_CODE_UNITS_IN_CODE_POINT[in_encoding];
    // A locale's set outside the table has one-byte units: ICU's own bound is exact.
    const std::uint8_t localeBytes = ICUUtils::GetLocaleEncodingMaxBytes(in_encoding);
    return (0 != localeBytes) ? localeBytes : 2;
}

std::uint8_t EncodingInfo::GetMaxBytesInCodePoint(EncodingType in_encoding)
{
    return static_cast<std::uint8_t>(GetNumBytesInCodeUnit(in_encoding) *
                                     GetMaxCodeUnitsInCodePoint(in_encoding));
}

bool EncodingInfo::IsAsciiCompatible(EncodingType in_encoding)
{
    const int e = in_encoding;
    if (!IsInTable(in_encoding))
        return false;
    return e == 0 || (e >= 5 && e <= 16) || e == 20 || (e >= 29 && e <= 31) ||
           (e >= 33 && e <= 36) || e == 40 || (e >= 54 && e <= 61) || (e >= 68 && e <= 70) ||
           e == 82 || e == 83 || (e >= 85 && e <= 89) || (e >= 91 && e <= 108) || e == 140;
}

std::size_t EncodingInfo::GetMaxBytesAfterConversion(std::size_t in_byteCount,
                                                     EncodingType in_source, EncodingType in_target)
{
    if (in_source == in_target)
        return in_byteCount;
    const double ratio = static_cast<double>(GetMaxBytesInCodePoint(in_target)) /
                         static_cast<double>(GetNumBytesInCodeUnit(in_source));
    const double bytes = static_cast<double>(in_byteCount) * ratio;
    // 2^64 is exact in double; anything at or above it does not fit a size_t.
    if (bytes >= 18446744073709551616.0)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(std::ceil(bytes));
}

std::size_t EncodingInfo::GetNullTerminatedStringLength(const void* in_text,
                                                        EncodingType in_encoding)
{
    // Both byte orders are measured by code unit: a zero byte inside a big-endian unit (any
    // character below U+0100) does not end the text.
    switch (in_encoding)
    {
    case ENC_UTF16_LE:
    case ENC_UTF16_BE:
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(in_text);
        std::size_t units = 0;
        while (bytes[2 * units] != 0 || bytes[2 * units + 1] != 0)
            ++units;
        return 2 * units;
    }
    case ENC_UTF32_LE:
    case ENC_UTF32_BE:
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(in_text);
        std::size_t units = 0;
        while (bytes[4 * units] != 0 || bytes[4 * units + 1] != 0 || bytes[4 * units + 2] != 0 ||
               bytes[4 * units + 3] != 0)
            ++units;
        return 4 * units;
    }
    default:
        return std::strlen(static_cast<const char*>(in_text));
    }
}

}  // namespace Support
}  // namespace Quarn
