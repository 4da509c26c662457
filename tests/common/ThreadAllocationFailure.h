// Fails chosen allocations of one thread, so that a test can run a call short of memory at each
// of its allocations in turn while every other thread (the listener, the test server) allocates
// as usual; or of every thread but the caller, so that the driver's own threads run short while
// the caller waits for them. A program that uses it links ThreadAllocationFailure.cpp, which
// replaces the global operator new.
#ifndef QUARN_TESTS_COMMON_THREADALLOCATIONFAILURE_H
#define QUARN_TESTS_COMMON_THREADALLOCATIONFAILURE_H

#include <cstddef>

namespace Quarn {
namespace Test {

class ThreadAllocationFailure {
public:
    enum Mode
    {
        ONCE,        // only the chosen allocation fails
        FROM_THEN_ON // the chosen one and every later one of the scope fail
    };

    // Inside the scope, the calling thread's in_nth allocation (counted from 1) fails with
    // std::bad_alloc. Scopes do not nest.
    explicit ThreadAllocationFailure(std::size_t in_nth, Mode in_mode = ONCE);
    ~ThreadAllocationFailure();

    ThreadAllocationFailure(const ThreadAllocationFailure&) = delete;
    ThreadAllocationFailure& operator=(const ThreadAllocationFailure&) = delete;

    // Whether an allocation has failed so far in the scope.
    bool HasFailed() const;

    // Ends the failures early; the count goes on.
    void Lift();

    // The thread's allocations so far in the scope, failed ones included.
    std::size_t Count() const;
};

// Inside the scope, the in_nth allocation (counted from 1) that any thread but the calling one
// makes fails with std::bad_alloc, once or from then on: the threads a call hands its work to (a
// connection's listener) run short while the caller waits. Every thread of the process counts,
// so the program runs nothing else meanwhile (its test server in another process). Scopes do not
// nest.
class OtherThreadsAllocationFailure {
public:
    explicit OtherThreadsAllocationFailure(std::size_t in_nth,
                                           ThreadAllocationFailure::Mode in_mode =
                                               ThreadAllocationFailure::ONCE);
    ~OtherThreadsAllocationFailure();

    OtherThreadsAllocationFailure(const OtherThreadsAllocationFailure&) = delete;
    OtherThreadsAllocationFailure& operator=(const OtherThreadsAllocationFailure&) = delete;

    // Whether an allocation has failed so far in the scope.
    bool HasFailed() const;

    // Ends the failures early, from any thread, allocating nothing; the count goes on.
    static void Lift();

    // The calling thread's allocations never count for these scopes, from now on: a thread of
    // the program's own that must not run short (an in-process test server's).
    static void ExemptCallingThread();
};

}
}

#endif
