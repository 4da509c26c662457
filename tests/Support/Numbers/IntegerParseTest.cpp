// Text to integer, every width and both the NUL-terminated and the counted forms.
#include "NumberTestUtil.h"

#include "Support/NumberConverter.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Quarn::Support;
using NumberTest::Outcome;

namespace {

// Each value selects one overload: Counted passes a pointer and a length, Char a NUL-terminated
// pointer, String a std::string and Wide a quarn_wstring. Failure traces print the position as a
// number, so form 9 is UInt32Counted; inserting a value shifts those after it.
enum class Form {
    Int16Counted,
    Int16Wide,
    Int32Char,
    Int32String,
    Int32Wide,
    IntNativeWide,
    UInt16Char,
    UInt16String,
    UInt16Wide,
    UInt32Counted,
    UInt32String,
    UInt32Wide,
    UIntNativeString,
    UIntNativeWide
};

// Turns the result or the exception of the chosen conversion into text through Outcome, so that
// one table can hold forms with different return types. in_throw is handed on to the converter
// unchanged.
std::string Parse(Form in_form, const std::string& in_text, bool in_throw)
{
    using NC = NumberConverter;
    // Built for the narrow forms too, and outside Outcome, so an exception from this constructor
    // would not be taken for a conversion result.
    const quarn_wstring wide(in_text);
    switch (in_form)
    {
    // data() with size() passes the whole text, including a NUL inside it. The Char forms pass
    // c_str() alone and so end at the first NUL.
    case Form::Int16Counted:
        return Outcome([&] { return NC::ConvertStringToInt16(in_text.data(), in_text.size(), in_throw); });
    case Form::Int16Wide:
        return Outcome([&] { return NC::ConvertWStringToInt16(wide, in_throw); });
    case Form::Int32Char:
        return Outcome([&] { return NC::ConvertStringToInt32(in_text.c_str(), in_throw); });
    case Form::Int32String:
        return Outcome([&] { return NC::ConvertStringToInt32(in_text, in_throw); });
    case Form::Int32Wide:
        return Outcome([&] { return NC::ConvertWStringToInt32(wide, in_throw); });
    case Form::IntNativeWide:
        return Outcome([&] { return NC::ConvertWStringToIntNative(wide, in_throw); });
    case Form::UInt16Char:
        return Outcome([&] { return NC::ConvertStringToUInt16(in_text.c_str(), in_throw); });
    case Form::UInt16String:
        return Outcome([&] { return NC::ConvertStringToUInt16(in_text, in_throw); });
    case Form::UInt16Wide:
        return Outcome([&] { return NC::ConvertWStringToUInt16(wide, in_throw); });
    case Form::UInt32Counted:
        return Outcome([&] { return NC::ConvertStringToUInt32(in_text.data(), in_text.size(), in_throw); });
    case Form::UInt32String:
        return Outcome([&] { return NC::ConvertStringToUInt32(in_text, in_throw); });
    case Form::UInt32Wide:
        return Outcome([&] { return NC::ConvertWStringToUInt32(wide, in_throw); });
    case Form::UIntNativeString:
        return Outcome([&] { return NC::ConvertStringToUIntNative(in_text, in_throw); });
    case Form::UIntNativeWide:
        return Outcome([&] { return NC::ConvertWStringToUIntNative(wide, in_throw); });
    }
    // Reached only by a value without a case above. The text matches no expected outcome in the
    // table, so a form that was added but not handled fails its row.
    return "unreachable";
}

// One text with its expected outcome in both modes. The flag does not turn off every exception: a
// value out of range, or a minus sign before an unsigned number, is reported either way.
struct ParseCase {
    Form m_form;
    std::string m_text;
    std::string m_withThrow;
    // Without throwing, malformed text yields the digits read up to the first character that does
    // not belong: "12abc" gives 12 and " 12" gives 0.
    std::string m_withoutThrow;
};

} // namespace

