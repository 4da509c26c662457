/*
 * Stores the description of a statement's parameters in slots indexed by parameter number, and
 * serves reads, writes, copies and the driver's own describing of them. Application values arrive
 * through SetField and SetRecord; the driver fills the same records during PopulateParameters or
 * UpdateParameters, through sources that RegisterParameter and GetParameter hand out. FinishPass
 * destroys those sources and then checks the records. Methods call one another while holding the
 * statement's lock, as GetRecord does with GetField, so that lock has to be re-entrant.
 */
#include "Descriptor/ImplParamDescriptor.h"

#include "DSI/IQueryExecutor.h"
#include "Descriptor/DataParamSource.h"
#include "Descriptor/DescriptorHelper.h"
#include "Descriptor/IImplDescriptorOwner.h"
#include "Descriptor/ImplParamSource.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/EncodingInfo.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/VoidPtrConverter.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace Quarn {
namespace ODBC {

using Support::quarn_wstring;

namespace {

[[noreturn]] void ThrowIpdBookmark()
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_DSCPTR_INDEX, Support::ODBC_ERROR,
                                        quarn_wstring("BookmarkColumnNotSupported")));
}

[[noreturn]] void ThrowInvalidField()
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_DSCPTR_FIELD_IDENT,
                                        Support::ODBC_ERROR,
                                        quarn_wstring("InvalidDescFieldIdent")));
}

}  // namespace

// Starts with slot 0 alone, so that parameter n sits at index n. The default record answers reads
// of empty slots. The statement is kept by pointer, not owned, because GetField asks it for the
// ODBC version.
ImplParamDescriptor::ImplParamDescriptor(void* in_handle, Support::IMessageSource* in_messageSource,
                                         Support::ILogger* in_log,
                                         IImplDescriptorOwner* in_statement)
    : Descriptor(in_handle, in_messageSource, in_log, in_statement->GetCriticalSection(),
                 in_statement->GetParentConnection(), in_statement->GetDSIConnection()),
      m_records(1),
      m_defaultRecord(new ImplParamDescriptorRecord(in_statement->GetDSIConnection(), 0)),
      m_isAcceptingRegistrations(false),
      m_statement(in_statement)
{
    m_header.m_allocType = SQL_DESC_ALLOC_AUTO;
}

ImplParamDescriptor::~ImplParamDescriptor()
{
    // The sources were given raw record pointers, so they go here, before the members that own the
    // records are destroyed.
    m_parameterSources.DeleteClear();
}

bool ImplParamDescriptor::IsSupportedHeaderField(std::int16_t in_field)
{
    return (SQL_DESC_ARRAY_STATUS_PTR == in_field) || (SQL_DESC_ROWS_PROCESSED_PTR == in_field) ||
           (SQL_DESC_COUNT == in_field) || (SQL_DESC_ALLOC_TYPE == in_field);
}

// Refuses fields that may only be read. SetField does not call it, which lets CopyDesc store
// SQL_DESC_UNSIGNED and SQL_DESC_CASE_SENSITIVE although both are listed here.
void ImplParamDescriptor::RejectReadOnlyField(std::int16_t in_field)
{
    switch (in_field)
    {
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_CASE_SENSITIVE:
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_NULLABLE:
    case SQL_DESC_ALLOC_TYPE:
        QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_DSCPTR_FIELD_IDENT,
                                            Support::ODBC_ERROR,
                                            quarn_wstring("ReadOnlyDescField")));
    default:
        return;
    }
}

// A number beyond the slots is an error, an empty slot is not: with slots 0 to 3 and only records
// 1 and 3 made, 2 reads the default record and 4 throws 07009. The result is const because the
// default record is shared.
const ImplParamDescriptorRecord&
ImplParamDescriptor::GetRecordOrDefault(std::uint16_t in_record) const
{
    if (in_record >= m_records.size())
        QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_DSCPTR_INDEX, Support::ODBC_ERROR,
                                            quarn_wstring("InvalidDescIndex")));
    const ImplParamDescriptorRecord* record = m_records[in_record].get();
    return (nullptr == record) ? *m_defaultRecord : *record;
}

