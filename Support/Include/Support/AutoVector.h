// A vector that owns the objects its elements point to.
#ifndef QUARN_SUPPORT_AUTOVECTOR_H
#define QUARN_SUPPORT_AUTOVECTOR_H

#include "Support/AutoPtr.h"
#include "Support/QuarnAbort.h"

#include <cstddef>
#include <vector>

namespace Quarn {
namespace Support {

/// A vector of owned pointers (null entries allowed), freed through TDeallocator::Free. Never
/// copied: moving transfers every element and leaves the source empty.
template <typename T, typename TDeallocator = AutoPtr_DefaultDeallocator<T>>
class AutoVector {
public:
    typedef typename std::vector<T*>::const_iterator const_iterator;
    typedef typename std::vector<T*>::size_type size_type;

    AutoVector() = default;

    AutoVector(AutoVector&& io_other) noexcept
        : m_elements(std::move(io_other.m_elements))
    {
        io_other.m_elements.clear();
    }

    AutoVector(const AutoVector&) = delete;
    AutoVector& operator=(const AutoVector&) = delete;

    AutoVector& operator=(AutoVector&& io_other) noexcept
    {
        if (this != &io_other)
        {
            DeleteClear();
            m_elements.swap(io_other.m_elements);
        }
        return *this;
    }

    ~AutoVector() { DeleteClear(); }

    /// Appends in_element. Ownership is always taken: if appending fails, the element is freed
    /// before the failure propagates.
    void TakeOwnership(T* in_element)
    {
        try
        {
            m_elements.push_back(in_element);
        }
        catch (...)
        {
            TDeallocator::Free(in_element);
            throw;
        }
    }

    /// Sets the size: elements that fall away are freed, and growing appends in_fill. A non-null
    /// in_fill may fill at most one new slot (one object cannot have two owners); it is owned
    /// from the call on, and freed at once when the vector does not grow.
    void DeleteResize(size_type in_size, T* in_fill = nullptr)
    {
        const size_type size = m_elements.size();
        QUARN_ASSERT(nullptr == in_fill || in_size <= size + 1);
        if (in_size <= size)
        {
            for (size_type i = size; i > in_size; --i)
                TDeallocator::Free(m_elements[i - 1]);
            m_elements.resize(in_size);
            TDeallocator::Free(in_fill);
            return;
        }
        try
        {
            m_elements.resize(in_size, in_fill);
        }
        catch (...)
        {
            TDeallocator::Free(in_fill);
            throw;
        }
    }

    /// Frees every element and empties the vector.
    void DeleteClear()
    {
        for (size_type i = m_elements.size(); i > 0; --i)
            TDeallocator::Free(m_elements[i - 1]);
        m_elements.clear();
    }

    /// Frees the element at in_index and removes it.
    void DeleteErase(size_type in_index)
    {
        T* element = m_elements.at(in_index);
        m_elements.erase(m_elements.begin() + in_index);
        TDeallocator::Free(element);
    }

    /// Gives up ownership of the element at in_index, leaving a null entry in its place.
    T* Detach(size_type in_index)
    {
        T* element = m_elements.at(in_index);
        m_elements[in_index] = nullptr;
        return element;
    }

    void reserve(size_type in_capacity) { m_elements.reserve(in_capacity); }

    size_type size() const { return m_elements.size(); }

    bool empty() const { return m_elements.empty(); }

    /// Lends the element; the vector keeps ownership.
    T* operator[](size_type in_index) const { return m_elements[in_index]; }

    T* at(size_type in_index) const { return m_elements.at(in_index); }

    T* back() const { return m_elements.back(); }

    const_iterator begin() const { return m_elements.begin(); }

    const_iterator end() const { return m_elements.end(); }

    /// The element pointers, lent.
    const std::vector<T*>& GetVector() const { return m_elements; }

private:
    std::vector<T*> m_elements;
};

}  // namespace Support
}  // namespace Quarn

#endif
