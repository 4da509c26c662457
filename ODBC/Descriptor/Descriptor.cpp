/*
 * Implements the ODBC descriptor calls that all descriptor kinds share and leaves the fields
 * themselves to the virtual GetField, SetField, GetRecord, SetRecord and CopyDesc. Each entry
 * point runs its body inside RunFunction, which clears old diagnostics and turns exceptions into
 * return codes. The body takes the lock, checks the record number and calls the specific method.
 * SetDescField unpacks integers from the pointer argument, whereas SetField and SetHeaderField
 * expect a pointer to the value. The copy helpers move fields from one descriptor to another
 * through these same methods.
 */
#include "Descriptor/Descriptor.h"

#include "Descriptor/DescriptorHelper.h"
#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/LogLevel.h"
#include "Support/QuarnThrow.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/VoidPtrConverter.h"
#include "Task/ODBCTaskContainer.h"
#include "DSI/IConnection.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <functional>
#include <new>

namespace Quarn {
namespace ODBC {

using Support::quarn_wstring;

namespace {

const char* const DESC_LOG_NAMESPACE = "Quarn::ODBC";
const char* const DESC_LOG_CLASS = "Descriptor";

[[noreturn]] void ThrowInvalidIndex()
{
    QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_DSCPTR_INDEX, Support::ODBC_ERROR,
                                        quarn_wstring("InvalidDescIndex")));
}

// The two locks of a copy in an order every pair of copies shares: a statement's (the lock of
// its implicit descriptors) before an explicit descriptor's, two of one kind by address.
void OrderLocks(Descriptor& in_first, Descriptor& in_second,
                const Support::CriticalSection*& out_outer,
                const Support::CriticalSection*& out_inner)
{
    const Support::CriticalSection* first = &in_first.GetCriticalSection();
    const Support::CriticalSection* second = &in_second.GetCriticalSection();
    // The kind decides first. Implicit descriptors of one statement share its lock, so both
    // pointers can be equal; the two guards then enter the same lock twice, which needs a lock
    // that its own thread can enter again.
    const bool firstExplicit = in_first.IsExplicit();
    const bool secondExplicit = in_second.IsExplicit();
    // std::less gives a total order even for unrelated objects, which the plain < operator does
    // not promise for pointers.
    const bool firstOuter = (firstExplicit != secondExplicit)
                                ? !firstExplicit
                                : std::less<const Support::CriticalSection*>()(first, second);
    out_outer = firstOuter ? first : second;
    out_inner = firstOuter ? second : first;
}

}  // namespace

Descriptor::Descriptor(void* in_handle, Support::IMessageSource* in_messageSource,
                       Support::ILogger* in_log, Support::CriticalSection& in_lock,
                       Connection* in_parentConnection, DSI::IConnection& in_dsiConnection)
    : m_handle(in_handle),
      m_diagManager(*in_messageSource, quarn_wstring(""), quarn_wstring("")),
      m_log(in_log),
      m_lock(in_lock),
      m_parentConnection(in_parentConnection),
      m_dsiConnection(in_dsiConnection)
{
}

Descriptor::~Descriptor() {}

// EnterCall and LeaveCall go through the owner, if there is one. A caller that got true has to
// call LeaveCall once afterwards.
bool Descriptor::EnterCall()
{
    return EnterOwnerCall();
}

void Descriptor::LeaveCall()
{
    LeaveOwnerCall();
}

bool Descriptor::EnterOwnerCall()
{
    // Without an owner there is nothing that could refuse the call, so it is let in.
    return (nullptr == m_callOwner) || m_callOwner->EnterCall();
}

void Descriptor::LeaveOwnerCall()
{
    if (nullptr != m_callOwner)
        m_callOwner->LeaveCall();
}

// The defaults from here to DropRecord suit an implicit descriptor: no task fence, no listeners
// and no dropping of records. A kind that supports these has to override them.
bool Descriptor::IsExplicit()
{
    return false;
}

DescriptorTaskFence* Descriptor::GetTaskFence()
{
    return nullptr;
}

void Descriptor::RegisterListener(IDescriptorListener*)
{
    QUARN_THROW(ODBCInternalException(quarn_wstring("CannotAssocNonExpDescWithDeleteListener")));
}

