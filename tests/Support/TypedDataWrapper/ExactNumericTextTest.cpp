// Exact numeric values from text, bytes and binary floating point, and their plain text.
#include "ExactNumericTestUtil.h"
#include "ThrownError.h"

#include <sqltypes.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

using namespace ExactNumericTest;
using TypedDataTest::CatchError;

namespace {

// Loads exact numeric holders from text, little-endian bytes, SQL_NUMERIC_STRUCT and binary
// floating point, and checks the state they end up in, their plain text and their raw memory
// image. Loaded values are mostly taken apart with Read and compared by magnitude and exponent
// separately, so 1.50 and 1.5 count as different results here. Refused input is caught with
// CatchError and told apart by its error key, or, where a load is asked not to throw, by IsValid.
// Random tests start from SEED and rebuild the expected state on their own in cpp_int.
const unsigned SEED = 20240611;

// Starts from a default holder, and errors of FromString pass through to the caller, which is what
// the tests of bad texts rely on.
TDWExactNumericType Parse(const std::string& in_text)
{
    TDWExactNumericType value;
    value.FromString(in_text.data(), in_text.size());
    return value;
}

// The array from ToCharArray belongs to the caller, and the unique_ptr releases it with delete[].
// The reported length must match the terminator, so the text can be used either way.
std::string PlainText(const TDWExactNumericType& in_value, bool in_leadingZero)
{
    unsigned long length = 0;
    std::unique_ptr<char[]> text(in_value.ToCharArray(length, in_leadingZero));
    EXPECT_EQ(std::strlen(text.get()), length);
    return std::string(text.get(), length);
}

/// The oracle's plain text of magnitude * 10^exponent: a point before the last -exponent
/// digits, zeros appended for a positive exponent.
std::string OracleText(const Decimal& in_value, bool in_leadingZero)
{
    std::string digits = in_value.m_magnitude.str();
    if (in_value.m_exponent >= 0)
        digits += std::string(static_cast<size_t>(in_value.m_exponent), '0');
    else
    {
        const size_t fraction = static_cast<size_t>(-in_value.m_exponent);
        // A number with as many digits as places belongs here too, since nothing stands before its
        // point: 25 with exponent -2 gives 0.25 or .25. With 5 and exponent -3 two zeros are
        // filled in for 0.005, while 15 with exponent -1 takes the other branch and becomes 1.5.
        if (digits.size() <= fraction)
            digits = (in_leadingZero ? "0." : ".") + std::string(fraction - digits.size(), '0') + digits;
        else
            digits.insert(digits.size() - fraction, ".");
    }
    // The sign is written even for a zero, where the holder itself prints a bare 0, so this oracle
    // is meant for nonzero values only.
    return (in_value.m_negative ? "-" : "") + digits;
}

}

TEST(ExactNumericTextTest, WorkedInputs)
{
    struct Case
    {
        const char* m_text;
        bool m_negative;
        const char* m_magnitude;
        int64_t m_exponent;
    };
    // Trailing zeros of a number without a point move into the exponent, so 1200 is held as 12
    // with exponent 2, while 1200. keeps all four digits. A written exponent adds to the places
    // behind the point: 1.5e3 is 15 with 3 - 1 = 2. Zeros follow the same sum, 0.0e5 giving -1 + 5
    // = 4, but an exponent out of range falls back to 0 instead of failing.
    const Case cases[] = {
        {"123", false, "123", 0},     {"-0.005", true, "5", -3},   {".5", false, "5", -1},
        {"+.5", false, "5", -1},      {"0.5", false, "5", -1},     {"5.", false, "5", 0},
        {"1.e5", false, "1", 5},      {"1.5e3", false, "15", 2},   {"1E-5", false, "1", -5},
        {"-1.2e-3", true, "12", -4},  {"1200", false, "12", 2},    {"1200.", false, "1200", 0},
        {"100.0", false, "1000", -1}, {"1.50", false, "150", -2},  {"0", false, "0", 0},
        {"000.000", false, "0", -3},  {"0.", false, "0", 0},       {".0", false, "0", -1},
        {"0.0e5", false, "0", 4},    {"-0", false, "0", 0},       {"0e5", false, "0", 5},
        {"0e99999", false, "0", 0},   {"-0e-99999", false, "0", 0}, {"1e32767", false, "1", 32767}, {"10e32766", false, "1", 32767},
        {"007.25", false, "725", -2}, {"-12e+3", true, "12", 3},
        // The exponent is bounded once the digits have moved it: 1.5e32767 is 15e32766.
        {"1.5e32767", false, "15", 32766}, {".5e-32766", false, "5", -32767},
        // Below the smallest power held: the digits that reach it, else that power itself.
        {"1e-32768", false, "1", -32767}, {"-12345e-32770", true, "12", -32767},
        {"1e-99999", false, "1", -32767},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_text);
        const Decimal value = Read(Parse(c.m_text));
        EXPECT_EQ(c.m_negative, value.m_negative);
        EXPECT_EQ(cpp_int(c.m_magnitude), value.m_magnitude);
        EXPECT_EQ(c.m_exponent, value.m_exponent);
    }
}

