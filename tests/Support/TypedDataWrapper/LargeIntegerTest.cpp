/*
 * Checks LargeInteger, an unsigned value of at most 448 bits in 32-bit words, by running each
 * operation next to boost's cpp_int, which has no such size limit. Inputs enter through FromCpp or
 * FromText, and results come back through ToCpp or ToText for comparison. Many tests also call
 * IsNormalized, because ToCpp reads just the counted words and would miss a stray word above them.
 * Where an operation must fail, ExpectThrows compares the exception's message key and first
 * parameter, while the scaling functions and getters report overflow through a flag.
 */
#include "LargeIntegerTestUtil.h"

#include "Support/Exceptions/SupportException.h"
#include "TypedDataWrapper/LargeIntegerWords.h"

#include <cstring>
#include <functional>
#include <string>

using namespace LargeIntegerTest;
using Quarn::Support::ErrorException;
using Quarn::Support::InvalidArgumentException;
using Quarn::Support::SupportException;
using Quarn::Support::quarn_wstring;

namespace {

// A fixed seed makes a failing random run repeatable. The four random tests add 0 to 3 to it, so
// each draws its own sequence.
const unsigned SEED = 20240601;

// Computed in cpp_int, so powers that no LargeInteger can hold, such as 10^150, are still exact.
cpp_int Pow10(unsigned in_exponent)
{
    return boost::multiprecision::pow(cpp_int(10), in_exponent);
}

// Passes the length explicitly, and lets any exception from FromString reach the caller.
LargeInteger FromText(const std::string& in_text)
{
    LargeInteger value;
    value.FromString(in_text.data(), static_cast<int32_t>(in_text.size()));
    return value;
}

// The buffer holds the digits, a point and the terminator. With 200 fractional digits that is 200
// + 2 = 202 characters, and with 134 or fewer it is 135 + 2 = 137.
std::string ToText(const LargeInteger& in_value, int32_t in_fracDigits = 0)
{
    // Exactly the room the contract asks for, so that a write past it shows under ASan.
    std::vector<char> buffer(std::max(135, in_fracDigits) + 2);
    const int32_t length = in_value.ToString(buffer.data(), in_fracDigits);
    // The returned length must leave out the terminator, or the string built below would end in a
    // null character.
    EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(length));
    return std::string(buffer.data(), length);
}

/// Runs in_action and checks that it throws E with the message key and first parameter.
template <typename E>
void ExpectThrows(const std::function<void()>& in_action, const char* in_key,
                  const char* in_firstParam)
{
    // An exception of a type other than E is not caught here; it leaves the helper and fails the
    // calling test.
    try
    {
        in_action();
        ADD_FAILURE() << "no exception";
    }
    catch (const E& e)
    {
        EXPECT_EQ(quarn_wstring(in_key), e.GetMessageKeyOrText());
        // Leaves the helper before the index below could read from an empty parameter list.
        ASSERT_FALSE(e.GetMessageParams().empty());
        EXPECT_EQ(quarn_wstring(in_firstParam), e.GetMessageParams()[0]);
    }
}

}

TEST(LargeIntegerTest, TablesHoldExactPowersAndDigitCounts)
{
    // Index 0 holds 10^1, not 10^0, so the power is one more than the index. The table of fives is
    // laid out the same way.
    for (unsigned i = 0; i < LargeInteger::s_powersOfTen.size(); ++i)
    {
        EXPECT_EQ(Pow10(i + 1), ToCpp(LargeInteger::s_powersOfTen[i])) << i;
        EXPECT_TRUE(IsNormalized(LargeInteger::s_powersOfTen[i]));
    }
    for (unsigned i = 0; i < LargeInteger::s_powersOfFive.size(); ++i)
    {
        EXPECT_EQ(boost::multiprecision::pow(cpp_int(5), i + 1),
                  ToCpp(LargeInteger::s_powersOfFive[i]))
            << i;
        EXPECT_TRUE(IsNormalized(LargeInteger::s_powersOfFive[i]));
    }
    // 2^b - 1 is the largest value of b bits, so its length is the most digits b bits can need:
    // for b = 10 it is 1023, hence 4. For b = 0 the value prints as "0", so the entry is 1.
    for (unsigned b = 0; b <= 448; ++b)
    {
        const cpp_int value = (cpp_int(1) << b) - 1;
        EXPECT_EQ(value.str().size(), LargeInteger::s_maxDigits[b]) << b;
    }
    // The tables end at the largest powers below 2^448 and 2^384.
    EXPECT_GT(MaxValue(), Pow10(134));
    // 2^448 is about 7.27 * 10^134, so the largest value has 135 digits.
    EXPECT_LT(MaxValue(), Pow10(135));
    EXPECT_LT(boost::multiprecision::pow(cpp_int(5), 165), cpp_int(1) << 384);
    EXPECT_GT(boost::multiprecision::pow(cpp_int(5), 166), cpp_int(1) << 384);
}

