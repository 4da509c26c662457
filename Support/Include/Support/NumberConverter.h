// NumberConverter: the one place where integers and doubles become decimal text and decimal
// text becomes integers and doubles. Decimal and ASCII only: no locale, no grouping, no
// hexadecimal and no whitespace skipping in the integer parsers.
#ifndef QUARN_SUPPORT_NUMBERCONVERTER_H
#define QUARN_SUPPORT_NUMBERCONVERTER_H

#include "Support/quarn_wstring.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Quarn {
namespace Support {

// Text to integer. An optional '+', or a '-' for signed types (a '-' before an unsigned number
// throws NumberConversionOutOfRangeException "StrToNumConvFailedUnsigned" whatever follows),
// then decimal digits.
// - Nothing after the sign: with in_throwOnError NumberConversionInvalidDataException
//   "StrToNumConvFailed", else 0.
// - A non-digit: with in_throwOnError the same exception, else the digits before it decide.
// - A value beyond the type: NumberConversionOutOfRangeException "StrToNumConvFailedOverflow"
//   or "StrToNumConvFailedUnderflow", whatever in_throwOnError says.
// Each failure carries the whole given text as its parameter. The wide forms parse the UTF-8
// form of the string (a NULL string is empty text). The forms with a length read exactly that
// many bytes (a NUL among them is a non-digit) and throw "StrToNumConvFailed" for a length of 0;
// the others end at the first NUL.
//
// Integer to text. The forms with a buffer write the text right-aligned so that its NUL is the
// buffer's last byte (in_bufferSize counts the whole buffer) and return its first character; a
// text that does not fit throws NumberConversionInvalidDataException "NumToStrConvFailed".
class NumberConverter {
public:
    // Non-zero exactly for the bytes '0' to '9'.
    static const unsigned char s_isDigitLookupTable[256];

    // "00" to "99" in turn: integer texts are written two digits per division.
    static const char s_digitPairs[201];

    // Writes the digits of in_magnitude backwards, ending just before io_end, and returns the
    // first one. The caller guarantees room (20 characters).
    static char* WriteDigitsBackwards(unsigned long long in_magnitude, char* io_end);

    // 10^0 to 10^19.
    static const std::uint64_t s_powersOfTen[20];

    // Decimal digits of in_magnitude, 1 for 0, without a division: for a text's length before
    // it is written.
    static int DecimalLength(std::uint64_t in_magnitude);

    // Writes in_value as exactly in_count digits at out_text, zero padded, without a
    // terminator. in_value has at most in_count digits.
    template <typename U>
    static void WritePaddedDigits(char* out_text, U in_value, int in_count);

    static short ConvertStringToInt16(const char* in_strValue, std::size_t in_length,
                                      bool in_throwOnError);
    static short ConvertWStringToInt16(const quarn_wstring& in_strValue, bool in_throwOnError);

    static int ConvertStringToInt32(const char* in_strValue, bool in_throwOnError);
    static int ConvertStringToInt32(const std::string& in_strValue, bool in_throwOnError);
    static int ConvertWStringToInt32(const quarn_wstring& in_strValue, bool in_throwOnError);

    static long long ConvertWStringToIntNative(const quarn_wstring& in_strValue,
                                               bool in_throwOnError);

    static unsigned short ConvertStringToUInt16(const char* in_strValue, bool in_throwOnError);
    static unsigned short ConvertStringToUInt16(const std::string& in_strValue,
                                                bool in_throwOnError);
    static unsigned short ConvertWStringToUInt16(const quarn_wstring& in_strValue,
                                                 bool in_throwOnError);

    static unsigned int ConvertStringToUInt32(const char* in_strValue, std::size_t in_length,
                                              bool in_throwOnError);
    static unsigned int ConvertStringToUInt32(const std::string& in_strValue, bool in_throwOnError);
    static unsigned int ConvertWStringToUInt32(const quarn_wstring& in_strValue,
                                               bool in_throwOnError);

    static unsigned long long ConvertStringToUIntNative(const std::string& in_strValue,
                                                        bool in_throwOnError);
    static unsigned long long ConvertWStringToUIntNative(const quarn_wstring& in_strValue,
                                                         bool in_throwOnError);

    // For short, int, unsigned short and unsigned int.
    template <typename T>
    static char* ConvertToString(T in_value, unsigned short in_bufferSize, char* io_buffer);
    static char* ConvertUInt32ToString(unsigned int in_value, unsigned short in_bufferSize,
                                       char* io_buffer);

    // For signed char, short, int, unsigned int and unsigned long long.
    template <typename T>
    static quarn_wstring ConvertToWString(T in_value);