TEST(NumberConverterParse, TableOfCases)
{
    // A failure reads as kind, message id and offending text. In the row with an inner NUL, the
    // literal is split after \0 because "\03" would be read as a single octal escape. The explicit
    // lengths 4 and 32 keep the std::string constructor from stopping at the NUL; 32 counts the
    // whole expected text, from "Invalid(" to the closing bracket.
    const std::vector<ParseCase> cases = {
        // Empty text and a sign alone.
        {Form::Int32Char, "", "Invalid(StrToNumConvFailed|)", "0"},
        {Form::Int32Char, "+", "Invalid(StrToNumConvFailed|+)", "0"},
        {Form::Int32Wide, "-", "Invalid(StrToNumConvFailed|-)", "0"},
        {Form::UInt16String, "", "Invalid(StrToNumConvFailed|)", "0"},
        {Form::Int16Counted, "+", "Invalid(StrToNumConvFailed|+)", "0"},
        // A counted text of length 0 always throws.
        {Form::Int16Counted, "", "Invalid(StrToNumConvFailed|)", "Invalid(StrToNumConvFailed|)"},
        {Form::UInt32Counted, "", "Invalid(StrToNumConvFailed|)", "Invalid(StrToNumConvFailed|)"},
        // Blanks and trailing characters are not part of a number.
        {Form::Int32String, " 12", "Invalid(StrToNumConvFailed| 12)", "0"},
        {Form::Int32String, "12 ", "Invalid(StrToNumConvFailed|12 )", "12"},
        {Form::Int32Char, "12abc", "Invalid(StrToNumConvFailed|12abc)", "12"},
        {Form::Int32Char, "1.5", "Invalid(StrToNumConvFailed|1.5)", "1"},
        {Form::Int32Char, "+-3", "Invalid(StrToNumConvFailed|+-3)", "0"},
        {Form::UInt32Wide, "0x10", "Invalid(StrToNumConvFailed|0x10)", "0"},
        // A NUL inside a counted text is an ordinary non-digit.
        {Form::UInt32Counted, std::string("12\0" "3", 4), std::string("Invalid(StrToNumConvFailed|12\0" "3)", 32), "12"},
        // Signs and leading zeros.
        {Form::Int32Char, "+42", "42", "42"},
        {Form::Int32Char, "-0", "0", "0"},
        {Form::Int16Counted, "-007", "-7", "-7"},
        // A minus sign before an unsigned number, whatever follows.
        {Form::UInt16Char, "-5", "Range(StrToNumConvFailedUnsigned|-5)", "Range(StrToNumConvFailedUnsigned|-5)"},
        {Form::UInt16Wide, "-0", "Range(StrToNumConvFailedUnsigned|-0)", "Range(StrToNumConvFailedUnsigned|-0)"},
        {Form::UInt32Counted, "-", "Range(StrToNumConvFailedUnsigned|-)", "Range(StrToNumConvFailedUnsigned|-)"},
        {Form::UIntNativeString, "-x", "Range(StrToNumConvFailedUnsigned|-x)", "Range(StrToNumConvFailedUnsigned|-x)"},
        // Bounds of every width.
        {Form::Int16Counted, "32767", "32767", "32767"},
        {Form::Int16Counted, "-32768", "-32768", "-32768"},
        {Form::Int16Counted, "32768", "Range(StrToNumConvFailedOverflow|32768)", "Range(StrToNumConvFailedOverflow|32768)"},
        {Form::Int16Wide, "-32769", "Range(StrToNumConvFailedUnderflow|-32769)", "Range(StrToNumConvFailedUnderflow|-32769)"},
        {Form::UInt16Char, "65535", "65535", "65535"},
        {Form::UInt16Char, "65536", "Range(StrToNumConvFailedOverflow|65536)", "Range(StrToNumConvFailedOverflow|65536)"},
        {Form::Int32String, "2147483647", "2147483647", "2147483647"},
        {Form::Int32String, "-2147483648", "-2147483648", "-2147483648"},
        {Form::Int32String, "2147483648", "Range(StrToNumConvFailedOverflow|2147483648)", "Range(StrToNumConvFailedOverflow|2147483648)"},
        {Form::Int32Wide, "-2147483649", "Range(StrToNumConvFailedUnderflow|-2147483649)", "Range(StrToNumConvFailedUnderflow|-2147483649)"},
        {Form::UInt32Counted, "4294967295", "4294967295", "4294967295"},
        {Form::UInt32String, "4294967296", "Range(StrToNumConvFailedOverflow|4294967296)", "Range(StrToNumConvFailedOverflow|4294967296)"},
        {Form::IntNativeWide, "9223372036854775807", "9223372036854775807", "9223372036854775807"},
        {Form::IntNativeWide, "-9223372036854775808", "-9223372036854775808", "-9223372036854775808"},
        {Form::IntNativeWide, "-9223372036854775809", "Range(StrToNumConvFailedUnderflow|-9223372036854775809)", "Range(StrToNumConvFailedUnderflow|-9223372036854775809)"},
        {Form::UIntNativeString, "18446744073709551615", "18446744073709551615", "18446744073709551615"},
        {Form::UIntNativeWide, "18446744073709551616", "Range(StrToNumConvFailedOverflow|18446744073709551616)", "Range(StrToNumConvFailedOverflow|18446744073709551616)"},
        {Form::UIntNativeString, "000000000000000000000018446744073709551615", "18446744073709551615", "18446744073709551615"},
        // Far beyond the range: the scan goes on without wrapping.
        {Form::Int32Char, "99999999999999999999999", "Range(StrToNumConvFailedOverflow|99999999999999999999999)", "Range(StrToNumConvFailedOverflow|99999999999999999999999)"},
        // A non-digit after an overflow: not a number when throwing, else the overflow.
        {Form::UInt16Char, "99999x", "Invalid(StrToNumConvFailed|99999x)", "Range(StrToNumConvFailedOverflow|99999x)"},
        {Form::Int16Counted, "-99999 ", "Invalid(StrToNumConvFailed|-99999 )", "Range(StrToNumConvFailedUnderflow|-99999 )"},
    };
    for (const ParseCase& c : cases)
    {
        // The texts recur in several rows, so the form number is needed to find the failing one.
        SCOPED_TRACE("text '" + c.m_text + "' form " + std::to_string(static_cast<int>(c.m_form)));
        EXPECT_EQ(c.m_withThrow, Parse(c.m_form, c.m_text, true));
        EXPECT_EQ(c.m_withoutThrow, Parse(c.m_form, c.m_text, false));
    }
}

