// The attribute store of one environment: the ODBC version, connection pooling and the DSI
// environment's own attributes.
#ifndef QUARN_ODBC_ENVIRONMENTATTRIBUTES_H
#define QUARN_ODBC_ENVIRONMENTATTRIBUTES_H

#include "Attributes/Attributes.h"

namespace Quarn {
namespace ODBC {

class IEnvironmentAttributesOwner;

class EnvironmentAttributes : public Attributes {
public:
    explicit EnvironmentAttributes(IEnvironmentAttributesOwner* in_environment);
    ~EnvironmentAttributes() override;

    void AttributeChanged(std::int32_t in_attribute, void* in_value,
                          std::int32_t in_length) override;

    void GetAttribute(std::int32_t in_attribute, void* out_value, std::int32_t in_bufferLength,
                      std::int32_t* out_length) override;

    void SetAttribute(std::int32_t in_attribute, void* in_value, std::int32_t in_length) override;

    // The value lent by the store or the DSI environment; null never.
    Support::AttributeData* GetAttribute(std::int32_t in_attribute);

private:
    // Expects the lock held.
    Support::AttributeData* GetAttributeData(std::int32_t in_attribute);

    // HY010 until the ODBC version is declared.
    void CheckFunctionSequenceError() const;

    // Not owned: the owning environment.
    IEnvironmentAttributesOwner* m_environment;

    // The application has declared its ODBC version.
    bool m_isVersionSet;
};

}
}

#endif
