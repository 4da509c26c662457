// The report lines of the exit test programs: tab-separated fields, one line a call, a record
// or a value, each written at once.
#pragma once

#include <cstdio>
#include <string>

namespace QuarnExitTest {

// Each line leaves at once: a process that dies at exit keeps what it reported.
inline void Line(const std::string& in_line)
{
    std::fwrite(in_line.data(), 1, in_line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Tabs and line ends of a text as blanks, so that it stays one field.
inline std::string Field(const char* in_text)
{
    std::string out(in_text);
    for (char& c : out)
    {
        if ('\t' == c || '\n' == c || '\r' == c)
            c = ' ';
    }
    return out;
}

}
