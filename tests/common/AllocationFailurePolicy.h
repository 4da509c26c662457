// Which allocations of a run short of memory fail: while armed every allocation is counted from
// 1, the one at the chosen position fails, and under a lasting shortage every one after it too.
// The process-wide failing allocators keep it in atomic cells, the per-thread one in plain
// thread-local cells. Header only, and it allocates nothing: an allocator that replaces malloc
// uses it, and so does the preloaded one, which must stay a shared object of its own.
#ifndef QUARN_TESTS_COMMON_ALLOCATIONFAILUREPOLICY_H
#define QUARN_TESTS_COMMON_ALLOCATIONFAILUREPOLICY_H

namespace Quarn {
namespace Test {

// The part of std::atomic's interface the policy uses, for state that only one thread reaches.
template <typename T>
class PlainCell {
public:
    constexpr PlainCell(T in_value) : m_value(in_value) {}

    T load() const { return m_value; }
    void store(T in_value) { m_value = in_value; }

    T fetch_add(T in_delta)
    {
        const T old = m_value;
        m_value += in_delta;
        return old;
    }

private:
    T m_value;
};

// Constant-initialised and trivially destroyed with either kind of cell, so that a static or
// thread-local policy needs no code to start or end (which could itself allocate).
template <template <typename> class TCell>
class AllocationFailurePolicy {
public:
    // Counting starts again from 0. A position of 0 only counts; otherwise allocation number
    // in_position fails, and with in_isLasting every one after it too, until Lift.
    void Arm(long in_position, bool in_isLasting)
    {
        m_counted.store(0);
        m_failed.store(0);
        m_failAt.store(in_position);
        m_isLasting.store(in_isLasting);
        m_isArmed.store(true);
    }

    // Memory is back: nothing fails any more; counting goes on.
    void Lift() { m_failAt.store(0); }

    // Stops counting and failing; the counts stay readable.
    void Disarm() { m_isArmed.store(false); }

    // Counts an allocation (when armed) and tells whether it is to fail.
    bool ShouldFail()
    {
        if (!m_isArmed.load())
            return false;
        const long position = m_counted.fetch_add(1) + 1;
        const long failAt = m_failAt.load();
        if ((0 == failAt) || (position < failAt) ||
            ((position > failAt) && !m_isLasting.load()))
            return false;
        m_failed.fetch_add(1);
        return true;
    }

    // Allocations counted since Arm, failed ones included.
    long Counted() const { return m_counted.load(); }

    // Allocations failed since Arm.
    long Failed() const { return m_failed.load(); }

private:
    TCell<bool> m_isArmed{false};
    TCell<long> m_failAt{0};
    TCell<bool> m_isLasting{false};
    TCell<long> m_counted{0};
    TCell<long> m_failed{0};
};

}  // namespace Test
}  // namespace Quarn

#endif
