// Counts the allocations of the driver's loading as the allocation sweep's session program
// (alloc_session.cpp) makes it when it loads the driver directly: same locale, the installer
// library loaded first, the failing allocator (failing_alloc.cpp) preloaded and counting from the
// driver's dlopen to its end. The sweep's positions from 1 to the count fail inside the load.
//
//   quarn-alloc-load DRIVER
//
// Prints "load COUNTED" and the dlopen's outcome ("loaded" or "failed TEXT").
#include <dlfcn.h>

#include <clocale>
#include <cstdio>

namespace
{

template <typename Function>
Function Control(const char* in_name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, in_name));
}

}  // namespace

int main(int argc, char** argv)
{
    if (2 != argc)
    {
        std::fprintf(stderr, "usage: quarn-alloc-load DRIVER\n");
        return 2;
    }
    const auto arm = Control<void (*)(long, int)>("quarn_alloc_arm");
    const auto lift = Control<void (*)()>("quarn_alloc_lift");
    const auto counted = Control<long (*)()>("quarn_alloc_counted");
    const auto aside = Control<void (*)(int)>("quarn_alloc_aside");
    if (!arm || !lift || !counted || !aside)
    {
        std::fprintf(stderr, "the failing allocator is not preloaded\n");
        return 2;
    }
    // The session program's steps before its load, with the same thread set aside.
    aside(1);
    if (nullptr == std::setlocale(LC_ALL, "ja_JP.EUC-JP"))
    {
        std::fprintf(stderr, "no locale ja_JP.EUC-JP: set LOCPATH\n");
        return 2;
    }
    dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_GLOBAL);
    arm(0, 0);
    aside(0);
    void* const driver = dlopen(argv[1], RTLD_NOW);
    aside(1);
    lift();
    std::printf("load %ld\n", counted());
    if (nullptr == driver)
        std::printf("failed %s\n", dlerror());
    else
        std::printf("loaded\n");
    return 0;
}