TEST(ExactNumericTextTest, BadTextsNameTheirError)
{
    struct Case
    {
        const char* m_text;
        const char* m_key;
    };
    // Three errors are told apart. Malformed numbers give TDWNumericStringError and values too
    // large give TDWNumericOutOfRangeError, as 1000e32767 does once its three zeros raise the
    // exponent to 32770. A space, comma or minus straight after the digits gives
    // InvalidArgumentParam, whereas a second minus inside the exponent counts as malformed.
    const Case cases[] = {
        {"", "TDWNumericStringError"},       {".", "TDWNumericStringError"},
        {"+.", "TDWNumericStringError"},     {"abc", "TDWNumericStringError"},
        {"e5", "TDWNumericStringError"},     {"1e", "TDWNumericStringError"},
        {"1e+", "TDWNumericStringError"},    {"1.5x", "TDWNumericStringError"},
        {"0x", "TDWNumericStringError"},     {"00x", "TDWNumericStringError"},
        {"1.2.3", "TDWNumericStringError"},  {"1e1.5", "TDWNumericStringError"},
        {"1e99999", "TDWNumericOutOfRangeError"}, {"1000e32767", "TDWNumericOutOfRangeError"},
        {"1e-32767e1", "TDWNumericStringError"}, {"+", "TDWNumericStringError"},
        {"-", "TDWNumericStringError"},      {"0.x", "TDWNumericStringError"},
        {"0e", "TDWNumericStringError"},     {"-.", "TDWNumericStringError"},
        {"1e--5", "TDWNumericStringError"},  {"0.0e5x", "TDWNumericStringError"},
        {"1 2", "InvalidArgumentParam"},     {"12 ", "InvalidArgumentParam"},
        {"1,5", "InvalidArgumentParam"},     {"-1-", "InvalidArgumentParam"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_text);
        const TypedDataTest::ThrownError error = CatchError([&] { Parse(c.m_text); });
        // Stops at the first text that is accepted, since there is no error key to compare without
        // a throw.
        ASSERT_TRUE(error.m_thrown);
        EXPECT_EQ(c.m_key, error.m_key);
    }

    // The whole text is quoted, its sign and last character included.
    const TypedDataTest::ThrownError error = CatchError([] { Parse("-12x"); });
    // The second parameter is pinned as well, so it has to stay the literal ToString even though
    // the text was loaded by FromString.
    EXPECT_EQ((std::vector<std::string>{"-12x", "ToString"}), error.m_params);
}

