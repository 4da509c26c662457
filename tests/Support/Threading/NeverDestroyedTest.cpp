#include "Support/NeverDestroyed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace Quarn::Support;

namespace {

int g_attempts = 0;

// Throws at its first construction, as a shortage would.
struct FailsOnce {
    FailsOnce()
    {
        if (1 == ++g_attempts)
            throw std::runtime_error("first attempt");
    }
    std::string m_text = std::string(64, 'x');
};

const FailsOnce& MadeOnFirstUse()
{
    static const NeverDestroyed<FailsOnce> s_object;
    return s_object.Get();
}

// Beyond the sizes the allocator keeps per thread, whose frees it does not fill.
constexpr std::size_t TEXT_LENGTH = 5000;

// Made on first use, after the handler below was registered.
const std::string& LateTable()
{
    static const NeverDestroyed<std::string> s_text(TEXT_LENGTH, 'y');
    return s_text.Get();
}

void ReadLateTableAtExit()
{
    // Were the text destroyed, its bytes would be freed memory, filled by now. Read without
    // allocating, which could hand that memory out again.
    const std::string& text = LateTable();
    _exit((TEXT_LENGTH == text.size() && std::string::npos == text.find_first_not_of('y')) ? 0
                                                                                          : 3);
}

}  // namespace

TEST(NeverDestroyedTest, AFailedConstructionIsTriedAgainByTheNextCall)
{
    EXPECT_THROW(MadeOnFirstUse(), std::runtime_error);
    const FailsOnce& object = MadeOnFirstUse();
    EXPECT_EQ(std::string(64, 'x'), object.m_text);
    EXPECT_EQ(&object, &MadeOnFirstUse());
    EXPECT_EQ(2, g_attempts);
}

TEST(NeverDestroyedTest, AnObjectMadeAfterAnExitHandlerServesThatHandler)
{
    EXPECT_EXIT(
        {
            // Freed memory is filled, so that a destroyed text cannot read as it was.
            mallopt(M_PERTURB, 0xA5);
            std::atexit(ReadLateTableAtExit);
            LateTable();
            std::exit(5);
        },
        ::testing::ExitedWithCode(0), "");
}