TEST(NumberConverterParse, CountedFormReadsOnlyItsLength)
{
    // The bytes after the length are neither read nor part of the failure's text.
    const char text[] = "1234xyz";
    // The next byte is another digit, so reading one too many would give 1234 instead of 123.
    EXPECT_EQ(123, NumberConverter::ConvertStringToInt16(text, 3, true));
    // Here the next byte is 'x', which would throw if it were read. With length 5 it belongs to
    // the text, and the failure quotes "1234x" without the "yz" behind it.
    EXPECT_EQ(1234u, NumberConverter::ConvertStringToUInt32(text, 4, true));
    EXPECT_EQ("Invalid(StrToNumConvFailed|1234x)",
              Outcome([&] { return NumberConverter::ConvertStringToUInt32(text, 5, true); }));
}

TEST(NumberConverterParse, NullWideStringIsEmptyText)
{
    const quarn_wstring nullText;
    // Without this check the test could pass on a string that is merely empty and say nothing
    // about null.
    ASSERT_TRUE(nullText.IsNull());
    // Null behaves like "" in the table: 0 when not throwing, an invalid-number failure when
    // throwing.
    EXPECT_EQ(0, NumberConverter::ConvertWStringToInt32(nullText, false));
    EXPECT_EQ("Invalid(StrToNumConvFailed|)",
              Outcome([&] { return NumberConverter::ConvertWStringToUInt16(nullText, true); }));
}

