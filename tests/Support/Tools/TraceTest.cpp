// The developer trace, seen from outside: a helper program is started with TR4CE set, and its
// standard error, standard output and trace file are read back.
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does, so a test that
// expects "" also passes when the file was never created.
std::string ReadFile(const std::string& in_path)
{
    std::ifstream file(in_path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// A scratch directory removed with its files at the end of the test.
class ScratchDir : public QuarnTest::TempDirectory
{
public:
    std::string File(const std::string& in_name) const { return *this / in_name; }
};

// The status is the raw word from waitpid, so it has to be taken apart with WIFEXITED, WIFSIGNALED
// and their companions before it is compared with anything.
struct Outcome
{
    std::string out;
    std::string err;
    int status = 0;
};

// The constructor only starts the child and Wait collects it, so several helpers can run at the
// same time. Wait is meant to be called once per object: a second waitpid on the same child would
// fail and leave the status at 0, which reads as a clean exit.
class Helper
{
public:
    // Starts the helper with TR4CE set to in_trace (unset for null), optionally with SIGPROF
    // ignored (a disposition that survives exec).
    Helper(const ScratchDir& in_dir, const char* in_trace, std::vector<std::string> in_args,
           bool in_ignoreSigprof = false)
        : m_outPath(in_dir.File("out" + std::to_string(s_count))),
          m_errPath(in_dir.File("err" + std::to_string(s_count)))
    {
        // Both paths above were built from the old count. Raising it here, in the parent and
        // before the fork, gives the next helper its own pair of files even in the same directory.
        ++s_count;
        m_pid = fork();
        if (m_pid == 0)
        {
            // The redirection comes before execv because the new program inherits descriptors 1
            // and 2; this way even its first trace line lands in the files.
            int out = open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            // The variable is changed in the child only, so the test process keeps its own
            // environment. Unsetting matters too, since a TR4CE inherited from the shell would
            // otherwise reach the helper.
            if (in_trace)
                setenv("TR4CE", in_trace, 1);
            else
                unsetenv("TR4CE");
            if (in_ignoreSigprof)
                signal(SIGPROF, SIG_IGN);
            // The array holds pointers into in_args, which is a by-value parameter and so stays
            // alive until execv has taken over.
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(TRACE_HELPER));
            for (std::string& arg : in_args)
                argv.push_back(arg.data());
            // execv finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            execv(TRACE_HELPER, argv.data());
            // Reached only when execv failed. _exit keeps the child from running the test
            // program's exit handlers or flushing stream buffers copied by the fork, and 127 makes
            // ExitedCleanly false.
            _exit(127);
        }
    }

    // Blocks until the child has ended, so both files are complete before they are read.
    Outcome Wait()
    {
        Outcome outcome;
        waitpid(m_pid, &outcome.status, 0);
        outcome.out = ReadFile(m_outPath);
        outcome.err = ReadFile(m_errPath);
        return outcome;
    }

private:
    static int s_count;
    std::string m_outPath;
    std::string m_errPath;
    pid_t m_pid = -1;
};

int Helper::s_count = 0;

Outcome RunHelper(const char* in_trace, std::vector<std::string> in_args)
{
    // The directory must outlive the whole return expression: Wait reads the files into strings
    // first, and only then are they removed.
    ScratchDir dir;
    return Helper(dir, in_trace, std::move(in_args)).Wait();
}

// False for death by a signal, for the 127 of a failed execv and for the 2 that the helper returns
// on an unknown command.
bool ExitedCleanly(const Outcome& in_outcome)
{
    return WIFEXITED(in_outcome.status) && WEXITSTATUS(in_outcome.status) == 0;
}

// The start line: its message ends in a line feed of its own, then the decorations follow.
const char* const START = "_quarn_trace_check:[0-9]+\tStarting to trace with TR4CE=\"";

} // namespace

TEST(Trace, OffWhenUnsetOrZero)
{
    // The cast gives the list one element type, as a bare nullptr beside string literals would not
    // deduce. The "mode" command traces once at level 9 before it prints, so the values shown are
    // those after the trace has looked at TR4CE.
    for (const char* trace : {static_cast<const char*>(nullptr), "0T", "0:/tmp/never", "x"})
    {
        Outcome outcome = RunHelper(trace, {"mode"});
        EXPECT_TRUE(ExitedCleanly(outcome));
        EXPECT_EQ(outcome.out, "mode=0 file=none\n") << (trace ? trace : "unset");
        EXPECT_EQ(outcome.err, "");
    }
    // A level of 0 must not open the named file either. The path is outside the scratch directory,
    // so the test needs it to be absent beforehand.
    struct stat info;
    EXPECT_NE(stat("/tmp/never", &info), 0);
}