TEST(ExactNumericTextTest, DigitAndExponentLimits)
{
    // The longest run of significant digits a holder takes; one digit more is refused below.
    const std::string digits134(134, '7');
    EXPECT_EQ(cpp_int(digits134), Read(Parse(digits134)).m_magnitude);

    TDWExactNumericType tooLong;
    // The temporary string lives until the end of the full call, so the pointer stays good while
    // FromString reads it.
    const TypedDataTest::ThrownError error = CatchError([&] { tooLong.FromString((digits134 + "7").c_str(), 135); });
    EXPECT_EQ("TDWNumericOutOfRangeError", error.m_key);
    // A text that throws also leaves the holder marked invalid, so code that catches the error can
    // still see that the load failed.
    EXPECT_FALSE(tooLong.IsValid());

    // 201 characters are accepted because the 200 zeros go into the exponent and only the 1 counts
    // against the digit limit. The plain text has to bring them all back.
    const std::string bigInteger = "1" + std::string(200, '0');
    const TDWExactNumericType big = Parse(bigInteger);
    EXPECT_EQ(cpp_int(1), Read(big).m_magnitude);
    EXPECT_EQ(200, Read(big).m_exponent);
    EXPECT_EQ(bigInteger, PlainText(big, true));

    // 32766 zeros and a 1 make 10^-32767, the largest scale held.
    const std::string smallest = "." + std::string(32766, '0') + "1";
    EXPECT_EQ(32767, Parse(smallest).GetScale());
    // One place further is below every scale held: the smallest value of that scale stands
    // for it, as a fraction beyond any other scale.
    const TDWExactNumericType tiny = Parse("." + std::string(32767, '0') + "1");
    EXPECT_EQ(32767, tiny.GetScale());
    EXPECT_EQ(cpp_int(1), Read(tiny).m_magnitude);
}

TEST(ExactNumericTextTest, RandomTextsMatchOracle)
{
    std::mt19937_64 random(SEED);
    for (int i = 0; i < 2000; ++i)
    {
        Decimal expected{0 == random() % 2, RandomMagnitude(random), 0};
        // Read reports a zero without its sign and the plain text drops it too, so a zero would
        // not match the expectations built below.
        if (0 == expected.m_magnitude)
            continue;
        std::string digits = expected.m_magnitude.str();
        // The point may fall anywhere, before the first digit and after the last one included.
        // Because one is always written, trailing zeros of the digits stay in the magnitude.
        const size_t point = random() % (digits.size() + 1);
        int exponentPart = static_cast<int>(random() % 601) - 300;
        std::string text = (expected.m_negative ? "-" : (0 == random() % 3) ? "+" : "") +
                           std::string(random() % 3, '0') + digits.substr(0, point) + "." +
                           digits.substr(point);
        // Three texts in four carry an exponent. In the others the drawn one is set back to 0, or
        // the expected exponent would include a number the text never had.
        if (0 != random() % 4)
            text += ((0 == random() % 2) ? "e" : "E") + std::to_string(exponentPart);
        else
            exponentPart = 0;
        // Each digit behind the point lowers the exponent by one: 12345 split after two digits
        // with e7 is 12.345e7, so 7 - 3 = 4 and the value is 12345 with exponent 4.
        expected.m_exponent = exponentPart - static_cast<int64_t>(digits.size() - point);
        SCOPED_TRACE(text);

        const TDWExactNumericType value = Parse(text);
        const Decimal actual = Read(value);
        EXPECT_EQ(expected.m_negative, actual.m_negative);
        EXPECT_EQ(expected.m_magnitude, actual.m_magnitude);
        EXPECT_EQ(expected.m_exponent, actual.m_exponent);
        const bool leadingZero = 0 == random() % 2;
        EXPECT_EQ(OracleText(expected, leadingZero), PlainText(value, leadingZero));
    }
}

