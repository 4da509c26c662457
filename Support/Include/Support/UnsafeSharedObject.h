// The base of objects that are shared within one thread, such as files: a reference count that
// is not synchronised and must be back at zero when the object goes.
#ifndef QUARN_SUPPORT_UNSAFESHAREDOBJECT_H
#define QUARN_SUPPORT_UNSAFESHAREDOBJECT_H

#include <cstdint>

namespace Quarn {
namespace Support {

/// A reference-counted object for use by one thread at a time. A new object has count 0; its
/// first holder retains it and the release that brings the count back to 0 deletes it. An object
/// owned by a single holder (never retained) is simply deleted with the count at 0.
class UnsafeSharedObject {
public:
    UnsafeSharedObject()
        : m_refCount(0)
    {
    }

    // A copy is a new object: it has no holders yet, whatever the source's count.
    UnsafeSharedObject(const UnsafeSharedObject&)
        : m_refCount(0)
    {
    }
    UnsafeSharedObject& operator=(const UnsafeSharedObject&) { return *this; }

    /// Requires the count to be 0: a held object must not be destroyed.
    virtual ~UnsafeSharedObject();

    /// Adds one reference.
    void Retain() const { ++m_refCount; }

    /// Drops one reference; the last one deletes the object. Releasing an object that nobody
    /// holds stops the process.
    void Release() const;

    /// The number of holders.
    std::int64_t GetRefCount() const { return m_refCount; }

private:
    mutable std::int64_t m_refCount;
};

}  // namespace Support
}  // namespace Quarn

#endif