// Asking for 5 when there are slots 0 to 2 and the count is 2 gives slots 0 to 5 and count 5, with
// 3 and 4 still empty. Records sit behind unique_ptr, so the returned reference and the pointers
// given to parameter sources survive later growth of the vector.
ImplParamDescriptorRecord& ImplParamDescriptor::FindOrCreateRecord(std::uint16_t in_record)
{
    if (in_record >= m_records.size())
        m_records.resize(static_cast<std::size_t>(in_record) + 1);
    // Never lowered: a described parameter never lies above the count.
    if (in_record > m_header.m_count)
        m_header.m_count = static_cast<std::int16_t>(in_record);
    std::unique_ptr<ImplParamDescriptorRecord>& slot = m_records[in_record];
    if (!slot)
        slot.reset(new ImplParamDescriptorRecord(m_dsiConnection, in_record));
    return *slot;
}

bool ImplParamDescriptor::DynamicHasRecord(std::uint16_t in_record)
{
    return (in_record < m_records.size()) && m_records[in_record];
}

// With records 1 and 3, dropping 3 lowers the count to 1, since slot 2 is empty; dropping 1
// instead leaves a hole and the count at 3.
void ImplParamDescriptor::DropRecord(std::uint16_t in_record)
{
    Support::CriticalSectionGuard guard(m_lock);
    DescriptorHelper::DropSlot(m_records, in_record, m_header.m_count);
}

void ImplParamDescriptor::DropRecords()
{
    Support::CriticalSectionGuard guard(m_lock);
    m_records.clear();
    m_records.resize(1);
    m_header.m_count = 0;
    m_header.m_allocType = SQL_DESC_ALLOC_AUTO;
}

// Requires parameters 1 to in_count to be described without holes; records above in_count are
// ignored. With records 1 and 3, an in_count of 3 fails at n = 2. An in_count above 32767 exceeds
// what m_count can hold and fails before the loop, so n cannot wrap.
void ImplParamDescriptor::CheckSequentialRecords(std::uint16_t in_count)
{
    bool isComplete = (m_header.m_count >= static_cast<std::int32_t>(in_count));
    // Slots beyond the records (after a copy) count as undescribed.
    for (std::uint16_t n = 1; isComplete && (n <= in_count); ++n)
        isComplete = DynamicHasRecord(n);
    if (!isComplete)
        QUARN_THROW(Support::ErrorException(Support::DIAG_WRONG_COUNT_FIELD, Support::ODBC_ERROR,
                                            quarn_wstring("DescRecNotSeq")));
}

// Unlike a read, execution needs a real record, so the default one does not stand in for an empty
// slot. The caller receives the new object and nothing here keeps it, while the record stays owned
// by the descriptor.
ExecuteParamSource* ImplParamDescriptor::MakeNewExecuteParamSource(std::uint16_t in_record,
                                                                   bool in_isInput)
{
    if (!DynamicHasRecord(in_record))
        QUARN_THROW(ODBCInternalException(quarn_wstring("DescRecNotFound")));
    return new ExecuteParamSource(m_records[in_record].get(), in_isInput, false);
}

void ImplParamDescriptor::GetField(Support::IWarningListener* in_listener, std::uint16_t in_record,
                                   std::int16_t in_field, void* out_value,
                                   std::int32_t in_bufferLength, std::int32_t* out_stringLength,
                                   bool in_lengthsInChars)
{
    Support::CriticalSectionGuard guard(m_lock);
    if (IsSupportedHeaderField(in_field))
    {
        m_header.GetField(in_field, out_value, out_stringLength);
        return;
    }
    if (!ImplParamDescriptorRecord::IsSupportedField(in_field) &&
        !ImplParamDescriptorRecord::IsSupportedSDKField(in_field))
        ThrowInvalidField();
    // Comes after the header fields, which ignore the record number, and after the field check, so
    // an unknown field reports HY091 even for record 0.
    if (0 == in_record)
        ThrowIpdBookmark();
    GetRecordOrDefault(in_record).GetField(in_listener, in_field, out_value, in_bufferLength,
                                           out_stringLength, in_lengthsInChars);
    // An ODBC 2 application knows the datetime types by other codes, so the value is converted in
    // the caller's buffer on the way out. It is copied with memcpy because that buffer need not be
    // aligned.
    if ((SQL_DESC_CONCISE_TYPE == in_field) && (nullptr != out_value))
    {
        std::int16_t concise;
        std::memcpy(&concise, out_value, sizeof(concise));
        concise = DescriptorHelper::AdaptConciseTypeWithOdbcVersion(concise,
                                                                    m_statement->GetODBCVersion());
        std::memcpy(out_value, &concise, sizeof(concise));
    }
}

