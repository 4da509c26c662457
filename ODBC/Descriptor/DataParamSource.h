// The sources that carry a parameter's value during an execution: one per parameter and
// direction of a parameter set, and one for a value sent in pieces at execution time.
#ifndef QUARN_ODBC_DATAPARAMSOURCE_H
#define QUARN_ODBC_DATAPARAMSOURCE_H

#include "Descriptor/ImplParamSource.h"
#include "Support/AutoPtr.h"

namespace Quarn {
namespace Support {
class SqlData;
}
namespace ODBC {

// Holds the value; the description can no longer be set.
class DataParamSource : public ImplParamSource {
public:
    // The value holder follows the IPD's own record, also when the source works on a copy.
    DataParamSource(ImplParamDescriptorRecord* in_record, bool in_copy);
    ~DataParamSource() override;

    void SetCaseSensitive(bool in_isCaseSensitive) override;
    void SetIntervalPrecision(int in_precision) override;
    void SetLength(std::uint32_t in_length) override;
    void SetName(const Support::quarn_wstring& in_name) override;
    void SetParameterType(DSI::DSIParameterType in_type) override;
    void SetPrecision(std::int16_t in_precision) override;
    void SetScale(std::int16_t in_scale) override;
    void SetEncoding(Support::EncodingType in_encoding) override;
    void SetNullable(DSI::DSINullable in_nullable) override;
    void SetSQLType(std::int16_t in_sqlType) override;
    void SetUnnamed(bool in_isUnnamed) override;
    void SetUnsigned(bool in_isUnsigned) override;

    bool IsNull() override;
    bool IsInputDefaultValue() override;

    // Written by the parameter-set conversion.
    Support::SqlData* GetSqlData() const { return m_data.Get(); }
    void SetInputDefaultValue(bool in_isDefault) { m_isInputDefault = in_isDefault; }

protected:
    Support::AutoPtr<Support::SqlData> m_data;
    bool m_isInputDefault;
};

// One parameter of one parameter set, input or output.
class ExecuteParamSource : public DataParamSource {
public:
    // Starts NULL; clears the given record's binding-changed mark unless this is the input side
    // of an input/output parameter, whose output side is built next and must see it too.
    ExecuteParamSource(ImplParamDescriptorRecord* in_record, bool in_isInput, bool in_copy);

    Support::SqlData* GetSqlDataForOutput() override;
    bool IsPushedValue() override;
    const void* GetInputData(std::uint32_t& out_length) override;
    Support::SqlData* GetInputSqlData() override;
    Support::AttributeData* GetCustomField(std::int16_t in_field) const override;
    void SetCustomField(std::int16_t in_field,
                        Support::AutoPtr<Support::AttributeData> in_value) override;

    void SetPushed(bool in_isPushed) { m_isPushed = in_isPushed; }
    bool WasSqlDataForOutputRequested() const { return m_isOutputRequested; }

    // A new parameter set starts: no output has been written into it yet.
    void ClearOutputRequested() { m_isOutputRequested = false; }

private:
    // Refuses reading an output value or one sent at execution time.
    void CheckInputReadable() const;

    bool m_isInput;
    bool m_isPushed;
    bool m_isOutputRequested;
};

// One piece of a value sent at execution time.
class PushParamSource : public DataParamSource {
public:
    // Clears the record's binding-changed mark.
    explicit PushParamSource(ImplParamDescriptorRecord* in_record);

    Support::SqlData* GetSqlDataForOutput() override;
    bool IsPushedValue() override;
    const void* GetInputData(std::uint32_t& out_length) override;
    Support::SqlData* GetInputSqlData() override;
    Support::AttributeData* GetCustomField(std::int16_t in_field) const override;
    void SetCustomField(std::int16_t in_field,
                        Support::AutoPtr<Support::AttributeData> in_value) override;
};

}
}

#endif
