// An ordered map that owns the objects its values point to.
#ifndef QUARN_SUPPORT_AUTOVALUEMAP_H
#define QUARN_SUPPORT_AUTOVALUEMAP_H

#include "Support/AutoPtr.h"

#include <functional>
#include <map>
#include <utility>

namespace Quarn {
namespace Support {

/// An ordered map from key to owned value pointer, freed through TDeallocator::Free. Never
/// copied: moving transfers every entry and leaves the source empty.
template <typename TKey, typename TValue, typename TCompare = std::less<TKey>,
          typename TDeallocator = AutoPtr_DefaultDeallocator<TValue>>
class AutoValueMap {
public:
    typedef std::map<TKey, TValue*, TCompare> MapType;
    typedef typename MapType::const_iterator const_iterator;
    typedef typename MapType::size_type size_type;

    AutoValueMap() = default;

    explicit AutoValueMap(const TCompare& in_compare)
        : m_map(in_compare)
    {
    }

    AutoValueMap(AutoValueMap&& io_other) noexcept
        : m_map(std::move(io_other.m_map))
    {
        io_other.m_map.clear();
    }

    AutoValueMap(const AutoValueMap&) = delete;
    AutoValueMap& operator=(const AutoValueMap&) = delete;

    AutoValueMap& operator=(AutoValueMap&& io_other) noexcept
    {
        if (this != &io_other)
        {
            DeleteClear();
            m_map.swap(io_other.m_map);
        }
        return *this;
    }

    ~AutoValueMap() { DeleteClear(); }

    /// Stores in_value under in_key, freeing the value the key held before (unless it is the
    /// same object). Ownership is always taken: if insertion fails, in_value is freed before the
    /// failure propagates.
    void TakeOwnership(const TKey& in_key, TValue* in_value)
    {
        TDeallocator::Free(Exchange(in_key, in_value));
    }

    /// Stores in_value under in_key in place and gives the value the key held before back to
    /// the caller (null when there was none), so that the caller decides when to free it.
    /// Ownership of in_value is always taken, as by TakeOwnership.
    TValue* Exchange(const TKey& in_key, TValue* in_value)
    {
        typename MapType::iterator it;
        try
        {
            it = m_map.lower_bound(in_key);
            if ((m_map.end() == it) || m_map.key_comp()(in_key, it->first))
            {
                m_map.emplace_hint(it, in_key, in_value);
                return nullptr;
            }
        }
        catch (...)
        {
            TDeallocator::Free(in_value);
            throw;
        }
        TValue* previous = it->second;
        it->second = in_value;
        return (previous != in_value) ? previous : nullptr;
    }

    /// Lends the value stored under in_key, or null when there is none.
    TValue* Find(const TKey& in_key) const
    {
        const_iterator it = m_map.find(in_key);
        return (m_map.end() == it) ? nullptr : it->second;
    }

    bool Contains(const TKey& in_key) const { return m_map.end() != m_map.find(in_key); }

    /// Frees the value stored under in_key and removes the entry; false when there is none.
    bool DeleteErase(const TKey& in_key)
    {
        typename MapType::iterator it = m_map.find(in_key);
        if (m_map.end() == it)
            return false;
        TValue* value = it->second;
        m_map.erase(it);
        TDeallocator::Free(value);
        return true;
    }

    /// Gives up ownership of the value under in_key and removes the entry; null when none.
    TValue* Detach(const TKey& in_key)
    {
        typename MapType::iterator it = m_map.find(in_key);
        if (m_map.end() == it)
            return nullptr;
        TValue* value = it->second;
        m_map.erase(it);
        return value;
    }

    /// Frees every value and empties the map.
    void DeleteClear()
    {
        for (typename MapType::iterator it = m_map.begin(); it != m_map.end(); ++it)
            TDeallocator::Free(it->second);
        m_map.clear();
    }

    size_type size() const { return m_map.size(); }

    bool empty() const { return m_map.empty(); }

    const_iterator begin() const { return m_map.begin(); }

    const_iterator end() const { return m_map.end(); }

    const_iterator find(const TKey& in_key) const { return m_map.find(in_key); }

    /// The entries, lent.
    const MapType& GetMap() const { return m_map; }

private:
    MapType m_map;
};

}  // namespace Support
}  // namespace Quarn

#endif
