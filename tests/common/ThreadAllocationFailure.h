// Fails chosen allocations of one thread, so that a test can run a call short of memory at each
// of its allocations in turn while every other thread (the listener, the test server) allocates
// as usual. A program that uses it links ThreadAllocationFailure.cpp, which replaces the global
// operator new.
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

}
}

#endif
