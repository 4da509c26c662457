/*
 * Holds property values in a table indexed by key, which connections can share, and a slot that
 * keeps the latest such table. A table owns its values: it clones its parent's at construction,
 * replaces them through Take and frees them at the end.
 */
#include "DSI/DSIConnPropertyDefaults.h"

#include "Support/QuarnAbort.h"

#include <utility>

namespace Quarn {
namespace DSI {

using Support::AttributeData;

DSIConnPropertyDefaults::DSIConnPropertyDefaults(const DSIConnPropertyDefaults* in_parent)
    : m_values(),
      m_parent(in_parent)
{
    if (nullptr == in_parent)
        return;
    try
    {
        for (std::size_t key = 0; key < KEY_COUNT; ++key)
        {
            if (nullptr != in_parent->m_values[key])
                m_values[key] = in_parent->m_values[key]->Clone();
        }
    }
    catch (...)
    {
        // A throwing constructor runs no destructor, so the clones made so far are freed here;
        // slots not yet filled are null.
        for (AttributeData* value : m_values)
            delete value;
        throw;
    }
}

DSIConnPropertyDefaults::~DSIConnPropertyDefaults()
{
    for (AttributeData* value : m_values)
        delete value;
}

void DSIConnPropertyDefaults::Take(DSIConnPropertyKey in_key, AttributeData* in_value)
{
    QUARN_ASSERT(Holds(in_key) && (nullptr != in_value));
    AttributeData*& slot = m_values[in_key];
    // Taking the pointer already held must not free it.
    if (slot != in_value)
        delete slot;
    slot = in_value;
}

void DSIConnPropertyDefaults::Slot::Keep(
    const Support::SharedPtr<const DSIConnPropertyDefaults>& in_table)
{
    // The table given up is released outside the lock: freeing it needs nothing of ours.
    Support::SharedPtr<const DSIConnPropertyDefaults> previous(in_table);
    {
        Support::CriticalSectionGuard guard(m_lock);
        std::swap(previous, m_table);
    }
}

}
}
