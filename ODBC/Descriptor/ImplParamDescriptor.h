// The IPD: the parameters' SQL types, described by the application or by the driver, and the
// parameter sources through which the driver reads them.
#ifndef QUARN_ODBC_IMPLPARAMDESCRIPTOR_H
#define QUARN_ODBC_IMPLPARAMDESCRIPTOR_H

#include "DSI/IParameterManager.h"
#include "DSI/IParameterModifier.h"
#include "DSI/IParameterSource.h"
#include "Descriptor/Descriptor.h"
#include "Descriptor/ImplParamDescriptorRecord.h"
#include "Support/AutoVector.h"

#include <memory>
#include <vector>

namespace Quarn {
namespace DSI {
class IQueryExecutor;
}
namespace ODBC {

class ExecuteParamSource;
class IImplDescriptorOwner;

class ImplParamDescriptor : public Descriptor,
                            public DSI::IParameterManager,
                            public DSI::IParameterModifier {
public:
    // Shares the statement's lock and connection.
    ImplParamDescriptor(void* in_handle, Support::IMessageSource* in_messageSource,
                        Support::ILogger* in_log, IImplDescriptorOwner* in_statement);

    ~ImplParamDescriptor() override;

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

    // A slot that exists but is empty answers with the default record; a number beyond the
    // slots throws 07009.
    const ImplParamDescriptorRecord& GetRecordOrDefault(std::uint16_t in_record) const;
    ImplParamDescriptorRecord& FindOrCreateRecord(std::uint16_t in_record);

    void DropRecords();

    // Throws 07002 unless records 1 to in_count all exist.
    void CheckSequentialRecords(std::uint16_t in_count);

    // A new source over an existing record, owned by the caller.
    ExecuteParamSource* MakeNewExecuteParamSource(std::uint16_t in_record, bool in_isInput);

    // The driver describes or adjusts the parameters through this descriptor.
    void PopulateParameters(DSI::IQueryExecutor* in_queryExecutor);
    void UpdateParameters(DSI::IQueryExecutor* in_queryExecutor);

    // DSI::IParameterManager, DSI::IParameterModifier
    DSI::IParameterSource* RegisterParameter(std::uint16_t in_parameter) override;
    DSI::IParameterSource* GetParameter(std::uint16_t in_parameter) override;

private:
    // Destroys the sources of a pass and checks every record the pass described.
    void FinishPass();

    // Owned; slot n holds record n or nothing; slot 0 never holds one.
    std::vector<std::unique_ptr<ImplParamDescriptorRecord>> m_records;

    // Answers reads of an empty slot.
    std::unique_ptr<ImplParamDescriptorRecord> m_defaultRecord;

    // True only while PopulateParameters runs.
    bool m_isAcceptingRegistrations;

    // The sources handed out during one populate or update pass.
    Support::AutoVector<DSI::IParameterSource> m_parameterSources;

    // Borrowed: the owning statement.
    IImplDescriptorOwner* m_statement;
};

}
}

#endif
