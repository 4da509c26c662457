// A log that runs short of memory on every thread but the one that made it: the client's
// listener thread finds no memory for a log line, while the test's own calls log as usual.
#ifndef QUARN_TESTS_DSII_LISTENERSHORTLOGGER_H
#define QUARN_TESTS_DSII_LISTENERSHORTLOGGER_H

#include "DSI/DSILogger.h"

#include <atomic>
#include <cstdarg>
#include <new>
#include <thread>

namespace OrvanTest {

class ListenerShortLogger : public Quarn::DSI::DSILogger {
public:
    ListenerShortLogger() : DSILogger(Quarn::Support::LOG_TRACE, "") {}

    // Log lines refused on other threads so far.
    int Refused() const { return m_refused.load(); }

protected:
    void LogLine(Quarn::Support::LogLevel, const char*, const char*, const char*, const char*,
                 va_list) override
    {
        if (std::this_thread::get_id() == m_owner)
            return;
        ++m_refused;
        throw std::bad_alloc();
    }

private:
    const std::thread::id m_owner = std::this_thread::get_id();
    std::atomic<int> m_refused{0};
};

}

#endif