TEST(Trace, LevelAndPidToStandardError)
{
    Outcome outcome = RunHelper("2p", {"levels"});
    ASSERT_TRUE(ExitedCleanly(outcome));
    std::smatch start;
    ASSERT_TRUE(std::regex_search(outcome.err, start,
                                  std::regex(std::string("^") + START + "2p\" from PID=([0-9]+)\n")))
        << outcome.err;
    // The process id is taken from the start line and then demanded in each later decoration, so
    // the test needs no id from the parent.
    const std::string pid = start[1];
    const std::string rest = start.suffix();
    EXPECT_EQ(rest, " pid:" + pid + " tools.c\n" +
                        "Levels:11\tlevel 1 pid:" + pid + " Levels.cpp\n" +
                        "Levels:12\tlevel 2 pid:" + pid + " Levels.cpp\n");
}

TEST(Trace, DecorationsFollowATab)
{
    Outcome outcome = RunHelper("1nTst", {"levels"});
    ASSERT_TRUE(ExitedCleanly(outcome));
    // regex_match covers the whole output, so a start line, a file name or a second level would
    // fail it. The seconds may begin with 6 to allow for a leap second.
    EXPECT_TRUE(std::regex_match(
        outcome.err,
        std::regex("Levels:11\tlevel 1\t [0-2][0-9]:[0-5][0-9]:[0-6][0-9] @[0-9]+\\.[0-9]{5} "
                   "#[0-9A-F]{4}\n")))
        << outcome.err;
}

TEST(Trace, TabBeforeDecorationsFollowsTheEffectiveFlags)
{
    struct Case
    {
        const char* trace;
        const char* line;
    };
    // In the second case 16385 is 16384 + 1: the 1 still selects level 1, so only the first of the
    // four lines appears, and the 16384 is the tab bit.
    const Case cases[] = {
        // The shared-file flag means nothing on standard error and is dropped with its tab.
        {"1nl", "Levels:11\tlevel 1\n"},
        // A leading number can set the tab bit that no letter sets.
        {"16385n", "Levels:11\tlevel 1\t\n"},
    };
    for (const Case& c : cases)
    {
        Outcome outcome = RunHelper(c.trace, {"levels"});
        ASSERT_TRUE(ExitedCleanly(outcome)) << c.trace;
        EXPECT_EQ(outcome.err, c.line) << c.trace;
    }
}

TEST(Trace, FlushFlagPutsEachLineInTheFileAtOnce)
{
    // The helper leaves with _exit: without the flag the line is still in the stream's buffer.
    struct Case
    {
        const char* flags;
        const char* content;
    };
    const Case cases[] = {
        {"1nf", "Exit:1\tlast words\n"},
        {"1n", ""},
    };
    for (const Case& c : cases)
    {
        // A new directory for each case keeps the second one from reading the line that the first
        // one wrote.
        ScratchDir dir;
        const std::string path = dir.File("exit.trc");
        const std::string trace = std::string(c.flags) + ":" + path;
        Outcome outcome = Helper(dir, trace.c_str(), {"exit"}).Wait();
        ASSERT_TRUE(ExitedCleanly(outcome)) << c.flags;
        EXPECT_EQ(ReadFile(path), c.content) << c.flags;
    }
}

TEST(Trace, FlushFlagLeavesTheBufferingOfStandardErrorAlone)
{
    // Standard error is the application's stream, and unbuffered already: each line is there
    // at once without changing how the application's own writes are buffered.
    Outcome outcome = RunHelper("1nf", {"buffering"});
    ASSERT_TRUE(ExitedCleanly(outcome));
    EXPECT_EQ(outcome.out, "stderr line-buffered=0\n");
    // The helper leaves with _exit, so a line still held in a stream buffer would be lost and this
    // comparison would fail.
    EXPECT_EQ(outcome.err, "Buffering:1\ttraced\n");
}

TEST(Trace, AFailedWriteEndsTheProcess)
{
    // On Linux, writes to /dev/full fail for lack of space. The f flag brings the failure out at
    // the trace call instead of leaving the line in a buffer.
    Outcome outcome = RunHelper("1nf:/dev/full", {"levels"});
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT);
    // The failure may show in the write or in the flush, so either message is accepted, but it
    // must be the only text on standard error.
    EXPECT_TRUE(std::regex_match(outcome.err,
                                 std::regex("quarn_trace_(write: Failed to write to|flush: Failed "
                                            "to flush) the tracefile, aborting...\n")))
        << outcome.err;
}

