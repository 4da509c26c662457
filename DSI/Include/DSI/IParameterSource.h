// One parameter as the driver sees it: its description, which the driver may set while it
// describes the parameters, and its value during an execution.
#ifndef QUARN_DSI_IPARAMETERSOURCE_H
#define QUARN_DSI_IPARAMETERSOURCE_H

#include "DSI/IParameterMetadata.h"
#include "Support/AutoPtr.h"

namespace Quarn {
namespace Support {
class AttributeData;
class SqlData;
}
namespace DSI {

// Every refusal is a CallbackException of the ODBC component.
class IParameterSource : public IParameterMetadata {
public:
    ~IParameterSource() override {}

    virtual void SetCaseSensitive(bool in_isCaseSensitive) = 0;
    virtual void SetIntervalPrecision(int in_precision) = 0;
    virtual void SetLength(std::uint32_t in_length) = 0;
    virtual void SetName(const Support::quarn_wstring& in_name) = 0;
    virtual void SetParameterType(DSIParameterType in_type) = 0;
    virtual void SetPrecision(std::int16_t in_precision) = 0;
    virtual void SetScale(std::int16_t in_scale) = 0;
    virtual void SetEncoding(Support::EncodingType in_encoding) = 0;
    virtual void SetNullable(DSINullable in_nullable) = 0;
    virtual void SetSQLType(std::int16_t in_sqlType) = 0;
    virtual void SetUnnamed(bool in_isUnnamed) = 0;

    virtual std::uint32_t GetOctetLength() = 0;
    virtual std::int16_t GetDataSourceType() const = 0;

    // Whether the parameter's description was written since a source last looked.
    virtual bool HasBindingChanged() = 0;

    virtual void SetUnsigned(bool in_isUnsigned) = 0;

    // The holder the driver fills for an output parameter.
    virtual Support::SqlData* GetSqlDataForOutput() = 0;

    // A value sent at execution time, which reaches the driver later in pieces.
    virtual bool IsPushedValue() = 0;
    virtual bool IsNull() = 0;
    virtual bool IsInputDefaultValue() = 0;

    // Null for a NULL value, leaving out_length unchanged.
    virtual const void* GetInputData(std::uint32_t& out_length) = 0;
    virtual Support::SqlData* GetInputSqlData() = 0;

    // Lent.
    virtual Support::AttributeData* GetCustomField(std::int16_t in_field) const = 0;
    virtual void SetCustomField(std::int16_t in_field,
                                Support::AutoPtr<Support::AttributeData> in_value) = 0;
};

}
}

#endif
