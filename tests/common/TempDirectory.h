// A fresh directory below TMPDIR for one test, removed with everything in it when the object goes.
#ifndef QUARN_TESTS_COMMON_TEMPDIRECTORY_H
#define QUARN_TESTS_COMMON_TEMPDIRECTORY_H

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

namespace QuarnTest {

class TempDirectory
{
public:
    TempDirectory()
    {
        const char* base = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. The name has to end in six X's, which
        // mkdtemp replaces to make it unique.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quarnXXXXXX";
        // mkdtemp writes the final name into its argument, so it gets a writable copy; the
        // string's iterators leave out the terminator.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (nullptr == ::mkdtemp(buffer.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = buffer.data();
    }

    ~TempDirectory()
    {
        const std::string command = "rm -rf '" + m_path + "'";
        // A failure is only reported, because an exception leaving a destructor would end the
        // program.
        if (0 != std::system(command.c_str()))
            std::fprintf(stderr, "could not remove %s\n", m_path.c_str());
    }

    // A copy's destructor would remove the directory while the other object still uses it.
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& in_name) const { return m_path + "/" + in_name; }

private:
    std::string m_path;
};

} // namespace QuarnTest

#endif
