/*
 * Keeps an intrusive atomic reference count that holders raise and drop through const methods.
 * Retain and Release change it by compare-and-swap loops, so each works from the value it really
 * replaced. The Release that takes the count from 1 to 0 goes on to OnFinalRelease, which deletes
 * the object.
 */
#include "Support/ThreadSafeSharedObject.h"

#include "Support/QuarnAbort.h"

namespace Quarn {
namespace Support {

void ThreadSafeSharedObject::Retain() const
{
    std::uint32_t current = m_refCount.load(std::memory_order_relaxed);
    while (!m_refCount.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel,
                                             std::memory_order_relaxed))
    {
    }
    // The counter is unsigned 32-bit, so raising 4294967295 wraps to 0, and a later Release would
    // misjudge who holds the object.
    if (0 == static_cast<std::uint32_t>(current + 1))
    {
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "%s",
                           "Incrementing the refcount should never result in 0.");
    }
}

void ThreadSafeSharedObject::Release() const
{
    std::uint32_t current = m_refCount.load(std::memory_order_relaxed);
    do
    {
        // Releasing an object that nobody holds would wrap the count and keep a dead object.
        QUARN_ASSERT(0 != current);
    } while (!m_refCount.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel,
                                               std::memory_order_relaxed));
    // current is the value before the decrement, so 1 means this call dropped the last reference.
    if (1 == current)
        OnFinalRelease();
}

void ThreadSafeSharedObject::OnFinalRelease() const
{
    QUARN_ASSERT(!m_refCount);
    delete this;
}

ThreadSafeSharedObject::~ThreadSafeSharedObject()
{
    QUARN_ASSERT(!m_refCount);
}

}  // namespace Support
}  // namespace Quarn
