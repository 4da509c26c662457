// Text to double through NumberConverter, on both parser roads.
#include "NumberTestUtil.h"

#include "Support/InfNanStrings.h"
#include "Support/NumberConverter.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace Quarn::Support;

namespace {

// What one conversion did. After an exception the value stays -1.0 and m_failed stays false, so
// m_thrown has to be looked at first.
struct DoubleOutcome {
    double m_value;
    bool m_failed;
    std::string m_thrown; // empty when nothing was thrown
};

// Catches only NumberConversionException. Other errors, such as the cast error for an oversized
// length, pass through to the calling test.
DoubleOutcome Convert(const char* in_text, std::size_t in_length, bool in_throw)
{
    DoubleOutcome outcome{-1.0, false, ""};
    // Starts as true, so an accepted text proves that the converter cleared the flag itself.
    bool failed = true;
    try
    {
        outcome.m_value =
            NumberConverter::ConvertStringToFloatingPoint<double>(in_text, in_length, in_throw,
                                                                  &failed);
        outcome.m_failed = failed;
    }
    catch (const NumberConversionException& e)
    {
        outcome.m_thrown = NumberTest::DescribeFailure(e);
    }
    return outcome;
}

// Passes the string's own length, so a NUL inside the text reaches the converter as part of it.
DoubleOutcome Convert(const std::string& in_text, bool in_throw)
{
    return Convert(in_text.data(), in_text.size(), in_throw);
}

// Comparing bits tells -0.0 from 0.0 and allows a NaN to be checked, which never compares equal to
// itself. memcpy reads them without breaking the aliasing rules.
std::uint64_t Bits(double in_value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &in_value, sizeof(bits));
    return bits;
}

// Restores the process-wide parser choice after each test.
class DoubleParse : public ::testing::TestWithParam<bool> {
protected:
    // The flag is a static that every conversion in the process reads, so it is set before each
    // test and cleared after it.
    void SetUp() override { ConversionUtilities::s_UseStdlibStrtod = GetParam(); }
    void TearDown() override { ConversionUtilities::s_UseStdlibStrtod = false; }
};

} // namespace

TEST(DoubleParseSwitch, IsClearAtLoad)
{
    EXPECT_FALSE(ConversionUtilities::s_UseStdlibStrtod);
}

// Case does not matter, and infinity may be shortened, as in "infin". The sign rules differ: a
// minus is accepted before infinity but not before nan, and a plus before inf is refused.
TEST_P(DoubleParse, SpecialWords)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* m_text;
        double m_value;
    } words[] = {
        {"inf", inf},       {"INFINITY", inf}, {"InFiN", inf},     {"-Inf", -inf},
        {"-INFINITY", inf * -1}, {"-infinit", -inf},
    };
    for (const auto& w : words)
    {
        const DoubleOutcome outcome = Convert(w.m_text, true);
        EXPECT_EQ(w.m_value, outcome.m_value) << w.m_text;
        EXPECT_FALSE(outcome.m_failed) << w.m_text;
    }
    for (const char* nan : {"nan", "NaN", "NAN"})
    {
        const DoubleOutcome outcome = Convert(nan, true);
        EXPECT_EQ(0x7FF8000000000000ULL, Bits(outcome.m_value)) << nan;
        EXPECT_FALSE(outcome.m_failed);
    }
    // Only the words themselves; a sign they do not allow, or anything more, is not a number.
    for (const char* text : {"+inf", "-nan", "infinityx", "in", "nanx", "-infinityx", " inf", "infx"})
    {
        EXPECT_EQ(std::string("Invalid(StrToNumConvFailed|") + text + ")",
                  Convert(text, true).m_thrown);
        const DoubleOutcome quiet = Convert(text, false);
        // Without exceptions a refusal shows only in the flag, since the 0.0 that comes with it is
        // also a valid result.
        EXPECT_TRUE(quiet.m_failed) << text;
        EXPECT_EQ(0.0, quiet.m_value) << text;
    }
    // The comparison ends at a NUL inside the length.
    EXPECT_EQ(inf, Convert(std::string("INFINITY\0", 9), true).m_value);
}