void Descriptor::UnregisterListener(IDescriptorListener*)
{
    QUARN_THROW(ODBCInternalException(quarn_wstring("CannotAssocNonExpDescWithDeleteListener")));
}

void Descriptor::DropRecord(std::uint16_t)
{
    QUARN_THROW(ODBCInternalException(quarn_wstring("CannotDropRecOfImplRowDesc")));
}

// Turns the ODBC argument into a pointer to a value of the field's kind and passes that to
// SetField. For a 16-bit field set to 3, in_value itself holds the 3; it is copied to int16Value,
// and SetField receives the address of that local.
void Descriptor::SetDescField(std::uint16_t in_record, std::int16_t in_field, void* in_value,
                              std::int32_t in_bufferLength)
{
    // Comes first, so a read-only field is refused before its value is looked at.
    RejectReadOnlyField(in_field);
    const DescFieldType kind =
        DescriptorHelper::GetFieldType(in_field, *m_dsiConnection.GetSqlDataTypeUtilities());
    // Integer kinds arrive in the pointer argument itself.
    std::int16_t int16Value;
    // These locals live until the function ends, because value points at one of them during the
    // SetField call. SetField must not keep that address.
    std::uint16_t uint16Value;
    std::int32_t int32Value;
    std::uint32_t uint32Value;
    std::int64_t lenValue;
    std::uint64_t ulenValue;
    // Pointers and strings pass through unchanged, since for them the argument already is what
    // SetField expects.
    void* value = in_value;
    switch (kind)
    {
    case DESC_FIELD_POINTER:
    case DESC_FIELD_STRING:
        break;
    case DESC_FIELD_INT16:
        int16Value = Support::VoidPtrConverter::GetInt16FromVoidPtr(in_value);
        value = &int16Value;
        break;
    case DESC_FIELD_UINT16:
        uint16Value = Support::VoidPtrConverter::GetUInt16FromVoidPtr(in_value);
        value = &uint16Value;
        break;
    case DESC_FIELD_INT32:
        int32Value = Support::VoidPtrConverter::GetInt32FromVoidPtr(in_value);
        value = &int32Value;
        break;
    case DESC_FIELD_UINT32:
        uint32Value = Support::VoidPtrConverter::GetUInt32FromVoidPtr(in_value);
        value = &uint32Value;
        break;
    case DESC_FIELD_LEN:
        // Length fields are as wide as a pointer, so all bits are kept, and a negative length
        // keeps its sign through intptr_t.
        lenValue = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(in_value));
        value = &lenValue;
        break;
    case DESC_FIELD_ULEN:
        ulenValue = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(in_value));
        value = &ulenValue;
        break;
    default:
        // Stops a field kind without a conversion here from reaching SetField as a raw argument
        // that would be read as an address.
        QUARN_THROW(ODBCInternalException(quarn_wstring("InvalidDescFieldType")));
    }
    SetField(in_record, in_field, value, in_bufferLength);
}

// Header fields belong to no record, so record 0 is passed. The output must be wide enough for the
// field, as no buffer length is handed on.
void Descriptor::GetHeaderField(std::int16_t in_field, void* out_value, std::int32_t* out_length)
{
    if (!IsSupportedHeaderField(in_field))
        QUARN_THROW(ODBCInternalException(quarn_wstring("DescFieldNotSupported")));
    GetField(nullptr, 0, in_field, out_value, 0, out_length, false);
}

void Descriptor::SetHeaderField(std::int16_t in_field, void* in_value)
{
    // An unsupported field gives an error with its own diagnostic state here, while GetHeaderField
    // treats it as an internal error.
    if (!IsSupportedHeaderField(in_field))
        QUARN_THROW(Support::ErrorException(Support::DIAG_INVALID_DSCPTR_FIELD_IDENT,
                                            Support::ODBC_ERROR,
                                            quarn_wstring("InvalidDescFieldIdent")));
    // in_value must point at the value. The unpacking and the read-only test of SetDescField are
    // not part of this path.
    SetField(0, in_field, in_value, 0);
}

