// Switches the developer trace on into a fresh file of this process and reads it back.
#ifndef QUARN_TESTS_SUPPORT_STRINGS_TRACECAPTURE_H
#define QUARN_TESTS_SUPPORT_STRINGS_TRACECAPTURE_H

#include "Support/QuarnTrace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

class TraceCapture {
public:
    // The process ID keeps test processes that run side by side apart. A file left at that path is
    // removed first, and the variable is set, replacing an older value, before _quarn_trace_check
    // runs.
    explicit TraceCapture(const char* in_level)
        : m_path(testing::TempDir() + "strings_trace_" + std::to_string(getpid()) + ".trc") {
        std::remove(m_path.c_str());
        setenv("TR4CE", (std::string(in_level) + ":" + m_path).c_str(), 1);
        _quarn_trace_check();
    }

    ~TraceCapture() { std::remove(m_path.c_str()); }

    std::string Read() const {
        // Flushes every open output stream, since text still in a stdio buffer would not be in the
        // file yet.
        std::fflush(nullptr);
        std::ifstream in(m_path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string m_path;
};

#endif
