// The count of the application's calls on a handle that has no task container, and the begin of
// its release, in one word: a call's start and the release's begin exclude each other without
// a lock.
#ifndef QUARN_ODBC_CALLGATE_H
#define QUARN_ODBC_CALLGATE_H

#include <atomic>
#include <cstdint>

namespace Quarn {
namespace ODBC {

class CallGate {
public:
    // Counts a call in; false once a release has begun.
    bool Enter()
    {
        std::uint32_t word = m_word.load();
        do
        {
            if (0 != (word & RELEASING))
                return false;
        } while (!m_word.compare_exchange_weak(word, word + CALL));
        return true;
    }

    void Leave() { m_word.fetch_sub(CALL); }

    // Begins the release when no call is counted and none has begun; false otherwise.
    bool BeginRelease()
    {
        std::uint32_t idle = 0;
        return m_word.compare_exchange_strong(idle, RELEASING);
    }

    // Ends a begun release when the handle stays.
    void CancelRelease() { m_word.fetch_and(~RELEASING); }

    bool IsReleasing() const { return 0 != (m_word.load() & RELEASING); }

private:
    static constexpr std::uint32_t RELEASING = 1;
    static constexpr std::uint32_t CALL = 2;

    std::atomic<std::uint32_t> m_word{0};
};

}
}

#endif
