/*
 * Converts between decimal text and numbers, and answers small questions such as digit count and
 * NaN. Integer parsing funnels the public overloads through one template, ParseInteger, which sees
 * the text through a TextBounds that hides whether it is counted or NUL-terminated. Formatting
 * goes the other way: Magnitude strips the sign, the digits are written backwards from the end of
 * a buffer, and the sign goes in front last. Floating-point text is tried as an infinity or NaN
 * word first, then given to one of two parsers chosen by a flag. Range errors in integers throw
 * even when the caller asked for no exceptions.
 */
#include "Support/NumberConverter.h"

#include "Support/InfNanStrings.h"
#include "Support/NumberConversionExceptions.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/Tools/atod.h"
#include "Support/Tools/buf.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/quarn_number_cast.h"
#include "Support/quarn_strtod.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

namespace Quarn {
namespace Support {

// Entry i is ten to the power i. The last one, 10^19, is the largest power of ten that fits in 64
// bits, so a 20-digit value has no further entry to be compared with.
const std::uint64_t NumberConverter::s_powersOfTen[20] = {1ULL,
                                                          10ULL,
                                                          100ULL,
                                                          1000ULL,
                                                          10000ULL,
                                                          100000ULL,
                                                          1000000ULL,
                                                          10000000ULL,
                                                          100000000ULL,
                                                          1000000000ULL,
                                                          10000000000ULL,
                                                          100000000000ULL,
                                                          1000000000000ULL,
                                                          10000000000000ULL,
                                                          100000000000000ULL,
                                                          1000000000000000ULL,
                                                          10000000000000000ULL,
                                                          100000000000000000ULL,
                                                          1000000000000000000ULL,
                                                          10000000000000000000ULL};

// The two digits of a value v below 100 stand at offsets 2 * v and 2 * v + 1, so 42 is read at 84
// and 85. The size is 200 digits and the literal's NUL.
const char NumberConverter::s_digitPairs[201] = "00010203040506070809"
                                                "10111213141516171819"
                                                "20212223242526272829"
                                                "30313233343536373839"
                                                "40414243444546474849"
                                                "50515253545556575859"
                                                "60616263646566676869"
                                                "70717273747576777879"
                                                "80818283848586878889"
                                                "90919293949596979899";

namespace {

// "-" and the 20 digits of the largest 64-bit magnitude, and a NUL.
const std::size_t INTEGER_TEXT_MAX = 22;

// Where a text to integer conversion ends: at the first NUL, or after exactly a given length.
struct TextBounds {
    const char* m_text;
    // Meaningful just when m_counted is true; ParseNulTerminated leaves it at 0.
    std::size_t m_length;
    bool m_counted;

    // In counted mode a NUL inside the length is an ordinary character, which ParseInteger then
    // treats as a non-digit. In the other mode the byte at in_position is read, so a caller must
    // advance one step at a time and stop at the first end.
    bool IsEnd(std::size_t in_position) const
    {
        return m_counted ? (in_position >= m_length) : ('\0' == m_text[in_position]);
    }