// Empty text counts as 0.0, while a lone blank is refused. A blank before the number is allowed,
// one after it is not. "0x10" must fail on both roads, although strtod by itself would read it as
// 16.
TEST_P(DoubleParse, AcceptsOnlyTheWholeText)
{
    const struct {
        std::string m_text;
        bool m_accepted;
        double m_value;
    } cases[] = {
        {"", true, 0.0},
        {"1.5", true, 1.5},
        {" 1.5", true, 1.5},
        {"-2.5e3", true, -2500.0},
        {"1e5", true, 100000.0},
        {".5", true, 0.5},
        {"1.5 ", false, 0.0},
        {"abc", false, 0.0},
        {"1.5x", false, 0.0},
        {"0x10", false, 0.0},
        {" ", false, 0.0},
        {"-", false, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("'" + c.m_text + "'");
        const DoubleOutcome quiet = Convert(c.m_text, false);
        EXPECT_EQ(!c.m_accepted, quiet.m_failed);
        EXPECT_EQ(c.m_value, quiet.m_value);
        // The same text with exceptions on: both ways of reporting must agree on what is accepted.
        const DoubleOutcome loud = Convert(c.m_text, true);
        if (c.m_accepted)
            EXPECT_EQ("", loud.m_thrown);
        else
            EXPECT_EQ("Invalid(StrToNumConvFailed|" + c.m_text + ")", loud.m_thrown);
    }
    // The flag is optional.
    EXPECT_EQ(0.0, NumberConverter::ConvertStringToFloatingPoint<double>("z", 1, false, nullptr));
    EXPECT_EQ(2.0, NumberConverter::ConvertStringToFloatingPoint<double>("2", 1, false, nullptr));
}

TEST_P(DoubleParse, ReadsOnlyTheGivenLength)
{
    // The number is not ended by a NUL, so the length alone decides: 6 bytes are "12.5e1", 4 are
    // "12.5", and 7 take in the "g" and fail.
    const char text[] = "12.5e1garbage";
    EXPECT_EQ(125.0, Convert(text, 6, true).m_value);
    EXPECT_EQ(12.5, Convert(text, 4, true).m_value);
    EXPECT_EQ("Invalid(StrToNumConvFailed|12.5e1g)", Convert(text, 7, true).m_thrown);
}

TEST_P(DoubleParse, LengthBeyondIntIsACastError)
{
    // The length is checked before any byte is read.
    const char text[] = "1";
    try
    {
        // The cast comes before the addition, so the sum is made in size_t and does not overflow
        // int. The result, 2147483648, is the first length an int cannot hold.
        Convert(text, static_cast<std::size_t>(INT_MAX) + 1, true);
        FAIL() << "no exception";
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ("NumberCastError", e.GetMessageKeyOrText().GetAsUTF8());
        EXPECT_EQ("2147483648", e.GetMessageParams().at(0).GetAsUTF8());
    }
}

// Decimal text of the shapes columns and settings hold, and numbers of every size, against
// glibc's correctly rounded strtod.
TEST_P(DoubleParse, GivesTheNearestDouble)
{
    // A fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937_64 random(2468);
    auto digits = [&](std::size_t in_count) {
        std::string text;
        for (std::size_t k = 0; k < in_count; ++k)
            text += static_cast<char>('0' + random() % 10);
        return text;
    };
    for (int i = 0; i < 6000; ++i)
    {
        std::string text = (0 == random() % 2) ? "-" : "";
        if (0 == i % 2)
        {
            // Plain decimals with 0 to 20 digits before the point and 1 to 18 after it, so some
            // texts start with the point.
            const std::size_t integer = random() % 21;
            text += digits(integer) + "." + digits(1 + random() % 18);
        }
        else
        {
            text += digits(1 + random() % 40);
            if (0 != random() % 2)
                text += "." + digits(1 + random() % 20);
            // Exponents run from -330 to 309. Together with up to 40 digits this goes past both
            // ends of the range of double, so results that become zero, subnormal or infinite are
            // compared too.
            text += "e" + std::to_string(static_cast<int>(random() % 640) - 330);
        }
        const DoubleOutcome outcome = Convert(text, true);
        ASSERT_TRUE(outcome.m_thrown.empty()) << text << ": " << outcome.m_thrown;
        // Compared as bits, so the sign of a zero result counts as well.
        ASSERT_EQ(Bits(std::strtod(text.c_str(), nullptr)), Bits(outcome.m_value)) << text;
    }
    for (const char* text : {"12345678901.25", "1234567.89", "-47.0830", "9007199254740993"})
        EXPECT_EQ(std::strtod(text, nullptr), Convert(text, true).m_value) << text;
}

// Runs each DoubleParse test twice, once per parser, and names the runs after the parser so that a
// failure shows which road it took.
INSTANTIATE_TEST_SUITE_P(BothParsers, DoubleParse, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& in_info) {
                             return in_info.param ? std::string("Strtod") : std::string("Atod");
                         });

