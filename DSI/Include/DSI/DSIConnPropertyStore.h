// The properties of one connection: the shared defaults it answers until it sets a value of
// its own, and those own values. Holds only what differs from the defaults. Not locked: the
// connection guards it.
#ifndef QUARN_DSI_DSICONNPROPERTYSTORE_H
#define QUARN_DSI_DSICONNPROPERTYSTORE_H

#include "DSI/DSIConnPropertyDefaults.h"
#include "Support/AutoPtr.h"

#include <map>
#include <utility>
#include <vector>

namespace Quarn {
namespace DSI {

class DSIConnPropertyStore {
public:
    DSIConnPropertyStore() = default;
    ~DSIConnPropertyStore();

    // Lent: the own value, else the default; null when the key has neither.
    const Support::AttributeData* Find(DSIConnPropertyKey in_key) const;

    // Stores io_value as the key's own value (io_value is left null) and hands the own value it
    // replaces to out_replaced. A value equal to the default is not kept: the key answers the
    // default again and io_value stays with the caller. A failed allocation leaves everything
    // as it was.
    void Set(DSIConnPropertyKey in_key, Support::AutoPtr<Support::AttributeData>& io_value,
             Support::AutoPtr<Support::AttributeData>& out_replaced);

    // Whether the key answers its default: it has one and no own value.
    bool HoldsDefault(DSIConnPropertyKey in_key) const;

    // Gives up the key's own value, so that it answers its default again; null when it had none.
    Support::AttributeData* DetachOwn(DSIConnPropertyKey in_key);

    bool HasOwnValues() const { return !m_own.empty(); }

    // Answers in_defaults for every key without an own value; own values equal to them are
    // freed.
    void UseDefaults(const Support::SharedPtr<const DSIConnPropertyDefaults>& in_defaults);

    const Support::SharedPtr<const DSIConnPropertyDefaults>& GetDefaults() const
    {
        return m_defaults;
    }

    // New defaults: the present ones with the own values of every key a table holds, which
    // move there. The store answers them from now on; they are returned to be shared.
    Support::SharedPtr<const DSIConnPropertyDefaults> ShareOwnValues();

    // A copy of every key's value, own or default, into io_map (whose values it owns).
    void CloneInto(std::map<DSIConnPropertyKey, Support::AttributeData*>& io_map) const;

    // Frees the own values and gives up the defaults: no key has a value any more.
    void Clear();

private:
    DSIConnPropertyStore(const DSIConnPropertyStore&) = delete;
    DSIConnPropertyStore& operator=(const DSIConnPropertyStore&) = delete;

    typedef std::vector<std::pair<DSIConnPropertyKey, Support::AttributeData*>> OwnValues;

    OwnValues::iterator LowerBound(DSIConnPropertyKey in_key);
    OwnValues::const_iterator LowerBound(DSIConnPropertyKey in_key) const;

    Support::SharedPtr<const DSIConnPropertyDefaults> m_defaults;
    // Sorted by key; each value owned.
    OwnValues m_own;
};

}
}

#endif
