// A small program that traces on command, so that tests can start it with TR4CE set and read
// what it wrote to standard error, standard output or its trace file.
#include <signal.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Support/ImplTrace.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

namespace {

void Levels()
{
    for (int level = 1; level <= 4; ++level)
        quarn_trace(level, "Levels", "/some/dir/Levels.cpp", 10 + level, "level %d", level);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "levels")
    {
        Levels();
    }
    else if (command == "mode")
    {
        quarn_trace(9, "Mode", "Mode.cpp", 1, "%s", "nothing at level 9");
        std::printf("mode=%d file=%s\n", quarn_trace_mode,
                    quarn_trace_file == nullptr  ? "none"
                    : quarn_trace_file == stderr ? "stderr"
                                                 : "other");
    }
    else if (command == "errno")
    {
        errno = ENOENT;
        quarn_trace(1, "Open", "Open.cpp", 3, "open of %s failed: ", "x.ini");
        std::printf("errno=%d\n", errno);
        errno = EINTR;
        quarn_trace(1, "Open", "Open.cpp", 4, "%s", "no name");
    }
    else if (command == "names")
    {
        quarn_trace(1, "`Quarn::Support'::Foo", "Names.cpp", 5, "%s", "quoted");
        quarn_trace(1, nullptr, nullptr, 6, "%s", "anonymous");
    }
    else if (command == "dump")
    {
        unsigned char bytes[40];
        for (int i = 0; i < 40; ++i)
            bytes[i] = static_cast<unsigned char>(i < 20 ? 'A' + i : i * 7);
        quarn_tdump(1, "Dump", "Dump.cpp", 7, bytes, 40, "buf");
        quarn_tdump(1, "Dump", "Dump.cpp", 8, bytes, 3, "");
        quarn_tdump(1, "Dump", "Dump.cpp", 9, bytes, 0, "none");
    }
    else if (command == "recheck")
    {
        quarn_trace(1, "Recheck", "Recheck.cpp", 1, "%s", "before");
        setenv("TR4CE", argv[2], 1);
        _quarn_trace_check();
        quarn_trace(1, "Recheck", "Recheck.cpp", 2, "%s", "after, level 1");
        quarn_trace(3, "Recheck", "Recheck.cpp", 3, "%s", "after, level 3");
    }
    else if (command == "sigprof")
    {
        quarn_trace(1, "Prof", "Prof.cpp", 1, "%s", "on");
        raise(SIGPROF);
        quarn_trace(1, "Prof", "Prof.cpp", 2, "%s", "off");
        raise(SIGPROF);
        quarn_trace(1, "Prof", "Prof.cpp", 3, "%s", "on again");
    }
    else if (command == "many")
    {
        // Long lines (past the stack buffer) from several processes into one shared file.
        const int count = std::atoi(argv[2]);
        const std::string payload(6000, static_cast<char>('a' + getpid() % 26));
        for (int i = 0; i < count; ++i)
            quarn_trace(1, "Many", "Many.cpp", i, "%d %s", static_cast<int>(getpid()),
                        payload.c_str());
    }
    else if (command == "throw")
    {
        try
        {
            QUARN_THROW(std::runtime_error("boom"));
        }
        catch (const std::runtime_error&)
        {
        }
    }
    else if (command == "impl")
    {
        Quarn::Support::Impl::Trace(2, "Impl", "Impl.cpp", 1, "trace %d", 2);
        Quarn::Support::Impl::TraceError("Impl", "Impl.cpp", 2, "error %s", "text");
    }
    else if (command == "buffering")
    {
        // The application's standard error as the trace left it (unbuffered at start).
        quarn_trace(1, "Buffering", "Buffering.cpp", 1, "%s", "traced");
        std::printf("stderr line-buffered=%d\n", __flbf(stderr) != 0 ? 1 : 0);
        std::fflush(stdout);
        // Leaves without flushing the C streams: the line must already be on standard error.
        _exit(0);
    }
    else if (command == "exit")
    {
        // Leaves without flushing the C streams: only what the trace flushed itself is written.
        quarn_trace(1, "Exit", "Exit.cpp", 1, "%s", "last words");
        _exit(0);
    }
    else if (command == "abort")
    {
        quarn_abort("Foo", "bar", 12, "Assertion Failed: %s", "x");
    }
    else
    {
        std::fprintf(stderr, "unknown command\n");
        return 2;
    }
    return 0;
}
