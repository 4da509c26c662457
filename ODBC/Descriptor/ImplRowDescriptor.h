// The IRD: describes the columns of the statement's current result, read from its column set.
#ifndef QUARN_ODBC_IMPLROWDESCRIPTOR_H
#define QUARN_ODBC_IMPLROWDESCRIPTOR_H

#include "Descriptor/Descriptor.h"

namespace Quarn {
namespace DSI {
class IColumn;
class IColumns;
}
namespace ODBC {

class IImplDescriptorOwner;

class ImplRowDescriptor : public Descriptor {
public:
    // Shares the statement's lock and connection.
    ImplRowDescriptor(void* in_handle, Support::IMessageSource* in_messageSource,
                      Support::ILogger* in_log, IImplDescriptorOwner* in_statement);

    ~ImplRowDescriptor() override;

    // Attaches the column set (lent; null for none). Takes no lock.
    void PopulateRecords(const DSI::IColumns* in_columns);

    // No column set, COUNT 0. Takes no lock.
    void Reset();

    bool HasRecord(std::uint16_t in_record);

    // Throws NoDataException for a column it does not have.
    DSI::IColumn* GetColumn(std::uint16_t in_record) const;

    void GetField(Support::IWarningListener* in_listener, std::uint16_t in_record,
                  std::int16_t in_field, void* out_value, std::int32_t in_bufferLength,
                  std::int32_t* out_stringLength, bool in_lengthsInChars) override;
    void SetField(std::uint16_t in_record, std::int16_t in_field, void* in_value,
                  std::int32_t in_bufferLength) override;
    bool DynamicHasRecord(std::uint16_t in_record) override;
    void CopyDesc(const Descriptor* in_source) override;
    void GetRecord(Support::IWarningListener* in_listener, std::uint16_t in_record,
                   SQLWCHAR* out_name, std::int16_t in_bufferLength, std::int16_t* out_stringLength,
                   std::int16_t* out_type, std::int16_t* out_subType, std::int64_t* out_length,
                   std::int16_t* out_precision, std::int16_t* out_scale,
                   std::int16_t* out_nullable) override;
    void SetRecord(std::uint16_t in_record, std::int16_t in_type, std::int16_t in_subType,
                   std::int64_t in_length, std::int16_t in_precision, std::int16_t in_scale,
                   void* in_data, std::int64_t* in_stringLength,
                   std::int64_t* in_indicator) override;
    void RejectReadOnlyField(std::int16_t in_field) override;
    bool IsSupportedHeaderField(std::int16_t in_field) override;

private:
    void GetRecordField(Support::IWarningListener* in_listener, DSI::IColumn* in_column,
                        std::int16_t in_field, void* out_value, std::int32_t in_bufferLength,
                        std::int32_t* out_stringLength, bool in_lengthsInChars) const;
    void GetCustomRecordField(Support::IWarningListener* in_listener, DSI::IColumn* in_column,
                              std::int16_t in_field, void* out_value, std::int32_t in_bufferLength,
                              std::int32_t* out_stringLength, bool in_lengthsInChars) const;

    // Lent by the current result; null while the IRD is empty.
    const DSI::IColumns* m_columns;

    bool m_isPopulated;

    // Borrowed: the owning statement.
    IImplDescriptorOwner* m_statement;
};

}
}

#endif
