/*
 * Checks the parser for SQL interval literals, such as INTERVAL '1 2' DAY TO HOUR, through
 * IntervalParserFacade. A table of Case records drives one parameterised test that compares the
 * return value and, for accepted text, each field of IntervalData. The plain tests below cover
 * what a table of single calls cannot: reuse of one parser and one record, the state after a
 * failure, and reading up to the end of the buffer.
 */
#include "Support/IntervalParser/IntervalParserFacade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace Quarn::Support;

namespace {

// Precisions the literal does not write: the leading one is then 2; the fractional one is 6
// after SECOND (and before any qualifier was read), else 0.
const int32_t UNSET = -99;
// No fractional precision written and no seconds field in the qualifier: 0 is expected.
const int32_t F0 = -100;
// No fractional precision written, but seconds are involved or no qualifier was read: 6 is
// expected. The marks are negative, so they cannot be mistaken for a precision that a literal
// states.
const int32_t F6 = -106;

// One literal and what Parse should make of it. For a rejected literal only m_accepted is
// compared, so the remaining columns of such a row have no effect on the result.
struct Case
{
    // Keywords match in upper or lower case and need no blanks around them. Text after a complete
    // literal is ignored, but a literal opened with a brace has to be closed by one.
    const char* m_text;
    // Acceptance alone does not mean that there is an interval: blank text and a qualifier such as
    // MONTH TO YEAR are accepted with INTERVAL_INVALID as their type.
    bool m_accepted;
    IntervalType m_type;
    // The text between the outer quotes exactly as written, with doubled quotes left doubled:
    // 'a''b' gives a''b. The parser does not check it against the qualifier, so '1' is accepted
    // for HOUR TO MINUTE.
    const char* m_value;
    // 1 after a minus sign, 0 after a plus sign or none. The sign stands before the quoted value
    // and is not part of it.
    uint8_t m_sign;
    // Leading and fractional precision, or one of the "not written" marks above.
    int32_t m_leading;
    // Which precision a single number sets depends on the qualifier: SECOND(3) sets the leading
    // one, while DAY TO SECOND(3) sets the fractional one. SECOND(3, 2) sets both. The fractional
    // one is accepted up to 32767, the leading one up to 2147483647.
    int32_t m_fractional;
};

// GoogleTest finds this by argument-dependent lookup and prints the literal when a case fails,
// instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& io_stream, const Case& in_case)
{
    return io_stream << '"' << in_case.m_text << '"';
}

class IntervalLiteralTest : public ::testing::TestWithParam<Case>
{
};

}