TEST(LargeIntegerTest, AddSubtractCompareMatchOracle)
{
    std::mt19937_64 random(SEED);
    for (int i = 0; i < 3000; ++i)
    {
        const cpp_int a = RandomValue(random);
        // Every fourth round takes b = a - 1, or b = 0 when a is 0. Such close operands make
        // Compare and the subtraction depend on the lowest words, which two independent random
        // values rarely do.
        const cpp_int b = (i % 4 == 0) ? a - (a > 0 ? 1 : 0) : RandomValue(random);
        const LargeInteger la = FromCpp(a);
        const LargeInteger lb = FromCpp(b);

        // The oracle decides which outcome is due; its own sum cannot overflow.
        if (a + b <= MaxValue())
        {
            const LargeInteger sum = la + lb;
            EXPECT_EQ(a + b, ToCpp(sum));
            EXPECT_TRUE(IsNormalized(sum));
        }
        else
        {
            EXPECT_THROW(la + lb, SupportException);
        }

        if (a >= b)
        {
            const LargeInteger difference = la - lb;
            EXPECT_EQ(a - b, ToCpp(difference));
            EXPECT_TRUE(IsNormalized(difference));
        }
        else
        {
            EXPECT_THROW(la - lb, InvalidArgumentException);
        }

        // Compare is held to exactly -1, 0 or 1, not merely to the right sign.
        const int expected = (a < b) ? -1 : ((a > b) ? 1 : 0);
        EXPECT_EQ(expected, la.Compare(lb));
        EXPECT_EQ(a > b, la > lb);
        // The operands are unchanged, also after a throw.
        EXPECT_EQ(a, ToCpp(la));
        EXPECT_EQ(b, ToCpp(lb));
    }
}

TEST(LargeIntegerTest, BorrowsAndCarriesAcrossWords)
{
    const cpp_int two64 = cpp_int(1) << 64;
    struct Case
    {
        cpp_int m_a;
        cpp_int m_b;
    };
    // Each pair stresses the borrow or the new word count. 2^64 - 1 borrows through two zero words
    // and drops from three words to two; 2^447 - 1 borrows through thirteen zero words and keeps
    // fourteen; equal values drop to zero words; the last pair leaves 1, so four words shrink to
    // one.
    const Case differences[] = {
        {two64 - 1, 0},
        {two64, 1},
        {cpp_int(1) << 447, 1},
        {MaxValue(), MaxValue()},
        {(cpp_int(1) << 96) + 5, (cpp_int(1) << 96) + 4},
    };
    for (const Case& c : differences)
    {
        const LargeInteger difference = FromCpp(c.m_a) - FromCpp(c.m_b);
        EXPECT_EQ(c.m_a - c.m_b, ToCpp(difference));
        EXPECT_TRUE(IsNormalized(difference));
    }
    EXPECT_EQ(2, (FromCpp(two64) - FromCpp(1)).GetWordCount());

    // Both words turn from 0xFFFFFFFF to 0, and the carry has to open a third word.
    const LargeInteger sum = FromCpp(two64 - 1) + FromCpp(1);
    EXPECT_EQ(two64, ToCpp(sum));
    EXPECT_EQ(3, sum.GetWordCount());
    // The largest value plus zero is the upper edge of what Add accepts: all fourteen words are in
    // use, but nothing carries out of the top.
    EXPECT_EQ(MaxValue(), ToCpp(FromCpp(MaxValue()) + LargeInteger()));
}

