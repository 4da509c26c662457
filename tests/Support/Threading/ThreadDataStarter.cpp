// A library whose constructor, run while the loader's lock is held, has the program start a
// thread and wait for it, as a plugin that connects at its loading does.
#include <dlfcn.h>

namespace {

struct StartAThread {
    StartAThread()
    {
        if (auto start = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "ThreadDataTestStart")))
            start();
    }
} s_startAThread;

}  // namespace
