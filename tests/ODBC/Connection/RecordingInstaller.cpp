// An installer library for tests: SQLGetPrivateProfileString passed on to iODBC's installer,
// which reads the ini files afresh at each call, with a count of the calls that list a
// section's entries (a null entry name).
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

namespace {

typedef int (*GetPrivateProfileStringFn)(const char*, const char*, const char*, char*, int,
                                         const char*);

std::atomic<int> s_listings(0);

GetPrivateProfileStringFn Target()
{
    static const GetPrivateProfileStringFn s_target = [] {
        void* library = ::dlopen("libiodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        void* function = library ? ::dlsym(library, "SQLGetPrivateProfileString") : nullptr;
        if (nullptr == function)
            std::abort();
        return reinterpret_cast<GetPrivateProfileStringFn>(function);
    }();
    return s_target;
}

}

extern "C" __attribute__((visibility("default"))) int SQLGetPrivateProfileString(const char* in_section, const char* in_entry,
                                          const char* in_default, char* out_buffer,
                                          int in_bufferSize, const char* in_file)
{
    if (nullptr == in_entry)
        ++s_listings;
    return Target()(in_section, in_entry, in_default, out_buffer, in_bufferSize, in_file);
}

extern "C" __attribute__((visibility("default"))) int QuarnTestInstallerListings()
{
    return s_listings.load();
}