TEST(LargeIntegerTest, FailuresNameTheOperation)
{
    const LargeInteger max = FromCpp(MaxValue());
    ExpectThrows<SupportException>([&] { max + FromCpp(1); }, "TDWNumericArithmeticError",
                                   "Add");
    ExpectThrows<InvalidArgumentException>([] { FromCpp(5) - FromCpp(7); },
                                           "InvalidArgumentParam", "Subtract");
    // Both operands have two words with equal upper words, so the low word alone shows that the
    // result would be negative.
    ExpectThrows<InvalidArgumentException>(
        [] { FromCpp(cpp_int(1) << 40) - FromCpp((cpp_int(1) << 40) + 1); },
        "InvalidArgumentParam", "Subtract");
    // Here the first operand has one word and the second has two, so the shorter operand must be
    // recognized as the smaller.
    ExpectThrows<InvalidArgumentException>([] { FromCpp(1) - FromCpp(cpp_int(1) << 40); },
                                           "InvalidArgumentParam", "Subtract");

    // Catching the same failure as ErrorException gives access to what ExpectThrows does not
    // compare: the number of parameters, the second parameter and the component id.
    try
    {
        FromCpp(5) - FromCpp(7);
    }
    catch (const ErrorException& e)
    {
        ASSERT_EQ(3u, e.GetMessageParams().size());
        EXPECT_EQ(quarn_wstring("TypedDataWrapper/LargeInteger"), e.GetMessageParams()[1]);
        EXPECT_EQ(3, e.GetComponentId());
    }
}

TEST(LargeIntegerTest, MultiplyMatchesOracleAndRefusesProductsBeyond448Bits)
{
    namespace Words = Quarn::Support::LargeIntegerWords;
    // Runs the word-level Multiply on two oracle values and returns the product as a cpp_int. An
    // exception passes through to the caller, which the overflow checks below rely on.
    const auto multiply = [](const cpp_int& in_a, const cpp_int& in_b) {
        const LargeInteger a = FromCpp(in_a);
        const LargeInteger b = FromCpp(in_b);
        uint32_t words[LargeInteger::WORD_ARRAY_SIZE];
        // The filler words and the count of 99 make it visible if Multiply depends on what its
        // output held before or leaves a counted word unwritten.
        std::memset(words, 0xAB, sizeof(words));
        uint16_t count = 99;
        Words::Multiply(a.GetWords(), a.GetWordCount(), b.GetWords(), b.GetWordCount(), words,
                        count);
        const LargeInteger product(words, count);
        EXPECT_TRUE(IsNormalized(product)) << in_a << " * " << in_b;
        return ToCpp(product);
    };

    std::mt19937_64 random(SEED + 3);
    for (int i = 0; i < 3000; ++i)
    {
        // The bit limit is drawn from 1 to 448 for each operand, and RandomValue then picks a
        // length up to it. This favours shorter operands, so that both fitting and overflowing
        // products occur.
        const cpp_int a = RandomValue(random, 448 - static_cast<unsigned>(random() % 448));
        const cpp_int b = RandomValue(random, 448 - static_cast<unsigned>(random() % 448));
        if (a * b <= MaxValue())
        {
            EXPECT_EQ(a * b, multiply(a, b)) << a << " * " << b;
        }
        else
        {
            ExpectThrows<SupportException>([&] { multiply(a, b); },
                                           "TDWNumericArithmeticError", "Multiply");
        }
    }

    // The square is 2^448 - 2^225 + 1, which just fits, while 2^224 squared in the list below is
    // exactly one too large for the range.
    const cpp_int half = (cpp_int(1) << 224) - 1;
    EXPECT_EQ(half * half, multiply(half, half));
    EXPECT_EQ(MaxValue(), multiply(MaxValue(), 1));
    EXPECT_EQ(MaxValue(), multiply(1, MaxValue()));
    // Zero has no words at all, so Multiply has to cope with a word count of 0 on either side.
    EXPECT_EQ(0, multiply(MaxValue(), 0));
    EXPECT_EQ(0, multiply(0, MaxValue()));
    // Low zero words on both sides still land each partial product in its place.
    EXPECT_EQ(cpp_int(1) << 447, multiply(cpp_int(1) << 200, cpp_int(1) << 247));
    // Word counts alone cannot decide overflow. 2^200 and 2^247 above have 7 + 8 = 15 words, yet
    // their product fits in 14. (2^440 + 1) * 256 overflows because a carry leaves the top word,
    // and 2^447 * 2 is 2^448 itself.
    const cpp_int overflows[][2] = {
        {cpp_int(1) << 447, 2},
        {cpp_int(1) << 224, cpp_int(1) << 224},
        {MaxValue(), MaxValue()},
        {(cpp_int(1) << 440) + 1, 256},
    };
    for (const auto& pair : overflows)
    {
        ExpectThrows<SupportException>([&] { multiply(pair[0], pair[1]); },
                                       "TDWNumericArithmeticError", "Multiply");
    }

    // A result may be written over an operand.
    LargeInteger value = FromCpp((cpp_int(1) << 100) + 12345);
    // The array and count serve as both the first operand and the output, while value keeps an
    // unchanged copy as the second operand. Multiply must therefore not lose an input word it
    // still needs by storing a result word too early.
    uint32_t words[LargeInteger::WORD_ARRAY_SIZE];
    std::memcpy(words, value.GetWords(), sizeof(words));
    uint16_t count = value.GetWordCount();
    Words::Multiply(words, count, value.GetWords(), value.GetWordCount(), words, count);
    const cpp_int expected = ((cpp_int(1) << 100) + 12345) * ((cpp_int(1) << 100) + 12345);
    EXPECT_EQ(expected, ToCpp(LargeInteger(words, count)));
}