TEST(Trace, UnopenableFileFallsBackToStandardError)
{
    Outcome outcome = RunHelper("1:/nonexistent/dir/x.trc", {"levels"});
    ASSERT_TRUE(ExitedCleanly(outcome));
    const std::string message =
        "Failed to open \"/nonexistent/dir/x.trc\" for TR4CE, reverting to stderr: ENOENT\n";
    // Only the beginning is compared, because the start line with its varying parts follows the
    // message.
    ASSERT_EQ(outcome.err.substr(0, message.size()), message);
    EXPECT_NE(outcome.err.find("Levels:11\tlevel 1 Levels.cpp\n"), std::string::npos);
    EXPECT_EQ(outcome.err.find("level 2"), std::string::npos);
}

TEST(Trace, ErrorNameAfterATrailingSpaceOrColonAndErrnoKept)
{
    Outcome outcome = RunHelper("1n", {"errno"});
    ASSERT_TRUE(ExitedCleanly(outcome));
    // The first message ends in a colon and a space and gets the name of the current errno. The
    // second ends in a word, so EINTR is not added.
    EXPECT_EQ(outcome.err, "Open:3\topen of x.ini failed: ENOENT\nOpen:4\tno name\n");
    EXPECT_EQ(outcome.out, "errno=" + std::to_string(ENOENT) + "\n");
}

