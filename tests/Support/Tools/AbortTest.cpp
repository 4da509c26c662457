// Stopping the process on a broken invariant, and the system's error texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "Support/QuarnAbort.h"

namespace {

// RED has the underlying value 0, which is the number the invalid-enum message is expected to
// print.
enum class Colour
{
    RED
};

// The death test matches this function's name and the literal text of the condition, so renaming
// the function or its parameter also changes the expected message.
int Checked(int in_value)
{
    QUARN_ASSERT(in_value < 5);
    return in_value;
}

} // namespace

TEST(AbortDeathTest, WritesHeadingReasonAndStackThenAborts)
{
    // Each statement runs in a child process and its stderr is matched as a regular expression,
    // hence the escaped parentheses.
    EXPECT_EXIT(quarn_abort("Foo", "bar", 12, "Assertion Failed: %s", "x"),
                testing::KilledBySignal(SIGABRT),
                "quarn_abort\\(\\) called from Foo\\(\\) at bar:12 for reason: Assertion Failed: x\n"
                "Current stack trace:\n\tat ");
    EXPECT_EXIT(quarn_abort(nullptr, "bar", 3, "%d%%", 50), testing::KilledBySignal(SIGABRT),
                "called from <UNKNOWN> at bar:3 for reason: 50%\n");
    // A percent sign in a name is text, not a directive.
    EXPECT_EXIT(quarn_abort("operator%", "a%sb", 1, "%s", "r"), testing::KilledBySignal(SIGABRT),
                "called from operator%\\(\\) at a%sb:1 for reason: r\n");
}

TEST(AbortDeathTest, AssertionsNameTheCondition)
{
    EXPECT_EQ(Checked(4), 4);
    EXPECT_EXIT(Checked(5), testing::KilledBySignal(SIGABRT),
                "called from Checked\\(\\) at .*AbortTest.cpp:[0-9]+ for reason: Assertion Failed: "
                "in_value < 5\n");
    EXPECT_EXIT(QUARN_INVALID_ENUM(Colour::RED), testing::KilledBySignal(SIGABRT),
                "for reason: Invalid enum value 0\n");
}

TEST(Strerror, GivesTheSystemText)
{
    // 0, 12345 and -1 name no error, so the fallback texts must match too.
    for (int number : {ENOENT, EINTR, 0, 12345, -1})
        EXPECT_EQ(quarn_strerror(number), std::strerror(number)) << number;
}
