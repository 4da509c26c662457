/*
 * Pins down how a Variant reports the kind of value it holds, gives that value as text, and reads
 * it back as a bool or an integer. The first test covers construction, copying, assignment and
 * comparison, the second the bool readings, the third integer parsing and its exceptions. The last
 * two are driven mainly by tables, with SCOPED_TRACE naming the failing row. Each test builds its
 * own values, so they can run in any order.
 */
#include "../Files/FileTestSupport.h"

#include "Support/NumberConversionExceptions.h"
#include "Support/Variant.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Quarn::Support;
using QuarnTest::ThrownBy;

TEST(Variant, KindsAndTexts)
{
    // Null survives in the wide text, while the narrow text, which has no null, comes back empty.
    // The bool reading is false rather than an error, unlike the integer reading of a null.
    const Variant null;
    EXPECT_EQ(Variant::TYPE_NULL, null.GetValueType());
    EXPECT_TRUE(null.GetWStringValue().IsNull());
    EXPECT_EQ("", null.GetStringValue());
    EXPECT_FALSE(null.GetBoolValue());

    EXPECT_EQ(Variant::TYPE_WSTRING, Variant(quarn_wstring(L"x")).GetValueType());
    EXPECT_EQ(Variant::TYPE_WSTRING, Variant(L"x").GetValueType());
    EXPECT_EQ(Variant::TYPE_STRING, Variant(std::string("x")).GetValueType());
    // The top of the unsigned range shows that the sign is kept right: 65535 squeezed through a
    // signed 16-bit value would print as -1.
    const Variant u16(static_cast<std::uint16_t>(65535));
    EXPECT_EQ(Variant::TYPE_UINT16, u16.GetValueType());
    EXPECT_EQ("65535", u16.GetStringValue());
    const Variant i16(static_cast<std::int16_t>(-32768));
    EXPECT_EQ(Variant::TYPE_INT16, i16.GetValueType());
    EXPECT_EQ("-32768", i16.GetStringValue());

    Variant copy(i16);
    EXPECT_EQ(Variant::TYPE_INT16, copy.GetValueType());
    // Assignment replaces the kind along with the value. U+00E9 comes out as the bytes C3 A9, so
    // the narrow text is UTF-8.
    copy = quarn_wstring(L"\u00e9t\u00e9");
    EXPECT_EQ(Variant::TYPE_WSTRING, copy.GetValueType());
    EXPECT_EQ("\xc3\xa9t\xc3\xa9", copy.GetStringValue());
    copy = u16;
    EXPECT_EQ(Variant::TYPE_UINT16, copy.GetValueType());

    // Only the texts are compared.
    EXPECT_FALSE(Variant(static_cast<std::int16_t>(5)) != Variant(std::string("5")));
    EXPECT_TRUE(Variant(L"abc") != Variant(L"ABC"));
    EXPECT_FALSE(Variant() != Variant());
    // Null and empty differ here although GetStringValue gives "" for a null.
    EXPECT_TRUE(Variant() != Variant(L""));
}

TEST(Variant, BoolReadings)
{
    // The text is neither trimmed nor read as a number: "0" is false but "00" is true, and " no"
    // is true because of its blank.
    const struct
    {
        const char* text;
        bool value;
    } texts[] = {
        {"", false},     {"FALSE", false}, {"No", false},  {"n", false},   {"0", false},
        {"F", false},    {"f", false},     {"N", false},   {"off", true},  {"yes", true},
        {"2", true},     {"nein", true},   {"1", true},    {"T", true},    {"y", true},
        {"x", true},     {"00", true},     {" no", true},  {"false ", true},
    };
    for (const auto& t : texts)
    {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(t.value, Variant(std::string(t.text)).GetBoolValue());
        EXPECT_EQ(t.value, Variant(quarn_wstring(t.text)).GetBoolValue());
    }
    EXPECT_FALSE(Variant(static_cast<std::int16_t>(0)).GetBoolValue());
    EXPECT_TRUE(Variant(static_cast<std::int16_t>(-5)).GetBoolValue());
    EXPECT_TRUE(Variant(static_cast<std::uint16_t>(10)).GetBoolValue());
}

TEST(Variant, NumbersAreParsedStrictly)
{
    EXPECT_EQ(12, Variant(std::string("+12")).GetInt32Value());
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would not give an int.
    EXPECT_EQ(-2147483647 - 1, Variant(std::string("-2147483648")).GetInt32Value());
    EXPECT_EQ(65535u, Variant(std::string("65535")).GetUInt16Value());
    EXPECT_EQ(-32768, Variant(std::string("-32768")).GetInt16Value());
    EXPECT_EQ(4294967295u, Variant(std::string("4294967295")).GetUInt32Value());
    EXPECT_EQ(18446744073709551615ULL,
              Variant(std::string("18446744073709551615")).GetUIntNativeValue());
    EXPECT_EQ(7, Variant(static_cast<std::uint16_t>(7)).GetInt32Value());

    const struct
    {
        const char* text;
        std::function<void(const Variant&)> read;
        // The expected error with the refused text in parentheses, blanks included. A minus sign
        // on an unsigned read has an error of its own, distinct from underflow.
        std::string thrown;
    } failures[] = {
        {"  12", [](const Variant& v) { v.GetInt32Value(); }, "StrToNumConvFailed(  12)"},
        {"12 ", [](const Variant& v) { v.GetInt32Value(); }, "StrToNumConvFailed(12 )"},
        {"", [](const Variant& v) { v.GetInt32Value(); }, "StrToNumConvFailed()"},
        {"+", [](const Variant& v) { v.GetUInt32Value(); }, "StrToNumConvFailed(+)"},
        {"-1", [](const Variant& v) { v.GetUInt16Value(); }, "StrToNumConvFailedUnsigned(-1)"},
        {"65536", [](const Variant& v) { v.GetUInt16Value(); },
         "StrToNumConvFailedOverflow(65536)"},
        {"-32769", [](const Variant& v) { v.GetInt16Value(); },
         "StrToNumConvFailedUnderflow(-32769)"},
        {"18446744073709551616", [](const Variant& v) { v.GetUIntNativeValue(); },
         "StrToNumConvFailedOverflow(18446744073709551616)"},
        {"1.5", [](const Variant& v) { v.GetUInt32Value(); }, "StrToNumConvFailed(1.5)"},
    };
    for (const auto& f : failures)
    {
        SCOPED_TRACE(f.text);
        // Built outside the lambda, so only the read itself can supply the expected exception.
        const Variant value{std::string(f.text)};
        EXPECT_EQ(f.thrown, ThrownBy([&] { f.read(value); }));
    }
    EXPECT_THROW(Variant().GetInt32Value(), NumberConversionInvalidDataException);
    EXPECT_THROW(Variant(std::string("99999")).GetInt16Value(),
                 NumberConversionOutOfRangeException);
}
