// Preloaded into the shortage sweep's children: a process that dies of a signal first writes
// where it died to stderr (the faulting instruction's module, then the frames), so that the sweep
// can tell a driver manager's own fault from the driver's. Little runs there: no allocation.
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace
{
void WriteText(const char* in_text)
{
    if (in_text && write(STDERR_FILENO, in_text, strlen(in_text)) < 0)
        return;
}

void WriteHex(std::uintptr_t in_value)
{
    char text[2 + 2 * sizeof(in_value) + 1];
    char* end = text + sizeof(text);
    char* start = end;
    do
    {
        *--start = "0123456789abcdef"[in_value & 0xF];
        in_value >>= 4;
    } while (in_value);
    *--start = 'x';
    *--start = '0';
    if (write(STDERR_FILENO, start, end - start) < 0)
        return;
}

void WriteModule(std::uintptr_t in_address)
{
    WriteHex(in_address);
    Dl_info module = {};
    if (dladdr(reinterpret_cast<void*>(in_address), &module) && module.dli_fname)
    {
        WriteText(" in ");
        WriteText(module.dli_fname);
        WriteText("+");
        WriteHex(in_address - reinterpret_cast<std::uintptr_t>(module.dli_fbase));
    }
}

void WriteFrames(int in_signal, siginfo_t* in_info, void* in_context)
{
    const greg_t* registers = static_cast<ucontext_t*>(in_context)->uc_mcontext.gregs;
    WriteText("\ncrash at ");
    WriteModule(static_cast<std::uintptr_t>(registers[REG_RIP]));
    // A call through a broken pointer leaves its return address on top of the stack.
    WriteText(", top of stack ");
    WriteModule(*reinterpret_cast<const std::uintptr_t*>(registers[REG_RSP]));
    WriteText(", address ");
    WriteHex(reinterpret_cast<std::uintptr_t>(in_info->si_addr));
    // The frames may be past reading (a stack overwritten): what is above stays written.
    WriteText("\ncrash frames:\n");
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    // The handler was reset as it ran: the signal now ends the process as it would have.
    raise(in_signal);
}

__attribute__((constructor)) void InstallHandlers()
{
    // The unwinder is loaded at its first use, which allocates: done now, before any shortage.
    void* frame;
    backtrace(&frame, 1);
    struct sigaction action = {};
    action.sa_sigaction = WriteFrames;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(signalNumber, &action, nullptr);
}
}  // namespace
