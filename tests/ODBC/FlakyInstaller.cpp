// An installer library for the reader's tests: SQLGetPrivateProfileString hands each call to
// unixODBC's, except the calls the test asks to fail, which answer -1 as unixODBC's does when it
// cannot open its file (out of memory, a file it may not read).
#include <dlfcn.h>

#include <atomic>

namespace {

typedef int (*GetPrivateProfileStringFn)(const char*, const char*, const char*, char*, int,
                                         const char*);

std::atomic<int> s_callsToFail{0};

GetPrivateProfileStringFn Installer()
{
    static const GetPrivateProfileStringFn s_function = [] {
        void* library = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        return (nullptr == library) ? nullptr
                                    : reinterpret_cast<GetPrivateProfileStringFn>(
                                          ::dlsym(library, "SQLGetPrivateProfileString"));
    }();
    return s_function;
}

}

extern "C" {

// The next in_calls calls fail.
__attribute__((visibility("default"))) void QuarnFlakyInstallerFail(int in_calls)
{
    s_callsToFail = in_calls;
}

__attribute__((visibility("default"))) int
SQLGetPrivateProfileString(const char* in_section, const char* in_entry, const char* in_default,
                           char* out_buffer, int in_size, const char* in_file)
{
    int left = s_callsToFail.load();
    while ((0 < left) && !s_callsToFail.compare_exchange_weak(left, left - 1))
    {
    }
    const GetPrivateProfileStringFn installer = Installer();
    if ((0 < left) || (nullptr == installer))
        return -1;
    return installer(in_section, in_entry, in_default, out_buffer, in_size, in_file);
}
}
