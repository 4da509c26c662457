// Integer to text (into a caller's buffer and into new strings), digit counting and NaN tests.
#include "NumberTestUtil.h"

#include "Support/NumberConverter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Quarn::Support;

namespace {

// Formats into a heap buffer of exactly in_size bytes, so that a write outside it is caught
// by the address sanitizer; checks that the text ends at the buffer's last byte.
template <typename T>
std::string FormatInto(T in_value, unsigned short in_size)
{
    // One byte at least, so that a buffer of size 0 still has an address.
    std::vector<char> buffer(in_size ? in_size : 1, '#');
    // A value that does not fit is reported by an exception, which skips the two position checks
    // below and comes back as text, so that success and failure are both compared as strings.
    try
    {
        char* text = NumberConverter::ConvertToString<T>(in_value, in_size, buffer.data());
        EXPECT_GE(text, buffer.data());
        // The digits are right-aligned: the NUL takes the last byte and the text starts wherever
        // it has to. For 100 in 40 bytes the NUL is at offset 39 and the text starts at offset 36,
        // which is why callers must use the returned pointer and not the buffer's start.
        EXPECT_EQ(buffer.data() + in_size - 1, text + std::strlen(text));
        // The returned string is copied before the vector frees the bytes that text points into.
        return text;
    }
    catch (const NumberConversionException& e)
    {
        return NumberTest::DescribeFailure(e);
    }
}

const std::string TOO_SMALL = "Invalid(NumToStrConvFailed)";

}

// The size must cover the digits, a minus sign if there is one, and the NUL. So 12345 fits in 6
// bytes, while -12345 needs 7. Sizes one byte apart pin down the exact limit.
TEST(NumberConverterFormat, IntoCallersBuffer)
{
    EXPECT_EQ("12345", FormatInto<int>(12345, 6));
    EXPECT_EQ(TOO_SMALL, FormatInto<int>(-12345, 6));
    EXPECT_EQ("-12345", FormatInto<int>(-12345, 7));
    EXPECT_EQ(TOO_SMALL, FormatInto<int>(123456, 6));
    EXPECT_EQ("0", FormatInto<int>(0, 2));
    EXPECT_EQ("7", FormatInto<unsigned short>(7, 2));
    EXPECT_EQ(TOO_SMALL, FormatInto<unsigned short>(10, 2));
    EXPECT_EQ("10", FormatInto<unsigned short>(10, 3));
    EXPECT_EQ("100", FormatInto<unsigned short>(100, 40));
    // Ten digits, the sign and the NUL make 12 bytes, the most an int can need.
    EXPECT_EQ("-2147483648", FormatInto<int>(std::numeric_limits<int>::min(), 12));
    EXPECT_EQ(TOO_SMALL, FormatInto<int>(std::numeric_limits<int>::min(), 11));
    EXPECT_EQ("-32768", FormatInto<short>(std::numeric_limits<short>::min(), 7));
    EXPECT_EQ("65535", FormatInto<unsigned short>(65535, 6));
    EXPECT_EQ("4294967295", FormatInto<unsigned int>(4294967295u, 11));
    EXPECT_EQ(TOO_SMALL, FormatInto<unsigned int>(4294967295u, 10));
    // A buffer with room for the NUL only, or for nothing at all.
    EXPECT_EQ(TOO_SMALL, FormatInto<int>(0, 1));
    // The exception has to come before any position check in FormatInto, since a size of 0 would
    // put the expected end in front of the buffer.
    EXPECT_EQ(TOO_SMALL, FormatInto<int>(5, 0));

    // Eleven bytes hold the longest 32-bit unsigned text, ten digits and the NUL. The nine digits
    // used here leave one byte unused at the front, hence buffer + 1 below.
    char buffer[11];
    const char* text = NumberConverter::ConvertUInt32ToString(305419896u, sizeof(buffer), buffer);
    EXPECT_STREQ("305419896", text);
    EXPECT_EQ(buffer + 1, text);
}