void ImplParamDescriptor::SetField(std::uint16_t in_record, std::int16_t in_field, void* in_value,
                                   std::int32_t in_bufferLength)
{
    Support::CriticalSectionGuard guard(m_lock);
    if (IsSupportedHeaderField(in_field))
    {
        m_header.SetField(in_field, in_value);
        // Slots follow the count: setting 3 leaves slots 0 to 3, so a lower count destroys the
        // records above it and a higher one adds empty slots.
        if (SQL_DESC_COUNT == in_field)
            m_records.resize(static_cast<std::size_t>(m_header.m_count) + 1);
        return;
    }
    if (!ImplParamDescriptorRecord::IsSupportedField(in_field) && (SQL_DESC_DATA_PTR != in_field))
        ThrowInvalidField();
    if (0 == in_record)
        ThrowIpdBookmark();
    FindOrCreateRecord(in_record).SetField(in_field, in_value, in_bufferLength);
}

void ImplParamDescriptor::SetDescField(std::uint16_t in_record, std::int16_t in_field,
                                       void* in_value, std::int32_t in_bufferLength)
{
    Support::CriticalSectionGuard guard(m_lock);
    // ODBC lets an application set this field only to SQL_UNNAMED; a parameter becomes named
    // through SQL_DESC_NAME. CopyDesc calls SetField directly, so copied values do not meet this
    // check.
    if (SQL_DESC_UNNAMED == in_field)
    {
        if (0 == in_record)
            ThrowIpdBookmark();
        if (SQL_NAMED == Support::VoidPtrConverter::GetInt16FromVoidPtr(in_value))
            QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_ATTR_OPT_IDENT,
                                                Support::ODBC_ERROR,
                                                quarn_wstring("DescUnnamedNotAllowed")));
    }
    Descriptor::SetDescField(in_record, in_field, in_value, in_bufferLength);
}

void ImplParamDescriptor::GetRecord(Support::IWarningListener* in_listener, std::uint16_t in_record,
                                    SQLWCHAR* out_name, std::int16_t in_bufferLength,
                                    std::int16_t* out_stringLength, std::int16_t* out_type,
                                    std::int16_t* out_subType, std::int64_t* out_length,
                                    std::int16_t* out_precision, std::int16_t* out_scale,
                                    std::int16_t* out_nullable)
{
    Support::CriticalSectionGuard guard(m_lock);
    if (0 == in_record)
        ThrowIpdBookmark();
    const ImplParamDescriptorRecord& record = GetRecordOrDefault(in_record);
    if ((nullptr != out_name) || (nullptr != out_stringLength))
    {
        std::int32_t length = 0;
        // Goes through GetField with the listener, so a cut name posts its warning. The length is
        // counted in characters and then saturated: 40000 would be reported as 32767 instead of
        // wrapping.
        GetField(in_listener, in_record, SQL_DESC_NAME, out_name, in_bufferLength, &length, true);
        if (nullptr != out_stringLength)
            *out_stringLength =
                DescriptorHelper::SaturateToInt16(static_cast<std::uint64_t>(length));
    }
    const struct {
        std::int16_t m_field;
        void* m_out;
    } OUTPUTS[] = {
        {SQL_DESC_TYPE, out_type},           {SQL_DESC_DATETIME_INTERVAL_CODE, out_subType},
        {SQL_DESC_OCTET_LENGTH, out_length}, {SQL_DESC_PRECISION, out_precision},
        {SQL_DESC_SCALE, out_scale},         {SQL_DESC_NULLABLE, out_nullable}};
    for (const auto& output : OUTPUTS)
    {
        if (nullptr != output.m_out)
            record.GetField(nullptr, output.m_field, output.m_out, 0, nullptr, false);
    }
}

