// Forks while another thread holds a lock of the process, the way a driver thread may hold one at
// the moment an application forks. The holder keeps the lock until the fork has begun (and a
// little longer): a fork that does not wait for it leaves the child with the lock held for ever;
// one that takes the process's locks first waits for the holder. The child runs under an alarm,
// so that a hang ends it instead of the run.
#ifndef QUARN_TESTS_COMMON_FORKWHILEHELD_H
#define QUARN_TESTS_COMMON_FORKWHILEHELD_H

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Quarn {
namespace Test {

// A child that still runs after this long hung.
constexpr unsigned FORKED_CHILD_LIMIT_SECONDS = 20;

// Takes the lock on the holder's thread; releasing the returned hold gives it back there.
using TakeHold = std::function<std::shared_ptr<void>()>;

// Forks while a second thread holds what in_take takes; the child runs in_child and exits with
// its result. Returns the child's wait status.
inline int ForkWhileHeld(const TakeHold& in_take, const std::function<int()>& in_child)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool forked = false;
    std::thread holder([&] {
        std::shared_ptr<void> hold = in_take();
        std::unique_lock<std::mutex> lock(mutex);
        held = true;
        changed.notify_all();
        // The fork may wait for this thread to let go: it lets go after a while even then.
        changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return forked; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    const pid_t child = fork();
    if (0 == child)
    {
        alarm(FORKED_CHILD_LIMIT_SECONDS);
        const int result = in_child();
        // Straight to the system, past a sanitizer's exit checks: the parent's threads, which
        // the child never had, are no leaks of the child.
        syscall(SYS_exit_group, result);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        forked = true;
    }
    changed.notify_all();
    holder.join();
    int status = -1;
    EXPECT_EQ(child, waitpid(child, &status, 0));
    return status;
}

// How a child ended, for a failure message.
inline std::string DescribeChildEnd(int in_status)
{
    if (WIFEXITED(in_status))
        return "exit " + std::to_string(WEXITSTATUS(in_status));
    if (WIFSIGNALED(in_status) && (SIGALRM == WTERMSIG(in_status)))
        return "hung";
    return "wait status " + std::to_string(in_status);
}

}
}

#endif