    // The whole given text, as the parameter of a failure.
    quarn_wstring GetWholeText() const
    {
        return m_counted ? quarn_wstring(std::string(m_text, m_length)) : quarn_wstring(m_text);
    }
};

LocalizableDiagnostic MakeTextDiagnostic(const char* in_key, const TextBounds& in_bounds)
{
    return LocalizableDiagnostic(SUPPORT_ERROR, quarn_wstring(in_key),
                                 std::vector<quarn_wstring>(1, in_bounds.GetWholeText()));
}

[[noreturn]] void ThrowNotANumber(const TextBounds& in_bounds)
{
    QUARN_THROW(
        NumberConversionInvalidDataException(MakeTextDiagnostic("StrToNumConvFailed", in_bounds)));
}

[[noreturn]] void ThrowOutOfRange(const char* in_key, const TextBounds& in_bounds)
{
    QUARN_THROW(NumberConversionOutOfRangeException(MakeTextDiagnostic(in_key, in_bounds)));
}

// One pass over the text; the value is accumulated with the sign of the number so that the
// minimum of a signed type is reachable.
template <typename T>
T ParseInteger(const TextBounds& in_bounds, bool in_throwOnError)
{
    // For short these are 32767 and -32768, and the divisions below give 3276 and -3276 because
    // integer division truncates towards zero.
    const T maximum = std::numeric_limits<T>::max();
    const T minimum = std::numeric_limits<T>::min();
    const char* text = in_bounds.m_text;

    std::size_t position = 0;
    bool negative = false;
    if (!in_bounds.IsEnd(0))
    {
        if ('+' == text[0])
        {
            position = 1;
        }
        else if ('-' == text[0])
        {
            // A minus sign is a range failure for an unsigned type whatever follows it, so "-0" is
            // refused too, and in_throwOnError is not consulted.
            if (std::is_unsigned<T>::value)
                ThrowOutOfRange("StrToNumConvFailedUnsigned", in_bounds);
            negative = true;
            position = 1;
        }
    }
    // Reached by empty text and by a lone sign. Leading blanks are not skipped; they fail later as
    // non-digits.
    if (in_bounds.IsEnd(position))
    {
        if (in_throwOnError)
            ThrowNotANumber(in_bounds);
        return 0;
    }

    T value = 0;
    bool outOfRange = false;
    for (; !in_bounds.IsEnd(position); ++position)
    {
        const char c = text[position];
        if ((c < '0') || (c > '9'))
        {
            // Without exceptions the digits read so far are the result: "12ab" gives 12 and "ab"
            // gives 0.
            if (in_throwOnError)
                ThrowNotANumber(in_bounds);
            break;
        }
        // The scan goes on after an overflow so that a later non-digit can still be reported as
        // bad text. For a short, "99999x" is not a number when in_throwOnError is set, and an
        // overflow when it is not.
        if (outOfRange)
            continue;
        const T digit = static_cast<T>(c - '0');
        if (!negative)
        {
            // The first test must come first, since it keeps value * 10 within range for the
            // second. With short, 3276 followed by 7 passes because 32760 is not above 32760,
            // while a following 8 compares with 32759 and is out of range.
            if ((value > maximum / 10) || (static_cast<T>(value * 10) > maximum - digit))
                outOfRange = true;
            else
                value = static_cast<T>(value * 10 + digit);
        }
        else
        {
            // Mirror of the positive case, counting downwards. With short, -3276 followed by 8
            // compares -32760 with -32760 and yields -32768, a value whose positive counterpart
            // does not fit; a following 9 is out of range.
            if ((value < minimum / 10) || (static_cast<T>(value * 10) < minimum + digit))
                outOfRange = true;
            else
                value = static_cast<T>(value * 10 - digit);
        }
    }
    // Not governed by in_throwOnError: a caller that turned exceptions off must still expect this
    // one.
    if (outOfRange)
    {
        ThrowOutOfRange(negative ? "StrToNumConvFailedUnderflow" : "StrToNumConvFailedOverflow",
                        in_bounds);
    }
    return value;
}

template <typename T>
T ParseNulTerminated(const char* in_text, bool in_throwOnError)
{
    if (!in_text)
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "Assertion Failed: %s", "in_strValue");
    return ParseInteger<T>(TextBounds{in_text, 0, false}, in_throwOnError);
}

template <typename T>
T ParseCounted(const char* in_text, std::size_t in_length, bool in_throwOnError)
{
    if (!in_text)
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "Assertion Failed: %s", "in_strValue");
    const TextBounds bounds{in_text, in_length, true};
    // Empty counted text throws regardless of in_throwOnError, whereas an empty NUL-terminated
    // text returns 0 when exceptions are off.
    if (0 == in_length)
        ThrowNotANumber(bounds);
    return ParseInteger<T>(bounds, in_throwOnError);
}

template <typename T>
T ParseWide(const quarn_wstring& in_text, bool in_throwOnError)
{
    // The named string keeps the bytes alive while they are parsed. Characters outside ASCII
    // become bytes of 0x80 and above, which fail the digit test like any other non-digit.
    const std::string utf8 = in_text.GetAsAnsiString(ENC_UTF8);
    return ParseNulTerminated<T>(utf8.c_str(), in_throwOnError);
}

template <typename T>
bool IsNegative(T in_value)
{
    // The branch is chosen at compile time, so an unsigned type gets no comparison with zero.
    if constexpr (std::is_signed<T>::value)
        return in_value < 0;
    else
        return false;
}

// The magnitude of a value, in a type wide enough for the minimum of every signed type.
template <typename T>
unsigned long long Magnitude(T in_value)
{
    // Widening to long long first extends the sign; the subtraction then wraps modulo 2^64, which
    // is defined for unsigned types. A short of -32768 gives 32768, and the minimum of long long
    // gives 9223372036854775808, which plain negation could not represent.
    if (IsNegative(in_value))
        return 0ULL - static_cast<unsigned long long>(static_cast<long long>(in_value));
    return static_cast<unsigned long long>(in_value);
}

template <typename T>
std::string FormatToString(T in_value)
{
    char buffer[INTEGER_TEXT_MAX];
    char* end = buffer + sizeof(buffer);
    // The digits end at the end of the buffer, so first moves left with the length of the number.
    // For -45 it points at '4', then steps back once for the sign; the string takes the range up
    // to end, and no NUL is needed.
    char* first = NumberConverter::WriteDigitsBackwards(Magnitude(in_value), end);
    if (IsNegative(in_value))
        *--first = '-';
    return std::string(first, end);
}

template <typename T>
quarn_wstring FormatToWString(T in_value)
{
    return quarn_wstring(FormatToString(in_value));
}

[[noreturn]] void ThrowBufferTooSmall()
{
    QUARN_THROW(NumberConversionInvalidDataException(quarn_wstring("NumToStrConvFailed")));
}

// The text is right-aligned in the buffer, so callers must use the returned pointer and not
// io_buffer. With -123 and a size of 8, the NUL is at index 7, the digits at 4 to 6 and the sign
// at 3, which is what is returned.
template <typename T>
char* FormatIntoBuffer(T in_value, unsigned short in_bufferSize, char* io_buffer)
{
    if (!io_buffer)
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "Assertion Failed: %s", "io_buffer");
    // A size of 0 leaves no byte even for the NUL.
    if (0 == in_bufferSize)
        ThrowBufferTooSmall();