TEST(Trace, FunctionNames)
{
    Outcome outcome = RunHelper("1", {"names"});
    ASSERT_TRUE(ExitedCleanly(outcome));
    // The quoted scope in front of ::Foo is dropped, and a null function or file name is shown as
    // a question mark. The leading line feed pins each name to the start of a line, which works
    // because the start line comes first.
    EXPECT_NE(outcome.err.find("\n::Foo:5\tquoted Names.cpp\n"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("\n?:6\tanonymous ?\n"), std::string::npos) << outcome.err;
}

TEST(Trace, HexadecimalDump)
{
    Outcome outcome = RunHelper("1n", {"dump"});
    ASSERT_TRUE(ExitedCleanly(outcome));
    // A row holds 32 bytes in two groups of 16, so 40 bytes give rows of 32 and 8. Byte 20 is 20 *
    // 7 = 140, hex 8C, shown as a dot; byte 37 is 259, which wraps to 03. Short rows are padded so
    // that the bar stays in its column.
    const std::string expected =
        "Dump:7\t(buf) [40]\n"
        "  ABCDEFGHIJKLMNOP QRST............|"
        " 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50"
        "  51 52 53 54 8C 93 9A A1 A8 AF B6 BD C4 CB D2 D9\n"
        "  ........                         | E0 E7 EE F5 FC 03 0A 11\n"
        "Dump:8\t[3]\n"
        "  ABC                              | 41 42 43\n"
        "Dump:9\t(none) [0]\n";
    EXPECT_EQ(outcome.err, expected);
}

TEST(Trace, RecheckChangesLevelAndFlagsButKeepsTheOutput)
{
    ScratchDir dir;
    const std::string other = "3t:" + dir.File("other.trc");
    Outcome outcome = Helper(dir, "1n", {"recheck", other}).Wait();
    ASSERT_TRUE(ExitedCleanly(outcome));
    // The new setting lets level 3 through, adds the thread tag and, having no n, brings the file
    // name back. The lines still arrive on standard error, with no second start line.
    EXPECT_TRUE(std::regex_match(outcome.err,
                                 std::regex("Recheck:1\tbefore\n"
                                            "Recheck:2\tafter, level 1\t #[0-9A-F]{4} Recheck.cpp\n"
                                            "Recheck:3\tafter, level 3\t #[0-9A-F]{4} Recheck.cpp\n")))
        << outcome.err;
    struct stat info;
    EXPECT_NE(stat(dir.File("other.trc").c_str(), &info), 0);
}

TEST(Trace, SigprofTogglesTracing)
{
    Outcome outcome = RunHelper("1n", {"sigprof"});
    ASSERT_TRUE(ExitedCleanly(outcome));
    // The first signal switches tracing off, so the line sent between the two signals is missing,
    // and the second switches it on again.
    EXPECT_EQ(outcome.err, "Prof:1\ton\nProf:3\ton again\n");
}

TEST(Trace, SigprofHandledElsewhereIsLeftAlone)
{
    ScratchDir dir;
    // With the signal already ignored at start, the trace must not install its own handler; both
    // raises then do nothing and all three lines appear.
    Outcome outcome = Helper(dir, "1n", {"sigprof"}, true).Wait();
    ASSERT_TRUE(ExitedCleanly(outcome));
    EXPECT_EQ(outcome.err, "Prof:1\ton\nProf:2\toff\nProf:3\ton again\n");
}

TEST(Trace, DumpRowsCarryTheThreadTag)
{
    Outcome outcome = RunHelper("1nt", {"dump"});
    ASSERT_TRUE(ExitedCleanly(outcome));
    // The tag captured in the heading is required again by the back-reference in both rows. The
    // heading has a tab before it, the rows only a space.
    EXPECT_TRUE(std::regex_search(
        outcome.err,
        std::regex("^Dump:7\t\\(buf\\) \\[40\\]\t #([0-9A-F]{4})\n"
                   "  ABCDEFGHIJKLMNOP QRST[^|]*\\| 41 [^\n]* D9 #\\1\n"
                   "  \\.{8} {25}\\| E0 E7 EE F5 FC 03 0A 11 #\\1\n")))
        << outcome.err;
}

TEST(Trace, ThrowSitesTraceTheExpressionAndTheStack)
{
    Outcome outcome = RunHelper("1n", {"throw"});
    ASSERT_TRUE(ExitedCleanly(outcome));
    // The trace shows the source text of the thrown expression, quotes included, and not only the
    // message "boom".
    EXPECT_NE(outcome.err.find("\tThrowing: std::runtime_error(\"boom\")\n"), std::string::npos)
        << outcome.err;
    // Frames differ between builds, so only the form of the first one is checked. It carries a
    // thread tag although the t flag is not set.
    EXPECT_TRUE(std::regex_search(outcome.err,
                                  std::regex("\tCurrent stack trace:\n\tat [^\n]+ #[0-9A-F]{4}\n")))
        << outcome.err;
}

TEST(Trace, ImplWrappersTraceAtTheirLevels)
{
    Outcome outcome = RunHelper("1n", {"impl"});
    ASSERT_TRUE(ExitedCleanly(outcome));
    // The call at level 2 is filtered out by level 1, so only the error line remains.
    EXPECT_EQ(outcome.err, "Impl:2\terror text\n");
}

TEST(Trace, SharedFileKeepsLongLinesWholeAcrossProcesses)
{
    ScratchDir dir;
    const std::string path = dir.File("shared.trc");
    const std::string trace = "1l:" + path;
    constexpr int PROCESSES = 3;
    constexpr int LINES = 100;
    std::vector<std::unique_ptr<Helper>> helpers;
    // All helpers are started before the first Wait below, so that their writes can overlap.
    for (int i = 0; i < PROCESSES; ++i)
        helpers.push_back(std::make_unique<Helper>(dir, trace.c_str(),
                                                   std::vector<std::string>{"many",
                                                                            std::to_string(LINES)}));
    for (auto& helper : helpers)
    {
        Outcome outcome = helper->Wait();
        EXPECT_TRUE(ExitedCleanly(outcome));
        EXPECT_EQ(outcome.err, "");
    }

    std::istringstream content(ReadFile(path));
    std::string line;
    int starts = 0;
    int lines = 0;
    // The back-reference asks for one letter 6000 times in a row, so a piece of another process's
    // line with a different letter breaks the match. The l flag takes effect on a file, hence the
    // tab before the file name.
    const std::regex whole("Many:[0-9]+\t([0-9]+) ([a-z])\\2{5999}\t Many.cpp");
    while (std::getline(content, line))
    {
        if (line.find("Starting to trace") != std::string::npos)
        {
            ++starts;
            // The two halves of a start line must also stay together: a line from another process
            // between them would fail the next check.
            ASSERT_TRUE(std::getline(content, line));  // the decorations of the start line
            EXPECT_EQ(line, "\t tools.c");
            continue;
        }
        ++lines;
        ASSERT_TRUE(std::regex_match(line, whole)) << line.substr(0, 80);
    }
    EXPECT_EQ(starts, PROCESSES);
    // The total of 300 also catches lines that were lost or overwritten, which the pattern alone
    // would not notice.
    EXPECT_EQ(lines, PROCESSES * LINES);
}

TEST(Trace, AbortWritesToTraceAndStandardError)
{
    ScratchDir dir;
    const std::string path = dir.File("abort.trc");
    const std::string trace = "1:" + path;
    Outcome outcome = Helper(dir, trace.c_str(), {"abort"}).Wait();
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT);

    const std::string heading =
        "quarn_abort() called from Foo() at bar:12 for reason: Assertion Failed: x";
    // The 22 is the length of "\nCurrent stack trace:\n", that is 20 characters and two line
    // feeds; the frames after it vary.
    EXPECT_EQ(outcome.err.substr(0, heading.size() + 22), heading + "\nCurrent stack trace:\n");
    const std::string traced = ReadFile(path);
    // The parentheses in the heading are escaped so that the pattern takes them literally; "$&"
    // stands for the matched character.
    EXPECT_TRUE(std::regex_search(traced, std::regex("\nquarn_abort_impl:[0-9]+\t" +
                                                     std::regex_replace(heading, std::regex("[()]"),
                                                                        "\\$&") +
                                                     " QuarnAbort.cpp\n")))
        << traced;
    EXPECT_NE(traced.find("\tCurrent stack trace: QuarnAbort.cpp\n\tat "), std::string::npos)
        << traced;
}
