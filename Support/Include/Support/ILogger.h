// The levelled logger through which every layer above the trace writes its log. Each call
// names the namespace, class and function it comes from and takes a printf-style format.
#ifndef QUARN_SUPPORT_ILOGGER_H
#define QUARN_SUPPORT_ILOGGER_H

#include "Support/LogLevel.h"

#include <string>

namespace Quarn {
namespace Support {

// Abstract logging interface that holds no state and filters nothing itself: the implementation
// keeps the level and locale and decides what becomes of each call. Callers pass three C strings
// for the origin, then printf arguments or, for an error, an ErrorException, which is only
// referenced here and so needs no full definition.
class ErrorException;

class ILogger {
public:
    virtual ~ILogger() {}

    virtual const std::string& GetLocale() const = 0;

    // A log call's arguments are evaluated whatever the level, so costly text is worth building
    // only after asking here.
    virtual LogLevel GetLogLevel() const = 0;

    // The implicit this is argument 1, which makes in_format 5 and its values start at 6. Variable
    // text goes in through "%s", or a '%' in it would be read as a conversion.
    virtual void LogDebug(const char* in_namespace, const char* in_class, const char* in_function,
                          const char* in_format, ...) __attribute__((format(printf, 5, 6))) = 0;

    virtual void LogError(const char* in_namespace, const char* in_class, const char* in_function,
                          const ErrorException& in_exception) = 0;

    virtual void LogError(const char* in_namespace, const char* in_class, const char* in_function,
                          const char* in_format, ...) __attribute__((format(printf, 5, 6))) = 0;

    virtual void LogFatal(const char* in_namespace, const char* in_class, const char* in_function,
                          const char* in_format, ...) __attribute__((format(printf, 5, 6))) = 0;

    virtual void LogFunctionEntrance(const char* in_namespace, const char* in_class,
                                     const char* in_function) = 0;

    virtual void LogInfo(const char* in_namespace, const char* in_class, const char* in_function,
                         const char* in_format, ...) __attribute__((format(printf, 5, 6))) = 0;

    virtual void LogTrace(const char* in_namespace, const char* in_class, const char* in_function,
                          const char* in_format, ...) __attribute__((format(printf, 5, 6))) = 0;

    virtual void LogWarning(const char* in_namespace, const char* in_class, const char* in_function,
                            const char* in_format, ...) __attribute__((format(printf, 5, 6))) = 0;

    virtual void SetLocale(const std::string& in_locale) = 0;

    virtual void SetLogLevel(LogLevel in_logLevel) = 0;
};

}
}

#endif