TEST(DoubleParseRoads, LongTexts)
{
    // atod reads at most 1,279 bytes, so a longer number is not accepted on its road; the
    // correctly rounded road copies it (to the heap beyond the stack limit) and accepts it.
    for (std::size_t zeros : {1300u, 5000u})
    {
        // The texts are 1303 and 5003 bytes long. The final 1 is far too small to move the result
        // away from 1.0, so only the length can make a difference.
        const std::string text = "1." + std::string(zeros, '0') + "1";
        // This test has no fixture to restore the flag, so it sets it for each road and clears it
        // at the end.
        ConversionUtilities::s_UseStdlibStrtod = false;
        EXPECT_TRUE(Convert(text, false).m_failed) << zeros;
        ConversionUtilities::s_UseStdlibStrtod = true;
        const DoubleOutcome exact = Convert(text, false);
        EXPECT_FALSE(exact.m_failed) << zeros;
        EXPECT_EQ(1.0, exact.m_value) << zeros;
    }
    ConversionUtilities::s_UseStdlibStrtod = false;
}

TEST(DoubleParseRoads, SwitchSelectsTheCorrectlyRoundedParser)
{
    // 2^53 + 1 lies halfway between two doubles; the correctly rounded parser takes the even one.
    ConversionUtilities::s_UseStdlibStrtod = true;
    EXPECT_EQ(9007199254740992.0, Convert("9007199254740993", true).m_value);
    // The text lies just below the smallest normal double, 2.2250738585072014e-308, and rounds to
    // the largest subnormal one: exponent bits clear, all fraction bits set.
    EXPECT_EQ(0x000FFFFFFFFFFFFFULL, Bits(Convert("2.2250738585072011e-308", true).m_value));
    ConversionUtilities::s_UseStdlibStrtod = false;
}

// A null pointer is refused even with length 0 and exceptions off, unlike an empty text, which
// converts to 0.0.
TEST(DoubleParseDeathTest, NullTextStopsTheProcess)
{
    EXPECT_DEATH(NumberConverter::ConvertStringToFloatingPoint<double>(nullptr, 0, false, nullptr),
                 "Assertion Failed: in_source");
}

// These spellings are among the words SpecialWords accepts, so text made from them can be
// converted back.
TEST(InfNanStrings, NarrowAndWideTexts)
{
    EXPECT_EQ("INFINITY", POS_INF_STR);
    EXPECT_EQ("-INFINITY", NEG_INF_STR);
    EXPECT_EQ("NaN", NAN_STR);
    EXPECT_EQ("INFINITY", POS_INF_WSTR().GetAsUTF8());
    EXPECT_EQ("-INFINITY", NEG_INF_WSTR().GetAsUTF8());
    EXPECT_EQ("NaN", NAN_WSTR().GetAsUTF8());
}
