// The level threshold, namespace filter and locale common to the DSI logs; subclasses write
// the finished lines.
#ifndef QUARN_DSI_DSILOGGER_H
#define QUARN_DSI_DSILOGGER_H

#include "Support/ILogger.h"
#include "Support/LogLevel.h"

#include <atomic>
#include <cstdarg>
#include <string>

namespace Quarn {
namespace DSI {

class DSILogger : public Support::ILogger {
public:
    // Level, namespace filter and locale from the driver's settings.
    DSILogger();

    // The given level (0 to 6, else the process stops) and namespace filter; locale from the
    // driver's settings.
    DSILogger(Support::LogLevel in_logLevel, const std::string& in_logNamespace);

    ~DSILogger() override;

    const std::string& GetLocale() const override { return m_locale; }
    // Final: callers that ask on every call read it without a virtual call.
    Support::LogLevel GetLogLevel() const final
    {
        return m_logLevel.load(std::memory_order_relaxed);
    }
    void SetLocale(const std::string& in_locale) override { m_locale = in_locale; }
    void SetLogLevel(Support::LogLevel in_logLevel) override
    {
        m_logLevel.store(in_logLevel, std::memory_order_relaxed);
    }

    const std::string& GetLogNamespace() const { return m_logNamespace; }

    void LogDebug(const char* in_namespace, const char* in_class, const char* in_function,
                  const char* in_format, ...) override __attribute__((format(printf, 5, 6)));

    void LogError(const char* in_namespace, const char* in_class, const char* in_function,
                  const Support::ErrorException& in_exception) override;

    void LogError(const char* in_namespace, const char* in_class, const char* in_function,
                  const char* in_format, ...) override __attribute__((format(printf, 5, 6)));

    void LogFatal(const char* in_namespace, const char* in_class, const char* in_function,
                  const char* in_format, ...) override __attribute__((format(printf, 5, 6)));

    void LogFunctionEntrance(const char* in_namespace, const char* in_class,
                             const char* in_function) override;

    void LogInfo(const char* in_namespace, const char* in_class, const char* in_function,
                 const char* in_format, ...) override __attribute__((format(printf, 5, 6)));

    void LogTrace(const char* in_namespace, const char* in_class, const char* in_function,
                  const char* in_format, ...) override __attribute__((format(printf, 5, 6)));

    void LogWarning(const char* in_namespace, const char* in_class, const char* in_function,
                    const char* in_format, ...) override __attribute__((format(printf, 5, 6)));

protected:
    // Writes one line that passed the level and namespace checks.
    virtual void LogLine(Support::LogLevel in_logLevel, const char* in_namespace,
                         const char* in_class, const char* in_function, const char* in_format,
                         va_list in_args) __attribute__((format(printf, 6, 0))) = 0;

private:
    // The level admits the call and its namespace begins with the filter.
    bool IsLogged(Support::LogLevel in_logLevel, const char* in_namespace) const;

    void LogLineFormatted(Support::LogLevel in_logLevel, const char* in_namespace,
                          const char* in_class, const char* in_function, const char* in_format, ...)
        __attribute__((format(printf, 6, 7)));

    // Threads log while a connection's settings change the level.
    std::atomic<Support::LogLevel> m_logLevel;
    std::string m_logNamespace;
    std::string m_locale;
};

}
}

#endif
