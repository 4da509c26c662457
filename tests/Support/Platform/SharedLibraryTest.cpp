#include "../Files/FileTestSupport.h"

#include "Support/DirectoryUtil.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/SafeRegex.h"
#include "Support/SharedLibrary.h"
#include "Support/StepUtilities.h"
#include "Support/Tools/step.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <limits.h>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unicode/uregex.h>
#include <unistd.h>
#include <vector>

using namespace Quarn::Support;
using QuarnTest::RecordingLogger;
using QuarnTest::ThrownBy;

namespace {

// Accepts the library that exports the symbol.
class HasSymbol : public SharedLibrary::Predicate
{
public:
    explicit HasSymbol(const char* in_symbol) : m_symbol(in_symbol) {}
    bool IsAcceptable(const SharedLibrary& in_library) const override
    {
        if (nullptr == m_symbol)
            throw std::runtime_error("predicate failed");
        return nullptr != in_library.GetSymbol(m_symbol, false);
    }

private:
    const char* m_symbol;
};

// The controlling program's side of the step hook.
pthread_key_t g_stepKey;
bool g_offerStepKey = false;

} // namespace

extern "C" __attribute__((visibility("default"))) pthread_key_t* Quarn_GetStepKey()
{
    return g_offerStepKey ? &g_stepKey : nullptr;
}

TEST(SharedLibrary, LoadsALibraryAndFindsItsSymbols)
{
    RecordingLogger log;
    SharedLibrary library(quarn_wstring("libodbc.so.2"), &log);
    EXPECT_EQ("libodbc.so.2", library.GetPath().GetAsUTF8());
    EXPECT_NE(nullptr, library.GetSymbol("uodbc_get_stats", true));
    EXPECT_EQ(nullptr, library.GetSymbol("no_such_symbol", false));
    EXPECT_EQ(std::vector<std::string>{"\"libodbc.so.2\" has been loaded"}, log.Texts("DEBUG"));

    const std::string thrown = ThrownBy([&] { library.GetSymbol("no_such_symbol", true); });
    EXPECT_EQ(0u, thrown.find("LibFunctLoadErr(\"libodbc.so.2\", no_such_symbol, ")) << thrown;
}

TEST(SharedLibrary, LoadFailuresNameTheQuotedPath)
{
    const std::string thrown =
        ThrownBy([] { SharedLibrary library(quarn_wstring("/nowhere/a\"b.so"), nullptr); });
    EXPECT_EQ(0u, thrown.find("LibLoadErr(\"/nowhere/a\"\"b.so\", /nowhere/a\"b.so: ")) << thrown;
}

TEST(SharedLibrary, FirstAcceptableCandidateIsKept)
{
    RecordingLogger log;
    const std::vector<quarn_wstring> candidates{quarn_wstring("/nowhere/libx.so"),
                                                quarn_wstring("libodbc.so.2"),
                                                quarn_wstring("libiodbc.so.2")};
    SharedLibrary library(candidates, HasSymbol("iodbc_version"), &log);
    EXPECT_EQ("libiodbc.so.2", library.GetPath().GetAsUTF8());
    EXPECT_NE(nullptr, library.GetSymbol("iodbc_version", true));

    const std::vector<std::string> warnings = log.Texts("WARN");
    ASSERT_EQ(2u, warnings.size());
    EXPECT_EQ(0u, warnings[0].find("Failed to load \"/nowhere/libx.so\": "));
    EXPECT_EQ("\"libodbc.so.2\" rejected by passed-in predicate.", warnings[1]);
    EXPECT_EQ("\"libiodbc.so.2\" accepted by passed-in predicate.", log.Texts("DEBUG").back());
}

TEST(SharedLibrary, NoAcceptableCandidateListsEveryPath)
{
    const std::vector<quarn_wstring> candidates{quarn_wstring("/nowhere/a\"b.so"),
                                                quarn_wstring("libodbc.so.2")};
    EXPECT_EQ("LibsLoadErr(\"/nowhere/a\"\"b.so\", \"libodbc.so.2\")", ThrownBy([&] {
                  SharedLibrary library(candidates, HasSymbol("iodbc_version"), nullptr);
              }));
    EXPECT_THROW(SharedLibrary(candidates, HasSymbol(nullptr), nullptr), std::runtime_error);
}

