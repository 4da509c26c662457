/*
 * Keeps an application's buffer bindings as header fields plus a vector of records indexed by
 * column or parameter number, and applies the ODBC descriptor calls to them. Reads go through
 * GetRecordOrDefault, which creates nothing; writes go through FindOrCreateRecord, which grows the
 * slots, the header count and the change counters together. A filled slot is what counts as bound,
 * whatever its data pointer holds. SetRecord and CopyDesc call SetField while already holding
 * m_lock, so the lock has to be re-entrant. The lookup, counter and sequence-check methods take no
 * lock and leave that to the caller.
 */
#include "Descriptor/AppDescriptor.h"

#include "Descriptor/DescriptorHelper.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/CriticalSection.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/QuarnThrow.h"
#include "Support/Tools/uuid.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace Quarn {
namespace ODBC {

using Support::quarn_wstring;

namespace {

// in_key is a message key, not finished text. Being [[noreturn]], the helper can end a check
// without a return after it.
[[noreturn]] void ThrowDescriptorError(const char* in_key, Support::DiagState in_state)
{
    QUARN_THROW(Support::ErrorException(in_state, Support::ODBC_ERROR, quarn_wstring(in_key)));
}

[[noreturn]] void ThrowBookmarkNotSupported()
{
    ThrowDescriptorError("BookmarkColumnNotSupported", Support::DIAG_INVALID_DSCPTR_INDEX);
}

}  // namespace

// Slot 0 exists from the start but holds a record only with bookmark support. The default record
// gets no owning descriptor, as it stands for no binding. Counter 0 starts at 1, the value
// FindOrCreateRecord gives a record it creates for the first time.
AppDescriptor::AppDescriptor(void* in_handle, Support::IMessageSource* in_messageSource,
                             Support::ILogger* in_log, bool in_isBookmarkRecordSupported,
                             Support::CriticalSection& in_lock, Connection* in_parentConnection,
                             DSI::IConnection& in_dsiConnection)
    : Descriptor(in_handle, in_messageSource, in_log, in_lock, in_parentConnection,
                 in_dsiConnection),
      m_records(1),
      m_defaultRecord(new AppDescriptorRecord(in_dsiConnection, nullptr, 0)),
      m_isBookmarkRecordSupported(in_isBookmarkRecordSupported),
      m_bindOffset(0),
      m_connection(&in_dsiConnection),
      m_changeCounters(1, 1)
{
    double identity[2];
    uuid_gen(identity);
    // Copies the raw bytes: converting the two doubles to integers would change the generated bits
    // and could make identities collide.
    std::memcpy(m_identity, identity, sizeof(m_identity));
    m_header.m_arraySize = 1;
    if (m_isBookmarkRecordSupported)
        m_records[0].reset(new AppDescriptorRecord(in_dsiConnection, this, 0));
}

AppDescriptor::~AppDescriptor() {}

// GetField and SetField ask this first and then ignore the record number, so a field listed here
// goes to the header even when the call names record 7.
bool AppDescriptor::IsSupportedHeaderField(std::int16_t in_field)
{
    switch (in_field)
    {
    case SQL_DESC_ARRAY_SIZE:
    case SQL_DESC_ARRAY_STATUS_PTR:
    case SQL_DESC_BIND_OFFSET_PTR:
    case SQL_DESC_BIND_TYPE:
    case SQL_DESC_COUNT:
    case SQL_DESC_ALLOC_TYPE:
        return true;
    default:
        return false;
    }
}

// SetDescField applies this check; SetField does not, so internal writes bypass it.
void AppDescriptor::RejectReadOnlyField(std::int16_t in_field)
{
    if ((SQL_DESC_NUM_PREC_RADIX == in_field) || (SQL_DESC_ALLOC_TYPE == in_field))
        ThrowDescriptorError("ReadOnlyDescField", Support::DIAG_INVALID_DSCPTR_FIELD_IDENT);
}

// The limit is the number of slots, not the header count. With four slots (0 to 3) and slot 2
// empty, record 2 reads the defaults and record 4 ends in NoDataException. Nothing is created, so
// reading never binds a column.
const AppDescriptorRecord& AppDescriptor::GetRecordOrDefault(std::uint16_t in_record) const
{
    if (in_record >= m_records.size())
        QUARN_THROW(NoDataException(quarn_wstring("InvalidDescIndex")));
    const AppDescriptorRecord* record = m_records[in_record].get();
    return (nullptr == record) ? *m_defaultRecord : *record;
}

// Asking for record 3 when only slot 0 exists grows the slots to four and leaves 1 and 2 empty,
// hence unbound. The slots own records by pointer, so a returned reference survives later growth,
// but not the dropping of its record.
AppDescriptorRecord& AppDescriptor::FindOrCreateRecord(std::uint16_t in_record)
{
    if (in_record >= m_records.size())
        m_records.resize(static_cast<std::size_t>(in_record) + 1);
    // Never lowered: a record below the count keeps it, so no bound record lies above it.
    if (in_record > m_header.m_count)
        m_header.m_count = static_cast<std::int16_t>(in_record);
    // Must precede creating the record: OnRecordChanged ignores numbers beyond the counters, so a
    // change reported earlier would be lost.
    if (in_record >= m_changeCounters.size())
        m_changeCounters.resize(static_cast<std::size_t>(in_record) + 1, 0);
    std::unique_ptr<AppDescriptorRecord>& slot = m_records[in_record];
    if (!slot)
    {
        slot.reset(new AppDescriptorRecord(*m_connection, this, in_record));
        ++m_changeCounters[in_record];
    }
    return *slot;
}

// One bind may raise the counter several times, so compare values for equality and read nothing
// into the size of a difference.
void AppDescriptor::OnRecordChanged(std::uint16_t in_record)
{
    if (in_record < m_changeCounters.size())
        ++m_changeCounters[in_record];
}

std::uint64_t AppDescriptor::GetChangeCounter(std::uint16_t in_record) const
{
    return (in_record < m_changeCounters.size()) ? m_changeCounters[in_record] : 0;
}

// With records 1 to 5 and a count of 2, slots 0 to 2 stay and records 3 to 5 are destroyed, along
// with the validity of references to them. A count above the present slots adds empty ones. The
// counters are not shortened, so a record bound again continues from its old number.
void AppDescriptor::ResizeToCount()
{
    m_records.resize(static_cast<std::size_t>(m_header.m_count) + 1);
}

bool AppDescriptor::DynamicHasRecord(std::uint16_t in_record)
{
    return (in_record < m_records.size()) && m_records[in_record];
}

void AppDescriptor::GetField(Support::IWarningListener* in_listener, std::uint16_t in_record,
                             std::int16_t in_field, void* out_value, std::int32_t in_bufferLength,
                             std::int32_t* out_stringLength, bool)
{
    Support::CriticalSectionGuard guard(m_lock);
    if (IsSupportedHeaderField(in_field))
    {
        m_header.GetField(in_field, out_value, out_stringLength);
        return;
    }
    // The field is checked before the record, so an unknown field reports that error even for a
    // record that does not exist.
    if (!AppDescriptorRecord::IsSupportedField(in_field) &&
        !AppDescriptorRecord::IsSupportedSDKField(in_field))
        ThrowDescriptorError("InvalidDescFieldIdent", Support::DIAG_INVALID_DSCPTR_FIELD_IDENT);
    if ((0 == in_record) && !m_isBookmarkRecordSupported)
        ThrowBookmarkNotSupported();
    GetRecordOrDefault(in_record).GetField(in_listener, in_field, out_value, in_bufferLength,
                                           out_stringLength);
}

void AppDescriptor::SetField(std::uint16_t in_record, std::int16_t in_field, void* in_value,
                             std::int32_t in_bufferLength)
{
    Support::CriticalSectionGuard guard(m_lock);
    if (IsSupportedHeaderField(in_field))
    {
        if (SQL_DESC_ARRAY_SIZE == in_field)
        {
            // in_value points to a 64-bit size here, and the check runs before the header is
            // touched, so a refused 0 leaves the old size in force.
            std::uint64_t size;
            std::memcpy(&size, in_value, sizeof(size));
            // A rowset of no rows would let every fetch succeed without moving.
            if (0 == size)
                ThrowDescriptorError("InvalidAttrVal", Support::DIAG_INVALID_ATTR_VAL);
        }
        m_header.SetField(in_field, in_value);
        // ResizeToCount reads the count from the header, so the header has to be written first.
        if (SQL_DESC_COUNT == in_field)
            ResizeToCount();
        return;
    }
    // Checked before FindOrCreateRecord, so an unsupported field cannot leave a new record behind.
    if (!AppDescriptorRecord::IsSupportedField(in_field) &&
        !AppDescriptorRecord::IsSupportedSDKField(in_field))
        ThrowDescriptorError("InvalidDescFieldIdent", Support::DIAG_INVALID_DSCPTR_FIELD_IDENT);
    if ((0 == in_record) && !m_isBookmarkRecordSupported)
        return;
    FindOrCreateRecord(in_record).SetField(&m_diagManager, in_field, in_value, in_bufferLength);
}

void AppDescriptor::SetDescField(std::uint16_t in_record, std::int16_t in_field, void* in_value,
                                 std::int32_t in_bufferLength)
{
    // Comes first because SQL_DESC_ALLOC_TYPE counts as a supported header field and would pass
    // the next check.
    RejectReadOnlyField(in_field);
    if (!IsSupportedHeaderField(in_field) && !AppDescriptorRecord::IsSupportedField(in_field) &&
        !AppDescriptorRecord::IsSupportedSDKField(in_field))
        ThrowDescriptorError("InvalidDescFieldIdent", Support::DIAG_INVALID_DSCPTR_FIELD_IDENT);
    Descriptor::SetDescField(in_record, in_field, in_value, in_bufferLength);
}

void AppDescriptor::DropRecord(std::uint16_t in_record)
{
    Support::CriticalSectionGuard guard(m_lock);
    DescriptorHelper::DropSlot(m_records, in_record, m_header.m_count);
}

void AppDescriptor::CopyDesc(const Descriptor* in_source)
{
    Support::CriticalSectionGuard guard(m_lock);
    // The source is only read, but its reading methods, such as DynamicHasRecord, are not const.
    Descriptor* source = const_cast<Descriptor*>(in_source);
    CopyCommonHeaderFields(source);
    try
    {
        source->GetNonStringField(0, SQL_DESC_ARRAY_SIZE, &m_header.m_arraySize);
        std::uint64_t offsetPtr = 0;
        source->GetNonStringField(0, SQL_DESC_BIND_OFFSET_PTR, &offsetPtr);
        m_header.m_bindOffsetPtr = reinterpret_cast<void*>(static_cast<std::uintptr_t>(offsetPtr));
        source->GetNonStringField(0, SQL_DESC_BIND_TYPE, &m_header.m_bindType);
    }
    catch (const Support::ErrorException& e)
    {
        // An implementation descriptor has none of the three.
        if (!DescriptorHelper::IsFieldIdentError(e))
            QUARN_RETHROW();
    }
    // Setting the count to 0 through SetField drops the target's own records above slot 0, so no
    // old binding survives the copy. The saved count is then put back, since it may exceed the
    // last bound record and the loop needs it as its limit.
    const std::int16_t saved = m_header.m_count;
    const std::int16_t none = 0;
    SetField(0, SQL_DESC_COUNT, const_cast<std::int16_t*>(&none), DESC_IS_SMALLINT);
    m_header.m_count = saved;
    static const std::int16_t POINTER_FIELDS[] = {SQL_DESC_INDICATOR_PTR, SQL_DESC_OCTET_LENGTH_PTR,
                                                  SQL_DESC_DATA_PTR};
    // The 32-bit index can step past a count of 32767, where a 16-bit one would overflow and never
    // end the loop.
    for (std::int32_t i = m_isBookmarkRecordSupported ? 0 : 1; i <= saved; ++i)
    {
        const std::uint16_t record = static_cast<std::uint16_t>(i);
        if (!source->DynamicHasRecord(record))
            continue;
        CopyCommonRecordFields(source, record, record);
        // Makes sure the record exists even if the source turns out to have no pointer fields.
        FindOrCreateRecord(record);
        try
        {
            // The data pointer is last in the list, after the type fields and the other two
            // pointers. A source without these fields fails on the first one, and the record then
            // keeps just its common fields.
            for (std::int16_t field : POINTER_FIELDS)
            {
                std::uint64_t pointer = 0;
                source->GetNonStringField(record, field, &pointer);
                SetField(record, field,
                         reinterpret_cast<void*>(static_cast<std::uintptr_t>(pointer)),
                         DESC_IS_POINTER);
            }
        }
        catch (const Support::ErrorException& e)
        {
            if (!DescriptorHelper::IsFieldIdentError(e))
                QUARN_RETHROW();
        }
    }
}

// The name and nullable outputs are left unwritten.
void AppDescriptor::GetRecord(Support::IWarningListener* in_listener, std::uint16_t in_record,
                              SQLWCHAR*, std::int16_t, std::int16_t*, std::int16_t* out_type,
                              std::int16_t* out_subType, std::int64_t* out_length,
                              std::int16_t* out_precision, std::int16_t* out_scale, std::int16_t*)
{
    Support::CriticalSectionGuard guard(m_lock);
    if ((0 == in_record) && !m_isBookmarkRecordSupported)
        ThrowBookmarkNotSupported();
    const AppDescriptorRecord& record = GetRecordOrDefault(in_record);
    const struct {
        std::int16_t m_field;
        void* m_out;
    } OUTPUTS[] = {{SQL_DESC_TYPE, out_type},
                   {SQL_DESC_DATETIME_INTERVAL_CODE, out_subType},
                   {SQL_DESC_OCTET_LENGTH, out_length},
                   {SQL_DESC_PRECISION, out_precision},
                   {SQL_DESC_SCALE, out_scale}};
    // A null output is skipped on its own. The fields are fixed in size, so no buffer length is
    // passed; the length output is 64 bits wide, the others 16.
    for (const auto& output : OUTPUTS)
    {
        if (nullptr != output.m_out)
            record.GetField(in_listener, output.m_field, output.m_out, 0, nullptr);
    }
}

void AppDescriptor::SetRecord(std::uint16_t in_record, std::int16_t in_type,
                              std::int16_t in_subType, std::int64_t in_length,
                              std::int16_t in_precision, std::int16_t in_scale, void* in_data,
                              std::int64_t* in_stringLength, std::int64_t* in_indicator)
{
    Support::CriticalSectionGuard guard(m_lock);
    if ((0 == in_record) && !m_isBookmarkRecordSupported)
        ThrowBookmarkNotSupported();
    AppDescriptorRecord& record = FindOrCreateRecord(in_record);
    // A datetime or interval type is set through its concise type, which covers type and subcode
    // in one step: SQL_DATETIME with SQL_CODE_DATE becomes SQL_TYPE_DATE. For other types
    // in_subType is ignored.
    if (SQL_DATETIME == in_type)
    {
        std::int16_t concise = DescriptorHelper::GetConciseTypeForDatetimeSubcode(in_subType);
        record.SetField(&m_diagManager, SQL_DESC_CONCISE_TYPE, &concise, DESC_IS_SMALLINT);
    }
    else if (SQL_INTERVAL == in_type)
    {
        std::int16_t concise = DescriptorHelper::GetConciseTypeForIntervalSubcode(in_subType);
        record.SetField(&m_diagManager, SQL_DESC_CONCISE_TYPE, &concise, DESC_IS_SMALLINT);
    }
    else
    {
        record.SetField(&m_diagManager, SQL_DESC_TYPE, &in_type, DESC_IS_SMALLINT);
    }
    // Follows the type because in ODBC setting a type may reset length, precision and scale to
    // defaults. Scalars are passed by address, whereas the pointer fields below pass the pointer
    // itself as the value.
    record.SetField(&m_diagManager, SQL_DESC_OCTET_LENGTH, &in_length, DESC_IS_INTEGER);
    record.SetField(&m_diagManager, SQL_DESC_PRECISION, &in_precision, DESC_IS_SMALLINT);
    record.SetField(&m_diagManager, SQL_DESC_SCALE, &in_scale, DESC_IS_SMALLINT);
    record.SetField(&m_diagManager, SQL_DESC_OCTET_LENGTH_PTR, in_stringLength, DESC_IS_POINTER);
    record.SetField(&m_diagManager, SQL_DESC_INDICATOR_PTR, in_indicator, DESC_IS_POINTER);
    // Set last, because ODBC checks a record's consistency when its data pointer is set, and
    // changing a type or length field afterwards may unbind it.
    SetField(in_record, SQL_DESC_DATA_PTR, in_data, DESC_IS_POINTER);
}

void AppDescriptor::SqlBindCol(std::uint16_t in_column, std::int16_t in_cType,
                               std::int64_t in_bufferLength, void* in_data,
                               std::int64_t* in_octetLengthPtr, std::int64_t* in_indicatorPtr)
{
    Support::CriticalSectionGuard guard(m_lock);
    // Refused before anything changes, so that a failed bind leaves the old binding whole.
    if (in_bufferLength < 0)
        ThrowDescriptorError("InvalidStrOrBuffLen", Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH);
    AppDescriptorRecord& record = FindOrCreateRecord(in_column);
    record.SetField(&m_diagManager, SQL_DESC_CONCISE_TYPE, &in_cType, DESC_IS_SMALLINT);
    record.SetField(&m_diagManager, SQL_DESC_OCTET_LENGTH, &in_bufferLength, DESC_IS_INTEGER);
    // Follows the type and length, whose change may clear the data pointer in ODBC; the two length
    // pointers below are deferred fields and do not.
    record.SetField(&m_diagManager, SQL_DESC_DATA_PTR, in_data, DESC_IS_POINTER);
    record.SetField(&m_diagManager, SQL_DESC_OCTET_LENGTH_PTR, in_octetLengthPtr, DESC_IS_POINTER);
    record.SetField(&m_diagManager, SQL_DESC_INDICATOR_PTR, in_indicatorPtr, DESC_IS_POINTER);
}

// With records 1, 2 and 4 bound, a count of 2 passes and 3 throws, because the contiguous run ends
// at 2. A count of 0 needs no record and passes.
void AppDescriptor::CheckSequentialRecords(std::uint16_t in_count)
{
    if (0 == in_count)
        return;
    if ((m_header.m_count < static_cast<std::int32_t>(in_count)) ||
        (GetNumContiguousBoundRecords() < in_count))
        ThrowDescriptorError("DescRecNotSeq", Support::DIAG_WRONG_COUNT_FIELD);
}

// Starts at slot 1, so a bookmark record is not counted, and stops at the first empty slot or the
// end of the slots.
std::uint16_t AppDescriptor::GetNumContiguousBoundRecords() const
{
    std::uint16_t count = 0;
    while ((static_cast<std::size_t>(count) + 1 < m_records.size()) && m_records[count + 1])
        ++count;
    return count;
}

}
}