    const unsigned long long magnitude = Magnitude(in_value);
    const int length = NumberConverter::DecimalLength(magnitude) + (IsNegative(in_value) ? 1 : 0);
    // The length leaves out the NUL, hence the equality: -123 has length 4 and needs a size of at
    // least 5. Checking before any write keeps a failed call from touching the buffer.
    if (length >= in_bufferSize)
        ThrowBufferTooSmall();
    char* end = io_buffer + in_bufferSize - 1;
    *end = '\0';
    char* first = NumberConverter::WriteDigitsBackwards(magnitude, end);
    if (IsNegative(in_value))
        *--first = '-';
    return first;
}

// ASCII case-insensitive comparison of at most in_count characters, ending at a NUL in either.
bool EqualsIgnoringCase(const char* in_text, const std::string& in_word, std::size_t in_count)
{
    const char* word = in_word.c_str();
    for (std::size_t i = 0; i < in_count; ++i)
    {
        char a = in_text[i];
        char b = word[i];
        if ((a >= 'a') && (a <= 'z'))
            a = static_cast<char>(a - 'a' + 'A');
        if ((b >= 'a') && (b <= 'z'))
            b = static_cast<char>(b - 'a' + 'A');
        if (a != b)
            return false;
        // Both characters are equal here, so both texts have ended together. Returning now also
        // keeps the loop from reading past the NUL of either.
        if ('\0' == a)
            return true;
    }
    // Running out of count is a match even if the word goes on, which makes this a prefix test:
    // "inf" and "infin" both match "INFINITY".
    return true;
}

bool IsSpecialWordStart(char in_c)
{
    return ('i' == in_c) || ('I' == in_c) || ('n' == in_c) || ('N' == in_c);
}