void ImplParamDescriptor::SetRecord(std::uint16_t in_record, std::int16_t in_type,
                                    std::int16_t in_subType, std::int64_t in_length,
                                    std::int16_t in_precision, std::int16_t in_scale, void* in_data,
                                    std::int64_t*, std::int64_t*)
{
    if (0 == in_record)
        ThrowIpdBookmark();
    Support::CriticalSectionGuard guard(m_lock);
    ImplParamDescriptorRecord& record = FindOrCreateRecord(in_record);
    // The concise type is set directly because SQL_DESC_TYPE would build it from the code already
    // in the record, not from in_subType. SQL_DATETIME with subtype 3 is stored as
    // SQL_TYPE_TIMESTAMP.
    if (SQL_DATETIME == in_type)
    {
        std::int16_t concise = DescriptorHelper::GetConciseTypeForDatetimeSubcode(in_subType);
        record.SetField(SQL_DESC_CONCISE_TYPE, &concise, DESC_IS_SMALLINT);
    }
    else if (SQL_INTERVAL == in_type)
    {
        std::int16_t concise = DescriptorHelper::GetConciseTypeForIntervalSubcode(in_subType);
        record.SetField(SQL_DESC_CONCISE_TYPE, &concise, DESC_IS_SMALLINT);
    }
    else
    {
        record.SetField(SQL_DESC_TYPE, &in_type, DESC_IS_SMALLINT);
    }
    // Follows the type, because setting the type also sets the fields that depend on it and could
    // overwrite these values.
    record.SetField(SQL_DESC_OCTET_LENGTH, &in_length, DESC_IS_INTEGER);
    record.SetField(SQL_DESC_PRECISION, &in_precision, DESC_IS_SMALLINT);
    record.SetField(SQL_DESC_SCALE, &in_scale, DESC_IS_SMALLINT);
    // Last, because in ODBC setting SQL_DESC_DATA_PTR calls for the consistency check, which has
    // to see the final type, length, precision and scale.
    record.SetField(SQL_DESC_DATA_PTR, in_data, DESC_IS_POINTER);
}

void ImplParamDescriptor::CopyDesc(const Descriptor* in_source)
{
    Support::CriticalSectionGuard guard(m_lock);
    Descriptor* source = const_cast<Descriptor*>(in_source);
    CopyCommonHeaderFields(source);
    // Slot 0 stays, empty, as in every IPD.
    m_records.clear();
    m_records.resize(1);
    try
    {
        std::uint64_t processed = 0;
        // A source without this field answers HY091, and the pointer is then not assigned; another
        // error ends the copy.
        source->GetNonStringField(0, SQL_DESC_ROWS_PROCESSED_PTR, &processed);
        m_header.m_rowsProcessedPtr =
            reinterpret_cast<void*>(static_cast<std::uintptr_t>(processed));
    }
    catch (const Support::ErrorException& e)
    {
        if (!DescriptorHelper::IsFieldIdentError(e))
            QUARN_RETHROW();
    }
    const std::uint8_t unit =
        Support::EncodingInfo::GetNumBytesInCodeUnit(quarn_wstring::s_driverManagerEncoding);
    for (std::int32_t i = 1; i <= m_header.m_count; ++i)
    {
        const std::uint16_t n = static_cast<std::uint16_t>(i);
        if (!source->DynamicHasRecord(n))
            continue;
        CopyCommonRecordFields(source, n, n);
        // An application descriptor has none of these: its copy keeps the types alone.
        for (std::int16_t field : {SQL_DESC_UNSIGNED, SQL_DESC_PARAMETER_TYPE,
                                   SQL_DESC_CASE_SENSITIVE, SQL_DESC_UNNAMED})
        {
            std::int64_t value = 0;
            // The try covers a single field, so one that the source lacks does not keep the next
            // from being copied.
            try
            {
                source->GetNonStringField(n, field, &value);
                SetField(n, field, &value, 0);
            }
            catch (const Support::ErrorException& e)
            {
                if (!DescriptorHelper::IsFieldIdentError(e))
                    QUARN_RETHROW();
            }
        }
        try
        {
            // The probe posts nothing: only the length is wanted.
            std::int32_t length = 0;
            source->GetField(nullptr, n, SQL_DESC_NAME, nullptr, 0, &length, false);
            // The length is in bytes and leaves out the terminator, so one code unit is added for
            // it: a five-character name in two-byte units gives length 10 and a 12-byte buffer.
            // Without the extra unit the second read would cut the name.
            std::vector<unsigned char> name(static_cast<std::size_t>(length) + unit, 0);
            std::int32_t copied = 0;
            source->GetField(nullptr, n, SQL_DESC_NAME, name.data(),
                             static_cast<std::int32_t>(name.size()), &copied, false);
            if (copied != length)
                QUARN_THROW(ODBCInternalException(Support::LocalizableDiagnostic(
                    Support::ODBC_ERROR, quarn_wstring("GenErr1"),
                    std::vector<quarn_wstring>{
                        quarn_wstring("A parameter name changed while it was copied.")})));
            SetField(n, SQL_DESC_NAME, name.data(), length);
        }
        catch (const Support::ErrorException& e)
        {
            if (!DescriptorHelper::IsFieldIdentError(e))
                QUARN_RETHROW();
        }
    }
}

