// A plugin whose constructor and destructor wait for driver work that another thread of the
// application does, as a plugin that connects at its loading does: the loader's lock is held by
// the loading thread meanwhile. It has per-thread data of its own too.
#include <dlfcn.h>

thread_local char t_waitingBlock[64];

extern "C" __attribute__((visibility("default"))) char* WaitingLibraryBlock()
{
    return t_waitingBlock;
}

namespace {

void WaitForDriverWork(const char* in_when)
{
    using Wait = void (*)(const char*);
    if (auto wait = reinterpret_cast<Wait>(dlsym(RTLD_DEFAULT, "LoaderWaitsForDriverWork")))
        wait(in_when);
}

struct Waiting {
    Waiting()
    {
        t_waitingBlock[0] = 1;
        WaitForDriverWork("constructor");
    }
    ~Waiting() { WaitForDriverWork("destructor"); }
} s_waiting;

}  // namespace
