// One record of the IPD: a parameter's SQL type with its full description, direction,
// nullability, case sensitivity and name.
#ifndef QUARN_ODBC_IMPLPARAMDESCRIPTORRECORD_H
#define QUARN_ODBC_IMPLPARAMDESCRIPTORRECORD_H

#include "Descriptor/DescriptorRecord.h"
#include "Support/AutoPtr.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace Support {
class AttributeData;
class IWarningListener;
class SqlTypeMetadata;
}
namespace ODBC {

// Takes no lock: its callers hold the statement's lock or run on the executing thread.
class ImplParamDescriptorRecord : public DescriptorRecord {
public:
    ImplParamDescriptorRecord(DSI::IConnection& in_connection, std::uint16_t in_recordNumber);

    // Copies every field, the description cloned.
    ImplParamDescriptorRecord(const ImplParamDescriptorRecord& in_other);

    ~ImplParamDescriptorRecord() override;

    bool IsLegalGeneralType(std::int16_t in_type) const override;
    bool SetConciseType(std::int16_t in_concise) override;

    // in_value points at a value of the field's kind (SQLWCHAR text for SQL_DESC_NAME, its
    // length in bytes or SQL_NTS). Marks the binding changed, also when it then fails.
    void SetField(std::int16_t in_field, void* in_value, std::int32_t in_length);
    void GetField(Support::IWarningListener* in_listener, std::int16_t in_field, void* out_value,
                  std::int32_t in_bufferLength, std::int32_t* out_stringLength,
                  bool in_lengthsInChars) const;

    static bool IsSupportedField(std::int16_t in_field);
    static bool IsSupportedSDKField(std::int16_t in_field);

    // 1, 2 or 4.
    std::int16_t GetParameterType() const;
    std::int16_t GetNullable() const { return m_nullable; }
    std::int32_t GetCaseSensitive() const { return m_caseSensitive; }
    std::int16_t GetUnnamed() const { return m_unnamed; }

    // The driver's custom description fields, kept in the description itself.
    Support::AttributeData* GetCustomField(std::int16_t in_field) const;
    void SetCustomField(std::int16_t in_field, Support::AutoPtr<Support::AttributeData> in_value);

    Support::SqlTypeMetadata* GetMetadata() const { return m_metadata.Get(); }
    const Support::quarn_wstring& GetName() const { return m_name; }
    void SetName(const Support::quarn_wstring& in_name) { m_name = in_name; }
    std::uint16_t GetRecordNumber() const { return m_recordNumber; }
    void SetBindingChanged(bool in_hasChanged) { m_hasBindingChanged = in_hasChanged; }
    bool HasBindingChanged() const { return m_hasBindingChanged; }
    std::uint32_t GetODBCVersion() const { return m_odbcVersion; }

private:
    void SetFieldValue(std::int16_t in_field, void* in_value, std::int32_t in_length);

    Support::AutoPtr<Support::SqlTypeMetadata> m_metadata;
    std::int16_t m_parameterType;
    std::int16_t m_nullable;
    std::int32_t m_caseSensitive;
    Support::quarn_wstring m_name;
    std::int16_t m_unnamed;
    std::uint16_t m_recordNumber;
    bool m_hasBindingChanged;
    std::uint32_t m_odbcVersion;
};

}
}

#endif
