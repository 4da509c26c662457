// Helpers of the security tests: the fake GSS-API library's state, thrown diagnostics, and a
// logger that keeps its lines.
#ifndef QUARN_TESTS_SECURITYTESTSUPPORT_H
#define QUARN_TESTS_SECURITYTESTSUPPORT_H

#include "FakeGssApi.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace SecurityTest {

/// True while the library at in_path is loaded in the process.
inline bool IsLibraryOpen(const std::string& in_path)
{
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so asking never loads it.
    // A handle that is found still counts as a reference and must be closed, or this check itself
    // would keep the library open.
    void* handle = ::dlopen(in_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (nullptr == handle)
        return false;
    ::dlclose(handle);
    return true;
}

/// The state of the fake library at in_path, which must be loaded.
inline FakeGssState& FakeState(const std::string& in_path)
{
    // The reference taken here is given back before the state is read, so the library stays mapped
    // only because the caller's wrapper holds it. The returned reference is valid until that
    // wrapper unloads. After a reload the function must be called again, as the new copy has its
    // own state.
    void* handle = ::dlopen(in_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (nullptr == handle)
        throw std::runtime_error("fake GSS-API library not loaded");
    typedef FakeGssState* (*StateFunction)();
    StateFunction function =
        reinterpret_cast<StateFunction>(::dlsym(handle, FAKE_GSS_STATE_SYMBOL));
    ::dlclose(handle);
    return *function();
}

/// What a call threw: the message key and the parameters' texts.
struct Thrown
{
    std::string m_key;
    std::vector<std::string> m_parameters;
};

// Runs the call and turns an ErrorException into plain strings that tests can compare. Exceptions
// of other types pass through and fail the test in the framework.
template <typename TCall>
Thrown CatchError(TCall&& in_call)
{
    // The placeholder matches no real message key, so a call that unexpectedly succeeds fails the
    // key comparison with a readable value.
    Thrown thrown{"<nothing thrown>", {}};
    try
    {
        in_call();
    }
    catch (const Quarn::Support::ErrorException& in_exception)
    {
        thrown.m_key = in_exception.GetMessageKeyOrText().GetAsUTF8();
        for (const Quarn::Support::quarn_wstring& parameter : in_exception.GetMessageParams())
            thrown.m_parameters.push_back(parameter.GetAsUTF8());
    }
    return thrown;
}

/// Keeps every line it is given as "LEVEL Class::Function: text".
class RecordingLogger : public Quarn::Support::ILogger
{
public:
    // The level is only reported through GetLogLevel. The methods below record whatever reaches
    // them, so leaving out lines is up to the code that logs.
    explicit RecordingLogger(Quarn::Support::LogLevel in_level) : m_level(in_level) {}

    // Filled in the order of the calls and without a lock, so only one thread at a time may log
    // here.
    std::vector<std::string> m_lines;

    const std::string& GetLocale() const override { return m_locale; }
    Quarn::Support::LogLevel GetLogLevel() const override { return m_level; }
    void SetLocale(const std::string& in_locale) override { m_locale = in_locale; }
    void SetLogLevel(Quarn::Support::LogLevel in_level) override { m_level = in_level; }

    void LogFunctionEntrance(const char*, const char* in_class, const char* in_function) override
    {
        m_lines.push_back(std::string("ENTER ") + in_class + "::" + in_function);
    }
    // The overload for exceptions. The formatted LogError made by the macro below starts its lines
    // with the same "ERROR", so the two differ only in their text.
    void LogError(const char*, const char* in_class, const char* in_function,
                  const Quarn::Support::ErrorException& in_exception) override
    {
        m_lines.push_back(std::string("ERROR ") + in_class + "::" + in_function + ": " +
                          in_exception.ToString().GetAsUTF8());
    }

// Defines one printf-style method. The level must be a string literal because it is joined to a
// blank at compile time. Texts are cut to 4095 characters by the size passed to vsnprintf, and the
// first argument is not recorded.
#define QUARN_RECORD(method, level)                                                        \
    void method(const char*, const char* in_class, const char* in_function,               \
                const char* in_format, ...) override                                      \
    {                                                                                      \
        char text[4096];                                                                   \
        va_list args;                                                                      \
        va_start(args, in_format);                                                         \
        std::vsnprintf(text, sizeof(text), in_format, args);                               \
        va_end(args);                                                                      \
        m_lines.push_back(std::string(level " ") + in_class + "::" + in_function + ": " +  \
                          text);                                                           \
    }
    QUARN_RECORD(LogDebug, "DEBUG")
    QUARN_RECORD(LogError, "ERROR")
    QUARN_RECORD(LogFatal, "FATAL")
    QUARN_RECORD(LogInfo, "INFO")
    QUARN_RECORD(LogTrace, "TRACE")
    QUARN_RECORD(LogWarning, "WARN")
#undef QUARN_RECORD

private:
    Quarn::Support::LogLevel m_level;
    std::string m_locale;
};

} // namespace SecurityTest

#endif
