// The base of objects shared between several owners, with a lock-free reference count.
#ifndef QUARN_SUPPORT_THREADSAFESHAREDOBJECT_H
#define QUARN_SUPPORT_THREADSAFESHAREDOBJECT_H

#include <atomic>
#include <cstdint>

namespace Quarn {
namespace Support {

/// A reference-counted object. A new object has count 0; its first holder retains it, and the
/// release that brings the count back to 0 runs OnFinalRelease(), which deletes the object by
/// default. Retain and Release may be called from any thread.
class ThreadSafeSharedObject {
public:
    /// Adds one reference; aborts if the count would wrap to 0.
    void Retain() const;

    /// Drops one reference; the last one runs OnFinalRelease(). The caller must not touch the
    /// object afterwards.
    void Release() const;

    /// The number of references now; for owners that check they hold the last one.
    std::uint32_t GetRefCount() const { return m_refCount.load(std::memory_order_acquire); }

    ThreadSafeSharedObject()
        : m_refCount(0)
    {
    }

    // A copy is a new object: it has no holders yet, whatever the source's count.
    ThreadSafeSharedObject(const ThreadSafeSharedObject&)
        : m_refCount(0)
    {
    }
    ThreadSafeSharedObject& operator=(const ThreadSafeSharedObject&) { return *this; }

    /// Requires the count to be 0 (a held object must not be destroyed).
    virtual ~ThreadSafeSharedObject();

protected:
    /// Runs when the last reference is released; the default deletes the object.
    virtual void OnFinalRelease() const;

private:
    mutable std::atomic<std::uint32_t> m_refCount;
};

}  // namespace Support
}  // namespace Quarn

#endif
