// Preloaded into the shortage sweep's children: a process that dies of a signal first writes the
// frames it died in to stderr, so that the sweep can tell a driver manager's own fault from the
// driver's. Only what is safe in a signal handler runs there: no allocation, no locks.
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace
{
void WriteFrames(int in_signal)
{
    static const char s_heading[] = "\ncrash frames:\n";
    if (write(STDERR_FILENO, s_heading, sizeof(s_heading) - 1) > 0)
    {
        void* frames[64];
        backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    }
    // The handler was reset as it ran: the signal now ends the process as it would have.
    raise(in_signal);
}

__attribute__((constructor)) void InstallHandlers()
{
    // The unwinder is loaded at its first use, which allocates: done now, before any shortage.
    void* frame;
    backtrace(&frame, 1);
    struct sigaction action = {};
    action.sa_handler = WriteFrames;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    {
        sigaction(signalNumber, &action, nullptr);
    }
}
} // namespace
