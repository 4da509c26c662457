// The standalone test server in a child process, for programs that load the driver library: the
// library carries its own copy of the protocol, which may not be registered twice in one
// process, so the server cannot run in-process there.
#ifndef QUARN_TESTS_DRIVER_TESTSERVERPROCESS_H
#define QUARN_TESTS_DRIVER_TESTSERVERPROCESS_H

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Quarn {
namespace DriverTest {

class TestServerProcess {
public:
    // in_arguments follow the port, e.g. "--report-users".
    void start(const std::vector<std::string>& in_arguments = {})
    {
        int pipeEnds[2];
        ASSERT_EQ(0, pipe(pipeEnds));
        std::vector<const char*> argv = {QUARN_TEST_SERVER, "--port", "0"};
        for (const std::string& argument : in_arguments)
            argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        m_pid = fork();
        ASSERT_NE(-1, m_pid);
        if (0 == m_pid)
        {
            // A test that aborts must not leave the server holding its output open: ctest would
            // wait for it until the time-out.
            if ((0 != prctl(PR_SET_PDEATHSIG, SIGKILL)) || (getppid() != parent))
                _exit(127);
            dup2(pipeEnds[1], STDOUT_FILENO);
            execv(QUARN_TEST_SERVER, const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        close(pipeEnds[1]);
        m_output = pipeEnds[0];
        // "listening on 127.0.0.1:<port>" once it accepts.
        const std::string line = readLine();
        const std::string::size_type colon = line.rfind(':');
        ASSERT_NE(std::string::npos, colon) << line;
        m_port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
    }

    // The server's next line of output, without its end; "" once the output has ended.
    std::string readLine()
    {
        std::string line;
        char c = 0;
        while ((m_output >= 0) && (1 == read(m_output, &c, 1)) && ('\n' != c))
            line += c;
        return line;
    }

    void stop()
    {
        if (m_output >= 0)
        {
            close(m_output);
            m_output = -1;
        }
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    std::uint16_t port() const { return m_port; }
    bool running() const { return m_pid > 0; }

    ~TestServerProcess() { stop(); }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::uint16_t m_port = 0;
};

}
}

#endif
