// The attribute store of one statement: values it keeps, DSI statement properties, descriptor
// header fields and descriptor handles. It takes its defaults from its connection's store and
// listens to it.
#ifndef QUARN_ODBC_STATEMENTATTRIBUTES_H
#define QUARN_ODBC_STATEMENTATTRIBUTES_H

#include "Attributes/Attributes.h"

namespace Quarn {
namespace ODBC {

class ConnectionAttributes;
class IStatementAttributesOwner;

// Locks: every public operation runs under the store's lock, also while it calls the DSI
// statement and the descriptors. The connection's store is taken before it.
class StatementAttributes : public Attributes {
public:
    // The owner's DSI statement, diagnostics area and connection must exist.
    explicit StatementAttributes(IStatementAttributesOwner* in_statement);

    // Unregisters from the connection's store.
    ~StatementAttributes() override;

    // Called by the connection's store with its lock held.
    void AttributeChanged(std::int32_t in_attribute, void* in_value,
                          std::int32_t in_length) override;

    void GetAttribute(std::int32_t in_attribute, void* out_value, std::int32_t in_bufferLength,
                      std::int32_t* out_length) override;

    void SetAttribute(std::int32_t in_attribute, void* in_value, std::int32_t in_length) override;

    // The value lent by the store or the DSI statement; descriptor attributes are not answered
    // here (HY092).
    Support::AttributeData* GetAttribute(std::int32_t in_attribute);

    // Puts back the DSI values that a set replaced by similar ones; called when a cursor closes.
    void RevertToSavedSettings();

    bool IsCustomAttribute(std::int32_t in_attribute);
    Support::AttributeType GetCustomAttributeType(std::int32_t in_attribute);

    // What a value of an attribute the ODBC layer keeps itself gets: taken as it is, replaced
    // by a similar one (out_substitute, with 01S02), HYC00 for a feature the driver lacks, or
    // HY024 for a value ODBC does not define. Ids with no fixed set of values take every
    // value. Also judges statement attributes set on the connection.
    enum ValueAnswer
    {
        VALUE_TAKEN,
        VALUE_SUBSTITUTED,
        VALUE_NOT_IMPLEMENTED,
        VALUE_INVALID
    };
    static ValueAnswer JudgeValue(std::int32_t in_attribute, const Support::AttributeData* in_value,
                                  std::uint64_t& out_substitute);

    // Whether JudgeValue takes the value as it is.
    static bool IsValueSupported(std::int32_t in_attribute, const Support::AttributeData* in_value);

    // A new value with the ODBC default of an attribute the store keeps; owned by the caller.
    static Support::AttributeData* GetNewODBCSpecDefaultValue(std::int32_t in_attribute);

private:
    void SetODBCAttrDefaults(ConnectionAttributes& in_connectionAttributes);
    void SetDSIStmtPropDefaults(ConnectionAttributes& in_connectionAttributes);

    // Expect the lock held.
    Support::AttributeData* GetAttributeData(std::int32_t in_attribute);
    void GetDescHeaderAttr(std::int32_t in_attribute, void* out_value, std::int32_t* out_length);
    void SetDescHeaderAttr(std::int32_t in_attribute, void* in_value);
    void GetDescHandleAttr(std::int32_t in_attribute, void* out_value);
    void SetDescHandleAttr(std::int32_t in_attribute, void* in_handle);

    // Not owned: the owning statement and its connection's store.
    IStatementAttributesOwner* m_statement;
    ConnectionAttributes* m_connectionAttributes;

    // For each DSI attribute whose requested value was replaced by a similar one, the value it
    // had before; owned.
    Support::AutoValueMap<int, Support::AttributeData> m_savedSettings;
};

}
}

#endif