TEST(SharedLibrary, TheProcessIsListedByItsProgramFile)
{
    char program[PATH_MAX] = {};
    ASSERT_LT(0, ::readlink("/proc/self/exe", program, sizeof(program) - 1));
    const std::vector<quarn_wstring> candidates{quarn_wstring(), quarn_wstring("libodbc.so.2")};
    EXPECT_EQ("LibsLoadErr(\"" + std::string(program) + "\", \"libodbc.so.2\")", ThrownBy([&] {
                  SharedLibrary library(candidates, HasSymbol("no_such_symbol"), nullptr);
              }));
}

TEST(SharedLibraryDeathTest, EmptyCandidateListStopsTheProcess)
{
    EXPECT_DEATH(SharedLibrary(std::vector<quarn_wstring>(), HasSymbol("x"), nullptr),
                 "!in_sharedLibraryPaths.empty\\(\\)");
}

TEST(SharedLibrary, ProcessSymbols)
{
    EXPECT_EQ(reinterpret_cast<void*>(&Quarn_GetStepKey),
              SharedLibrary::GetSymbolFromProcess("Quarn_GetStepKey", true, nullptr));
    EXPECT_EQ(nullptr, SharedLibrary::GetSymbolFromProcess("no_such_symbol", false, nullptr));
    const std::string thrown = ThrownBy(
        [] { SharedLibrary::GetSymbolFromProcess("no_such_symbol", true, nullptr); });
    EXPECT_EQ(0u, thrown.find("MainProcFunctLoadErr(no_such_symbol, ")) << thrown;
}

TEST(StepUtilities, WithoutAKeyStepsAreIgnored)
{
    g_offerStepKey = false;
    StepUtilities::GetStepKey();
    EXPECT_FALSE(StepUtilities::IsEnabled());
    StepUtilities::SendStepMessage("GetConnectionLock_SQLExecute");
}

TEST(StepUtilities, StepsReachTheControllingProgram)
{
    int sockets[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets));
    ASSERT_EQ(0, ::pthread_key_create(&g_stepKey, nullptr));
    const char prefix[] = "T1.";
    std::vector<char> storage(sizeof(QuarnStep) + sizeof(prefix));
    QuarnStep* step = reinterpret_cast<QuarnStep*>(storage.data());
    step->socket = sockets[0];
    std::memcpy(step->prefix, prefix, sizeof(prefix));
    ASSERT_EQ(0, ::pthread_setspecific(g_stepKey, step));

    g_offerStepKey = true;
    StepUtilities::GetStepKey();
    ASSERT_TRUE(StepUtilities::IsEnabled());

    std::string received;
    std::thread controller([&] {
        char c;
        while (1 == ::read(sockets[1], &c, 1) && '\0' != c)
            received += c;
        const char answer = '\0';
        EXPECT_EQ(1, ::write(sockets[1], &answer, 1));
    });
    StepUtilities::SendStepMessage("SetCancelable_SQLExecDirect");
    controller.join();
    EXPECT_EQ("T1.SetCancelable_SQLExecDirect", received);

    // A thread without a step object sends nothing.
    std::thread other([] { StepUtilities::SendStepMessage("Ignored"); });
    other.join();
    ::close(sockets[0]);
    ::close(sockets[1]);
}

TEST(SafeRegex, CompilesOrReportsTheICUError)
{
    SafeRegex regex("^(\\w+)=\\{([^}]*)\\}$", UREGEX_CASE_INSENSITIVE);
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(regex.Get(), u"Key={Value}", -1, &status);
    EXPECT_TRUE(uregex_matches(regex.Get(), 0, &status));
    EXPECT_TRUE(U_SUCCESS(status));

    EXPECT_EQ("ICUError(uregex_openC, U_REGEX_MISMATCHED_PAREN)",
              ThrownBy([] { SafeRegex broken("(a", 0); }));
}

TEST(DirectoryUtil, FindsTheDirectoryOfTheImageHoldingIt)
{
    char exe[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    const std::string path(exe);
    const std::string directory = path.substr(0, path.rfind('/') + 1);
    EXPECT_EQ(directory, DirectoryUtil::GetDirectoryPath().GetAsUTF8());
    EXPECT_EQ(path, DirectoryUtil::GetBinaryPath().GetAsUTF8());
    EXPECT_EQ(path.substr(directory.size()), DirectoryUtil::GetLibFileName().GetAsUTF8());
}