// The words of infinity and NaN; false for any other text.
bool ParseSpecialWord(const char* in_source, std::size_t in_length, double& out_value)
{
    // Three is the length of "inf" and "nan", nine that of "-INFINITY". The lower limit also makes
    // it valid to look at the second character below.
    if ((in_length < 3) || (in_length > 9))
        return false;
    const char first = ('-' == in_source[0]) ? in_source[1] : in_source[0];
    if (!IsSpecialWordStart(first))
        return false;
    if (EqualsIgnoringCase(in_source, POS_INF_STR, in_length))
    {
        out_value = std::numeric_limits<double>::infinity();
        return true;
    }
    // The prefix test would accept "-in" at length 3, so the sign and three letters are required.
    if ((in_length >= 4) && EqualsIgnoringCase(in_source, NEG_INF_STR, in_length))
    {
        out_value = -std::numeric_limits<double>::infinity();
        return true;
    }
    // An exact length is required, which rules out a prefix or a longer text; "-nan" is not
    // matched here and goes on to the number parser.
    if ((3 == in_length) && EqualsIgnoringCase(in_source, NAN_STR, in_length))
    {
        // Exponent bits all set, top fraction bit set and sign clear. Copying a fixed pattern
        // gives the same NaN bits on each call.
        const std::uint64_t quietNan = 0x7FF8000000000000ULL;
        std::memcpy(&out_value, &quietNan, sizeof(out_value));
        return true;
    }
    return false;
}

// Frees a heap scratch buffer without disturbing errno.
struct ScratchDeleter {
    void operator()(char* in_buffer) const
    {
        // The buffer is released as ParseWithStrtod returns, after the conversion, so whatever
        // errno the conversion left would otherwise be open to change by the deallocation.
        const int savedErrno = errno;
        delete[] in_buffer;
        errno = savedErrno;
    }
};

// quarn_strtod over a NUL-terminated copy; it must consume everything before that NUL.
bool ParseWithStrtod(const char* in_source, int in_length, double& out_value)
{
    // The cast comes before the addition, so the largest int length does not overflow when the NUL
    // is counted.
    const std::size_t size = static_cast<std::size_t>(in_length) + 1;
    char local[buf_local_max];
    std::unique_ptr<char[], ScratchDeleter> heap;
    char* scratch = local;
    if (size > sizeof(local))
    {
        heap.reset(new char[size]);
        scratch = heap.get();
    }
    // The source is counted and may have no NUL of its own, so it cannot be handed to quarn_strtod
    // directly.
    bytecopy(scratch, size, in_source, static_cast<std::size_t>(in_length));
    scratch[in_length] = '\0';
    char* end = nullptr;
    out_value = quarn_strtod(scratch, &end);
    // For "1.5x" the parse stops at 'x', so the text is refused although out_value has already
    // been written; the caller must ignore that value.
    return '\0' == *end;
}

// atod over the counted text; it must use every byte.
bool ParseWithAtod(const char* in_source, int in_length, double& out_value)
{
    // The length goes in as the bytes available and is compared afterwards as the bytes used, so
    // trailing characters cause a refusal.
    unsigned int length = static_cast<unsigned int>(in_length);
    out_value = atod(in_source, &length);
    return length == static_cast<unsigned int>(in_length);
}

}

// Four rows are written out; the remaining 192 entries are zero by the rules of aggregate
// initialization. An index must be an unsigned byte value, since a negative char would fall before
// the table.
const unsigned char NumberConverter::s_isDigitLookupTable[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,  // 0x30: '0' to '9'
};

short NumberConverter::ConvertStringToInt16(const char* in_strValue, std::size_t in_length,
                                            bool in_throwOnError)
{
    return ParseCounted<short>(in_strValue, in_length, in_throwOnError);
}

short NumberConverter::ConvertWStringToInt16(const quarn_wstring& in_strValue, bool in_throwOnError)
{
    return ParseWide<short>(in_strValue, in_throwOnError);
}

int NumberConverter::ConvertStringToInt32(const char* in_strValue, bool in_throwOnError)
{
    return ParseNulTerminated<int>(in_strValue, in_throwOnError);
}

// Passing c_str() means that parsing stops at the first NUL, even if the string's own size goes
// beyond it.
int NumberConverter::ConvertStringToInt32(const std::string& in_strValue, bool in_throwOnError)
{
    return ParseNulTerminated<int>(in_strValue.c_str(), in_throwOnError);
}

int NumberConverter::ConvertWStringToInt32(const quarn_wstring& in_strValue, bool in_throwOnError)
{
    return ParseWide<int>(in_strValue, in_throwOnError);
}

long long NumberConverter::ConvertWStringToIntNative(const quarn_wstring& in_strValue,
                                                     bool in_throwOnError)
{
    return ParseWide<long long>(in_strValue, in_throwOnError);
}

