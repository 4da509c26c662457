// The one source of handle values for every kind of handle: small positive integers, freed
// values reused oldest first.
#ifndef QUARN_ODBC_HANDLEGENERATOR_H
#define QUARN_ODBC_HANDLEGENERATOR_H

#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"

#include <cstddef>
#include <vector>

namespace Quarn {
namespace ODBC {

// Locks: its own lock only, never held while calling out nor together with a map's lock.
template <typename THandle>
class HandleGenerator {
public:
    // Values 1 to all bits set.
    HandleGenerator();

    // Values in_first to in_last; a small range lets exhaustion be shown.
    HandleGenerator(THandle in_first, THandle in_last);

    HandleGenerator(const HandleGenerator&) = delete;
    HandleGenerator& operator=(const HandleGenerator&) = delete;

    // A value to use, or null when every value is in use. Throws std::bad_alloc, having issued
    // nothing, when the room to give the value back cannot be made.
    THandle GenerateHandle();

    // Gives in_handle back for reuse; never allocates, so that a free cannot fail once it has
    // begun taking its object apart.
    void RemoveHandle(THandle in_handle);

private:
    // Freed values in the order they were freed: pushed on the input vector, taken from the
    // back of the output vector, which is refilled from the input one when it runs dry. Both
    // hold room for every value issued (Reserve), so that a push never allocates.
    class Queue {
    public:
        Queue();

        bool IsEmpty() const;
        void Reserve(std::size_t in_count);
        void Push(THandle in_handle);
        THandle Pop();

    private:
        std::vector<THandle> m_first;
        std::vector<THandle> m_second;
        std::vector<THandle>* m_inputVec;
        std::vector<THandle>* m_outputVec;
    };

    Support::ForkGuardedCriticalSection m_lock{"HandleGenerator"};
    Queue m_freedHandles;

    // The last value that may be issued: all bits set.
    THandle m_maxHandle;

    // The next never-issued value; starts at 1.
    THandle m_nextHandle;

    // Values issued so far: the most that can be given back.
    std::size_t m_issued = 0;
};

}
}

#endif