void Descriptor::GetNonStringField(std::uint16_t in_record, std::int16_t in_field, void* out_value)
{
    // The lock is taken here, so during a copy it is entered again by a thread that already holds
    // it.
    Support::CriticalSectionGuard guard(m_lock);
    if (nullptr == out_value)
        QUARN_THROW(ODBCInternalException(quarn_wstring("InvalidOutputBuff")));
    // Strings need a buffer length, and this method has none to pass on, so they are refused
    // before anything is written.
    if (DescriptorHelper::IsStringField(in_field))
        QUARN_THROW(ODBCInternalException(quarn_wstring("CannotGetStrDescFieldInNonStrMethod")));
    GetField(nullptr, in_record, in_field, out_value, 0, nullptr, false);
}

void Descriptor::CopyCommonHeaderFields(const Descriptor* in_source)
{
    // The getters are not const members, so the cast is needed to call them; the source is only
    // read here.
    Descriptor* source = const_cast<Descriptor*>(in_source);
    std::int16_t count = 0;
    source->GetHeaderField(SQL_DESC_COUNT, &count, nullptr);
    std::uint64_t statusPtr = 0;
    source->GetHeaderField(SQL_DESC_ARRAY_STATUS_PTR, &statusPtr, nullptr);
    // Both values are read before either is stored, so a getter that throws leaves this header
    // unchanged. Writing the members directly skips whatever SetField does when the count is set.
    m_header.m_count = count;
    m_header.m_arrayStatusPtr = reinterpret_cast<void*>(static_cast<std::uintptr_t>(statusPtr));
}

// Reads each field from the source and sets it on the target at once, so a failure part of the way
// leaves the target with the fields copied so far. In AppDescriptorRecord each of these fields
// detaches the buffer, so a data pointer has to be copied after this.
void Descriptor::CopyCommonRecordFields(const Descriptor* in_source, std::uint16_t in_sourceRecord,
                                        std::uint16_t in_targetRecord)
{
    struct CopiedField {
        std::int16_t m_field;
        std::int32_t m_marker;
    };
    // The concise type first, since it resets the others; the lengths last.
    static const CopiedField FIELDS[] = {
        {SQL_DESC_CONCISE_TYPE, DESC_IS_SMALLINT},
        {SQL_DESC_DATETIME_INTERVAL_CODE, DESC_IS_SMALLINT},
        {SQL_DESC_DATETIME_INTERVAL_PRECISION, DESC_IS_INTEGER},
        {SQL_DESC_PRECISION, DESC_IS_SMALLINT},
        {SQL_DESC_SCALE, DESC_IS_SMALLINT},
        {SQL_DESC_LENGTH, DESC_IS_UINTEGER},
        {SQL_DESC_OCTET_LENGTH, DESC_IS_UINTEGER},
    };
    Descriptor* source = const_cast<Descriptor*>(in_source);
    for (const CopiedField& field : FIELDS)
    {
        // Wide enough for each field in the table. Narrow fields fill only the first bytes, and
        // SetField reads the same width back from the same address, so the unused bytes do not
        // matter.
        std::uint64_t value = 0;
        source->GetNonStringField(in_sourceRecord, field.m_field, &value);
        // Calls SetField and not SetDescField, because the value is already in memory and must not
        // be unpacked from a pointer.
        SetField(in_targetRecord, field.m_field, &value, field.m_marker);
    }
}

void Descriptor::LogField(const char* in_function, std::int16_t in_field)
{
    // The level is tested first, so the field name is not looked up when nothing would be logged.
    if ((nullptr != m_log) && (m_log->GetLogLevel() >= Support::LOG_INFO))
        m_log->LogInfo(DESC_LOG_NAMESPACE, DESC_LOG_CLASS, in_function, "FieldIdentifier: %s (%d)",
                       DescriptorHelper::GetFieldName(in_field), static_cast<int>(in_field));
}

