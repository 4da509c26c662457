// The values connections answer for the properties they have not set themselves: built once,
// then shared read-only by every connection that answers the same, and freed with the last.
#ifndef QUARN_DSI_DSICONNPROPERTYDEFAULTS_H
#define QUARN_DSI_DSICONNPROPERTYDEFAULTS_H

#include "DSI/DSIConnPropertyKey.h"
#include "Support/AttributeData.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/SharedPtr.h"
#include "Support/ThreadSafeSharedObject.h"

#include <cstddef>

namespace Quarn {
namespace DSI {

class DSIConnPropertyDefaults : public Support::ThreadSafeSharedObject {
public:
    // Every connection key; a table holds no other.
    static const std::size_t KEY_COUNT = static_cast<std::size_t>(DSI_CONN_PROPERTY_KEY_COUNT);

    // Holds in_parent's values (copied) until Take replaces them; in_parent, when not null,
    // stays this table's identity of origin (GetParent).
    explicit DSIConnPropertyDefaults(const DSIConnPropertyDefaults* in_parent);
    ~DSIConnPropertyDefaults() override;

    static bool Holds(DSIConnPropertyKey in_key)
    {
        return static_cast<std::size_t>(in_key) < KEY_COUNT;
    }

    // Lent; null when the key has no value here.
    const Support::AttributeData* Find(DSIConnPropertyKey in_key) const
    {
        return Holds(in_key) ? m_values[in_key] : nullptr;
    }

    // Takes ownership of in_value for a key Holds accepts; only while the table is being built,
    // before anyone shares it.
    void Take(DSIConnPropertyKey in_key, Support::AttributeData* in_value);

    // The table this one was built over, null for none.
    const DSIConnPropertyDefaults* GetParent() const { return m_parent.Get(); }

    // The one table kept for the process for one kind of connection, with the lock that guards
    // it: each later connection that would build the same table takes this one instead. Made
    // once with new and never destroyed.
    class Slot {
    public:
        explicit Slot(const char* in_lockName)
            : m_lock(in_lockName)
        {
        }

        // The table kept when in_matches says it holds exactly what the caller would build;
        // null otherwise.
        template <typename TMatches>
        Support::SharedPtr<const DSIConnPropertyDefaults> Find(TMatches in_matches)
        {
            Support::CriticalSectionGuard guard(m_lock);
            if (!m_table.IsNull() && in_matches(*m_table))
                return m_table;
            return nullptr;
        }

        // Keeps in_table instead of the table kept so far, which its connections still hold.
        void Keep(const Support::SharedPtr<const DSIConnPropertyDefaults>& in_table);

    private:
        Support::ForkGuardedCriticalSection m_lock;
        Support::SharedPtr<const DSIConnPropertyDefaults> m_table;
    };

private:
    DSIConnPropertyDefaults(const DSIConnPropertyDefaults&) = delete;
    DSIConnPropertyDefaults& operator=(const DSIConnPropertyDefaults&) = delete;

    Support::AttributeData* m_values[KEY_COUNT];
    Support::SharedPtr<const DSIConnPropertyDefaults> m_parent;
};

}
}

#endif
