// The sole-owner holder of an array made with array-new, with its element count.
#ifndef QUARN_SUPPORT_AUTOARRAYPTR_H
#define QUARN_SUPPORT_AUTOARRAYPTR_H

#include <cstddef>

namespace Quarn {
namespace Support {

/// Owns an array created with new[] and knows its length. Never copied: moving transfers
/// ownership and leaves the source empty. Destruction destroys the elements from the last to
/// the first and frees the array.
template <typename T>
class AutoArrayPtr {
public:
    AutoArrayPtr()
        : m_length(0),
          m_array(nullptr)
    {
    }

    /// Creates an array of in_length value-initialised elements.
    explicit AutoArrayPtr(std::size_t in_length)
        : m_length(in_length),
          m_array(in_length ? new T[in_length]() : nullptr)
    {
    }

    /// Takes ownership of in_array (made with new[]) of in_length elements.
    AutoArrayPtr(T* in_array, std::size_t in_length)
        : m_length(in_length),
          m_array(in_array)
    {
    }

    AutoArrayPtr(AutoArrayPtr&& io_other) noexcept
        : m_length(io_other.m_length),
          m_array(io_other.m_array)
    {
        io_other.m_length = 0;
        io_other.m_array = nullptr;
    }

    AutoArrayPtr(const AutoArrayPtr&) = delete;
    AutoArrayPtr& operator=(const AutoArrayPtr&) = delete;

    ~AutoArrayPtr() { delete[] m_array; }

    AutoArrayPtr& operator=(AutoArrayPtr&& io_other) noexcept
    {
        if (this != &io_other)
        {
            const std::size_t length = io_other.m_length;
            Attach(io_other.Detach(), length);
        }
        return *this;
    }

    /// Takes ownership of in_array, freeing the array held before (unless it is the same one).
    void Attach(T* in_array, std::size_t in_length)
    {
        T* previous = m_array;
        m_array = in_array;
        m_length = in_length;
        if (previous != in_array)
            delete[] previous;
    }

    /// Gives up ownership: returns the array and leaves the holder empty with length 0.
    T* Detach()
    {
        T* array = m_array;
        m_array = nullptr;
        m_length = 0;
        return array;
    }

    /// Frees the array and leaves the holder empty.
    void Clear() { Attach(nullptr, 0); }

    /// Replaces the array with a new one of in_length value-initialised elements.
    void Reallocate(std::size_t in_length)
    {
        T* array = in_length ? new T[in_length]() : nullptr;
        Attach(array, in_length);
    }

    T* Get() const { return m_array; }

    std::size_t GetLength() const { return m_length; }

    bool IsNull() const { return nullptr == m_array; }

    T& operator[](std::size_t in_index) const { return m_array[in_index]; }

private:
    std::size_t m_length;
    T* m_array;
};

}  // namespace Support
}  // namespace Quarn

#endif
