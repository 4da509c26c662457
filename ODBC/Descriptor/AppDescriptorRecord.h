// One record of an application descriptor: the application's buffer for one column or
// parameter. The C type and its lengths live in a pooled C data view; the record adds the
// length and indicator pointers and the offsets that one row's position gives.
#ifndef QUARN_ODBC_APPDESCRIPTORRECORD_H
#define QUARN_ODBC_APPDESCRIPTORRECORD_H

#include "Descriptor/DescriptorRecord.h"
#include "Support/AutoPtr.h"

#include <cstdint>

namespace Quarn {
namespace Support {
class IWarningListener;
class SqlCData;
class SqlTypeMetadata;
}
namespace ODBC {

class AppDescriptor;

// Takes no lock: its callers hold the descriptor's (or the statement's) lock.
class AppDescriptorRecord : public DescriptorRecord {
public:
    // in_parent is null only for a descriptor's default record.
    AppDescriptorRecord(DSI::IConnection& in_connection, AppDescriptor* in_parent,
                        std::uint16_t in_recordNumber);

    // Gives the C data view back to the connection's pool.
    ~AppDescriptorRecord() override;

    bool IsLegalGeneralType(std::int16_t in_type) const override;
    bool SetConciseType(std::int16_t in_concise) override;

    // in_value points at a value of the field's kind, or is the pointer for pointer fields.
    void SetField(Support::IWarningListener* in_listener, std::int16_t in_field, void* in_value,
                  std::int32_t in_bufferLength);
    void GetField(Support::IWarningListener* in_listener, std::int16_t in_field, void* out_value,
                  std::int32_t in_bufferLength, std::int32_t* out_length) const;

    static bool IsSupportedField(std::int16_t in_field);
    static bool IsSupportedSDKField(std::int16_t in_field);

    // A parameter bound as SQL_C_DEFAULT takes the text encoding its SQL type's default C type
    // implies.
    void OverrideEncodingIfNeeded(const Support::SqlTypeMetadata& in_sqlType);

    // Positions the record on one row (1-based) of row-wise (in_bindType > 0) or column-wise
    // binding; column-wise, GetElementLength(in_elementLength) bytes apart.
    void SetOffset(std::uint64_t in_bindType, std::int64_t in_bindOffset, std::uint64_t in_row,
                   std::int64_t in_elementLength = 0);

    // The bytes between column-wise elements: in_elementLength, or when it is 0 the size of a
    // fixed-length C type or else the octet length (the buffer length bound).
    std::int64_t GetElementLength(std::int64_t in_elementLength) const;

    Support::SqlCData& GetSqlCData() const { return *m_data; }
    std::int16_t GetConciseType() const;
    std::uint16_t GetRecordNumber() const { return m_recordNumber; }
    bool IsBound() const;

    std::int64_t* GetIndicatorPtr() const { return m_indicatorPtr; }
    std::int64_t* GetOctetLengthPtr() const { return m_octetLengthPtr; }

    // The current row's elements; null where nothing is bound.
    void* GetCurrentData() const;
    std::int64_t* GetCurrentOctetLength() const;
    std::int64_t* GetCurrentIndicator() const;

    std::int64_t GetBindOffset() const { return m_bindOffset; }
    std::int64_t GetLengthOffset() const { return m_lengthOffset; }
    std::uint64_t GetLengthStride() const { return m_lengthStride; }
    std::uint64_t GetDataStride() const { return m_dataStride; }

private:
    AppDescriptorRecord(const AppDescriptorRecord&) = delete;

    // Clears the buffer and tells the parent, once, when the type-related fields changed.
    void FinishTypeChange(bool in_changed, bool in_unbind);

    Support::AutoPtr<Support::SqlCData> m_data;
    std::int64_t* m_indicatorPtr;
    std::int64_t* m_octetLengthPtr;
    std::int64_t m_bindOffset;
    std::int64_t m_lengthOffset;
    std::uint64_t m_lengthStride;
    std::uint64_t m_dataStride;

    // Not owned; null for the default record.
    AppDescriptor* m_parent;
    std::uint16_t m_recordNumber;
};

}
}

#endif