TEST(LargeIntegerTest, AddingAScalarCarriesUpwardAndRefusesTheTopCarry)
{
    namespace Words = Quarn::Support::LargeIntegerWords;
    // Adding 2^64 - 1 takes these through different carries. 0 grows from no words to two; 1
    // becomes 2^64 and opens a third word; 2^96 - 2 carries through a full third word into a
    // fourth; the last sum lands exactly on the largest value.
    const cpp_int values[] = {0, 1, (cpp_int(1) << 64) - 1, (cpp_int(1) << 96) - 2,
                              MaxValue() - UINT64_MAX};
    for (const cpp_int& value : values)
    {
        LargeInteger sum = FromCpp(value);
        uint32_t words[LargeInteger::WORD_ARRAY_SIZE];
        std::memcpy(words, sum.GetWords(), sizeof(words));
        uint16_t count = sum.GetWordCount();
        // Changes both the words and the count in place, so the result is built from the same two
        // variables.
        Words::Add(words, count, UINT64_MAX);
        const LargeInteger result(words, count);
        EXPECT_EQ(value + UINT64_MAX, ToCpp(result)) << value;
        EXPECT_TRUE(IsNormalized(result)) << value;
    }

    // With all fourteen words full, adding 1 carries through every one of them and has nowhere
    // left to go.
    LargeInteger max = FromCpp(MaxValue());
    uint32_t words[LargeInteger::WORD_ARRAY_SIZE];
    std::memcpy(words, max.GetWords(), sizeof(words));
    uint16_t count = max.GetWordCount();
    ExpectThrows<SupportException>([&] { Words::Add(words, count, 1); },
                                   "TDWNumericArithmeticError", "Add");
}

TEST(LargeIntegerTest, TextRoundTripMatchesOracle)
{
    std::mt19937_64 random(SEED + 1);
    for (int i = 0; i < 2000; ++i)
    {
        const cpp_int value = RandomValue(random);
        const std::string text = value.str();
        const LargeInteger parsed = FromText(text);
        EXPECT_EQ(value, ToCpp(parsed)) << text;
        EXPECT_TRUE(IsNormalized(parsed));
        EXPECT_EQ(text, ToText(parsed));
        // A random value may be zero; it prints as "0", so DigitCount has to give 1 although there
        // are no words.
        EXPECT_EQ(text.size(), parsed.DigitCount());
        // Leading zeros only lower the count.
        EXPECT_EQ(value, ToCpp(FromText("000" + text)));
    }
}

TEST(LargeIntegerTest, DigitCountAtPowersOfTenAndTwo)
{
    EXPECT_EQ(1, LargeInteger().DigitCount());
    // Bit length is not enough to count digits: 999 and 1000 both take 10 bits but have 3 and 4
    // digits. The loop stops at 134 because 10^135 no longer fits.
    for (unsigned k = 1; k <= 134; ++k)
    {
        EXPECT_EQ(k + 1, FromCpp(Pow10(k)).DigitCount()) << k;
        EXPECT_EQ(k, FromCpp(Pow10(k) - 1).DigitCount()) << k;
    }
    for (unsigned b = 1; b <= 448; ++b)
    {
        const cpp_int value = (cpp_int(1) << b) - 1;
        EXPECT_EQ(value.str().size(), FromCpp(value).DigitCount()) << b;
        // This is 2^(b-1), the smallest value of b bits, while value is the largest. For b = 4
        // they are 8 and 15, with one and two digits.
        const cpp_int half = value / 2 + 1;
        EXPECT_EQ(half.str().size(), FromCpp(half).DigitCount()) << b;
    }
}