TEST(NumberConverterFormat, NewStringsAgreeWithToString)
{
    using NC = NumberConverter;
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937_64 random(77);
    std::vector<long long> signedValues = {0, 1, -1, 9, 10, -10, 99, 100, -101,
                                           std::numeric_limits<long long>::min(),
                                           std::numeric_limits<long long>::max()};
    std::vector<unsigned long long> unsignedValues = {0, 9, 10, 99, 100,
                                                      std::numeric_limits<unsigned long long>::max()};
    // An unshifted 64-bit draw would nearly always have 19 or 20 digits. Shifting by 0 to 63 bits
    // spreads the lengths: a shift of 60, for example, leaves 4 bits, a value from 0 to 15.
    for (int i = 0; i < 2000; ++i)
    {
        // Random magnitudes of every length.
        const unsigned long long bits = random() >> (random() % 64);
        signedValues.push_back(static_cast<long long>(bits) * ((i & 1) ? -1 : 1));
        unsignedValues.push_back(bits);
    }
    for (long long v : signedValues)
    {
        // The narrowed checks below print only the narrowed text, so the trace is what names the
        // original value.
        SCOPED_TRACE(v);
        const std::string s = std::to_string(v);
        EXPECT_EQ(s, NC::ConvertInt64ToWString(v).GetAsUTF8());
        // Comparing with the full 64-bit text requires the native integer to be 64 bits wide.
        EXPECT_EQ(s, NC::ConvertIntNativeToWString(v).GetAsUTF8());
        // Narrowing keeps the low bits, so the expected text is made from the narrowed value and
        // not from s: the largest long long becomes -1, the smallest 0.
        const int i32 = static_cast<int>(v);
        EXPECT_EQ(std::to_string(i32), NC::ConvertInt32ToWString(i32).GetAsUTF8());
        EXPECT_EQ(std::to_string(i32), NC::ConvertToWString<int>(i32).GetAsUTF8());
        EXPECT_EQ(std::to_string(i32), NC::ConvertInt32ToString(i32));
        const short i16 = static_cast<short>(v);
        EXPECT_EQ(std::to_string(i16), NC::ConvertInt16ToWString(i16).GetAsUTF8());
        EXPECT_EQ(std::to_string(i16), NC::ConvertToWString<short>(i16).GetAsUTF8());
        // A signed char has to come out as a number and not as a character: 65 gives "65", not
        // "A". std::to_string does the same, because it promotes the value to int.
        const signed char i8 = static_cast<signed char>(v);
        EXPECT_EQ(std::to_string(i8), NC::ConvertToWString<signed char>(i8).GetAsUTF8());
    }
    for (unsigned long long v : unsignedValues)
    {
        SCOPED_TRACE(v);
        const std::string s = std::to_string(v);
        EXPECT_EQ(s, NC::ConvertUInt64ToWString(v).GetAsUTF8());
        EXPECT_EQ(s, NC::ConvertUIntNativeToWString(v).GetAsUTF8());
        EXPECT_EQ(s, NC::ConvertToWString<unsigned long long>(v).GetAsUTF8());
        // The low 32 bits of the largest 64-bit value give 4294967295, and its low 16 bits give
        // 65535, so the narrower maxima are covered too.
        const unsigned int u32 = static_cast<unsigned int>(v);
        EXPECT_EQ(std::to_string(u32), NC::ConvertUInt32ToWString(u32).GetAsUTF8());
        EXPECT_EQ(std::to_string(u32), NC::ConvertToWString<unsigned int>(u32).GetAsUTF8());
        EXPECT_EQ(std::to_string(u32), NC::ConvertUInt32ToString(u32));
        const unsigned short u16 = static_cast<unsigned short>(v);
        EXPECT_EQ(std::to_string(u16), NC::ConvertUInt16ToWString(u16).GetAsUTF8());
    }
}

TEST(NumberConverterFormatDeathTest, NullBufferStopsTheProcess)
{
    // Four bytes are enough for "1" and its NUL, so the null buffer is the only possible cause of
    // the stop. The statement runs in a child process, whose error output must match the text.
    EXPECT_DEATH(NumberConverter::ConvertToString<int>(1, 4, nullptr),
                 "Assertion Failed: io_buffer");
}