TEST_P(IntervalLiteralTest, Parses)
{
    const Case& c = GetParam();
    IntervalParserFacade parser;
    IntervalData data;
    // Put there so that a Parse that does not reset the record fails the comparison, above all for
    // cases whose expected value is empty.
    data.m_value = "left over";
    ASSERT_EQ(c.m_accepted, parser.Parse(c.m_text, data));
    // What a failed parse leaves in the record is the subject of
    // FailureKeepsWhatWasRecognisedBeforeIt.
    if (!c.m_accepted)
        return;

    EXPECT_EQ(c.m_type, data.m_type);
    EXPECT_EQ(std::string(c.m_value), data.m_value);
    EXPECT_EQ(c.m_sign, data.m_sign);
    EXPECT_EQ(UNSET != c.m_leading, data.m_isLeadingPrecisionSet);
    // An unwritten leading precision still reads as 2; the flag checked above tells it apart from
    // a literal that states 2.
    EXPECT_EQ((UNSET == c.m_leading) ? 2 : c.m_leading, data.m_leadingPrecision);
    const bool fractionalWritten = (F0 != c.m_fractional) && (F6 != c.m_fractional);
    EXPECT_EQ(fractionalWritten, data.m_isFractionalPrecisionSet);
    // Turns the mark back into its default. For INTERVAL '5' SECOND(3) the table has 3 and F6, so
    // the expected fractional precision is 6 with its flag clear. For SECOND(3, 2) it is the
    // written 2 with the flag set.
    EXPECT_EQ(fractionalWritten ? c.m_fractional : ((F6 == c.m_fractional) ? 6 : 0),
              data.m_fractionalPrecision);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Literals, IntervalLiteralTest, ::testing::Values(
    // Every qualifier.
    Case{"INTERVAL '1-2' YEAR TO MONTH", true, INTERVAL_YEAR_TO_MONTH, "1-2", 0, UNSET, F0},
    Case{"INTERVAL '5' YEAR", true, INTERVAL_YEAR, "5", 0, UNSET, F0},
    Case{"INTERVAL '5' MONTH", true, INTERVAL_MONTH, "5", 0, UNSET, F0},
    Case{"INTERVAL '5' HOUR(4)", true, INTERVAL_HOUR, "5", 0, 4, F0},
    Case{"INTERVAL '5' MINUTE", true, INTERVAL_MINUTE, "5", 0, UNSET, F0},
    Case{"INTERVAL '1 2' DAY TO HOUR", true, INTERVAL_DAY_TO_HOUR, "1 2", 0, UNSET, F0},
    Case{"INTERVAL '1 2:3' DAY(5) TO MINUTE", true, INTERVAL_DAY_TO_MINUTE, "1 2:3", 0, 5, F0},
    Case{"INTERVAL '2:3' HOUR TO MINUTE", true, INTERVAL_HOUR_TO_MINUTE, "2:3", 0, UNSET, F0},
    Case{"INTERVAL '2:3:4' HOUR TO SECOND(1)", true, INTERVAL_HOUR_TO_SECOND, "2:3:4", 0, UNSET, 1},
    Case{"INTERVAL '3:4.5' MINUTE(3) TO SECOND", true, INTERVAL_MINUTE_TO_SECOND, "3:4.5", 0, 3, F6},
    Case{"interval -'10' day(3)", true, INTERVAL_DAY, "10", 1, 3, F0},
    Case{"InTeRvAl +'7' DaY", true, INTERVAL_DAY, "7", 0, UNSET, F0},
    // The escape form.
    Case{"{INTERVAL '1 2:3:4.5' DAY TO SECOND(3)}", true, INTERVAL_DAY_TO_SECOND, "1 2:3:4.5", 0, UNSET, 3},
    Case{" { INTERVAL - '1' HOUR } trailing", true, INTERVAL_HOUR, "1", 1, UNSET, F0},
    Case{"{INTERVAL '1' DAY(3)}", true, INTERVAL_DAY, "1", 0, 3, F0},
    Case{"{INTERVAL '1 2' DAY TO HOUR}", true, INTERVAL_DAY_TO_HOUR, "1 2", 0, UNSET, F0},
    Case{"{INTERVAL '1 2' DAY TO HOUR", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"{INTERVAL '1 2:3:4.5' DAY TO SECOND(3)", false, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"{INTERVAL '1' DAY x}", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"{ '1' DAY}", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"INTERVAL '1' DAY}", true, INTERVAL_DAY, "1", 0, UNSET, F0},
    // SECOND as the only field takes one or two precisions.
    Case{"INTERVAL '5' SECOND", true, INTERVAL_SECOND, "5", 0, UNSET, F6},
    Case{"INTERVAL '5' SECOND(3)", true, INTERVAL_SECOND, "5", 0, 3, F6},
    Case{"INTERVAL '5' SECOND(3, 2)", true, INTERVAL_SECOND, "5", 0, 3, 2},
    Case{"INTERVAL '5' SECOND(70000,32767)", true, INTERVAL_SECOND, "5", 0, 70000, 32767},
    Case{"INTERVAL '5' SECOND(2147483647)", true, INTERVAL_SECOND, "5", 0, 2147483647, F6},
    Case{"INTERVAL '5' SECOND(3,)", false, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"INTERVAL '5' SECOND(3,2,1)", false, INTERVAL_INVALID, "", 0, UNSET, F6},
    // Qualifiers that name no interval still parse.
    Case{"INTERVAL '1' MONTH TO YEAR", true, INTERVAL_INVALID, "1", 0, UNSET, F0},
    Case{"INTERVAL '1' DAY TO DAY", true, INTERVAL_INVALID, "1", 0, UNSET, F0},
    Case{"INTERVAL '1' YEAR TO SECOND", true, INTERVAL_INVALID, "1", 0, UNSET, F6},
    // Only the tokens that can continue the literal are read.
    Case{"INTERVAL '1' DAY garbage", true, INTERVAL_DAY, "1", 0, UNSET, F0},
    Case{"INTERVAL '1' DAY . 5", true, INTERVAL_DAY, "1", 0, UNSET, F0},
    Case{"INTERVAL '1' DAY\n", true, INTERVAL_DAY, "1", 0, UNSET, F0},
    Case{"INTERVAL '1' SECOND TO SECOND", true, INTERVAL_SECOND, "1", 0, UNSET, F6},
    Case{"INTERVAL '1' HOUR TO MINUTE(3)", true, INTERVAL_HOUR_TO_MINUTE, "1", 0, UNSET, F0},
    Case{"INTERVAL '1' DAY(2) garbage(", true, INTERVAL_DAY, "1", 0, 2, F0},
    Case{"INTERVAL '1' DAY TO", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"INTERVAL '1' DAY TO garbage", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"INTERVAL '1' DAY(", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"INTERVAL '1' DAY (x)", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"INTERVAL '1' DAY(2,3)", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"INTERVAL '1' DAY TO SECOND(2,3)", false, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"INTERVAL '1' DAY TO SECOND(", false, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"INTERVAL '1'", false, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"INTERVAL '1' (2)", false, INTERVAL_INVALID, "", 0, UNSET, F6},
    // Tokens need no separator; keywords end where they match.
    Case{"INTERVAL'5'DAY", true, INTERVAL_DAY, "5", 0, UNSET, F0},
    Case{"INTERVAL '1' YEARS", true, INTERVAL_YEAR, "1", 0, UNSET, F0},
    Case{"\t INTERVAL\t'1'\tDAY", true, INTERVAL_DAY, "1", 0, UNSET, F0},
    Case{"INTERVAL 1 DAY", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"INTERVAL \"1\" DAY", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"INTERVAL +-'1' DAY", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    // Quoted values: doubled quotes stay doubled; line feeds and high bytes are kept.
    Case{"INTERVAL 'a''b' DAY", true, INTERVAL_DAY, "a''b", 0, UNSET, F0},
    Case{"INTERVAL '' DAY", true, INTERVAL_DAY, "", 0, UNSET, F0},
    Case{"INTERVAL '''' DAY", true, INTERVAL_DAY, "''", 0, UNSET, F0},
    Case{"INTERVAL '1\n2' DAY", true, INTERVAL_DAY, "1\n2", 0, UNSET, F0},
    Case{"INTERVAL '\xC3\xA9' DAY", true, INTERVAL_DAY, "\xC3\xA9", 0, UNSET, F0},
    Case{"INTERVAL '1' '2' DAY", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"INTERVAL '1 DAY", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"INTERVAL ''' DAY", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    // Text around the literal.
    Case{"", true, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{" \t ", true, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"\n", false, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"\nINTERVAL '1' DAY", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"x INTERVAL '1' DAY", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"1 2:3:4", false, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"\x80INTERVAL '1' DAY", true, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"  \xFF", true, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"INTERVAL \x80'1' DAY", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"INTERVAL '1' DAY(\xC3)", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    // A precision the record cannot hold fails rather than wrapping to a small number.
    Case{"INTERVAL '1' SECOND(2,65542)", false, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"INTERVAL '1' SECOND(70000,70000)", false, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"INTERVAL '1' SECOND(2,32768)", false, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"INTERVAL '1' DAY TO SECOND(65536)", false, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"INTERVAL '1' DAY(4294967298)", false, INTERVAL_INVALID, "", 0, UNSET, F0},
    Case{"INTERVAL '1' SECOND(2147483648)", false, INTERVAL_INVALID, "", 0, UNSET, F6},
    Case{"INTERVAL '1' DAY(00000000000000000007)", true, INTERVAL_DAY, "1", 0, 7, F0}
));
// clang-format on

TEST(IntervalParserTest, EachParseStartsFromDefaults)
{
    IntervalParserFacade parser;
    IntervalData data;
    // Moves each field away from its default: type SECOND, value 9, sign 1, precisions 4 and 3,
    // both flags set. Anything the next call fails to reset would then show.
    ASSERT_TRUE(parser.Parse("INTERVAL -'9' SECOND(4, 3)", data));
    // Blank text is accepted and supplies nothing, so the record afterwards holds only defaults.
    ASSERT_TRUE(parser.Parse("   ", data));
    EXPECT_EQ(INTERVAL_INVALID, data.m_type);
    EXPECT_EQ("", data.m_value);
    EXPECT_EQ(0, data.m_sign);
    EXPECT_EQ(2, data.m_leadingPrecision);
    EXPECT_EQ(6, data.m_fractionalPrecision);
    EXPECT_FALSE(data.m_isLeadingPrecisionSet);
    EXPECT_FALSE(data.m_isFractionalPrecisionSet);

    // A failed parse does not keep the parser from the next one.
    EXPECT_FALSE(parser.Parse("INTERVAL '1' DAY(", data));
    // The failure above stopped inside an open parenthesis; none of that may carry over into this
    // literal.
    ASSERT_TRUE(parser.Parse("INTERVAL '1' MINUTE", data));
    EXPECT_EQ(INTERVAL_MINUTE, data.m_type);
    // A null text is refused by the return value, without an exception.
    EXPECT_FALSE(parser.Parse(nullptr, data));
}

// Only the closing brace is missing, so the fields are already filled when the parse fails. A
// caller therefore has to go by the return value and cannot tell a failure from the record.
TEST(IntervalParserTest, FailureKeepsWhatWasRecognisedBeforeIt)
{
    IntervalParserFacade parser;
    IntervalData data;
    ASSERT_FALSE(parser.Parse("{INTERVAL -'3' DAY(4)", data));
    EXPECT_EQ(INTERVAL_DAY, data.m_type);
    EXPECT_EQ("3", data.m_value);
    EXPECT_EQ(1, data.m_sign);
    EXPECT_EQ(4, data.m_leadingPrecision);
}

TEST(IntervalParserTest, ReadsNothingPastTheText)
{
    // The value ends at the text's NUL even when bytes follow it in memory; under ASan an
    // over-read of an exactly sized buffer would show.
    const std::string texts[] = {"INTERVAL 'abc", "INTERVAL '1' DAY(12", "INTERVAL", "{",
                                 "INTERVAL '1' SECOND(1,"};
    IntervalParserFacade parser;
    for (const std::string& text : texts)
    {
        // Sized to the text and its NUL with nothing to spare, so the first byte after the NUL
        // already lies outside the allocation. A std::string could have spare capacity there that
        // hides such a read.
        std::unique_ptr<char[]> exact(new char[text.size() + 1]);
        std::memcpy(exact.get(), text.c_str(), text.size() + 1);
        IntervalData data;
        // Each text stops where the grammar still needs something: a closing quote, a digit or
        // parenthesis, a value, or the keyword after the brace.
        EXPECT_FALSE(parser.Parse(exact.get(), data)) << text;
    }
}