TEST(LargeIntegerTest, FromStringLimits)
{
    // Zeros alone give the value zero, which is stored with a count of 0 rather than as one zero
    // word.
    EXPECT_EQ(0, FromText("000").GetWordCount());
    EXPECT_EQ(MaxValue(), ToCpp(FromText(MaxValue().str())));
    // Leading zeros beyond 135 characters are fine; the value is what counts.
    EXPECT_EQ(cpp_int(42), ToCpp(FromText(std::string(300, '0') + "42")));
    EXPECT_EQ(MaxValue(), ToCpp(FromText(std::string(50, '0') + MaxValue().str())));

    // The first text has 135 digits, as many as the largest value, so a limit on length would let
    // it through; the conversion itself has to notice the overflow.
    const std::string tooLarge[] = {
        cpp_int(MaxValue() + 1).str(),     // 2^448, 135 digits
        std::string(135, '9'),        //
        "1" + std::string(135, '0'),  // 136 digits
        std::string(1000, '7'),       // far more digits than the value can hold
    };
    for (const std::string& text : tooLarge)
    {
        ExpectThrows<SupportException>([&] { FromText(text); }, "TDWNumericArithmeticError",
                                       "RadixTwoConversion");
    }

    // An empty text or a non-digit leaves the value unchanged.
    const char* invalid[] = {"", "12a4", "-5", "1 2", " 7", "12.5"};
    for (const char* text : invalid)
    {
        // Starts from a non-zero value so that a partial write shows. "12a4" and "12.5" begin with
        // valid digits, so the bad character is met only after some input has been accepted.
        LargeInteger value = FromCpp(123456);
        ExpectThrows<InvalidArgumentException>(
            [&] { value.FromString(text, static_cast<int32_t>(std::strlen(text))); },
            "InvalidArgumentParam", "FromString");
        EXPECT_EQ(cpp_int(123456), ToCpp(value)) << text;
    }

    // Only the given length is read.
    LargeInteger prefix;
    // Reading beyond the five characters would reach the "x" and throw.
    prefix.FromString("12345xyz", 5);
    EXPECT_EQ(cpp_int(12345), ToCpp(prefix));
}