// Keeps exceptions from crossing the C interface of ODBC. The two flags pick the mappings: the get
// functions report a missing record as SQL_NO_DATA, and the set and copy functions report a bad
// type as inconsistent descriptor information.
template <typename Body>
SQLRETURN Descriptor::RunFunction(const char* in_function, bool in_mapsNoData,
                                  bool in_mapsInvalidType, Body in_body)
{
    if ((nullptr != m_log) && (m_log->GetLogLevel() >= Support::LOG_TRACE))
        m_log->LogFunctionEntrance(DESC_LOG_NAMESPACE, DESC_LOG_CLASS, in_function);
    // ODBC diagnostics describe the latest call only, so the old ones go before the body can post
    // new ones.
    m_diagManager.Clear();
    auto post = [&](Support::ErrorException& in_error) {
        try
        {
            m_diagManager.PostError(in_error);
            if ((nullptr != m_log) && (m_log->GetLogLevel() >= Support::LOG_ERROR))
                m_log->LogError(DESC_LOG_NAMESPACE, DESC_LOG_CLASS, in_function, in_error);
        }
        catch (...)
        {
            // The call fails either way; a failing post must not replace its answer.
        }
        return static_cast<SQLRETURN>(SQL_ERROR);
    };
    try
    {
        in_body();
        // The body posts warnings without throwing, so they are looked for once it has finished.
        return m_diagManager.HasWarningBeenPosted() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    catch (NoDataException& e)
    {
        // SQL_NO_DATA is an answer and not an error, so no diagnostic is posted. This handler and
        // the next must stay above the one for ErrorException, which would otherwise catch both
        // types.
        if (in_mapsNoData)
            return SQL_NO_DATA;
        return post(e);
    }
    catch (InvalidTypeException& e)
    {
        if (!in_mapsInvalidType)
            return post(e);
        // Only the diagnostic state is replaced; the text of the original exception is kept.
        Support::ErrorException error(Support::DIAG_INCONSISTENT_DSCPTR_INFO, e.GetDiagnostic());
        return post(error);
    }
    catch (Support::ErrorException& e)
    {
        return post(e);
    }
    catch (const std::bad_alloc&)
    {
        Support::ErrorException error(Support::DIAG_MEM_ALLOC_ERR, Support::ODBC_ERROR,
                                      quarn_wstring("MemAllocErr"));
        return post(error);
    }
    catch (...)
    {
        // Building this error allocates strings and a vector and can itself throw, so a second try
        // keeps that inside; the call then fails without a diagnostic.
        try
        {
            Support::ErrorException error(
                Support::DIAG_GENERAL_ERROR, Support::ODBC_ERROR, quarn_wstring("GenErr1"),
                std::vector<quarn_wstring>{Support::ErrorException::GetCurrentExceptionMessage()});
            return post(error);
        }
        catch (...)
        {
            return SQL_ERROR;
        }
    }
}

SQLRETURN Descriptor::SQLGetDescFieldW(SQLSMALLINT in_record, SQLSMALLINT in_field,
                                       SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                       SQLINTEGER* out_stringLength)
{
    return RunFunction("SQLGetDescFieldW", true, false, [&] {
        LogField("SQLGetDescFieldW", in_field);
        Support::CriticalSectionGuard guard(m_lock);
        // Tested while the number is still signed: as an unsigned 16-bit value, -1 would become
        // record 65535.
        if (in_record < 0)
            ThrowInvalidIndex();
        const std::uint16_t record = static_cast<std::uint16_t>(in_record);
        if (SQL_DESC_BIND_TYPE == in_field)
        {
            // The application sees the bind type as a 32-bit value.
            std::uint64_t bindType = 0;
            // The field is read into a 64-bit local and narrowed afterwards. Writing it straight
            // to out_value would put 8 bytes into the application's 4-byte buffer.
            GetField(&m_diagManager, record, in_field, &bindType, 0, nullptr, false);
            if (nullptr != out_value)
            {
                const std::uint32_t narrow = static_cast<std::uint32_t>(bindType);
                std::memcpy(out_value, &narrow, sizeof(narrow));
            }
            // Reported even when out_value is null, so an application can ask for the size alone.
            if (nullptr != out_stringLength)
                *out_stringLength = static_cast<SQLINTEGER>(sizeof(std::uint32_t));
            return;
        }
        GetField(&m_diagManager, record, in_field, out_value, in_bufferLength, out_stringLength,
                 false);
    });
}

SQLRETURN Descriptor::SQLSetDescFieldW(SQLSMALLINT in_record, SQLSMALLINT in_field,
                                       SQLPOINTER in_value, SQLINTEGER in_bufferLength)
{
    return RunFunction("SQLSetDescFieldW", false, true, [&] {
        LogField("SQLSetDescFieldW", in_field);
        Support::CriticalSectionGuard guard(m_lock);
        if (in_record < 0)
            ThrowInvalidIndex();
        const std::uint16_t record = static_cast<std::uint16_t>(in_record);
        if (SQL_DESC_BIND_TYPE == in_field)
        {
            // Keeps only the low 32 bits, as anything above them is not part of the application's
            // value. The number then goes back into a pointer, because SetDescField unpacks
            // integers from there.
            const std::uintptr_t bindType =
                Support::VoidPtrConverter::GetUInt32FromVoidPtr(in_value);
            SetDescField(record, in_field, reinterpret_cast<void*>(bindType), 8);
            return;
        }
        SetDescField(record, in_field, in_value, in_bufferLength);
    });
}

SQLRETURN Descriptor::SQLGetDescRecW(SQLSMALLINT in_record, SQLWCHAR* out_name,
                                     SQLSMALLINT in_bufferLength, SQLSMALLINT* out_stringLength,
                                     SQLSMALLINT* out_type, SQLSMALLINT* out_subType,
                                     SQLLEN* out_length, SQLSMALLINT* out_precision,
                                     SQLSMALLINT* out_scale, SQLSMALLINT* out_nullable)
{
    // A record number past the last one ends as SQL_NO_DATA, which lets an application read
    // records in a loop until none is left.
    return RunFunction("SQLGetDescRecW", true, false, [&] {
        Support::CriticalSectionGuard guard(m_lock);
        if (in_record < 0)
            ThrowInvalidIndex();
        // The cast of out_length relies on SQLLEN being 64 bits wide.
        GetRecord(&m_diagManager, static_cast<std::uint16_t>(in_record), out_name, in_bufferLength,
                  out_stringLength, out_type, out_subType,
                  reinterpret_cast<std::int64_t*>(out_length), out_precision, out_scale,
                  out_nullable);
    });
}

SQLRETURN Descriptor::SQLSetDescRec(SQLSMALLINT in_record, SQLSMALLINT in_type,
                                    SQLSMALLINT in_subType, SQLLEN in_length,
                                    SQLSMALLINT in_precision, SQLSMALLINT in_scale,
                                    SQLPOINTER in_data, SQLLEN* in_stringLength,
                                    SQLLEN* in_indicator)
{
    return RunFunction("SQLSetDescRec", false, true, [&] {
        Support::CriticalSectionGuard guard(m_lock);
        if (in_record < 0)
            ThrowInvalidIndex();
        // The data, length and indicator pointers are handed on as addresses and not read here, so
        // the application's buffers have to stay valid for as long as they are bound.
        SetRecord(static_cast<std::uint16_t>(in_record), in_type, in_subType, in_length,
                  in_precision, in_scale, in_data, reinterpret_cast<std::int64_t*>(in_stringLength),
                  reinterpret_cast<std::int64_t*>(in_indicator));
    });
}

// Runs on the target, so errors are posted to its diagnostics and not to those of the source.
// in_source must not be null, because its lock is needed before anything else.
SQLRETURN Descriptor::SQLCopyDesc(Descriptor* in_source)
{
    return RunFunction("SQLCopyDesc", false, true, [&] {
        const Support::CriticalSection* outer = nullptr;
        const Support::CriticalSection* inner = nullptr;
        // If one thread copies A to B while another copies B to A, both take the same lock first,
        // so neither waits for the other while holding what it needs.
        OrderLocks(*this, *in_source, outer, inner);
        Support::CriticalSectionGuard outerGuard(*outer);
        Support::CriticalSectionGuard innerGuard(*inner);
        // Copying a descriptor onto itself succeeds and changes nothing but the cleared
        // diagnostics.
        if (in_source != this)
            CopyDesc(in_source);
    });
}

}
}
