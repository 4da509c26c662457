// A parameter as the driver sees it, answered from one IPD record: the getters every source
// shares, and the source through which the driver describes a parameter while preparing.
#ifndef QUARN_ODBC_IMPLPARAMSOURCE_H
#define QUARN_ODBC_IMPLPARAMSOURCE_H

#include "DSI/IParameterSource.h"

#include <memory>

namespace Quarn {
namespace ODBC {

class ImplParamDescriptorRecord;

// Takes no lock: used inside the IPD's populate or update pass, or by the executing thread.
class ImplParamSource : public DSI::IParameterSource {
public:
    // With in_copy the source works on a private copy of the record, which keeps its
    // binding-changed mark only for an input/output parameter.
    ImplParamSource(ImplParamDescriptorRecord* in_record, bool in_copy);
    ~ImplParamSource() override;

    int GetIntervalPrecision() override;
    std::uint32_t GetLength() override;
    const Support::quarn_wstring& GetName() override;
    int GetNumPrecRadix() override;
    DSI::DSIParameterType GetParameterType() override;
    std::int16_t GetPrecision() override;
    std::int16_t GetScale() override;
    Support::EncodingType GetEncoding() override;
    std::int16_t GetSqlType() override;
    DSI::DSINullable IsNullable() override;
    bool IsUnsigned() override;
    std::uint16_t GetParameterNumber() override;
    bool IsCaseSensitive() override;
    bool IsUnnamed() override;
    Support::SqlTypeMetadata* GetMetadata() const override;
    std::uint32_t GetOctetLength() override;
    std::int16_t GetDataSourceType() const override;
    bool HasBindingChanged() override;

    ImplParamDescriptorRecord* GetIpdRecord() const { return m_record; }

protected:
    // Runs a record operation; any failure reaches the driver as a CallbackException with
    // the failure's diagnostic.
    template <typename Operation>
    static void Wrapped(Operation in_operation);

    ImplParamDescriptorRecord* m_record;
    std::unique_ptr<ImplParamDescriptorRecord> m_ownedCopy;
    bool m_hasBindingChanged;
};

// The driver's view while it describes or adjusts parameters; its data operations refuse.
class AutoPopulateParamSource : public ImplParamSource {
public:
    // Clears the record's binding-changed mark.
    explicit AutoPopulateParamSource(ImplParamDescriptorRecord* in_record);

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

    Support::SqlData* GetSqlDataForOutput() override;
    bool IsPushedValue() override;
    bool IsNull() override;
    bool IsInputDefaultValue() override;
    const void* GetInputData(std::uint32_t& out_length) override;
    Support::SqlData* GetInputSqlData() override;
    Support::AttributeData* GetCustomField(std::int16_t in_field) const override;
    void SetCustomField(std::int16_t in_field,
                        Support::AutoPtr<Support::AttributeData> in_value) override;
};

}
}

#endif
