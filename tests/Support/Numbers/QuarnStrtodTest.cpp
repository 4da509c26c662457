// quarn_strtod against glibc's strtod_l in the C locale, over boundary and random texts, and
// its own syntax rules where glibc's differ (hexadecimal, words, the exponent clamp).
#include <gtest/gtest.h>

#include "Support/quarn_strtod.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::uint64_t BitsOf(double in_value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &in_value, sizeof(bits));
    return bits;
}

// glibc's strtod in the C locale: correctly rounded, and its end position agrees with ours for
// texts of our syntax.
class Oracle {
public:
    Oracle() : m_locale(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {}
    ~Oracle() { freelocale(m_locale); }

    void Check(const std::string& in_text) const
    {
        SCOPED_TRACE("'" + (in_text.size() > 80 ? in_text.substr(0, 80) + "..." : in_text) + "'");
        char* expectedEnd = nullptr;
        const double expected = strtod_l(in_text.c_str(), &expectedEnd, m_locale);
        char* end = nullptr;
        const double actual = quarn_strtod(in_text.c_str(), &end);
        EXPECT_EQ(BitsOf(expected), BitsOf(actual)) << expected << " vs " << actual;
        EXPECT_EQ(expectedEnd - in_text.c_str(), end - in_text.c_str());
    }

private:
    locale_t m_locale;
};

// End position as an offset, and the value.
struct Parsed {
    double m_value;
    long m_end;
};

Parsed Parse(const std::string& in_text)
{
    char* end = nullptr;
    const double value = quarn_strtod(in_text.c_str(), &end);
    return Parsed{value, static_cast<long>(end - in_text.c_str())};
}

} // namespace

TEST(QuarnStrtod, BoundariesAgreeWithGlibc)
{
    const Oracle oracle;
    const std::string tieAbove2p53 = "9007199254740993" + std::string(783, '0') + "1";
    const std::vector<std::string> texts = {
        "0", "-0", "0.0e10", "1", "-1", "0.1", "1.5", "123.456e-7", "5.", ".5", "-.5e+2",
        // 2^53 + 1, a tie, rounds to even; just above the tie it rounds up, however far away
        // the deciding digit is.
        "9007199254740993", "9007199254740993.0000000000000000000000000000001", tieAbove2p53,
        "9007199254740995",
        // Subnormals and the normal boundary.
        "2.2250738585072011e-308", "2.2250738585072012e-308", "2.2250738585072014e-308",
        "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
        "1e-320", "-1e-320", "1e-323", "3e-324", "2e-324",
        // The top of the range.
        "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
        "-1.8e308",
        // Out of range in either direction, with the sign kept.
        "1e400", "-1e400", "1e-400", "-1e-400", "1e999999999999", "1e-999999999999",
        "0.000000000000000000000000000000000000000000000000000000000000001e-300",
        "100000000000000000000000000000000000000000000000000000000000000000000000000e260",
        // Exact fast paths and their edges.
        "1e22", "1e23", "123456789012345e8", "1234567890123456e-300", "8.589973e9",
        "3.14159265358979323846264338327950288419716939937510582097494459",
        // Exponents: a missing digit leaves the end at the 'e'.
        "1e", "1e+", "1E-", "1e+5", "1E05", "1e-0000000000000000001",
        // Leading blanks, a sign, and where the number stops.
        " \t-12.5e-1", "\n\v\f\r 7", "12.5.6", "+-1", "1_000", "1e5e5"};
    for (const std::string& text : texts)
        oracle.Check(text);
}

TEST(QuarnStrtod, RandomTextsAgreeWithGlibc)
{
    const Oracle oracle;
    std::mt19937_64 random(0x5eed);
    auto digits = [&](int in_count) {
        std::string text;
        for (int i = 0; i < in_count; ++i)
            text += static_cast<char>('0' + random() % 10);
        return text;
    };
    const char* const tails[] = {"", "", "", "x", "e", "e+", ".", " ", "-"};
    for (int i = 0; i < 20000; ++i)
    {
        std::string text;
        if (0 == random() % 8)
            text += " \t"[random() % 2];
        if (random() & 1)
            text += "+-"[random() % 2];
        // Mostly short mantissas; now and then long ones that need the slow paths.
        const int length = (0 == random() % 10) ? static_cast<int>(random() % 900)
                                                : static_cast<int>(random() % 25);
        const int point = static_cast<int>(random() % (length + 2));
        std::string mantissa = digits(length);
        if (point <= length)
            mantissa.insert(static_cast<std::size_t>(point), ".");
        text += mantissa;
        if (random() & 1)
        {
            text += "eE"[random() % 2];
            const int sign = static_cast<int>(random() % 3);
            if (sign)
                text += "+-"[sign - 1];
            text += std::to_string(random() % 360);
        }
        text += tails[random() % (sizeof(tails) / sizeof(tails[0]))];
        oracle.Check(text);
        if (HasFailure())
            break;
    }
}

TEST(QuarnStrtod, SyntaxThatGlibcReadsOtherwise)
{
    const struct {
        std::string m_text;
        double m_value;
        long m_end;
    } cases[] = {
        // No number: +0.0 and the end at the start, blanks and sign included.
        {"", 0.0, 0},
        {"   ", 0.0, 0},
        {"-", 0.0, 0},
        {" +.", 0.0, 0},
        {".e5", 0.0, 0},
        // No hexadecimal form and no words.
        {"0x10", 0.0, 1},
        {"inf", 0.0, 0},
        {"-infinity", 0.0, 0},
        {"nan", 0.0, 0},
        {"nan(123)", 0.0, 0},
    };
    for (const auto& c : cases)
    {
        const Parsed parsed = Parse(c.m_text);
        EXPECT_EQ(BitsOf(c.m_value), BitsOf(parsed.m_value)) << "'" << c.m_text << "'";
        EXPECT_EQ(c.m_end, parsed.m_end) << "'" << c.m_text << "'";
    }
    // A null end pointer is allowed.
    EXPECT_EQ(2.5, quarn_strtod("2.5", nullptr));
}

TEST(QuarnStrtod, ExponentClampsAt19999)
{
    // With 20005 leading zeros, an exponent of 20010 counts as 19999: 10^-7, not 10^4.
    const std::string zeros(20005, '0');
    const std::string small = "0." + zeros + "1e20010";
    EXPECT_EQ(1e-7, Parse(small).m_value);
    EXPECT_EQ(static_cast<long>(small.size()), Parse(small).m_end);
    // And below: 10^20005 times 10^-19999.
    EXPECT_EQ(1e6, Parse("1" + zeros + "e-20010").m_value);
    EXPECT_EQ(1e6, Parse("1" + zeros + "e-000000000000000000020010").m_value);
    // More than 8 significant exponent digits also count as 19999.
    EXPECT_EQ(1e-7, Parse("0." + zeros + "1e123456789").m_value);
    // Up to 19999 the exponent counts as written.
    EXPECT_EQ(1e-7, Parse("0." + std::string(19997, '0') + "1e19991").m_value);
}

TEST(QuarnStrtod, NeverChangesErrno)
{
    for (const char* text : {"1e400", "-1e-400", "1e-310", "1.5", "x"})
    {
        errno = 12345;
        quarn_strtod(text, nullptr);
        EXPECT_EQ(12345, errno) << text;
    }
}
