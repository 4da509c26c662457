// Holding a thread of the test at one of the driver's named steps.
#ifndef QUARN_TESTS_DRIVER_STEPHOLD_H
#define QUARN_TESTS_DRIVER_STEPHOLD_H

#include "Support/Tools/step.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The driver follows its named steps on the threads that have a step object under this key.
// Weak, so that another test file of this program may offer the key too; the holds below ask
// for it through the symbol that won.
extern "C" __attribute__((weak, visibility("default"))) pthread_key_t* Quarn_GetStepKey()
{
    static pthread_key_t s_key = [] {
        pthread_key_t made;
        pthread_key_create(&made, nullptr);
        return made;
    }();
    return &s_key;
}

namespace Quarn {
namespace DriverTest {

// How long a hold waits for its thread to reach the step.
constexpr auto STEP_HOLD_LIMIT = std::chrono::seconds(30);

// Holds the thread that attaches it at the driver's step in_step until Release: the thread's
// earlier steps are answered at once, and after the release it steps no more.
class StepHold {
public:
    explicit StepHold(std::string in_step)
        : m_step(std::move(in_step)),
          m_storage(sizeof(QuarnStep) + 1)
    {
        int sockets[2];
        EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets));
        m_object = reinterpret_cast<QuarnStep*>(m_storage.data());
        m_object->socket = sockets[0];
        m_object->prefix[0] = '\0';
        m_controller = sockets[1];
    }

    // After the held thread has ended.
    ~StepHold()
    {
        if (!m_isReleased)
            Release();
        if (-1 != m_object->socket)
            ::close(m_object->socket);
        ::close(m_controller);
    }

    StepHold(const StepHold&) = delete;
    StepHold& operator=(const StepHold&) = delete;

    // On the thread to hold, before its call.
    void Attach() { EXPECT_EQ(0, ::pthread_setspecific(*Quarn_GetStepKey(), m_object)); }

    // A thread that attaches this hold, then makes in_call; the caller joins it.
    template <typename Call>
    std::thread StartHeld(Call in_call)
    {
        return std::thread([this, in_call] {
            Attach();
            in_call();
        });
    }

    // True once the thread waits at the step.
    bool WaitUntilHeld()
    {
        std::string message;
        const auto deadline = std::chrono::steady_clock::now() + STEP_HOLD_LIMIT;
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{m_controller, POLLIN, 0};
            if ((left.count() <= 0) || (1 != ::poll(&readable, 1, static_cast<int>(left.count()))))
                return false;
            char c = 0;
            if (1 != ::read(m_controller, &c, 1))
                return false;
            if ('\0' != c)
            {
                message += c;
                continue;
            }
            if (message == m_step)
                return true;
            message.clear();
            const char goOn = 0;
            if (1 != ::write(m_controller, &goOn, 1))
                return false;
        }
    }

    // Any answer but zero closes the thread's channel: the thread goes on and steps no more.
    void Release()
    {
        m_isReleased = true;
        const char detach = 1;
        EXPECT_EQ(1, ::write(m_controller, &detach, 1));
    }

private:
    std::string m_step;
    std::vector<char> m_storage;
    QuarnStep* m_object;
    int m_controller;
    bool m_isReleased = false;
};

}
}

#endif