unsigned short NumberConverter::ConvertStringToUInt16(const char* in_strValue, bool in_throwOnError)
{
    return ParseNulTerminated<unsigned short>(in_strValue, in_throwOnError);
}

unsigned short NumberConverter::ConvertStringToUInt16(const std::string& in_strValue,
                                                      bool in_throwOnError)
{
    return ParseNulTerminated<unsigned short>(in_strValue.c_str(), in_throwOnError);
}

unsigned short NumberConverter::ConvertWStringToUInt16(const quarn_wstring& in_strValue,
                                                       bool in_throwOnError)
{
    return ParseWide<unsigned short>(in_strValue, in_throwOnError);
}

unsigned int NumberConverter::ConvertStringToUInt32(const char* in_strValue, std::size_t in_length,
                                                    bool in_throwOnError)
{
    return ParseCounted<unsigned int>(in_strValue, in_length, in_throwOnError);
}

unsigned int NumberConverter::ConvertStringToUInt32(const std::string& in_strValue,
                                                    bool in_throwOnError)
{
    return ParseNulTerminated<unsigned int>(in_strValue.c_str(), in_throwOnError);
}

unsigned int NumberConverter::ConvertWStringToUInt32(const quarn_wstring& in_strValue,
                                                     bool in_throwOnError)
{
    return ParseWide<unsigned int>(in_strValue, in_throwOnError);
}

unsigned long long NumberConverter::ConvertStringToUIntNative(const std::string& in_strValue,
                                                              bool in_throwOnError)
{
    return ParseNulTerminated<unsigned long long>(in_strValue.c_str(), in_throwOnError);
}

unsigned long long NumberConverter::ConvertWStringToUIntNative(const quarn_wstring& in_strValue,
                                                               bool in_throwOnError)
{
    return ParseWide<unsigned long long>(in_strValue, in_throwOnError);
}

template <typename T>
char* NumberConverter::ConvertToString(T in_value, unsigned short in_bufferSize, char* io_buffer)
{
    return FormatIntoBuffer(in_value, in_bufferSize, io_buffer);
}

// The template's body is in this source file, so other files can link just to the types
// instantiated here. A new type needs its own line, and the same holds for the other instantiation
// lists below.
template char* NumberConverter::ConvertToString<short>(short, unsigned short, char*);
template char* NumberConverter::ConvertToString<int>(int, unsigned short, char*);
template char* NumberConverter::ConvertToString<unsigned short>(unsigned short, unsigned short,
                                                                char*);
template char* NumberConverter::ConvertToString<unsigned int>(unsigned int, unsigned short, char*);

char* NumberConverter::ConvertUInt32ToString(unsigned int in_value, unsigned short in_bufferSize,
                                             char* io_buffer)
{
    return FormatIntoBuffer(in_value, in_bufferSize, io_buffer);
}

template <typename T>
quarn_wstring NumberConverter::ConvertToWString(T in_value)
{
    return FormatToWString(in_value);
}

// A signed char is formatted as a number, not as a character: 65 becomes "65", because the value
// passes through Magnitude.
template quarn_wstring NumberConverter::ConvertToWString<signed char>(signed char);
template quarn_wstring NumberConverter::ConvertToWString<short>(short);
template quarn_wstring NumberConverter::ConvertToWString<int>(int);
template quarn_wstring NumberConverter::ConvertToWString<unsigned int>(unsigned int);
template quarn_wstring NumberConverter::ConvertToWString<unsigned long long>(unsigned long long);

quarn_wstring NumberConverter::ConvertInt16ToWString(short in_value)
{
    return FormatToWString(in_value);
}

quarn_wstring NumberConverter::ConvertInt32ToWString(int in_value)
{
    return FormatToWString(in_value);
}

quarn_wstring NumberConverter::ConvertInt64ToWString(long long in_value)
{
    return FormatToWString(in_value);
}

quarn_wstring NumberConverter::ConvertIntNativeToWString(long long in_value)
{
    return FormatToWString(in_value);
}

quarn_wstring NumberConverter::ConvertUInt16ToWString(unsigned short in_value)
{
    return FormatToWString(in_value);
}

quarn_wstring NumberConverter::ConvertUInt32ToWString(unsigned int in_value)
{
    return FormatToWString(in_value);
}

