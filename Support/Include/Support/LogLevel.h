// Log levels: a message at level L is written when the logger's level is L or above.
#ifndef QUARN_SUPPORT_LOGLEVEL_H
#define QUARN_SUPPORT_LOGLEVEL_H

#include "Support/quarn_wstring.h"

#include <string>

namespace Quarn {
namespace Support {

enum LogLevel
{
    LOG_OFF = 0,
    LOG_FATAL = 1,
    LOG_ERROR = 2,
    LOG_WARNING = 3,
    LOG_INFO = 4,
    LOG_DEBUG = 5,
    LOG_TRACE = 6,

    LOG_MIN = LOG_OFF,
    LOG_MAX = LOG_TRACE
};

// The five-character names, indexed by level.
extern const char* const LOGLEVEL_STRINGS[LOG_MAX + 1];

// The level's five-character name; "UNKWN" for any other value.
const char* ConvertLogLevelToCString(LogLevel in_logLevel);

// A level from its setting text, blanks around it ignored: a name ("Off" ... "Trace") or digit,
// optionally after "LOG_", in ASCII letters of any case; otherwise the whole text as a number,
// clamped to 0 to 6. False, leaving out_level alone, for any other text, the empty one included.
bool ParseLogLevel(const std::string& in_text, LogLevel& out_level);

// The spellings ParseLogLevel reads, for a message.
const char* LogLevelSpellings();

// ParseLogLevel, where a text it does not read gives LOG_OFF.
LogLevel ConvertStringToLogLevel(const std::string& in_text);
LogLevel ConvertStringToLogLevel(const quarn_wstring& in_text);

}
}

#endif