// Random signed and unsigned decimal texts of every width against std::from_chars.
template <typename T>
void CheckAgainstFromChars(std::mt19937_64& io_random, T (*in_parse)(const std::string&))
{
    // digits10 is one less than the length of the type's largest value, so the longest texts have
    // one digit more than that value. For short it is 4: lengths run from 1 to 6, while 32767 has
    // 5 digits. Both in-range and out-of-range texts therefore occur.
    std::uniform_int_distribution<int> lengthOf(1, std::numeric_limits<T>::digits10 + 2);
    std::uniform_int_distribution<int> digitOf(0, 9);
    for (int i = 0; i < 3000; ++i)
    {
        // The first digit may be 0 as well, so leading zeros are covered.
        std::string digits;
        const int length = lengthOf(io_random);
        for (int d = 0; d < length; ++d)
            digits += static_cast<char>('0' + digitOf(io_random));
        // Unsigned types get no minus sign: std::from_chars would call such a text invalid, while
        // the converter reports a range failure, and the two could not be compared.
        const bool negative = std::is_signed<T>::value && (io_random() & 1);
        const std::string text = (negative ? "-" : "") + digits;

        T expected = 0;
        const std::from_chars_result oracle =
            std::from_chars(text.data(), text.data() + text.size(), expected);
        SCOPED_TRACE(text);
        // The texts are whole numbers, so the sign alone decides the message: for short, "-40000"
        // is an underflow and "40000" an overflow. from_chars leaves expected untouched here, so
        // it must not be used in this branch.
        if (std::errc::result_out_of_range == oracle.ec)
        {
            EXPECT_EQ(std::string("Range(") +
                          (negative ? "StrToNumConvFailedUnderflow|" : "StrToNumConvFailedOverflow|") +
                          text + ")",
                      Outcome([&] { return in_parse(text); }));
        }
        else
        {
            // Any other error would mean that the generated text itself is malformed, and expected
            // would then hold no result to compare.
            ASSERT_EQ(std::errc(), oracle.ec);
            // Comparing with the number's own text drops leading zeros and the sign of zero:
            // "-007" must give "-7" and "-00" must give "0".
            EXPECT_EQ(std::to_string(expected), Outcome([&] { return in_parse(text); }));
        }
    }
}

TEST(NumberConverterParse, AgreesWithFromChars)
{
    // One generator runs through all the calls below, so adding or reordering a call changes the
    // texts that the later ones get.
    std::mt19937_64 random(20240611);
    // T is spelled out because it cannot be deduced from a lambda. The lambda captures nothing and
    // returns exactly T, both of which its conversion to a plain function pointer requires.
    CheckAgainstFromChars<short>(random, [](const std::string& t) {
        return NumberConverter::ConvertStringToInt16(t.data(), t.size(), true);
    });
    CheckAgainstFromChars<unsigned short>(
        random, [](const std::string& t) { return NumberConverter::ConvertStringToUInt16(t, true); });
    CheckAgainstFromChars<int>(
        random, [](const std::string& t) { return NumberConverter::ConvertStringToInt32(t, true); });
    CheckAgainstFromChars<unsigned int>(random, [](const std::string& t) {
        return NumberConverter::ConvertStringToUInt32(t.data(), t.size(), true);
    });
    // This compiles only if the converter's native signed type is exactly long long; the unsigned
    // call below depends on unsigned long long in the same way.
    CheckAgainstFromChars<long long>(random, [](const std::string& t) {
        return NumberConverter::ConvertWStringToIntNative(quarn_wstring(t), true);
    });
    CheckAgainstFromChars<unsigned long long>(random, [](const std::string& t) {
        return NumberConverter::ConvertStringToUIntNative(t, true);
    });
}

TEST(NumberConverterParseDeathTest, NullTextStopsTheProcess)
{
    // The cast selects the pointer overload, so the null reaches the converter instead of a
    // std::string constructor. Passing false does not turn a null pointer into 0.
    EXPECT_DEATH(NumberConverter::ConvertStringToInt32(static_cast<const char*>(nullptr), false),
                 "Assertion Failed: in_strValue");
    // A length of 0 alone would throw an exception. The assertion text shows that the pointer is
    // checked before the length.
    EXPECT_DEATH(NumberConverter::ConvertStringToUInt32(static_cast<const char*>(nullptr), 0, false),
                 "Assertion Failed: in_strValue");
}
