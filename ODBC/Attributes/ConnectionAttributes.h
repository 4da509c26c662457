// The attribute store of one connection: values it keeps, DSI connection properties, and
// statement attributes set on the connection for its statements.
#ifndef QUARN_ODBC_CONNECTIONATTRIBUTES_H
#define QUARN_ODBC_CONNECTIONATTRIBUTES_H

#include "Attributes/Attributes.h"
#include "Attributes/IConnectionAttributesOwner.h"
#include "Support/AutoPtr.h"

namespace Quarn {
namespace ODBC {

class EnvironmentAttributes;

class ConnectionAttributes : public Attributes {
public:
    // in_connection: the owning connection (a Connection outside tests). Nothing here reads the
    // environment's store: in_environmentAttributes is not kept.
    ConnectionAttributes(IConnectionAttributesOwner* in_connection,
                         EnvironmentAttributes* in_environmentAttributes);
    ~ConnectionAttributes() override;

    void AttributeChanged(std::int32_t in_attribute, void* in_value,
                          std::int32_t in_length) override;

    void GetAttribute(std::int32_t in_attribute, void* out_value, std::int32_t in_bufferLength,
                      std::int32_t* out_length) override;

    void SetAttribute(std::int32_t in_attribute, void* in_value, std::int32_t in_length) override;

    // The value lent by the store or the DSI connection.
    const Support::AttributeData* GetAttribute(std::int32_t in_attribute);

    // A copy of the value the ODBC layer keeps itself for an attribute a new statement copies,
    // null when there is none. Copied under the lock: another thread may set the attribute, and
    // free the stored value, while a statement is being made.
    Support::AutoPtr<Support::AttributeData> CopyODBCAttribute(std::int32_t in_attribute);

    // A copy of GetAttribute's value, made under the lock likewise.
    Support::AutoPtr<Support::AttributeData> CopyAttribute(std::int32_t in_attribute);

    // Whether a new statement should copy the attribute from this store.
    bool IsConnectionAttributeSet(std::int32_t in_attribute);

    bool IsCustomAttribute(std::int32_t in_attribute);
    Support::AttributeType GetCustomAttributeType(std::int32_t in_attribute);

    // Puts the ODBC layer's own connection attributes back to their defaults; statement
    // attributes set on the connection stay.
    void SetDefaults();

private:
    // Expects the lock held.
    const Support::AttributeData* GetAttributeData(std::int32_t in_attribute);

    // Refusals that need no value: unsupported features and read-only ids.
    void CheckSettable(std::int32_t in_attribute, void* in_value, std::int32_t in_length);

    // Forwards a value to the DSI connection, replaced by a similar one when it must be.
    void SetDSIProperty(std::int32_t in_attribute,
                        Support::AutoPtr<Support::AttributeData> in_value);

    void ResetConnection(const Support::AttributeData& in_value);

    // Not owned.
    IConnectionAttributesOwner* m_connection;
};

}
}

#endif
