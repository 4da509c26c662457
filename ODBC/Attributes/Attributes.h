// The base of the environment, connection and statement attribute stores, and the one road
// between an application's attribute value or output buffer and an AttributeData.
#ifndef QUARN_ODBC_ATTRIBUTES_H
#define QUARN_ODBC_ATTRIBUTES_H

#include "Attributes/IAttributeChangedListener.h"
#include "Support/AttributeData.h"
#include "Support/AutoValueMap.h"
#include "Support/CriticalSection.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace Support {
class IWarningListener;
}
namespace ODBC {

// Locks: its own lock guards the store and every operation of the subclasses. A connection's
// store is taken before a statement's.
class Attributes : public IAttributeChangedListener {
public:
    // in_warningListener: the owning handle's diagnostics area; lent.
    explicit Attributes(Support::IWarningListener* in_warningListener);

    // Deletes every stored value; the listeners are not told.
    ~Attributes() override;

    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    virtual void GetAttribute(std::int32_t in_attribute, void* out_value,
                              std::int32_t in_bufferLength, std::int32_t* out_length) = 0;

    virtual void SetAttribute(std::int32_t in_attribute, void* in_value,
                              std::int32_t in_length) = 0;

    void RegisterListener(IAttributeChangedListener* in_listener);
    virtual void UnregisterListener(IAttributeChangedListener* in_listener);

    // Writes one value into an application's output buffer.
    static void ExtractAttrData(Support::IWarningListener* in_listener,
                                const Support::AttributeData& in_data, std::int32_t in_bufferLength,
                                void* out_value, std::int32_t* out_length);

    // A new value, owned by the caller, built from an application's attribute value. A text's
    // length must be one CheckTextLength takes.
    static Support::AttributeData* MakeNewAttrData(void* in_value, Support::AttributeType in_type,
                                                   std::int32_t in_length);

    // The length of a text attribute's value, given in units of in_unit bytes (1 for the narrow
    // call): SQL_NTS, or a count of bytes that is a whole number of units. Any other negative
    // length throws HY090 "AttrTextBadLength" (SQL_IS_POINTER among them: a pointer is no text),
    // and part of a unit HY090 "AttrTextPartialUnit", each naming the length.
    static void CheckTextLength(std::int32_t in_length, std::int32_t in_unit);

protected:
    void NotifyAttributeChanged(std::int32_t in_attribute, void* in_value, std::int32_t in_length);

    // Values the ODBC layer keeps itself; owned.
    Support::AutoValueMap<int, Support::AttributeData> m_store;

    // Not owned; in registration order, no duplicates.
    std::vector<IAttributeChangedListener*> m_listeners;

    // Not owned.
    Support::IWarningListener* m_warningListener;

    Support::CriticalSection m_lock;
};

}
}

#endif