    static quarn_wstring ConvertInt16ToWString(short in_value);
    static quarn_wstring ConvertInt32ToWString(int in_value);
    static quarn_wstring ConvertInt64ToWString(long long in_value);
    static quarn_wstring ConvertIntNativeToWString(long long in_value);
    static quarn_wstring ConvertUInt16ToWString(unsigned short in_value);
    static quarn_wstring ConvertUInt32ToWString(unsigned int in_value);
    static quarn_wstring ConvertUInt64ToWString(unsigned long long in_value);
    static quarn_wstring ConvertUIntNativeToWString(unsigned long long in_value);

    static std::string ConvertInt32ToString(int in_value);
    static std::string ConvertUInt32ToString(unsigned int in_value);

    // For double only. The words of infinity and NaN are read ignoring case ("inf" to
    // "INFINITY", "-inf" to "-INFINITY", "nan"); any other text must be a number and nothing
    // else, parsed by quarn_strtod or atod as ConversionUtilities::s_UseStdlibStrtod selects.
    // Text that is not accepted throws NumberConversionInvalidDataException
    // "StrToNumConvFailed" with in_throwOnError; without it the result is 0.0 and *out_failed
    // (when given) becomes true. A length above INT_MAX throws the number-cast error.
    template <typename T>
    static T ConvertStringToFloatingPoint(const char* in_source, std::size_t in_length,
                                          bool in_throwOnError, bool* out_failed);

    // Any NaN, of either sign, quiet or signalling.
    static bool IsNan(const double& in_value);
    static bool IsNan(const float& in_value);

    // Decimal digits of the magnitude, 1 for 0. For unsigned char, signed char, unsigned short,
    // short, unsigned int, int, unsigned long long and long long.
    template <typename T>
    static unsigned char GetNumberOfDigits(T in_value);

private:
    NumberConverter() = delete;

    // Writes a value below 10000 as its four digits.
    static void WriteFourDigits(char* out_text, std::uint32_t in_value);
};

// Inline: the text conversions of every fetched number call these once a value.

// One division by 100, two pairs.
inline void NumberConverter::WriteFourDigits(char* out_text, std::uint32_t in_value)
{
    const std::uint32_t high = in_value / 100;
    std::memcpy(out_text, s_digitPairs + 2 * high, 2);
    std::memcpy(out_text + 2, s_digitPairs + 2 * (in_value - 100 * high), 2);
}

// Four digits a division: the wide division is the dear part, the split of the four is narrow.
inline char* NumberConverter::WriteDigitsBackwards(unsigned long long in_magnitude, char* io_end)
{
    char* out = io_end;
    while (in_magnitude >= 10000)
    {
        const unsigned long long rest = in_magnitude / 10000;
        out -= 4;
        WriteFourDigits(out, static_cast<std::uint32_t>(in_magnitude - 10000 * rest));
        in_magnitude = rest;
    }
    std::uint32_t last = static_cast<std::uint32_t>(in_magnitude);
    if (last >= 100)
    {
        out -= 2;
        std::memcpy(out, s_digitPairs + 2 * (last % 100), 2);
        last /= 100;
    }
    if (last >= 10)
    {
        out -= 2;
        std::memcpy(out, s_digitPairs + 2 * last, 2);
    }
    else
    {
        *--out = static_cast<char>('0' + last);
    }
    return out;
}

inline int NumberConverter::DecimalLength(std::uint64_t in_magnitude)
{
    // The bit length times log10(2) is the count or one below it; an odd number has the same
    // count, and 0 becomes 1.
    const std::uint64_t odd = in_magnitude | 1;
    const int guess = ((64 - __builtin_clzll(odd)) * 1233) >> 12;
    return guess + ((odd >= s_powersOfTen[guess]) ? 1 : 0);
}

template <typename U>
inline void NumberConverter::WritePaddedDigits(char* out_text, U in_value, int in_count)
{
    int at = in_count;
    while (at >= 4)
    {
        at -= 4;
        const U rest = in_value / 10000;
        WriteFourDigits(out_text + at, static_cast<std::uint32_t>(in_value - 10000 * rest));
        in_value = rest;
    }
    if (at >= 2)
    {
        at -= 2;
        std::memcpy(out_text + at, s_digitPairs + 2 * (in_value % 100), 2);
        in_value /= 100;
    }
    if (1 == at)
        out_text[0] = static_cast<char>('0' + in_value);
}

template <>
double
NumberConverter::ConvertStringToFloatingPoint<double>(const char* in_source, std::size_t in_length,
                                                      bool in_throwOnError, bool* out_failed);

}
}

#endif