quarn_wstring NumberConverter::ConvertUInt64ToWString(unsigned long long in_value)
{
    return FormatToWString(in_value);
}

quarn_wstring NumberConverter::ConvertUIntNativeToWString(unsigned long long in_value)
{
    return FormatToWString(in_value);
}

std::string NumberConverter::ConvertInt32ToString(int in_value)
{
    return FormatToString(in_value);
}

std::string NumberConverter::ConvertUInt32ToString(unsigned int in_value)
{
    return FormatToString(in_value);
}

template <>
double NumberConverter::ConvertStringToFloatingPoint<double>(const char* in_source,
                                                             std::size_t in_length,
                                                             bool in_throwOnError, bool* out_failed)
{
    if (!in_source)
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "Assertion Failed: %s", "in_source");
    // Cleared before any parsing, so a caller's old value cannot be mistaken for a failure. The
    // pointer is optional.
    if (out_failed)
        *out_failed = false;

    double value = 0.0;
    // The words are settled before a parser is chosen, so they give the same result under either
    // setting of s_UseStdlibStrtod.
    if (ParseSpecialWord(in_source, in_length, value))
        return value;

    // Both parsers take an int length, so the conversion is checked instead of silently truncating
    // a larger size.
    const int length =
        quarn_number_cast_throw<int, unsigned long>(in_length, __func__, __FILE__, __LINE__);
    const bool accepted = ConversionUtilities::s_UseStdlibStrtod
                              ? ParseWithStrtod(in_source, length, value)
                              : ParseWithAtod(in_source, length, value);
    if (accepted)
        return value;

    if (quarn_trace_mode)
    {
        // The trace prints with %s, which needs a NUL that counted input may lack, hence the copy.
        // Tracing precedes the throw so that both ways of failing are recorded.
        const std::string text(in_source, in_length);
        quarn_trace(1, __func__, __FILE__, __LINE__, "Failed to convert \"%s\"", text.c_str());
    }
    if (in_throwOnError)
    {
        QUARN_THROW(NumberConversionInvalidDataException(
            MakeTextDiagnostic("StrToNumConvFailed", TextBounds{in_source, in_length, true})));
    }
    // Set just on the path that does not throw. The 0.0 returned with it replaces any partly
    // parsed value and looks the same as a parsed zero, so a caller with exceptions off needs this
    // flag to tell them apart.
    if (out_failed)
        *out_failed = true;
    return 0.0;
}

// Works on the bits, so it does not rely on a floating-point comparison that relaxed compiler
// settings may remove. Exponent bits all set with a zero fraction is an infinity; any non-zero
// fraction makes it a NaN, with either sign.
bool NumberConverter::IsNan(const double& in_value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &in_value, sizeof(bits));
    return ((bits & 0x7FF0000000000000ULL) == 0x7FF0000000000000ULL) &&
           (0 != (bits & 0x000FFFFFFFFFFFFFULL));
}

// Same test with the 8 exponent and 23 fraction bits of a float: 0x7FC00000 is a NaN, 0x7F800000
// is infinity.
bool NumberConverter::IsNan(const float& in_value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &in_value, sizeof(bits));
    return ((bits & 0x7F800000U) == 0x7F800000U) && (0 != (bits & 0x007FFFFFU));
}

// The sign is not counted, so -123 gives 3, and a caller sizing a buffer must add room for it and
// for a NUL. The largest result is 20, well within an unsigned char.
template <typename T>
unsigned char NumberConverter::GetNumberOfDigits(T in_value)
{
    return static_cast<unsigned char>(DecimalLength(Magnitude(in_value)));
}

template unsigned char NumberConverter::GetNumberOfDigits<unsigned char>(unsigned char);
template unsigned char NumberConverter::GetNumberOfDigits<signed char>(signed char);
template unsigned char NumberConverter::GetNumberOfDigits<unsigned short>(unsigned short);
template unsigned char NumberConverter::GetNumberOfDigits<short>(short);
template unsigned char NumberConverter::GetNumberOfDigits<unsigned int>(unsigned int);
template unsigned char NumberConverter::GetNumberOfDigits<int>(int);
template unsigned char NumberConverter::GetNumberOfDigits<unsigned long long>(unsigned long long);
template unsigned char NumberConverter::GetNumberOfDigits<long long>(long long);

}
}