TEST(NumberConverterDigits, CountsAgreeWithDecimalText)
{
    // The sign is not a digit: "-100" has 4 characters but counts as 3.
    auto length = [](auto in_value) {
        std::string text = std::to_string(in_value);
        return static_cast<unsigned>(text.size() - (text[0] == '-' ? 1 : 0));
    };
    // Every power of ten of the 64-bit range, and its neighbours, of either sign.
    unsigned long long power = 1;
    // The last power is 10^19, the largest that fits in 64 bits. The multiplication after it
    // wraps, which is defined for unsigned types, and the result is not used.
    for (int exponent = 0; exponent < 20; ++exponent, power *= 10)
    {
        // The count changes exactly here: 999 has 3 digits, 1000 and 1001 have 4.
        for (unsigned long long u : {power - 1, power, power + 1})
        {
            EXPECT_EQ(length(u), NumberConverter::GetNumberOfDigits<unsigned long long>(u)) << u;
            // Values around 10^19 exceed long long and are checked as unsigned only. The limit
            // also keeps -s from overflowing.
            if (u <= static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            {
                const long long s = static_cast<long long>(u);
                EXPECT_EQ(length(s), NumberConverter::GetNumberOfDigits<long long>(s)) << s;
                EXPECT_EQ(length(-s), NumberConverter::GetNumberOfDigits<long long>(-s)) << -s;
            }
        }
    }
    EXPECT_EQ(1, NumberConverter::GetNumberOfDigits<long long>(0));

    // The extremes of every width: {count, expected}.
    using NC = NumberConverter;
    // The smallest value of a signed type has no positive counterpart in that type, so an
    // implementation that simply negates its argument would fail on these rows.
    const unsigned extremes[][2] = {
        {NC::GetNumberOfDigits<unsigned char>(0), 1},
        {NC::GetNumberOfDigits<unsigned char>(255), 3},
        {NC::GetNumberOfDigits<signed char>(-128), 3},
        {NC::GetNumberOfDigits<signed char>(127), 3},
        {NC::GetNumberOfDigits<unsigned short>(65535), 5},
        {NC::GetNumberOfDigits<short>(-32768), 5},
        {NC::GetNumberOfDigits<short>(32767), 5},
        {NC::GetNumberOfDigits<unsigned int>(4294967295u), 10},
        {NC::GetNumberOfDigits<int>(std::numeric_limits<int>::min()), 10},
        {NC::GetNumberOfDigits<int>(std::numeric_limits<int>::max()), 10},
        {NC::GetNumberOfDigits<unsigned long long>(std::numeric_limits<unsigned long long>::max()), 20},
        {NC::GetNumberOfDigits<long long>(std::numeric_limits<long long>::min()), 19},
        {NC::GetNumberOfDigits<long long>(std::numeric_limits<long long>::max()), 19},
    };
    for (std::size_t i = 0; i < sizeof(extremes) / sizeof(extremes[0]); ++i)
        EXPECT_EQ(extremes[i][1], extremes[i][0]) << "row " << i;
}

TEST(NumberConverterNan, EveryNanPatternAndNothingElse)
{
    // Copying the bytes keeps the exact bit pattern; a cast would convert the integer's numeric
    // value instead.
    auto asDouble = [](std::uint64_t in_bits) {
        double d;
        std::memcpy(&d, &in_bits, sizeof(d));
        return d;
    };
    auto asFloat = [](std::uint32_t in_bits) {
        float f;
        std::memcpy(&f, &in_bits, sizeof(f));
        return f;
    };
    // A NaN has all exponent bits set and a fraction other than zero, with either sign. The false
    // rows include both infinities, whose fraction is zero, and the largest finite value just
    // below them.
    const struct {
        std::uint64_t m_bits;
        bool m_isNan;
    } doubles[] = {
        {0x7FF8000000000000ULL, true},  {0xFFF8000000000000ULL, true},
        {0x7FF0000000000001ULL, true},  {0xFFFFFFFFFFFFFFFFULL, true},
        {0x7FF0000000000000ULL, false}, {0xFFF0000000000000ULL, false},
        {0x7FEFFFFFFFFFFFFFULL, false}, {0x0000000000000001ULL, false},
        {0x8000000000000000ULL, false},
    };
    for (const auto& d : doubles)
    {
        const double value = asDouble(d.m_bits);
        EXPECT_EQ(d.m_isNan, NumberConverter::IsNan(value)) << std::hex << d.m_bits;
        // The library's answer is a second witness, independent of the table's flags.
        EXPECT_EQ(std::isnan(value), NumberConverter::IsNan(value)) << std::hex << d.m_bits;
    }
    const struct {
        std::uint32_t m_bits;
        bool m_isNan;
    } floats[] = {
        {0x7FC00000U, true},  {0xFFC00000U, true},  {0x7F800001U, true},
        {0x7F800000U, false}, {0xFF800000U, false}, {0x7F7FFFFFU, false},
        {0x00000001U, false},
    };
    // The bits are printed in hex because the printed value would not tell one NaN pattern from
    // another.
    for (const auto& f : floats)
        EXPECT_EQ(f.m_isNan, NumberConverter::IsNan(asFloat(f.m_bits))) << std::hex << f.m_bits;
}

TEST(NumberConverterDigitTable, MarksExactlyTheDecimalDigits)
{
    // The index is the character's unsigned value, 0 to 255. An entry counts as a digit when it is
    // not zero, whatever its exact value.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ((c >= '0') && (c <= '9'), 0 != NumberConverter::s_isDigitLookupTable[c]) << c;
}
