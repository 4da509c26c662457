// The one set of yes/no spellings: each in any letter case and between blanks, and a
// refusal for everything else, the look-alikes of "no" that once meant yes above all.
#include "Support/YesNo.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using Quarn::Support::ParseYesNo;

std::string Upper(std::string in_text)
{
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char may hold.
    for (char& c : in_text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return in_text;
}

TEST(YesNo, EverySpellingInAnyCaseBetweenBlanks)
{
    const struct
    {
        const char* m_text;
        bool m_value;
    } cases[] = {{"1", true},   {"true", true},  {"yes", true}, {"y", true},  {"t", true},
                 {"on", true},  {"", false},     {"0", false},  {"false", false},
                 {"no", false}, {"n", false},    {"f", false},  {"off", false}};
    for (const auto& test : cases)
    {
        // Between them the four forms cover space, tab, CR, LF, vertical tab and form feed. For
        // the empty spelling they also show that blanks alone read as no.
        for (const std::string& text :
             {std::string(test.m_text), Upper(test.m_text),
              " \t" + std::string(test.m_text) + " \r\n", "\v" + Upper(test.m_text) + "\f"})
        {
            // Starts as the opposite answer, so a parse that succeeds without storing its result
            // fails the test.
            bool value = !test.m_value;
            EXPECT_TRUE(ParseYesNo(text, value)) << "[" << text << "]";
            EXPECT_EQ(test.m_value, value) << "[" << text << "]";
        }
    }
}

TEST(YesNo, AnythingElseIsRefusedAndLeavesTheValue)
{
    for (const char* text : {"none", "disable", "{ false }", "00", "0.0", "nein", "-1", "2",
                             "yes please", "o n", "tru", "+1", "0x0", "\xC3\xBC"})
    {
        // Starts as true, so a refused text that was still stored as no would show.
        bool value = true;
        EXPECT_FALSE(ParseYesNo(text, value)) << "[" << text << "]";
        EXPECT_TRUE(value) << "[" << text << "]";
    }
    bool value = false;
    // The explicit length keeps the NUL in the string; a parser that stopped there would see "1"
    // and accept it.
    EXPECT_FALSE(ParseYesNo(std::string("1\0", 2), value));
}

}