TEST(LargeIntegerTest, ToStringPlacesThePoint)
{
    struct Case
    {
        cpp_int m_value;
        int32_t m_fracDigits;
        const char* m_text;
    };
    // No zero is written before the point, so 123 with 3 fractional digits gives ".123", and with
    // 4 it is padded to ".0123". Trailing zeros stay, as in "10.00". Zero prints as "0" whatever
    // the fraction, and a negative count acts like 0.
    const Case cases[] = {
        {123, 0, "123"},    {123, 1, "12.3"},  {123, 2, "1.23"},
        {123, 3, ".123"},   {123, 4, ".0123"}, {1000, 2, "10.00"},
        {5, 10, ".0000000005"}, {0, 0, "0"},   {0, 5, "0"},
        {123, -1, "123"},   {1000000000, 9, "1.000000000"},
        {cpp_int("1000000000000000000"), 0, "1000000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_text, ToText(FromCpp(c.m_value), c.m_fracDigits)) << c.m_text;

    const std::string max = MaxValue().str();
    // The largest value has 135 digits: 134 fractional digits leave one before the point, 135
    // leave none, and 200 need 200 - 135 = 65 zeros after it.
    EXPECT_EQ(max.substr(0, 1) + "." + max.substr(1), ToText(FromCpp(MaxValue()), 134));
    EXPECT_EQ("." + max, ToText(FromCpp(MaxValue()), 135));
    EXPECT_EQ("." + std::string(65, '0') + max, ToText(FromCpp(MaxValue()), 200));
}

TEST(LargeIntegerTest, ScaleByPow10MatchesOracle)
{
    std::mt19937_64 random(SEED + 2);
    for (int i = 0; i < 3000; ++i)
    {
        const cpp_int value = RandomValue(random);
        // The range is -150 to 150, which on both sides goes past 10^134, the largest power a
        // LargeInteger can hold.
        const int32_t exponent = static_cast<int32_t>(random() % 301) - 150;
        LargeInteger scaled = FromCpp(value);
        LargeInteger remainder;

        // Scales in place and reports overflow by its return value instead of throwing. After an
        // overflow the test makes no claim about what scaled holds.
        const bool overflow = scaled.ScaleByPow10(exponent, &remainder);
        if (exponent >= 0)
        {
            const cpp_int product = value * Pow10(exponent);
            EXPECT_EQ(product > MaxValue(), overflow) << value << " e" << exponent;
            if (!overflow)
            {
                EXPECT_EQ(product, ToCpp(scaled));
            }
            EXPECT_EQ(0, remainder.GetWordCount());
        }
        else
        {
            // From 10^135 on the divisor exceeds every possible value, so the quotient is 0 and
            // the remainder is the whole value.
            const cpp_int divisor = Pow10(-exponent);
            EXPECT_FALSE(overflow);
            EXPECT_EQ(value / divisor, ToCpp(scaled)) << value << " e" << exponent;
            EXPECT_EQ(value % divisor, ToCpp(remainder)) << value << " e" << exponent;
            EXPECT_TRUE(IsNormalized(remainder));

            // Starts again from the original value because scaled has already been divided.
            LargeInteger rounded = FromCpp(value);
            EXPECT_FALSE(rounded.ScaleByPow10AndRound(exponent));
            // Adding half the divisor before dividing rounds halves up: 1250 with exponent -2
            // gives (1250 + 50) / 100 = 13.
            EXPECT_EQ((value + 5 * divisor / 10) / divisor, ToCpp(rounded))
                << value << " e" << exponent;
            EXPECT_TRUE(IsNormalized(rounded));
        }
        if (!overflow)
        {
            EXPECT_TRUE(IsNormalized(scaled));
        }
    }
}

TEST(LargeIntegerTest, ScaleByPow10Boundaries)
{
    LargeInteger one = FromCpp(1);
    // A null remainder is accepted when the caller does not need it. 10^134 still fits, while 10 *
    // 10^134 below is 10^135 and does not.
    EXPECT_FALSE(one.ScaleByPow10(134, nullptr));
    EXPECT_EQ(Pow10(134), ToCpp(one));
    LargeInteger ten = FromCpp(10);
    EXPECT_TRUE(ten.ScaleByPow10(134, nullptr));
    LargeInteger rounding = FromCpp(10);
    EXPECT_TRUE(rounding.ScaleByPow10AndRound(134));

    // A 21-digit value divided by 10^12 and by 10^20.
    const cpp_int value("123456789012345678901");
    LargeInteger quotient = FromCpp(value);
    LargeInteger remainder;
    // Cuts off the last 12 digits, 012345678901, whose leading zero disappears in the number.
    // 10^12 fits in 64 bits, while 10^20 below needs a third word, so both sizes of divisor are
    // covered.
    quotient.ScaleByPow10(-12, &remainder);
    EXPECT_EQ(cpp_int(123456789), ToCpp(quotient));
    EXPECT_EQ(cpp_int("12345678901"), ToCpp(remainder));
    quotient = FromCpp(value);
    remainder.Clear();
    quotient.ScaleByPow10(-20, &remainder);
    EXPECT_EQ(cpp_int(1), ToCpp(quotient));
    EXPECT_EQ(cpp_int("23456789012345678901"), ToCpp(remainder));

    // Far beyond the value's digits, and the most negative exponent.
    LargeInteger seven = FromCpp(7);
    // The remainder still holds the result of the previous division, so it must be replaced, not
    // added to.
    seven.ScaleByPow10(-200, &remainder);
    EXPECT_EQ(0, seven.GetWordCount());
    EXPECT_EQ(cpp_int(7), ToCpp(remainder));
    LargeInteger max = FromCpp(MaxValue());
    // INT32_MIN has no positive counterpart in int32_t, so the size of this exponent cannot be had
    // by plain negation.
    max.ScaleByPow10(INT32_MIN, &remainder);
    EXPECT_EQ(0, max.GetWordCount());
    EXPECT_EQ(MaxValue(), ToCpp(remainder));

    struct RoundCase
    {
        unsigned m_value;
        int32_t m_exponent;
        unsigned m_result;
    };
    // Halves go up: 1249 + 50 = 1299 gives 12, and 1250 + 50 = 1300 gives 13. 9999 gains a digit
    // to become 100, 4 with exponent -1 vanishes to zero, and exponent 0 changes nothing.
    const RoundCase rounds[] = {{1249, -2, 12}, {1250, -2, 13}, {9999, -2, 100},
                                {5, -1, 1},     {4, -1, 0},     {7, 0, 7}};
    for (const RoundCase& r : rounds)
    {
        LargeInteger v = FromCpp(r.m_value);
        v.ScaleByPow10AndRound(r.m_exponent);
        EXPECT_EQ(cpp_int(r.m_result), ToCpp(v)) << r.m_value;
    }
}

TEST(LargeIntegerTest, SqlStructBytes)
{
    struct Case
    {
        cpp_int m_value;
        uint8_t m_precision;
        bool m_overflow;
    };
    // The flag depends on the digit count, not just on the 128 bits: 10^38 fits in 16 bytes but
    // has 39 digits and is flagged. Its bytes and precision are still written. The last case has
    // sixteen different bytes, so any wrong order shows.
    const Case cases[] = {
        {0, 1, false},
        {1, 1, false},
        {Pow10(38) - 1, 38, false},
        {Pow10(38), 39, true},
        {(cpp_int(1) << 128) - 1, 39, true},
        {cpp_int("0x0102030405060708090a0b0c0d0e0f10"), 37, false},
    };
    for (const Case& c : cases)
    {
        uint8_t bytes[16];
        // The filler reveals bytes left unwritten, which matters for small values whose upper
        // bytes must be cleared to zero.
        std::memset(bytes, 0xAB, sizeof(bytes));
        uint8_t precision = 0;
        bool overflow = false;
        FromCpp(c.m_value).GetAsSqlStructArr(bytes, precision, overflow);
        EXPECT_EQ(c.m_overflow, overflow) << c.m_value;
        EXPECT_EQ(c.m_precision, precision) << c.m_value;
        for (unsigned i = 0; i < 16; ++i)
        {
            // Byte i holds bits 8 * i and up, so the lowest byte comes first; the last case starts
            // with 0x10 and ends with 0x01.
            EXPECT_EQ(static_cast<unsigned>((c.m_value >> (8 * i)) & 0xFF), bytes[i])
                << c.m_value << " byte " << i;
        }
    }

    // A fifth word: only the flag is written.
    uint8_t bytes[16];
    std::memset(bytes, 0xAB, sizeof(bytes));
    // 77 and the 0xAB filler are marks that must survive the call.
    uint8_t precision = 77;
    bool overflow = false;
    FromCpp(cpp_int(1) << 128).GetAsSqlStructArr(bytes, precision, overflow);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(77, precision);
    EXPECT_EQ(0xAB, bytes[0]);
}

TEST(LargeIntegerTest, IntegerGetters)
{
    enum Getter { I8, I16, I32, I64, U8, U16, U32, U64 };
    struct Case
    {
        Getter m_getter;
        cpp_int m_value;
        bool m_negative;
        int64_t m_result; // as the getter's own type, widened
        bool m_overflow;
    };
    const cpp_int two32 = cpp_int(1) << 32;
    const cpp_int two63 = cpp_int(1) << 63;
    const cpp_int two64 = cpp_int(1) << 64;
    // The signed getters give 0 on overflow, the unsigned ones the low bits: 300 as 8 bits is 300
    // - 256 = 44. The sign widens the range by one, so 128 fits as -128 but not as 128. Values
    // such as 2^32 have a zero low word, so the higher words must be checked too.
    const Case cases[] = {
        {I8, 127, false, 127, false},     {I8, 128, false, 0, true},
        {I8, 128, true, -128, false},     {I8, 129, true, 0, true},
        {I8, 0, true, 0, false},          {I8, two32, false, 0, true},
        {I16, 32767, true, -32767, false}, {I16, 32768, true, -32768, false},
        {I16, 32768, false, 0, true},
        {I32, cpp_int(1) << 31, true, INT32_MIN, false},
        {I32, cpp_int(1) << 31, false, 0, true},
        {I32, two32 + 1, false, 0, true},
        {I64, two63 - 1, false, INT64_MAX, false},
        {I64, two63, true, INT64_MIN, false},
        {I64, two63, false, 0, true},
        {I64, two64, true, 0, true},
        {I64, two32 + 7, true, -(INT64_C(1) << 32) - 7, false},
        {U8, 255, false, 255, false},     {U8, 300, false, 44, true},
        {U8, two32 + 3, false, 3, true},
        {U16, 65535, false, 65535, false}, {U16, 65536 + 9, false, 9, true},
        {U32, two32 - 1, false, UINT32_MAX, false}, {U32, two32 + 5, false, 5, true},
        {U64, two64 - 1, false, -1, false}, {U64, two64 + 2, false, 2, true},
    };
    for (const Case& c : cases)
    {
        const LargeInteger value = FromCpp(c.m_value);
        // Starts as the opposite of the expected flag, so a getter that forgets to set it fails in
        // both directions.
        bool overflow = !c.m_overflow;
        int64_t result = 0;
        switch (c.m_getter)
        {
        case I8: result = value.GetInt8(c.m_negative, overflow); break;
        case I16: result = value.GetInt16(c.m_negative, overflow); break;
        case I32: result = value.GetInt32(c.m_negative, overflow); break;
        case I64: result = value.GetInt64(c.m_negative, overflow); break;
        case U8: result = value.GetUInt8(overflow); break;
        case U16: result = value.GetUInt16(overflow); break;
        case U32: result = value.GetUInt32(overflow); break;
        // The cast keeps the 64 bits, so 2^64 - 1 is compared as -1.
        case U64: result = static_cast<int64_t>(value.GetUInt64(overflow)); break;
        }
        EXPECT_EQ(c.m_result, result) << "getter " << c.m_getter << " of " << c.m_value;
        EXPECT_EQ(c.m_overflow, overflow) << "getter " << c.m_getter << " of " << c.m_value;
    }
}

TEST(LargeIntegerTest, AssignmentAndIntegerComparison)
{
    LargeInteger value;
    // Assignment stores the magnitude and drops the sign. INT64_MIN is the hard case, since its
    // magnitude 2^63 does not fit in int64_t.
    value = INT64_MIN;
    EXPECT_EQ(cpp_int(1) << 63, ToCpp(value));
    EXPECT_EQ(2, value.GetWordCount());
    value = INT32_MIN;
    EXPECT_EQ(cpp_int(1) << 31, ToCpp(value));
    value = int64_t(-5);
    EXPECT_EQ(cpp_int(5), ToCpp(value));
    // An unsigned source must keep its full value; read as signed it would be -1 and store 1.
    value = UINT64_MAX;
    EXPECT_EQ((cpp_int(1) << 64) - 1, ToCpp(value));
    value = uint32_t(0);
    EXPECT_EQ(0, value.GetWordCount());
    EXPECT_EQ(1, LargeInteger(uint8_t(200)).GetWordCount());
    EXPECT_EQ(0, LargeInteger(uint16_t(0)).GetWordCount());
    EXPECT_EQ(2, LargeInteger(uint64_t(1) << 32).GetWordCount());

    // The right side keeps its sign in a comparison, so zero is greater than -1. Taking the
    // magnitude of -1 would make this false.
    EXPECT_TRUE(LargeInteger() > -1);
    EXPECT_FALSE(LargeInteger() > 0);
    EXPECT_FALSE(FromCpp(5) > 5);
    EXPECT_TRUE(FromCpp(6) > 5);
    // 2^32 has a low word of zero, so comparing that word alone would give the wrong answer.
    EXPECT_TRUE(FromCpp(cpp_int(1) << 32) > INT32_MAX);
}

TEST(LargeIntegerTest, ValidateRejectsAWordCountFromOutside)
{
    LargeInteger value = FromCpp(12345);
    EXPECT_NO_THROW(value.Validate());

    // The exact numeric value's bytes can come from a buffer; forge one with count 15.
    const uint16_t badCount = LargeInteger::WORD_ARRAY_SIZE + 1;
    // Writes the count directly behind the word array, which depends on the members lying in that
    // order from the start of the object.
    std::memcpy(reinterpret_cast<char*>(&value) + sizeof(uint32_t) * LargeInteger::WORD_ARRAY_SIZE,
                &badCount, sizeof(badCount));
    // Confirms that the bytes hit the count; otherwise Validate would be tested on a value that
    // was never damaged.
    ASSERT_EQ(badCount, value.GetWordCount());
    try
    {
        value.Validate();
        ADD_FAILURE() << "no exception";
    }
    catch (const SupportException& e)
    {
        EXPECT_EQ(quarn_wstring("InvalidNumeric"), e.GetMessageKeyOrText());
    }
}

TEST(LargeIntegerDeathTest, WordArrayLongerThanTheValueStops)
{
    // The array really has fifteen words, so the count passed is true to it and the stop comes
    // from the constructor's own limit. Unlike Validate, which throws, the constructor ends the
    // process.
    const uint32_t words[LargeInteger::WORD_ARRAY_SIZE + 1] = {1};
    EXPECT_DEATH(LargeInteger(words, LargeInteger::WORD_ARRAY_SIZE + 1),
                 "in_wordCount <= WORD_ARRAY_SIZE");
}
