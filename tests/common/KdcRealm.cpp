/*
 * Runs the fixture script as a bash child process and ties it to the object's lifetime. The
 * constructor picks a port, and Start spawns the script with it, reads NAME=VALUE lines from its
 * output until READY and then exports them to the environment. The write end of the child's stdin
 * pipe stays open for as long as the realm is wanted; Stop closes it and then reaps the child. A
 * failed attempt gives up its pipes, child and values before the next one begins.
 */
#include "KdcRealm.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace SecurityTest {

namespace {

// The port is released before the script binds it, so another process can take it in between; a
// further attempt picks a port anew.
const int ATTEMPTS = 3;
const int START_TIMEOUT_MS = 60000;

// A port on 127.0.0.1 that is free for both TCP and UDP at the moment; 0 when none is found.
int FindFreePort()
{
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose; getsockname writes the choice back into address, which
        // the UDP bind then reuses while the TCP socket still holds the number.
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        int port = 0;
        if (0 == ::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) &&
            0 == ::getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length))
        {
            port = ntohs(address.sin_port);
            int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (0 != ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof(address)))
                port = 0;
            ::close(udp);
        }
        ::close(tcp);
        if (0 != port)
            return port;
    }
    return 0;
}

long long NowMs()
{
    // The monotonic clock keeps the deadline unmoved when the system time is set. 2 s and
    // 500000000 ns give 2500.
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

} // namespace

KdcRealm::KdcRealm() : m_pid(-1), m_input(-1)
{
    std::string errors;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt)
    {
        std::string error;
        const int port = FindFreePort();
        if (0 == port)
            error = "no free port";
        else if (Start(port, error))
            return;
        errors += "attempt " + std::to_string(attempt + 1) + ": " + error + "\n";
    }
    throw std::runtime_error("cannot start a KDC:\n" + errors);
}

KdcRealm::~KdcRealm()
{
    Stop();
}

bool KdcRealm::Start(int in_port, std::string& out_error)
{
    int input[2];
    int output[2];
    // Without O_CLOEXEC the child would inherit the write end of its own stdin and never see it
    // close. The descriptors made by dup2 don't carry the flag, so they survive the exec.
    if (0 != ::pipe2(input, O_CLOEXEC))
    {
        out_error = std::strerror(errno);
        return false;
    }
    if (0 != ::pipe2(output, O_CLOEXEC))
    {
        out_error = std::strerror(errno);
        ::close(input[0]);
        ::close(input[1]);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    const std::string script = QUARN_KDC_FIXTURE;
    const std::string port = std::to_string(in_port);
    char* const arguments[] = {const_cast<char*>("/bin/bash"), const_cast<char*>(script.c_str()),
                               const_cast<char*>(port.c_str()), nullptr};
    const int spawned = ::posix_spawn(&m_pid, "/bin/bash", &actions, nullptr, arguments, environ);
    // The child's ends are closed here too: with output[1] still open in this process, read would
    // not report the end of the output when the script exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    if (0 != spawned)
    {
        // posix_spawn returns the error number instead of setting errno.
        out_error = std::strerror(spawned);
        m_pid = -1;
        ::close(input[1]);
        ::close(output[0]);
        return false;
    }
    m_input = input[1];

    // Read NAME=VALUE lines until READY, a failure, the end of the output or the deadline.
    std::string pending;
    bool ready = false;
    const long long deadline = NowMs() + START_TIMEOUT_MS;
    while (!ready && out_error.empty())
    {
        // Taken anew each round, so output that trickles in can't stretch the total wait.
        const long long left = deadline - NowMs();
        pollfd poller{output[0], POLLIN, 0};
        if (left <= 0 || ::poll(&poller, 1, static_cast<int>(left)) <= 0)
        {
            out_error = "timed out";
            break;
        }
        char chunk[512];
        const ssize_t count = ::read(output[0], chunk, sizeof(chunk));
        if (count <= 0)
        {
            out_error = "fixture ended: " + pending;
            break;
        }
        pending.append(chunk, static_cast<std::size_t>(count));
        std::size_t end;
        // A read may end inside a line: "A=1\nREA" stores A and leaves "REA" pending for the next
        // chunk.
        while (std::string::npos != (end = pending.find('\n')))
        {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const std::size_t equals = line.find('=');
            if ("READY" == line)
                ready = true;
            else if (0 == line.rfind("FAILED", 0))
                out_error = line;
            else if (std::string::npos != equals)
                m_values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    ::close(output[0]);

    if (!ready)
    {
        // The signal comes first because Stop waits without a time limit. Stop is called here
        // since the destructor doesn't run when the constructor throws.
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
        Stop();
        m_values.clear();
        return false;
    }
    for (const auto& value : m_values)
        ::setenv(value.first.c_str(), value.second.c_str(), 1);
    return true;
}

void KdcRealm::Stop()
{
    if (m_input >= 0)
    {
        // The script stops the KDC and removes the realm when its input closes.
        ::close(m_input);
        m_input = -1;
    }
    // Waiting before the input is closed would block, as the script runs until then. The -1 marks
    // make a second call do nothing.
    if (m_pid > 0)
    {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && EINTR == errno)
        {
        }
        m_pid = -1;
    }
}

} // namespace SecurityTest
