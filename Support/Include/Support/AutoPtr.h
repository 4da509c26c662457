// The sole-owner holder of one object, and the deallocator policies of the owning holders.
#ifndef QUARN_SUPPORT_AUTOPTR_H
#define QUARN_SUPPORT_AUTOPTR_H

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Quarn {
namespace Support {

/// Deletes the object; a null pointer is ignored.
template <typename T>
struct AutoPtr_DefaultDeallocator {
    static void Free(T* in_object) { delete in_object; }
};

/// Frees nothing: the holder lends rather than owns.
template <typename T>
struct NonDeleter {
    static void Free(T*) {}
};

/// Gives back the holder's reference to a shared OpenSSL wrapper.
template <typename T>
struct OpenSslWrapperDeleter {
    static void Free(T* in_object)
    {
        if (in_object)
            in_object->Release();
    }
};

/// Owns one object, or none, and frees it through TDeallocator::Free. It is never copied:
/// moving it transfers ownership and leaves the source empty. An AutoPtr of a derived type
/// moves into one of its base type.
template <typename T, typename TDeallocator = AutoPtr_DefaultDeallocator<T>>
class AutoPtr {
public:
    AutoPtr()
        : m_object(nullptr)
    {
    }

    AutoPtr(std::nullptr_t)
        : m_object(nullptr)
    {
    }

    /// Takes ownership of in_object.
    explicit AutoPtr(T* in_object)
        : m_object(in_object)
    {
    }

    AutoPtr(AutoPtr&& io_other) noexcept
        : m_object(io_other.Detach())
    {
    }

    template <typename U, typename UDeallocator,
              typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    AutoPtr(AutoPtr<U, UDeallocator>&& io_other) noexcept
        : m_object(io_other.Detach())
    {
    }

    AutoPtr(const AutoPtr&) = delete;
    AutoPtr& operator=(const AutoPtr&) = delete;

    ~AutoPtr() { TDeallocator::Free(m_object); }

    AutoPtr& operator=(AutoPtr&& io_other) noexcept
    {
        if (this != &io_other)
            Attach(io_other.Detach());
        return *this;
    }

    template <typename U, typename UDeallocator,
              typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    AutoPtr& operator=(AutoPtr<U, UDeallocator>&& io_other) noexcept
    {
        Attach(io_other.Detach());
        return *this;
    }

    AutoPtr& operator=(std::nullptr_t)
    {
        Attach(nullptr);
        return *this;
    }

    /// Takes ownership of in_object, freeing the object held before. Attaching the object
    /// already held changes nothing (freeing it would leave the holder dangling).
    void Attach(T* in_object)
    {
        if (in_object == m_object)
            return;
        T* previous = m_object;
        m_object = in_object;
        TDeallocator::Free(previous);
    }

    /// Gives up ownership: returns the object and leaves the holder empty.
    T* Detach()
    {
        T* object = m_object;
        m_object = nullptr;
        return object;
    }

    /// Frees the object and leaves the holder empty.
    void Clear() { Attach(nullptr); }

    /// Lends the object; the holder keeps ownership.
    T* Get() const { return m_object; }

    bool IsNull() const { return nullptr == m_object; }

    T* operator->() const { return m_object; }

    T& operator*() const { return *m_object; }

private:
    T* m_object;
};

}  // namespace Support
}  // namespace Quarn

#endif
