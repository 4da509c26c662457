/*
 * Stores a connection's properties in two layers: a sorted vector of values it owns, and a shared
 * table of defaults that it only reads. Lookups try the own values first and then the table, and
 * Set keeps a value only when it differs from the default. ShareOwnValues turns the own values
 * into a new table, while UseDefaults adopts an existing one. Nothing is locked here;
 * DSIConnection calls in under its own lock.
 */
#include "DSI/DSIConnPropertyStore.h"

#include <algorithm>

namespace Quarn {
namespace DSI {

using Support::AttributeData;
using Support::AutoPtr;

namespace {

bool KeyLess(const std::pair<DSIConnPropertyKey, AttributeData*>& in_entry,
             DSIConnPropertyKey in_key)
{
    return in_entry.first < in_key;
}

}

DSIConnPropertyStore::~DSIConnPropertyStore()
{
    Clear();
}

// m_own stays sorted with one entry per key, which the binary search relies on. The result may be
// the next larger key or the end, so compare the key before treating it as a match.
DSIConnPropertyStore::OwnValues::iterator
DSIConnPropertyStore::LowerBound(DSIConnPropertyKey in_key)
{
    return std::lower_bound(m_own.begin(), m_own.end(), in_key, KeyLess);
}

DSIConnPropertyStore::OwnValues::const_iterator
DSIConnPropertyStore::LowerBound(DSIConnPropertyKey in_key) const
{
    return std::lower_bound(m_own.begin(), m_own.end(), in_key, KeyLess);
}

const AttributeData* DSIConnPropertyStore::Find(DSIConnPropertyKey in_key) const
{
    const OwnValues::const_iterator it = LowerBound(in_key);
    if ((m_own.end() != it) && (in_key == it->first))
        return it->second;
    return m_defaults.IsNull() ? nullptr : m_defaults->Find(in_key);
}

// io_value keeps ownership unless its value is stored. A displaced own value goes to out_replaced,
// so the caller decides when it is freed.
void DSIConnPropertyStore::Set(DSIConnPropertyKey in_key, AutoPtr<AttributeData>& io_value,
                               AutoPtr<AttributeData>& out_replaced)
{
    const OwnValues::iterator it = LowerBound(in_key);
    const bool hasOwn = (m_own.end() != it) && (in_key == it->first);
    const AttributeData* defaultValue = m_defaults.IsNull() ? nullptr : m_defaults->Find(in_key);
    // A value equal to the default is not stored; an own value is removed and lookups fall through
    // to the table.
    if ((nullptr != defaultValue) && (*defaultValue == *io_value))
    {
        if (hasOwn)
        {
            // If the caller passes the pointer already stored, io_value owns it too, and handing
            // it to out_replaced would free it twice.
            if (it->second != io_value.Get())
                out_replaced.Attach(it->second);
            m_own.erase(it);
        }
        return;
    }
    if (hasOwn)
    {
        if (it->second != io_value.Get())
            out_replaced.Attach(it->second);
        it->second = io_value.Detach();
        return;
    }
    // Goes in before the next larger key, so 7 lands between 5 and 9. Ownership is given up only
    // after emplace, which can throw.
    m_own.emplace(it, in_key, io_value.Get());
    io_value.Detach();
}

bool DSIConnPropertyStore::HoldsDefault(DSIConnPropertyKey in_key) const
{
    const OwnValues::const_iterator it = LowerBound(in_key);
    if ((m_own.end() != it) && (in_key == it->first))
        return false;
    return !m_defaults.IsNull() && (nullptr != m_defaults->Find(in_key));
}

AttributeData* DSIConnPropertyStore::DetachOwn(DSIConnPropertyKey in_key)
{
    const OwnValues::iterator it = LowerBound(in_key);
    if ((m_own.end() == it) || (in_key != it->first))
        return nullptr;
    AttributeData* value = it->second;
    m_own.erase(it);
    return value;
}

void DSIConnPropertyStore::UseDefaults(
    const Support::SharedPtr<const DSIConnPropertyDefaults>& in_defaults)
{
    m_defaults = in_defaults;
    if (m_defaults.IsNull())
        return;
    const auto equal = [this](const std::pair<DSIConnPropertyKey, AttributeData*>& in_entry) {
        const AttributeData* defaultValue = m_defaults->Find(in_entry.first);
        if ((nullptr == defaultValue) || !(*defaultValue == *in_entry.second))
            return false;
        // remove_if applies the predicate exactly once per entry, so each equal value is freed
        // once; erase then drops pairs without touching their pointers.
        delete in_entry.second;
        return true;
    };
    m_own.erase(std::remove_if(m_own.begin(), m_own.end(), equal), m_own.end());
}

Support::SharedPtr<const DSIConnPropertyDefaults> DSIConnPropertyStore::ShareOwnValues()
{
    // The table starts with clones of the current defaults, which own values then replace key by
    // key. Keys it cannot hold stay in m_own.
    const Support::SharedPtr<DSIConnPropertyDefaults> table(
        new DSIConnPropertyDefaults(m_defaults.Get()));
    DSIConnPropertyDefaults& values = *table;
    const auto move = [&values](const std::pair<DSIConnPropertyKey, AttributeData*>& in_entry) {
        if (!DSIConnPropertyDefaults::Holds(in_entry.first))
            return false;
        values.Take(in_entry.first, in_entry.second);
        return true;
    };
    m_own.erase(std::remove_if(m_own.begin(), m_own.end(), move), m_own.end());
    m_defaults = table;
    return table;
}

void DSIConnPropertyStore::CloneInto(std::map<DSIConnPropertyKey, AttributeData*>& io_map) const
{
    const auto store = [&io_map](DSIConnPropertyKey in_key, const AttributeData& in_value) {
        AutoPtr<AttributeData> copy(in_value.Clone());
        AttributeData*& slot = io_map[in_key];
        delete slot;
        slot = copy.Detach();
    };
    // The defaults first: an own value then takes its key's place.
    if (!m_defaults.IsNull())
    {
        for (std::size_t key = 0; key < DSIConnPropertyDefaults::KEY_COUNT; ++key)
        {
            const DSIConnPropertyKey property = static_cast<DSIConnPropertyKey>(key);
            if (const AttributeData* defaultValue = m_defaults->Find(property))
                store(property, *defaultValue);
        }
    }
    for (const auto& entry : m_own)
        store(entry.first, *entry.second);
}

void DSIConnPropertyStore::Clear()
{
    for (const auto& entry : m_own)
        delete entry.second;
    m_own.clear();
    m_defaults.Reset();
}

}
}