TEST(ExactNumericTextTest, PlainTextForms)
{
    struct Case
    {
        const char* m_text;
        const char* m_withZero;
        const char* m_withoutZero;
    };
    // Zeros behind the point are kept, as in 100.0 and 1.50. Leaving out the leading zero touches
    // only nonzero fractions: 0.5 becomes .5 but 0.000 stays whole. A zero with a positive
    // exponent prints as a single 0, without appended zeros.
    const Case cases[] = {
        {"0.000", "0.000", "0.000"}, {"100.0", "100.0", "100.0"}, {"1200", "1200", "1200"},
        {"-0", "0", "0"},            {"0.5", "0.5", ".5"},        {"-0.005", "-0.005", "-.005"},
        {"1.50", "1.50", "1.50"},    {"-12.5e1", "-125", "-125"}, {"0e3", "0", "0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_text);
        const TDWExactNumericType value = Parse(c.m_text);
        EXPECT_EQ(c.m_withZero, PlainText(value, true));
        EXPECT_EQ(c.m_withoutZero, PlainText(value, false));
    }
}

TEST(ExactNumericTextTest, InvalidFlagFollowsTheLastLoad)
{
    // With false as the last argument a bad text does not throw but is recorded in the holder, so
    // the caller has to ask IsValid.
    TDWExactNumericType value("12x", 3, false);
    EXPECT_FALSE(value.IsValid());
    // Copy construction and assignment differ: a holder constructed from an invalid one is valid,
    // while assignment carries the invalid flag along. Replacing one form by the other changes
    // what IsValid reports.
    EXPECT_TRUE(TDWExactNumericType(value).IsValid());
    TDWExactNumericType assigned;
    assigned = value;
    EXPECT_FALSE(assigned.IsValid());

    // A holder reused for the next row is valid again after a good text.
    value.Set("12", 2, false);
    EXPECT_TRUE(value.IsValid());
    EXPECT_EQ(12, Read(value).m_magnitude);
    EXPECT_TRUE(CatchError([] { TDWExactNumericType("1..", 3, true); }).m_thrown);
}

TEST(ExactNumericTextTest, BytesLoadLittleEndianMagnitudes)
{
    std::mt19937_64 random(SEED);
    // Covers each accepted length, from no bytes at all, which loads as zero, to the limit of 55.
    for (short length = 0; length <= 55; ++length)
    {
        std::vector<unsigned char> bytes(static_cast<size_t>(length));
        for (unsigned char& byte : bytes)
            byte = static_cast<unsigned char>(random());
        cpp_int expected;
        // The test comes before the decrement, so the unsigned index visits 0 and then stops.
        // Going from the last byte to the first makes byte 0 the lowest.
        for (size_t i = bytes.size(); i-- > 0;)
            expected = (expected << 8) | bytes[i];
        TDWExactNumericType value;
        // False loads a negative value, the scale 7 becomes exponent -7, and the final true asks
        // for a throw on bad input.
        value.Set(bytes.data(), length, false, 7, true);
        const Decimal actual = Read(value);
        EXPECT_EQ(expected, actual.m_magnitude);
        // Read gives a zero no sign, so the expectation of a negative value would fail for it.
        if (0 != expected)
        {
            EXPECT_TRUE(actual.m_negative);
            EXPECT_EQ(-7, actual.m_exponent);
        }
    }

    // The structure's own precision and scale are ignored; any sign but 1 is negative.
    SQL_NUMERIC_STRUCT numeric = {};
    numeric.precision = 1;
    numeric.scale = 9;
    numeric.sign = 2;
    // The bytes 0x39 and 0x30 form 0x3039, which is 12345. With the scale 2 from the argument
    // instead of the 9 in the structure, the value is -123.45.
    numeric.val[0] = 0x39;
    numeric.val[1] = 0x30;
    const Decimal fromStruct = Read(TDWExactNumericType(numeric, 2));
    EXPECT_TRUE(fromStruct.m_negative);
    EXPECT_EQ(12345, fromStruct.m_magnitude);
    EXPECT_EQ(-2, fromStruct.m_exponent);

    // The magnitude is only 1, yet 56 bytes are refused: the length decides, not the number of
    // bytes in use.
    unsigned char bytes[56] = {1};
    TDWExactNumericType value;
    EXPECT_EQ("TDWNumericOutOfRangeError",
              CatchError([&] { value.Set(bytes, 56, true, 0, true); }).m_key);
    EXPECT_EQ("TDWNumericOutOfRangeError",
              CatchError([&] { value.Set(bytes, -1, true, 0, true); }).m_key);
    // Unlike a bad text given to FromString, a length refused by a throw leaves the holder valid.
    // Only the call without throwing, just below, marks it invalid.
    EXPECT_TRUE(value.IsValid());
    value.Set(bytes, 56, true, 0, false);
    EXPECT_FALSE(value.IsValid());
    // Good bytes make a reused holder valid again.
    value.Set(bytes, 55, true, 0, false);
    EXPECT_TRUE(value.IsValid());
}

namespace {

/// m * 2^p rounded half up on the first dropped digit to in_keptDigits significant digits.
Decimal BinaryOracle(bool in_negative, uint64_t in_significand, int in_power, int in_keptDigits)
{
    Decimal result{in_negative, in_significand, 0};
    // A zero comes back positive with exponent 0, which is the form Read gives for the holder of a
    // zero, so -0.0 needs no case of its own.
    if (0 == in_significand)
        return Decimal{false, 0, 0};
    if (in_power >= 0)
        result.m_magnitude <<= in_power;
    else
    {
        // Multiplying by 5^n and taking exponent -n replaces division by 2^n, so the value is
        // still exact before it is rounded.
        result.m_magnitude *= boost::multiprecision::pow(cpp_int(5), static_cast<unsigned>(-in_power));
        result.m_exponent = in_power;
    }
    const int64_t digits = static_cast<int64_t>(result.m_magnitude.str().size());
    if (digits > in_keptDigits)
    {
        // One digit more than wanted is kept to decide the rounding; the digits below it cannot
        // change a half-up result. Keeping 2 of 12345 leaves 123, the 3 rounds down and the result
        // is 12 with exponent 3. A carry is not shortened again: 996 becomes 100 with exponent 1.
        const cpp_int kept = result.m_magnitude / Pow10(digits - in_keptDigits - 1);
        result.m_magnitude = kept / 10 + ((kept % 10 >= 5) ? 1 : 0);
        result.m_exponent += digits - in_keptDigits;
    }
    return result;
}

// Compares the stored form and not just the value, so 15 with exponent -1 would not pass for
// 15000000000000000 with exponent -16.
void ExpectDecimal(const Decimal& in_expected, const TDWExactNumericType& in_actual)
{
    const Decimal actual = Read(in_actual);
    EXPECT_EQ(in_expected.m_negative, actual.m_negative);
    EXPECT_EQ(in_expected.m_magnitude, actual.m_magnitude);
    EXPECT_EQ(in_expected.m_exponent, actual.m_exponent);
}

}

TEST(ExactNumericTextTest, BinaryFloatingPointIsReadExactlyAndRounded)
{
    std::mt19937_64 random(SEED);
    for (int i = 0; i < 3000; ++i)
    {
        // Any bit pattern may come up, and an exponent field of all ones gets no case of its own:
        // the oracle reads infinities and NaNs as ordinary large numbers.
        const uint64_t bits = random();
        double d = 0;
        std::memcpy(&d, &bits, sizeof(d));
        const uint32_t biased = static_cast<uint32_t>(bits >> 52) & 0x7FF;
        const uint64_t fraction = bits & ((UINT64_C(1) << 52) - 1);
        SCOPED_TRACE(bits);
        // The significand is read as a whole number, so the bias of 1023 grows by the 52 fraction
        // bits. 1.5 has the field 1023, hence power -52 and the significand 1.5 * 2^52. A field of
        // 0 marks a subnormal, with a fixed power and no implied top bit.
        const int power = (0 == biased) ? -1074 : static_cast<int>(biased) - 1075;
        const Decimal expected = BinaryOracle(
            0 != (bits >> 63), (0 == biased) ? fraction : fraction | (UINT64_C(1) << 52), power, 17);
        // Inside these bounds the exact number fits in 448 bits: 53 bits shifted by at most 383
        // make 436, and times 5^165 they make about 437. The result must then match digit for
        // digit.
        if ((power > -166) && (power < 384))
        {
            ExpectDecimal(expected, TDWExactNumericType(d));
        }
        else
        {
            // Beyond what 448 bits hold exactly the binary value is scaled in steps kept to
            // 19 digits, so the last of the 17 digits may be one off.
            const Decimal actual = Read(TDWExactNumericType(d));
            // Bringing both values to the smaller of the two exponents leaves no negative power of
            // ten, so the difference is exact even if a carry gave them different exponents.
            const int64_t shift = -std::min(expected.m_exponent, actual.m_exponent);
            const cpp_int difference = Scaled(expected, shift) - Scaled(actual, shift);
            // The allowance is one unit in the last digit of the expected value, written at the
            // common scale.
            EXPECT_LE(abs(difference), Pow10(expected.m_exponent + shift));
        }

        const uint32_t fbits = static_cast<uint32_t>(bits);
        float f = 0;
        std::memcpy(&f, &fbits, sizeof(f));
        const uint32_t fbiased = (fbits >> 23) & 0xFF;
        const uint64_t ffraction = fbits & 0x7FFFFF;
        // The low 32 bits serve as a float. Its powers run only from -149 to 105, well inside the
        // exact range, so no allowance is needed and all 9 digits must match.
        ExpectDecimal(BinaryOracle(0 != (fbits >> 31), (0 == fbiased) ? ffraction : ffraction | (1u << 23),
                                   (0 == fbiased) ? -149 : static_cast<int>(fbiased) - 150, 9),
                      TDWExactNumericType(f));
    }

    // The 17 digits are kept even when they end in zeros. 0.1 shows the binary value behind the
    // literal, 0.1000000000000000055, rounded up in its 17th digit, and 0.1f does the same with 9.
    ExpectDecimal(Decimal{false, cpp_int("15000000000000000"), -16}, TDWExactNumericType(1.5));
    ExpectDecimal(Decimal{false, cpp_int("10000000000000001"), -17}, TDWExactNumericType(0.1));
    ExpectDecimal(Decimal{false, cpp_int("100000001"), -9}, TDWExactNumericType(0.1f));
    ExpectDecimal(Decimal{false, 0, 0}, TDWExactNumericType(-0.0));
}

TEST(ExactNumericTextTest, SingleInfinityAndNaNReadAsHugeMagnitudes)
{
    // 2^128 rounded to nine digits: far beyond every target, so no conversion takes it as 0.
    const TDWExactNumericType infinity(std::numeric_limits<float>::infinity());
    ExpectDecimal(Decimal{false, cpp_int("340282367"), 30}, infinity);
    ExpectDecimal(Decimal{true, cpp_int("340282367"), 30},
                  TDWExactNumericType(-std::numeric_limits<float>::infinity()));
    // A NaN must not pass for zero either, though its exact magnitude is left open here.
    EXPECT_FALSE(TDWExactNumericType(std::numeric_limits<float>::quiet_NaN()).IsZero());
    bool overflow = false;
    // Reading the value back does not restore the infinity: 3.40282367e38 is above the largest
    // float, so the caller gets the overflow flag.
    infinity.GetSingle(overflow);
    EXPECT_TRUE(overflow);
}

TEST(ExactNumericTextTest, PaddingBytesAreZero)
{
    // The storage is filled with a nonzero pattern first, so a padding byte the constructor leaves
    // alone keeps 0xAA and fails the checks.
    alignas(TDWExactNumericType) unsigned char storage[sizeof(TDWExactNumericType)];
    std::memset(storage, 0xAA, sizeof(storage));
    TDWExactNumericType* value = new (storage) TDWExactNumericType(-5);
    // Exponent 4 bytes, 14 words, count 2 bytes: what follows up to the sign is padding, and
    // two bytes close the holder after the sign and the invalid flag.
    EXPECT_EQ(0, storage[62]);
    EXPECT_EQ(0, storage[63]);
    EXPECT_EQ(0, storage[66]);
    EXPECT_EQ(0, storage[67]);
    // Fixes the layout the other offsets depend on: 4 + 56 + 2 bytes and two of padding put the
    // sign at 64, stored as +1 or -1. A change to the fields has to move these offsets and those
    // in the test below.
    EXPECT_EQ(static_cast<unsigned char>(-1), storage[64]);
    // An object made by placement new is destroyed by hand, and the storage itself is an ordinary
    // local array.
    value->~TDWExactNumericType();
}

TEST(ExactNumericTextTest, ValidateChecksRawImages)
{
    // Images are checked wherever they lie, at an odd address too.
    const unsigned int size = sizeof(TDWExactNumericType);
    const TDWExactNumericType value(-1234567);
    unsigned char buffer[sizeof(TDWExactNumericType) + 1];
    // One byte past the start of a char buffer, so Validate cannot count on the alignment of a
    // holder.
    unsigned char* image = buffer + 1;
    std::memcpy(image, &value, size);
    // The untouched image has to pass: an exception here would escape and fail the test.
    TDWExactNumericType::Validate(nullptr, image, size);

    // A word count above fourteen, then a sign that is neither +1 nor -1.
    image[60] = 15;
    EXPECT_EQ("InvalidNumeric", CatchError([&] { TDWExactNumericType::Validate(nullptr, image, size); }).m_key);
    // Puts the count right again, since 1234567 fits in one word. Both faults give the same key,
    // so a count left at 15 would hide whether the sign is checked at all.
    image[60] = 1;
    image[64] = 2;
    EXPECT_EQ("InvalidNumeric", CatchError([&] { TDWExactNumericType::Validate(nullptr, image, size); }).m_key);
}
