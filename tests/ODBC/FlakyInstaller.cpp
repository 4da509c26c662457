// An installer library for the reader's tests: SQLGetPrivateProfileString hands each call to
// unixODBC's, except the calls the test asks to answer otherwise. Those stand for what the real
// installers answer when something goes wrong inside them: unixODBC answers -1 when it has no file
// to read, iODBC hands back the caller's default as for an entry that is not there when it runs
// short of memory, and either leaves errno as its failure set it.
#include <dlfcn.h>
#include <errno.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace {

typedef int (*GetPrivateProfileStringFn)(const char*, const char*, const char*, char*, int,
                                         const char*);

// How a call picked by QuarnFlakyInstallerAnswer is answered.
enum Answer
{
    ANSWER_AS_INSTALLER = 0,  // what unixODBC's installer answers
    ANSWER_MINUS_ONE = 1,     // -1, nothing written
    ANSWER_DEFAULT = 2        // the caller's default, as for an entry that is not there
};

std::atomic<int> s_callsToFail{0};

// The calls one test picked: those for one entry name, or the listings.
struct Rule {
    bool m_isSet = false;
    bool m_isListing = false;
    std::string m_entry;
    int m_answer = ANSWER_AS_INSTALLER;
    int m_errno = 0;
};

std::mutex s_ruleMutex;
Rule s_rule;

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

bool IsPicked(const Rule& in_rule, const char* in_entry)
{
    if (!in_rule.m_isSet)
        return false;
    if (nullptr == in_entry)
        return in_rule.m_isListing;
    return !in_rule.m_isListing && (0 == ::strcasecmp(in_rule.m_entry.c_str(), in_entry));
}

}

extern "C" {

// The next in_calls calls fail: -1, errno as it was.
__attribute__((visibility("default"))) void QuarnFlakyInstallerFail(int in_calls)
{
    s_callsToFail = in_calls;
}

// From now on every call for in_entry (null: every listing) answers as in_answer says (an Answer)
// and leaves errno at in_errno, until the next call of this function; in_answer
// ANSWER_AS_INSTALLER with in_errno 0 picks nothing.
__attribute__((visibility("default"))) void
QuarnFlakyInstallerAnswer(const char* in_entry, int in_answer, int in_errno)
{
    std::lock_guard<std::mutex> lock(s_ruleMutex);
    s_rule = Rule();
    s_rule.m_isSet = (ANSWER_AS_INSTALLER != in_answer) || (0 != in_errno);
    s_rule.m_isListing = (nullptr == in_entry);
    s_rule.m_entry = (nullptr == in_entry) ? "" : in_entry;
    s_rule.m_answer = in_answer;
    s_rule.m_errno = in_errno;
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

    Rule rule;
    {
        std::lock_guard<std::mutex> lock(s_ruleMutex);
        rule = s_rule;
    }
    if (!IsPicked(rule, in_entry))
        return installer(in_section, in_entry, in_default, out_buffer, in_size, in_file);

    int count = -1;
    switch (rule.m_answer)
    {
    case ANSWER_AS_INSTALLER:
        count = installer(in_section, in_entry, in_default, out_buffer, in_size, in_file);
        break;
    case ANSWER_DEFAULT:
    {
        const std::size_t length = std::min(std::strlen(in_default),
                                            static_cast<std::size_t>(in_size) - 1);
        std::memcpy(out_buffer, in_default, length);
        out_buffer[length] = '\0';
        count = static_cast<int>(length);
        break;
    }
    default:
        break;
    }
    errno = rule.m_errno;
    return count;
}
}
