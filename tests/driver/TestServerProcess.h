// The standalone test server in a child process, for programs that load the driver library: the
// library carries its own copy of the protocol, which may not be registered twice in one
// process, so the server cannot run in-process there.
#ifndef QUARN_TESTS_DRIVER_TESTSERVERPROCESS_H
#define QUARN_TESTS_DRIVER_TESTSERVERPROCESS_H

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace Quarn {
namespace DriverTest {

class TestServerProcess {
public:
    void start()
    {
        int pipeEnds[2];
        ASSERT_EQ(0, pipe(pipeEnds));
        m_pid = fork();
        ASSERT_NE(-1, m_pid);
        if (0 == m_pid)
        {
            dup2(pipeEnds[1], STDOUT_FILENO);
            execl(QUARN_TEST_SERVER, QUARN_TEST_SERVER, "--port", "0", nullptr);
            _exit(127);
        }
        close(pipeEnds[1]);
        // "listening on 127.0.0.1:<port>" once it accepts.
        std::string line;
        char c = 0;
        while ((1 == read(pipeEnds[0], &c, 1)) && ('\n' != c))
            line += c;
        close(pipeEnds[0]);
        const std::string::size_type colon = line.rfind(':');
        ASSERT_NE(std::string::npos, colon) << line;
        m_port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
    }

    void stop()
    {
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
    std::uint16_t m_port = 0;
};

}
}

#endif
