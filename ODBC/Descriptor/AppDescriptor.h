// An application descriptor (ARD or APD): the application's bindings of columns or parameters.
#ifndef QUARN_ODBC_APPDESCRIPTOR_H
#define QUARN_ODBC_APPDESCRIPTOR_H

#include "Descriptor/AppDescriptorRecord.h"
#include "Descriptor/Descriptor.h"
#include "Descriptor/ParameterSets.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quarn {
namespace DSI {
class IConnection;
}
namespace ODBC {

class AppDescriptor : public Descriptor {
public:
    AppDescriptor(void* in_handle, Support::IMessageSource* in_messageSource,
                  Support::ILogger* in_log, bool in_isBookmarkRecordSupported,
                  Support::CriticalSection& in_lock, Connection* in_parentConnection,
                  DSI::IConnection& in_dsiConnection);

    ~AppDescriptor() override;

    void GetField(Support::IWarningListener* in_listener, std::uint16_t in_record,
                  std::int16_t in_field, void* out_value, std::int32_t in_bufferLength,
                  std::int32_t* out_stringLength, bool in_lengthsInChars) override;
    void SetField(std::uint16_t in_record, std::int16_t in_field, void* in_value,
                  std::int32_t in_bufferLength) override;
    bool DynamicHasRecord(std::uint16_t in_record) override;
    void DropRecord(std::uint16_t in_record) override;
    void SetDescField(std::uint16_t in_record, std::int16_t in_field, void* in_value,
                      std::int32_t in_bufferLength) override;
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

    // An unbound slot answers with the default record; a number beyond the records throws
    // NoDataException.
    const AppDescriptorRecord& GetRecordOrDefault(std::uint16_t in_record) const;
    AppDescriptorRecord& FindOrCreateRecord(std::uint16_t in_record);

    void SqlBindCol(std::uint16_t in_column, std::int16_t in_cType, std::int64_t in_bufferLength,
                    void* in_data, std::int64_t* in_octetLengthPtr, std::int64_t* in_indicatorPtr);

    // Throws 07002 unless records 1 to in_count are all bound.
    void CheckSequentialRecords(std::uint16_t in_count);

    std::uint16_t GetNumContiguousBoundRecords() const;

    // From the iterator's current parameter set on, the first set whose value of parameter
    // in_param is sent at execution time (not NULL); the iterator stays on it. False when none
    // remains. The record must exist; takes no lock.
    bool FindNextDataAtExecParam(ParameterSets::Iterator& io_iterator, std::uint16_t in_param);

    // The bind offset the fetch or execution read through SQL_DESC_BIND_OFFSET_PTR just before
    // using the buffers (0 without that pointer).
    std::int64_t GetBindOffset() const { return m_bindOffset; }
    void SetBindOffset(std::int64_t in_bindOffset) { m_bindOffset = in_bindOffset; }

    std::uint64_t GetArraySize() const { return m_header.m_arraySize; }
    std::uint64_t GetBindType() const { return m_header.m_bindType; }
    void* GetBindOffsetPtr() const { return m_header.m_bindOffsetPtr; }
    std::int16_t GetCount() const { return m_header.m_count; }

    // The record slots, the bookmark's included: no record lies beyond them.
    std::size_t GetRecordSlotCount() const { return m_records.size(); }

    // The descriptor's identity and a record's change counter (0 for a number never bound):
    // the cursor compares them to notice a replaced ARD or a changed binding.
    std::uint64_t GetIdentity(std::size_t in_half) const { return m_identity[in_half]; }
    std::uint64_t GetChangeCounter(std::uint16_t in_record) const;

    // Called by a record whose type-related fields changed.
    void OnRecordChanged(std::uint16_t in_record);

private:
    // Unbinds every record above the header's count.
    void ResizeToCount();

    // Owned; slot 0 is the bookmark record; an empty slot is unbound.
    std::vector<std::unique_ptr<AppDescriptorRecord>> m_records;

    // Answers reads of an empty slot.
    std::unique_ptr<AppDescriptorRecord> m_defaultRecord;

    bool m_isBookmarkRecordSupported;

    // Read through SQL_DESC_BIND_OFFSET_PTR just before the buffers are used.
    std::int64_t m_bindOffset;

    // Lent: the parent connection's DSI connection.
    DSI::IConnection* m_connection;

    // Unique per descriptor in the process: the cursor notices a replaced ARD by it.
    std::uint64_t m_identity[2];

    // Per record number; raised whenever a record's type-related fields change.
    std::vector<std::uint64_t> m_changeCounters;
};

}
}

#endif
