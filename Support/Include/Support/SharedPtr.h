// A counted reference to a ThreadSafeSharedObject.
#ifndef QUARN_SUPPORT_SHAREDPTR_H
#define QUARN_SUPPORT_SHAREDPTR_H

#include "Support/ThreadSafeSharedObject.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Quarn {
namespace Support {

/// Holds one reference to an object derived from ThreadSafeSharedObject, or none. Taking a
/// pointer retains it, copying retains once more, and destruction or replacement releases the
/// previous object. A SharedPtr does no locking: each one belongs to one owner.
template <typename T>
class SharedPtr {
public:
    SharedPtr()
        : m_object(nullptr)
    {
    }

    SharedPtr(std::nullptr_t)
        : m_object(nullptr)
    {
    }

    /// Retains the object (if any).
    SharedPtr(T* in_object)
        : m_object(in_object)
    {
        if (m_object)
            m_object->Retain();
    }

    SharedPtr(const SharedPtr& in_other)
        : SharedPtr(in_other.m_object)
    {
    }

    template <typename U, typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    SharedPtr(const SharedPtr<U>& in_other)
        : SharedPtr(in_other.Get())
    {
    }

    SharedPtr(SharedPtr&& io_other) noexcept
        : m_object(io_other.m_object)
    {
        io_other.m_object = nullptr;
    }

    ~SharedPtr()
    {
        if (m_object)
            m_object->Release();
    }

    SharedPtr& operator=(const SharedPtr& in_other)
    {
        Reset(in_other.m_object);
        return *this;
    }

    SharedPtr& operator=(SharedPtr&& io_other) noexcept
    {
        if (this != &io_other)
        {
            T* previous = m_object;
            m_object = io_other.m_object;
            io_other.m_object = nullptr;
            if (previous)
                previous->Release();
        }
        return *this;
    }

    SharedPtr& operator=(T* in_object)
    {
        Reset(in_object);
        return *this;
    }

    /// Holds in_object instead of the current object. The new one is retained before the old one
    /// is released, so replacing an object by itself is safe.
    void Reset(T* in_object = nullptr)
    {
        if (in_object)
            in_object->Retain();
        T* previous = m_object;
        m_object = in_object;
        if (previous)
            previous->Release();
    }

    /// Lends the object; the SharedPtr keeps its reference.
    T* Get() const { return m_object; }

    bool IsNull() const { return nullptr == m_object; }

    T* operator->() const { return m_object; }

    T& operator*() const { return *m_object; }

    explicit operator bool() const { return nullptr != m_object; }

private:
    T* m_object;
};

template <typename T, typename U>
bool operator==(const SharedPtr<T>& in_left, const SharedPtr<U>& in_right)
{
    return in_left.Get() == in_right.Get();
}

template <typename T, typename U>
bool operator!=(const SharedPtr<T>& in_left, const SharedPtr<U>& in_right)
{
    return in_left.Get() != in_right.Get();
}

}  // namespace Support
}  // namespace Quarn

#endif