// The sources are meant for the pass that handed them out, so they are destroyed first, even if a
// record then fails its check. Such a failure throws but leaves the records in place.
void ImplParamDescriptor::FinishPass()
{
    m_parameterSources.DeleteClear();
    for (const std::unique_ptr<ImplParamDescriptorRecord>& record : m_records)
    {
        if (record)
            record->CheckConsistency(record->GetMetadata()->GetSqlType(), record->GetMetadata());
    }
}

void ImplParamDescriptor::PopulateParameters(DSI::IQueryExecutor* in_queryExecutor)
{
    Support::CriticalSectionGuard guard(m_lock);
    // RegisterParameter works only while this is set. The driver calls it from within
    // PopulateParameters, on the thread that already holds the lock.
    m_isAcceptingRegistrations = true;
    try
    {
        in_queryExecutor->PopulateParameters(this);
    }
    catch (...)
    {
        m_isAcceptingRegistrations = false;
        m_parameterSources.DeleteClear();
        QUARN_RETHROW();
    }
    // Cleared before FinishPass, which may throw and would otherwise leave registration open.
    m_isAcceptingRegistrations = false;
    FinishPass();
}

// Lets the driver revise parameters already described. Registration stays closed, so the driver
// reaches them through GetParameter.
void ImplParamDescriptor::UpdateParameters(DSI::IQueryExecutor* in_queryExecutor)
{
    Support::CriticalSectionGuard guard(m_lock);
    try
    {
        in_queryExecutor->UpdateParameters(*this);
    }
    catch (...)
    {
        m_parameterSources.DeleteClear();
        QUARN_RETHROW();
    }
    FinishPass();
}

namespace {

// Failures reach the driver as CallbackExceptions carrying the failure's diagnostic.
template <typename Operation>
DSI::IParameterSource* AsCallback(Operation in_operation)
{
    try
    {
        return in_operation();
    }
    catch (const DSI::CallbackException&)
    {
        QUARN_RETHROW();
    }
    catch (...)
    {
        const Support::ErrorException error =
            Support::ErrorException::GetCurrentExceptionAsErrorException(Support::ODBC_ERROR);
        QUARN_THROW(DSI::CallbackException(error.GetDiagnostic(), error.GetRowNumber(),
                                           error.GetColumnNumber()));
    }
}

}  // namespace

// The index and state checks stand outside AsCallback, so a call outside PopulateParameters
// surfaces as a BadStateException. Registering one number twice gives two sources over the same
// record.
DSI::IParameterSource* ImplParamDescriptor::RegisterParameter(std::uint16_t in_parameter)
{
    if (0 == in_parameter)
        QUARN_THROW(
            DSI::CallbackException(Support::ODBC_ERROR, quarn_wstring("InvalidParamRegistIndex")));
    Support::CriticalSectionGuard guard(m_lock);
    if (!m_isAcceptingRegistrations)
        QUARN_THROW(
            DSI::BadStateException(Support::ODBC_ERROR, quarn_wstring("ParamRegistNotPermit")));
    return AsCallback([&] {
        DSI::IParameterSource* source =
            new AutoPopulateParamSource(&FindOrCreateRecord(in_parameter));
        m_parameterSources.TakeOwnership(source);
        return source;
    });
}

// Does not create a record: an undescribed number gives null, not an error. The descriptor owns
// the returned source, so the driver must neither delete it nor use it after the pass has ended.
DSI::IParameterSource* ImplParamDescriptor::GetParameter(std::uint16_t in_parameter)
{
    if (0 == in_parameter)
        QUARN_THROW(
            DSI::CallbackException(Support::ODBC_ERROR, quarn_wstring("InvalidParamRegistIndex")));
    Support::CriticalSectionGuard guard(m_lock);
    if (!DynamicHasRecord(in_parameter))
        return nullptr;
    return AsCallback([&] {
        DSI::IParameterSource* source = new AutoPopulateParamSource(m_records[in_parameter].get());
        m_parameterSources.TakeOwnership(source);
        return source;
    });
}

}
}
