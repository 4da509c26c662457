// ICU's start-up and the platform's in a process that runs short of memory: each allocation of
// the start fails in turn, once and from then on, in a child of its own that has not used ICU
// before. Whatever fails, the start fails cleanly, with std::bad_alloc or ICU's error, and never
// with a signal or a wait that does not end; with memory back, the next start succeeds or says
// that ICU kept its failed set-up, never that memory is short. Two faults are ICU's own and are let pass: a
// compile whose new pattern could not make its parts deletes it, and the deletion reads through
// a part that is not there; and the default locale, whose first set-up ran short, is read
// through the null that ICU kept. The program replaces the process's C allocator
// (tests/common/FailingAllocator.h), which reaches ICU's allocations too.
#include "FailingAllocator.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/ICU/ICUStartup.h"
#include "Support/Platform.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

using namespace Quarn::Support;

namespace {

namespace Alloc = QuarnTest::FailingAllocator;

// A child that runs longer than this waits for ever: the alarm ends it.
const unsigned int CHILD_SECONDS = 30;
const int EXIT_ESCAPED = 3;
const int EXIT_SHORT_WITH_MEMORY_BACK = 4;
const int EXIT_OTHER_ERROR_WITH_MEMORY_BACK = 5;
const int EXIT_PATTERN_FAILED = 6;
// Groups, escapes, counts and choices, as the driver's own patterns have them.
const char* const DRIVER_KIND_OF_PATTERN = "odbc\\.(?:\\d+\\.)*(?:dylib|so|a)(?:\\.\\d+)*";
const int EXIT_ICU_OWN_FAULT = 97;
// Where ICU's own faults happen (see above), by the name of the function.
const char* const ICU_OWN_FAULTS[] = {"RegexPattern3zapEv", "locale_get_default"};

// A crash whose instruction is in one of ICU_OWN_FAULTS ends the child with EXIT_ICU_OWN_FAULT;
// any other ends it as it would have.
void OnSegmentationFault(int, siginfo_t*, void* in_context)
{
#if defined(__x86_64__)
    const ucontext_t* context = static_cast<const ucontext_t*>(in_context);
    Dl_info info;
    if ((0 != dladdr(reinterpret_cast<const void*>(context->uc_mcontext.gregs[REG_RIP]), &info)) &&
        (nullptr != info.dli_sname))
    {
        for (const char* name : ICU_OWN_FAULTS)
        {
            if (nullptr != std::strstr(info.dli_sname, name))
                _exit(EXIT_ICU_OWN_FAULT);
        }
    }
#else
    (void)in_context;
#endif
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
}

// What the driver's first environment starts with, and ICU's data for the first pattern.
void StartUp()
{
    ICUStartup::Prepare();
    ICUStartup::PrepareRegex();
    Platform::InitializePlatform(false);
    Platform::UninitializePlatform();
}

// The allocations of the whole start, counted in a child.
long CountStartAllocations()
{
    int pipeEnds[2];
    EXPECT_EQ(0, pipe(pipeEnds));
    const pid_t child = fork();
    if (0 == child)
    {
        Alloc::StartCounting();
        StartUp();
        const long count = Alloc::StopCounting();
        const std::string text = std::to_string(count);
        (void)!write(pipeEnds[1], text.data(), text.size());
        _exit(0);
    }
    close(pipeEnds[1]);
    char buffer[32] = {};
    (void)!read(pipeEnds[0], buffer, sizeof(buffer) - 1);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return std::atol(buffer);
}

// How a child whose in_position-th allocation failed (and each later one when in_isLasting)
// ended: "" when the start succeeded or failed cleanly.
std::string FailStartAt(long in_position, bool in_isLasting)
{
    const pid_t child = fork();
    if (0 == child)
    {
        alarm(CHILD_SECONDS);
        struct sigaction action = {};
        action.sa_sigaction = &OnSegmentationFault;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &action, nullptr);
        Alloc::Arm(in_position, in_isLasting);
        int code = 0;
        try
        {
            StartUp();
        }
        catch (const std::bad_alloc&)
        {
        }
        catch (const ErrorException&)
        {
        }
        catch (...)
        {
            code = EXIT_ESCAPED;
        }
        Alloc::Lift();
        // With memory back the start succeeds, or says that ICU kept its failed set-up; after
        // a start, a pattern of the kind the driver uses compiles.
        try
        {
            StartUp();
            Platform::InitializePlatform(false);
            int start = 0;
            int length = 0;
            const bool found = quarn_wstring("libodbc.so.2")
                                   .RegexMatch(quarn_wstring(DRIVER_KIND_OF_PATTERN), start,
                                               length, 0);
            Platform::UninitializePlatform();
            if (!found)
                code = EXIT_PATTERN_FAILED;
        }
        catch (const std::bad_alloc&)
        {
            code = EXIT_SHORT_WITH_MEMORY_BACK;
        }
        catch (const ErrorException& in_error)
        {
            if (quarn_wstring(L"ICUStartupError") != in_error.GetMessageKeyOrText())
                code = EXIT_OTHER_ERROR_WITH_MEMORY_BACK;
            while (Platform::GetInstance())
                Platform::UninitializePlatform();
        }
        catch (...)
        {
            code = EXIT_ESCAPED;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return (SIGALRM == WTERMSIG(status)) ? "still waiting after the alarm"
                                             : "signal " + std::to_string(WTERMSIG(status));
    if ((0 != WEXITSTATUS(status)) && (EXIT_ICU_OWN_FAULT != WEXITSTATUS(status)))
        return "exit " + std::to_string(WEXITSTATUS(status));
    return "";
}

void SweepStart(bool in_isLasting)
{
    const long count = CountStartAllocations();
    ASSERT_LT(0, count);
    for (long position = 0; position < count; ++position)
    {
        const std::string problem = FailStartAt(position, in_isLasting);
        ASSERT_EQ("", problem) << (in_isLasting ? "from then on" : "once") << ", allocation "
                               << position << " of " << count;
    }
}

}  // namespace

// ICU 72 reads its own copy of a pattern's text without checking that it was made, and when the
// ID it sets its default locale up from cannot be allocated, it waits on its own lock.
TEST(ICUStartupShortageTest, EachAllocationFailingOnceFailsCleanly)
{
    SweepStart(false);
}

TEST(ICUStartupShortageTest, EachAllocationFailingFromThenOnFailsCleanly)
{
    SweepStart(true);
}
