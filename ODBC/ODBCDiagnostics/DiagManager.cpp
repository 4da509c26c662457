/*
 * Collects errors and warnings as records and answers SQLGetDiagRec and SQLGetDiagField from them.
 * A post is first resolved to a state, a native code and a text, and then a record from a pool is
 * filled in and appended. Sorting waits until records are read, and clearing hands them back to
 * the pool for reuse. One lock guards the records, flags, header and cached texts; methods that
 * hold it call others that take it again, so it has to be recursive. A memory shortage is shown by
 * a record made beforehand, which stays outside the list and is read first.
 */
#include "ODBCDiagnostics/DiagManager.h"

#include "DSI/IResult.h"
#include "ODBCDiagnostics/DataWarningOrError.h"
#include "ODBCDiagnostics/DiagRecord.h"
#include "ODBCDiagnostics/IParameterSetMapper.h"
#include "ODBCDiagnostics/PostWatch.h"
#include "ODBCDiagnostics/QuarnWStringHelper.h"
#include "ODBCDiagnostics/StateUtilities.h"
#include "Support/DMCharacteristics.h"
#include "Support/Exceptions/IMessageSource.h"
#include "Support/ForkGuardLocks.h"
#include "Support/NeverDestroyed.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnSettingReader.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"
#include "Support/SingletonWrapperT.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <memory>
#include <new>

using namespace Quarn::Support;

namespace Quarn {
namespace ODBC {

namespace {

// Made on first use: loading the library allocates nothing that could fail it.
const quarn_wstring& TRUNCATION_WARNING_KEY()
{
    static const Support::NeverDestroyed<quarn_wstring> s_key(L"StrRightTruncWarn");
    return s_key.Get();
}

// The record refers to in_text instead of copying it, so the text must outlive the record. The
// rank is set here because SortRecords walks only m_records, where this record never goes.
DiagRecord MakeShortageRecord(const quarn_wstring& in_text, const SQLState& in_state)
{
    DiagRecord record;
    record.InitializeRecord(-1, -1, DIAG_MEM_ALLOC_ERR, in_state, 1205, in_text, false);
    record.UpdateRank();
    return record;
}

// unixODBC copies at most this many characters of a message text.
const std::int32_t UNIXODBC_MESSAGE_CAP = 512;

bool IsUnixODBC()
{
    // HasInstance is asked first, so a missing characteristics object counts as "not unixODBC" and
    // GetInstance is not reached.
    return SingletonWrapperT<DMCharacteristics>::HasInstance() &&
           (UNIXODBC_NAME == SingletonWrapperT<DMCharacteristics>::GetInstance()->m_dmName);
}

// The record of a call that ran short of memory, for 3.x or for 2.x applications. Made in
// advance (the first area makes them), since a shortage leaves no room to make them.
const DiagRecord& GetShortageRecord(bool in_isODBC2)
{
    static const Support::NeverDestroyed<quarn_wstring> text(
        L"[Quarn][ODBC] (1205) Memory allocation error.");
    // Both records are built together on first use, index 0 with the 3.x state and index 1 with
    // the 2.x one. They refer to the text above, which is therefore declared first and, like them,
    // never destroyed.
    static const Support::NeverDestroyed<std::array<DiagRecord, 2>> records(Support::MADE_BY, [] {
        return std::array<DiagRecord, 2>{
            MakeShortageRecord(text.Get(), StateUtilities::GetODBC3xState(DIAG_MEM_ALLOC_ERR)),
            MakeShortageRecord(text.Get(),
                               StateUtilities::ConvertODBC3xTo2xState(
                                   StateUtilities::GetODBC3xState(DIAG_MEM_ALLOC_ERR)))};
    });
    return records.Get()[in_isODBC2 ? 1 : 0];
}

// T decides how many bytes are written to the application's buffer, so each caller must name the
// type that ODBC lays down for the field. A null pointer skips the write.
template <typename T>
void WriteInteger(SQLPOINTER out_value, T in_value)
{
    if (nullptr != out_value)
        *static_cast<T*>(out_value) = in_value;
}

}

DiagManager::DiagRecordPool::DiagRecordPool() {}

// Frees the idle records only. Records still in an area's list must be released first, as the
// DiagManager destructor does.
DiagManager::DiagRecordPool::~DiagRecordPool()
{
    for (DiagRecord* record : m_idleRecords)
        delete record;
}

// Appends one record to io_records and returns it, reusing an idle one where possible. A reused
// record can still hold its former contents, so the caller initializes it next. The swap is
// limited to exactly one idle record because it hands over the whole idle list: with three idle,
// the last one is moved and two remain.
DiagRecord* DiagManager::DiagRecordPool::Acquire(std::vector<DiagRecord*>& io_records)
{
    // One idle record and no records: the vectors trade places, so nothing is allocated.
    if (io_records.empty() && (1 == m_idleRecords.size()))
    {
        io_records.swap(m_idleRecords);
        return io_records.back();
    }
    if (m_idleRecords.empty())
    {
        // The unique_ptr frees the new record if push_back throws; it lets go only once the list
        // holds the pointer.
        std::unique_ptr<DiagRecord> record(new DiagRecord());
        io_records.push_back(record.get());
        return record.release();
    }
    // An idle record stays the pool's until the area holds it: when there is no room for it
    // there, the pool still owns it and nobody frees it.
    DiagRecord* record = m_idleRecords.back();
    io_records.push_back(record);
    m_idleRecords.pop_back();
    return record;
}

// Takes over the records of io_records, which is empty on return whichever path was taken.
void DiagManager::DiagRecordPool::Release(std::vector<DiagRecord*>& io_records)
{
    for (DiagRecord* record : io_records)
        QUARN_ASSERT(record);
    if (m_idleRecords.empty())
    {
        // With nothing idle, a swap needs no memory and leaves io_records with the pool's empty
        // vector.
        m_idleRecords.swap(io_records);
        return;
    }
    try
    {
        m_idleRecords.insert(m_idleRecords.end(), io_records.begin(), io_records.end());
    }
    catch (const std::bad_alloc&)
    {
        // No room to keep them idle: they go, and clearing an area never fails.
        for (DiagRecord* record : io_records)
            delete record;
    }
    // By now each pointer is either idle or deleted, so the list must drop them in both cases.
    io_records.clear();
}

DiagManager::DiagManager(IMessageSource& in_messageSource, const quarn_wstring& in_serverName,
                         const quarn_wstring& in_connectionName)
    : m_serverName(in_serverName),
      m_connectionName(in_connectionName),
      m_truncationState(DIAG_STR_RIGHT_TRUNC_WARNING),
      m_locale(QuarnSettingReader::GetDriverLocale()),
      m_messageSource(in_messageSource),
      m_parameterSetMapper(nullptr),
      m_cachedTruncationNativeCode(-1),
      m_isTruncationTextCached(false),
      m_isErrorPosted(false),
      m_isWarningPosted(false),
      m_isRefusalPosted(false),
      m_refusalRecord(nullptr),
      m_shortageRecord(nullptr),
      m_isSorted(false),
      m_mayHoldRecords(false),
      m_odbcVersion(SQL_OV_ODBC3_80)
{
    // The result is ignored: the call is made so that both shortage records exist, which leaves
    // PostShortage nothing to allocate.
    GetShortageRecord(false);
}

DiagManager::~DiagManager()
{
    // The guard knows the lock by its address, so it has to forget it before the lock goes away
    // with this object.
    if (m_isForkGuarded)
        Raziv::ForkGuard::forget(&m_lock);
    // Every record goes back to the pool, which frees them all.
    m_recordPool.Release(m_records);
}

void DiagManager::GuardAcrossFork(const char* in_name)
{
    // The result is remembered so that the destructor calls forget only for a lock that was
    // registered.
    m_isForkGuarded = Raziv::ForkGuard::guard(m_lock, nullptr, in_name);
}

// Any value but the three known versions throws before the member changes, so the old version
// stays in force. A record's state is chosen when it is posted: changing the version later does
// not convert records already in the area.
void DiagManager::SetODBCVersion(std::uint32_t in_version)
{
    if ((SQL_OV_ODBC2 != in_version) && (SQL_OV_ODBC3 != in_version) &&
        (SQL_OV_ODBC3_80 != in_version))
    {
        QUARN_THROW(ErrorException(DIAG_INVALID_ATTR_VAL, ODBC_ERROR, L"InvalidAttrVal"));
    }
    m_odbcVersion = in_version;
}

// An area at 3.80 answers true for all three versions, while one at 3 answers true for 3 and 2 but
// false for 3.80. The switch makes an unknown version answer false, whatever its number.
bool DiagManager::IsAtLeastODBCVersion(std::uint32_t in_version) const
{
    switch (in_version)
    {
    case SQL_OV_ODBC3_80:
        return SQL_OV_ODBC3_80 == m_odbcVersion;
    case SQL_OV_ODBC3:
        return SQL_OV_ODBC2 != m_odbcVersion;
    case SQL_OV_ODBC2:
        return true;
    default:
        return false;
    }
}

// While a mapper is registered, PostDiagnostic passes row numbers through it. There is room for
// one only, so the present mapper has to be unregistered before another takes its place. The area
// keeps a plain pointer, so the mapper must stay alive until then.
void DiagManager::RegisterParameterSetMapper(IParameterSetMapper* in_mapper)
{
    CriticalSectionGuard guard(m_lock);
    if (nullptr != m_parameterSetMapper)
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "%s",
                           "Calling RegisterParameterSetMapper() when a mapper is already "
                           "registered!");
    m_parameterSetMapper = in_mapper;
}

void DiagManager::UnregisterParameterSetMapper(IParameterSetMapper* in_mapper)
{
    CriticalSectionGuard guard(m_lock);
    if (in_mapper != m_parameterSetMapper)
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "%s",
                           "Unregistering mapper which wasn't registered!");
    m_parameterSetMapper = nullptr;
}

// Fills the header from a new result. The count that does not fit the result's type is set to -1:
// a row-count result has no cursor row count, and a result set has no affected-row count.
void DiagManager::OnNewResult(DSI::IResult* in_result)
{
    CriticalSectionGuard guard(m_lock);
    const DSI::ExecutedSQLInfo& info = in_result->GetExecutedSQLInfo();
    m_header.m_dynamicFunction = info.GetDescription();
    m_header.m_dynamicFunctionCode = info.GetCode();

    std::int64_t rowCount = -1;
    std::uint64_t reported = 0;
    // The count stays -1 when the result reports none, and also when the unsigned value does not
    // fit a signed 64-bit one: 2^63 turns negative in the cast, so it is traced and not stored.
    if (in_result->GetRowCount(reported))
    {
        if (0 <= static_cast<std::int64_t>(reported))
            rowCount = static_cast<std::int64_t>(reported);
        else
            QUARN_TRACE(2, "Rowcount truncated, originally %llu",
                        static_cast<unsigned long long>(reported));
    }
    const DSI::DSIResultType type = in_result->GetResultType();
    if (DSI::ROW_COUNT == type)
    {
        m_header.m_rowCount = rowCount;
        m_header.m_cursorRowCount = -1;
    }
    else if (DSI::RESULT_SET == type)
    {
        m_header.m_cursorRowCount = rowCount;
        m_header.m_rowCount = -1;
    }
    else
    {
        QUARN_INVALID_ENUM(type);
    }
}

void DiagManager::OnNoResult()
{
    CriticalSectionGuard guard(m_lock);
    m_header.Reset();
}

// Empties the area for the next call. The early return does not overlook a lone shortage record,
// since PostShortage also sets m_isErrorPosted.
void DiagManager::ClearRecords()
{
    CriticalSectionGuard guard(m_lock);
    if (!m_isErrorPosted && !m_isWarningPosted && m_records.empty())
        return;
    m_recordPool.Release(m_records);
    m_header.Reset();
    m_isErrorPosted = false;
    m_isWarningPosted = false;
    m_isRefusalPosted = false;
    // The record is idle now and may be reused by another post; a pointer left here would let
    // WithdrawRefusal take away that unrelated record.
    m_refusalRecord = nullptr;
    // Only the pointer is dropped: the shortage records are shared by all areas and are never
    // freed.
    m_shortageRecord = nullptr;
    m_mayHoldRecords.store(false, std::memory_order_release);
}

// Reports a memory shortage without allocating a record. Records already posted stay and are read
// after this one. A second shortage before the next clearing just sets the pointer again, so it
// still counts as one record.
void DiagManager::PostShortage() noexcept
{
    CriticalSectionGuard guard(m_lock);
    m_shortageRecord = &GetShortageRecord(SQL_OV_ODBC2 == m_odbcVersion);
    m_mayHoldRecords.store(true, std::memory_order_release);
    m_isErrorPosted = true;
    PostWatch::NoteError(*this);
}

// Takes no lock itself; SQLGetDiagRecW and SQLGetDiagFieldW call it with m_lock held.
std::size_t DiagManager::GetRecordCount() const
{
    return m_records.size() + ((nullptr != m_shortageRecord) ? 1 : 0);
}

// Numbers start at 1 and must not exceed GetRecordCount, as nothing is checked here. Without a
// shortage, number 1 is m_records[0]. With one, number 1 is the shortage record and number 2 is
// m_records[0].
const DiagRecord& DiagManager::GetRecord(std::size_t in_number) const
{
    if (nullptr == m_shortageRecord)
        return *m_records[in_number - 1];
    return (1 == in_number) ? *m_shortageRecord : *m_records[in_number - 2];
}

// A refusal does not count as an error here, because PostRefusal leaves this flag alone.
bool DiagManager::HasErrorBeenPosted() const
{
    CriticalSectionGuard guard(m_lock);
    return m_isErrorPosted;
}

bool DiagManager::IsWarningRecorded() const
{
    CriticalSectionGuard guard(m_lock);
    return m_isWarningPosted;
}

// Gives the SQLSTATE in the form the application expects. For a 2.x application the 3.x state is
// converted, as with HY000, which is S1000 in ODBC 2.x.
SQLState DiagManager::StateForVersion(DiagState in_state) const
{
    const SQLState state = StateUtilities::GetODBC3xState(in_state);
    return (SQL_OV_ODBC2 == m_odbcVersion) ? StateUtilities::ConvertODBC3xTo2xState(state) : state;
}

// Appends one record, or leaves the list as it was and throws. The caller must hold m_lock and
// sets the error or warning flag itself, after this returns. With in_copyText false the record
// refers to in_text, which must then outlive it.
void DiagManager::PostDiagnostic(std::int64_t in_row, std::int32_t in_column,
                                 DiagState in_diagState, const SQLState& in_sqlState,
                                 std::int32_t in_nativeError, const quarn_wstring& in_text,
                                 bool in_copyText)
{
    DiagRecord* record = m_recordPool.Acquire(m_records);
    // Set before the record is filled in, so it stays true if that fails. That is harmless: true
    // only means that the lock must be taken to find out, while false has to be exact.
    m_mayHoldRecords.store(true, std::memory_order_release);
    try
    {
        // The mapper turns the row number of a parameter set as the DSI counts it into the
        // application's own. Without a mapper the row is posted as given.
        const std::int64_t row =
            (nullptr != m_parameterSetMapper)
                ? m_parameterSetMapper->MapDSIIParameterSetToApplicationParameterSet(in_row)
                : in_row;
        record->InitializeRecord(row, in_column, in_diagState, in_sqlState, in_nativeError, in_text,
                                 in_copyText);
    }
    catch (...)
    {
        // The area stays as it was before the post. The record goes rather than back to the
        // pool: that could need memory, which may be what ran short.
        m_records.pop_back();
        delete record;
        QUARN_RETHROW();
    }
    m_isSorted = false;
}

// Posts an exception as an error. A custom state goes in unchanged, even for a 2.x application;
// otherwise the state key is converted for the version in use. Text and native code are loaded
// before the list is touched, and the flag is set last, so a failure on the way does not mark the
// area as holding an error.
void DiagManager::PostErrorException(ErrorException& in_exception)
{
    CriticalSectionGuard guard(m_lock);
    const SQLState state = in_exception.HasCustomState()
                               ? in_exception.GetCustomState()
                               : StateForVersion(in_exception.GetStateKey());
    const quarn_wstring text = in_exception.GetMessageText(&m_messageSource, m_locale);
    const std::int32_t nativeError = in_exception.GetNativeErrorCode(&m_messageSource, m_locale);
    PostDiagnostic(in_exception.GetRowNumber(), in_exception.GetColumnNumber(),
                   in_exception.GetStateKey(), state, nativeError, text, true);
    m_isErrorPosted = true;
    PostWatch::NoteError(*this);
}

// Posts a refusal, which can later be taken back alone. Only the first one is recorded until the
// area is cleared or the refusal withdrawn. Neither the error flag nor PostWatch hears of it, so
// HasErrorBeenPosted is not changed by it.
void DiagManager::PostRefusal(ErrorException& in_exception)
{
    CriticalSectionGuard guard(m_lock);
    if (m_isRefusalPosted)
        return;
    const SQLState state = StateForVersion(in_exception.GetStateKey());
    const quarn_wstring text = in_exception.GetMessageText(&m_messageSource, m_locale);
    const std::int32_t nativeError = in_exception.GetNativeErrorCode(&m_messageSource, m_locale);
    PostDiagnostic(in_exception.GetRowNumber(), in_exception.GetColumnNumber(),
                   in_exception.GetStateKey(), state, nativeError, text, true);
    m_isRefusalPosted = true;
    // PostDiagnostic appends, so the last record is the one just posted. It is remembered by
    // pointer because sorting may change its position.
    m_refusalRecord = m_records.back();
}

// Takes back the refusal and leaves the other records, the header and the error and warning flags
// as they are.
void DiagManager::WithdrawRefusal()
{
    // Answers the common empty case without the lock. The acquire pairs with the release stores
    // made where records are posted or cleared.
    if (!m_mayHoldRecords.load(std::memory_order_acquire))
        return;
    CriticalSectionGuard guard(m_lock);
    if (nullptr == m_refusalRecord)
        return;
    const auto found = std::find(m_records.begin(), m_records.end(), m_refusalRecord);
    if (m_records.end() != found)
    {
        // The others keep their order, sorted or not.
        std::vector<DiagRecord*> withdrawn(1, *found);
        // The one-element vector is built before this erase, so if memory runs out there the
        // refusal is still listed and still remembered.
        m_records.erase(found);
        m_recordPool.Release(withdrawn);
    }
    m_refusalRecord = nullptr;
    m_isRefusalPosted = false;
}

void DiagManager::PostRefusalAlone(ErrorException& in_exception)
{
    // One step, so that no other refusal comes between the clearing and the post.
    CriticalSectionGuard guard(m_lock);
    // ClearRecords also resets m_isRefusalPosted; without that, PostRefusal would return at once
    // after an earlier refusal. Both calls take m_lock again on this thread.
    ClearRecords();
    PostRefusal(in_exception);
}

namespace {

// The condition a post stands for: its own, or in_general for an explicit SQLSTATE.
DiagState PostedDiagState(const WarningPost& in_post, DiagState in_general)
{
    return in_post.HasDiagState() ? in_post.GetDiagState() : in_general;
}

}

// Only a condition is converted for the application's version. An explicit SQLSTATE is posted
// exactly as the caller gave it.
SQLState DiagManager::PostedSQLState(const WarningPost& in_post) const
{
    return in_post.HasDiagState() ? StateForVersion(in_post.GetDiagState()) : in_post.GetSQLState();
}

// Posts an error in whichever form it arrives. The exception and keyed forms both go through
// PostErrorException, which takes the lock and sets the flag, so the lock is taken here only for
// the remaining form.
void DiagManager::OnError(const WarningPost& in_post)
{
    if (WarningPost::FORM_EXCEPTION == in_post.GetForm())
    {
        PostErrorException(in_post.GetException());
        return;
    }
    if (WarningPost::FORM_KEYED == in_post.GetForm())
    {
        // Its text is loaded as that of the exception it describes.
        ErrorException exception = in_post.ToException();
        PostErrorException(exception);
        return;
    }
    CriticalSectionGuard guard(m_lock);
    // In this form GetCode is the native error and GetKeyOrText the finished text, so nothing is
    // loaded. An explicit SQLSTATE is filed under the general error condition.
    PostDiagnostic(in_post.GetRowNumber(), in_post.GetColumnNumber(),
                   PostedDiagState(in_post, DIAG_GENERAL_ERROR), PostedSQLState(in_post),
                   in_post.GetCode(), in_post.GetKeyOrText(), true);
    m_isErrorPosted = true;
    PostWatch::NoteError(*this);
}

// Posts a warning whose text comes from the message source. Without parameters the text is the
// same each time and goes through the kept warnings. With parameters it can differ from post to
// post, so it is loaded afresh and copied into the record.
void DiagManager::PostLoadedWarning(DiagState in_diagState, const SQLState& in_sqlState,
                                    std::int32_t in_componentId, const quarn_wstring& in_msgKey,
                                    const std::vector<quarn_wstring>* in_msgParams,
                                    std::int64_t in_rowNumber, std::int32_t in_columnNumber)
{
    CriticalSectionGuard guard(m_lock);
    if (nullptr == in_msgParams)
    {
        bool isKept = false;
        const LoadedWarning& warning = LoadWarning(in_componentId, in_msgKey, isKept);
        PostLoadedDiagnostic(in_rowNumber, in_columnNumber, in_diagState, in_sqlState, warning,
                             isKept);
    }
    else
    {
        quarn_wstring text;
        std::int32_t nativeError = -1;
        m_messageSource.LoadMessage(m_locale, in_msgKey, in_componentId, *in_msgParams, text,
                                    nativeError);
        PostDiagnostic(in_rowNumber, in_columnNumber, in_diagState, in_sqlState, nativeError, text,
                       true);
    }
    m_isWarningPosted = true;
    PostWatch::NoteWarning(*this);
}

// Sends a warning down one of four paths: an exception posted as a warning, a finished text, the
// shared truncation text, or a message loaded by key. The meaning of GetCode depends on the path:
// it is the native error beside a finished text and the component id beside a key.
void DiagManager::OnWarning(const WarningPost& in_post)
{
    if (WarningPost::FORM_EXCEPTION == in_post.GetForm())
    {
        if (in_post.HasDiagState())
            PostExceptionAsWarning(in_post.GetException(), in_post.GetDiagState());
        else
            PostExceptionAsWarning(in_post.GetException(), in_post.GetSQLState());
        return;
    }
    if (WarningPost::FORM_PREFORMATTED == in_post.GetForm())
    {
        CriticalSectionGuard guard(m_lock);
        PostDiagnostic(in_post.GetRowNumber(), in_post.GetColumnNumber(),
                       PostedDiagState(in_post, DIAG_GENERAL_WARNING), PostedSQLState(in_post),
                       in_post.GetCode(), in_post.GetKeyOrText(), true);
        m_isWarningPosted = true;
        PostWatch::NoteWarning(*this);
        return;
    }
    // This path takes truncation posts that come with a parameter list. The parameters are not
    // used, since the shared text is loaded without them. The text is referred to and not copied,
    // so a further truncated cell costs only its record.
    if (in_post.HasDiagState() && in_post.GetMsgParams() && (ODBC_ERROR == in_post.GetCode()) &&
        (TRUNCATION_WARNING_KEY() == in_post.GetKeyOrText()))
    {
        // Many cells may truncate in one call: they share the text loaded once.
        CriticalSectionGuard guard(m_lock);
        const quarn_wstring& text = GetCachedTruncationWarning();
        PostDiagnostic(in_post.GetRowNumber(), in_post.GetColumnNumber(), in_post.GetDiagState(),
                       StateUtilities::GetODBC3xState(in_post.GetDiagState()),
                       m_cachedTruncationNativeCode, text, false);
        m_isWarningPosted = true;
        PostWatch::NoteWarning(*this);
        return;
    }
    PostLoadedWarning(PostedDiagState(in_post, DIAG_GENERAL_WARNING), PostedSQLState(in_post),
                      in_post.GetCode(), in_post.GetKeyOrText(), in_post.GetMsgParams(),
                      in_post.GetRowNumber(), in_post.GetColumnNumber());
}

// Reposts an exception with in_state in place of its own state; TState is a DiagState or an
// explicit SQLState. The preformatted case is split off because GetMessageKeyOrText then returns
// the text itself, which must not be looked up as a key.
template <typename TState>
void DiagManager::PostExceptionAsWarning(ErrorException& in_exception, const TState& in_state)
{
    CriticalSectionGuard guard(m_lock);
    if (in_exception.HasPreformattedMessage())
    {
        PostPreformattedWarning(in_state,
                                in_exception.GetNativeErrorCode(&m_messageSource, m_locale),
                                in_exception.GetMessageKeyOrText(), in_exception.GetRowNumber(),
                                in_exception.GetColumnNumber());
        return;
    }
    PostWarning(in_state, in_exception.GetComponentId(), in_exception.GetMessageKeyOrText(),
                in_exception.GetMessageParams(), in_exception.GetRowNumber(),
                in_exception.GetColumnNumber());
}

// Routes a cell's diagnostic by its flag. A warning with message parameters is posted as the
// exception it is; one without them is posted by its key, component and cell.
void DiagManager::PostDataWarningOrError(DataWarningOrError& in_diagnostic)
{
    if (in_diagnostic.IsError())
        PostError(in_diagnostic);
    else if (in_diagnostic.HasMessageParams())
        PostWarning(in_diagnostic, in_diagnostic.GetStateKey());
    else
        PostWarning(in_diagnostic.GetStateKey(), in_diagnostic.GetComponentId(),
                    in_diagnostic.GetMessageKeyOrText(), in_diagnostic.GetRowNumber(),
                    in_diagnostic.GetColumnNumber());
}

// Posts one record per truncated cell, all referring to one text: three cells give three records
// and a single lookup. A null array is accepted only with a count of 0. It fills the records
// directly because PostDiagnostic would map the rows.
void DiagManager::PostTruncationWarnings(const CellCoordinate* in_truncatedCells,
                                         std::uint64_t in_count)
{
    if (0 == in_count)
        return;
    QUARN_ASSERT(in_truncatedCells);
    CriticalSectionGuard guard(m_lock);
    const quarn_wstring& text = GetCachedTruncationWarning();
    // Records posted before a shortage stops the loop stay, and are sorted with the rest.
    m_isSorted = false;
    for (std::uint64_t i = 0; i < in_count; ++i)
    {
        // The cursor's rows are the application's already: no mapping.
        DiagRecord* record = m_recordPool.Acquire(m_records);
        m_mayHoldRecords.store(true, std::memory_order_release);
        record->InitializeRecord(in_truncatedCells[i].m_row, in_truncatedCells[i].m_column,
                                 DIAG_STR_RIGHT_TRUNC_WARNING, m_truncationState,
                                 m_cachedTruncationNativeCode, text, false);
    }
    m_isWarningPosted = true;
    PostWatch::NoteWarning(*this);
    m_isSorted = false;
}

// Posts the same warning for each cell, with state and text resolved once before the loop. Unlike
// the truncation warnings, these go through PostDiagnostic, so a registered mapper is applied to
// their rows.
void DiagManager::PostConversionWarnings(DiagState in_diagState, std::int32_t in_componentId,
                                         const quarn_wstring& in_msgKey,
                                         const CellCoordinate* in_cells, std::uint64_t in_count)
{
    if (0 == in_count)
        return;
    QUARN_ASSERT(in_cells);
    CriticalSectionGuard guard(m_lock);
    const SQLState state = StateForVersion(in_diagState);
    bool isKept = false;
    // The reference stays good during the loop: no other warning is loaded until it ends, and
    // m_lock keeps other threads out.
    const LoadedWarning& warning = LoadWarning(in_componentId, in_msgKey, isKept);
    // Records posted before a shortage stops the loop stay, as those of earlier posts would.
    std::uint64_t posted = 0;
    try
    {
        // The counter lives outside the try block so that the handler can see it. If the third of
        // five cells fails, posted is 2: two records stay, the warning flag is already set, and
        // PostWatch is told before the exception goes on. If the first cell fails, PostWatch is
        // not told.
        for (; posted < in_count; ++posted)
        {
            PostLoadedDiagnostic(in_cells[posted].m_row, in_cells[posted].m_column, in_diagState,
                                 state, warning, isKept);
            m_isWarningPosted = true;
        }
    }
    catch (...)
    {
        if (0 != posted)
            PostWatch::NoteWarning(*this);
        QUARN_RETHROW();
    }
    PostWatch::NoteWarning(*this);
}

void DiagManager::PostLoadedDiagnostic(std::int64_t in_row, std::int32_t in_column,
                                       DiagState in_diagState, const SQLState& in_sqlState,
                                       const LoadedWarning& in_warning, bool in_isKept)
{
    // A kept warning's text outlives the records that refer to it.
    PostDiagnostic(in_row, in_column, in_diagState, in_sqlState, in_warning.m_nativeError,
                   in_warning.m_text, !in_isKept);
}

// Finds a warning text among those kept, or loads it. out_isKept tells the caller whether records
// may refer to the text or must copy it. The caller must hold m_lock.
const DiagManager::LoadedWarning& DiagManager::LoadWarning(std::int32_t in_componentId,
                                                           const quarn_wstring& in_msgKey,
                                                           bool& out_isKept)
{
    for (const std::unique_ptr<LoadedWarning>& kept : m_keptWarnings)
    {
        // The locale generation is part of the match, so a text loaded before a change of locale
        // is not found again. The two numbers are compared before the strings, being cheaper.
        if ((in_componentId == kept->m_componentId) &&
            (m_localeGeneration == kept->m_localeGeneration) && (in_msgKey == kept->m_key))
        {
            out_isKept = true;
            return *kept;
        }
    }
    // A full list may be emptied only while no record is posted, since records refer to the kept
    // texts. Until then further new warnings are loaded each time and copied.
    if ((MAX_KEPT_WARNINGS <= m_keptWarnings.size()) && m_records.empty())
        m_keptWarnings.clear();
    std::unique_ptr<LoadedWarning> loaded(new LoadedWarning());
    m_messageSource.LoadMessage(m_locale, in_msgKey, in_componentId, loaded->m_text,
                                loaded->m_nativeError);
    // As for truncations, a text that could not be looked up is not kept, so that the next post
    // looks again.
    out_isKept = (-1 != loaded->m_nativeError) && (MAX_KEPT_WARNINGS > m_keptWarnings.size());
    if (!out_isKept)
    {
        // The next unkept load replaces this object, so the reference is good only until then and
        // the text has to be copied into the record.
        m_unkeptWarning = std::move(loaded);
        return *m_unkeptWarning;
    }
    loaded->m_key = in_msgKey;
    loaded->m_componentId = in_componentId;
    loaded->m_localeGeneration = m_localeGeneration;
    // The list holds pointers, so when it grows the warnings themselves do not move and texts
    // already referred to stay in place.
    m_keptWarnings.push_back(std::move(loaded));
    return *m_keptWarnings.back();
}

// Loads the truncation text on first use and again after a change of locale. It also sets
// m_cachedTruncationNativeCode, so callers must call it before they read that code, and must hold
// m_lock.
const quarn_wstring& DiagManager::GetCachedTruncationWarning()
{
    if (!m_isTruncationTextCached)
    {
        m_messageSource.LoadMessage(m_locale, TRUNCATION_WARNING_KEY(), ODBC_ERROR,
                                    m_cachedTruncationText, m_cachedTruncationNativeCode);
        // A text that could not be looked up (code -1) says why in the warning itself, which
        // keeps its 01004; it is not kept, so that the next truncation looks again.
        m_isTruncationTextCached = (-1 != m_cachedTruncationNativeCode);
    }
    return m_cachedTruncationText;
}

// Takes a 3.x state whatever the application's version. Records of a 2.x application hold
// converted states, so the wanted one is converted the same way before comparing. The shortage
// record is checked apart because it is not in m_records.
bool DiagManager::HasRecordWithODBC3xState(const SQLState& in_state)
{
    const SQLState state = (SQL_OV_ODBC2 == m_odbcVersion)
                               ? StateUtilities::ConvertODBC3xTo2xState(in_state)
                               : in_state;
    CriticalSectionGuard guard(m_lock);
    if ((nullptr != m_shortageRecord) && (m_shortageRecord->GetSQLState() == state))
        return true;
    return std::any_of(m_records.begin(), m_records.end(), [&state](const DiagRecord* record) {
        return record->GetSQLState() == state;
    });
}

// Sorts only when records are about to be read, so a run of posts costs one sort. Each successful
// PostDiagnostic clears m_isSorted. The ranks are all brought up to date before the comparison
// runs. The caller must hold m_lock.
void DiagManager::SortRecords()
{
    if (m_isSorted || (2 > m_records.size()))
        return;
    for (DiagRecord* record : m_records)
        record->UpdateRank();
    // Stable: records of one row and rank keep the order they were posted in.
    std::stable_sort(m_records.begin(), m_records.end(), DiagRecord::RecordCompare);
    m_isSorted = true;
}

// Copies a text to the application and returns whether it was cut short. A negative buffer length
// throws, which the two SQLGetDiag functions turn into SQL_ERROR. in_isLengthInBytes is true for
// SQLGetDiagFieldW and false for SQLGetDiagRecW, so the unixODBC cap applies to the latter alone.
bool DiagManager::GetStringField(const quarn_wstring& in_text, std::int32_t in_bufferLength,
                                 bool in_isLengthInBytes, SQLPOINTER out_buffer,
                                 std::int32_t* out_length)
{
    if (0 > in_bufferLength)
        QUARN_THROW(ErrorException(DIAG_GENERAL_ERROR, ODBC_ERROR, L"NoBinaryDiagFields"));

    bool isTruncated = false;
    std::int32_t length = 0;
    if (!in_isLengthInBytes && IsUnixODBC())
    {
        // unixODBC copies no more than its cap; a longer text looks complete to it.
        const std::int32_t bufferLength = std::min(in_bufferLength, UNIXODBC_MESSAGE_CAP);
        QuarnWStringHelper::ExtractWStringForODBCReturnValue(
            in_text, true, out_buffer, bufferLength, &length, nullptr, &isTruncated);
        // With a buffer of 1024 and a text of 700 characters, the copy is limited to 512, and the
        // result is reported as complete with length 512. With a buffer of 100 the application's
        // own buffer is the limit, so the truncation is reported as usual.
        if ((UNIXODBC_MESSAGE_CAP <= in_bufferLength) && isTruncated)
        {
            isTruncated = false;
            length = UNIXODBC_MESSAGE_CAP;
        }
    }
    else
    {
        QuarnWStringHelper::ExtractWStringForODBCReturnValue(in_text, !in_isLengthInBytes,
                                                             out_buffer, in_bufferLength, &length,
                                                             nullptr, &isTruncated);
    }
    if (nullptr != out_length)
        *out_length = length;
    if (quarn_trace_mode)
    {
        quarn_trace(2, __func__, __FILE__, __LINE__,
                    "Str=\"%s\" Buf=%p BufLen=%d LenInBytes=%s Truncated=%s",
                    in_text.GetAsAnsiString(ENC_UTF8).c_str(), out_buffer, in_bufferLength,
                    in_isLengthInBytes ? "Y" : "N", isTruncated ? "Y" : "N");
        if (nullptr != out_length)
            quarn_trace(2, __func__, __FILE__, __LINE__, "outLen=%d", length);
    }
    return isTruncated;
}

// Reads one record by its number, counted from 1. Null output pointers are skipped. A failure is
// traced and returned as SQL_ERROR but not posted, since ODBC's diagnostic functions post no
// diagnostics about themselves.
SQLRETURN DiagManager::SQLGetDiagRecW(SQLSMALLINT in_recNumber, SQLWCHAR* out_sqlState,
                                      SQLINTEGER* out_nativeError, SQLWCHAR* out_messageText,
                                      SQLSMALLINT in_bufferLength, SQLSMALLINT* out_textLength)
{
    try
    {
        CriticalSectionGuard guard(m_lock);
        // Zero or a negative number is an error, while a number past the end is SQL_NO_DATA, which
        // applications use to end their loop. The shortage record counts: with it and two others,
        // 3 is valid and 4 is not.
        if (0 >= in_recNumber)
            return SQL_ERROR;
        if (static_cast<std::size_t>(in_recNumber) > GetRecordCount())
            return SQL_NO_DATA;
        // The order must be settled before a number is turned into a record, or the same number
        // could name another record on the next call.
        SortRecords();
        const DiagRecord& record = GetRecord(static_cast<std::size_t>(in_recNumber));

        if (nullptr != out_nativeError)
            *out_nativeError = record.GetNativeError();
        if (nullptr != out_sqlState)
        {
            // Five characters and the terminator always fit.
            QuarnWStringHelper::ExtractWStringForODBCReturnValue(
                quarn_wstring(record.GetSQLState().c_str()), true, out_sqlState, std::int32_t(6),
                nullptr, nullptr);
        }
        bool isTruncated = false;
        // When neither the text nor its length is asked for, the text is not touched, and the call
        // cannot return SQL_SUCCESS_WITH_INFO.
        if ((nullptr != out_messageText) || (nullptr != out_textLength))
        {
            std::int32_t length = 0;
            isTruncated =
                GetStringField(record.GetText(), in_bufferLength, false, out_messageText, &length);
            if (nullptr != out_textLength)
                *out_textLength = QuarnWStringHelper::SaturateToInt16(length);
        }
        return isTruncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
        return SQL_ERROR;
    }
}

// Reads one header or record field. The first switch answers the header fields and the second
// those of a record, with the number checks in between.
SQLRETURN DiagManager::SQLGetDiagFieldW(SQLSMALLINT in_recNumber, SQLSMALLINT in_diagIdentifier,
                                        SQLPOINTER out_diagInfo, SQLSMALLINT in_bufferLength,
                                        SQLSMALLINT* out_stringLength)
{
    try
    {
        CriticalSectionGuard guard(m_lock);
        std::int32_t length = 0;
        bool isTruncated = false;
        bool isString = false;
        // These fields belong to the area as a whole, so they are answered before in_recNumber is
        // looked at, and any number will do, 0 included.
        switch (in_diagIdentifier)
        {
        case SQL_DIAG_NUMBER:
            WriteInteger<SQLINTEGER>(out_diagInfo, static_cast<SQLINTEGER>(GetRecordCount()));
            return SQL_SUCCESS;
        case SQL_DIAG_ROW_COUNT:
            WriteInteger<SQLLEN>(out_diagInfo, m_header.m_rowCount);
            return SQL_SUCCESS;
        case SQL_DIAG_CURSOR_ROW_COUNT:
            WriteInteger<SQLLEN>(out_diagInfo, m_header.m_cursorRowCount);
            return SQL_SUCCESS;
        case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
            WriteInteger<SQLINTEGER>(out_diagInfo, m_header.m_dynamicFunctionCode);
            return SQL_SUCCESS;
        case SQL_DIAG_DYNAMIC_FUNCTION:
            isTruncated = GetStringField(m_header.m_dynamicFunction, in_bufferLength, true,
                                         out_diagInfo, &length);
            if (nullptr != out_stringLength)
                *out_stringLength = QuarnWStringHelper::SaturateToInt16(length);
            return isTruncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
        default:
            break;
        }

        if (0 >= in_recNumber)
            return SQL_ERROR;
        if (static_cast<std::size_t>(in_recNumber) > GetRecordCount())
            return SQL_NO_DATA;
        SortRecords();
        const DiagRecord& record = GetRecord(static_cast<std::size_t>(in_recNumber));

        // The texts a record or the area holds are read in place: a copy could run short.
        quarn_wstring text;
        // Points at the local text for fields that are made here, and at the stored string for the
        // others. isString tells a field that was found from an unknown one, which an empty text
        // could not do.
        const quarn_wstring* field = &text;
        switch (in_diagIdentifier)
        {
        case SQL_DIAG_NATIVE:
            WriteInteger<SQLINTEGER>(out_diagInfo, record.GetNativeError());
            return SQL_SUCCESS;
        case SQL_DIAG_ROW_NUMBER:
            WriteInteger<SQLLEN>(out_diagInfo, record.GetRowNumber());
            return SQL_SUCCESS;
        case SQL_DIAG_COLUMN_NUMBER:
            WriteInteger<SQLINTEGER>(out_diagInfo, record.GetColumnNumber());
            return SQL_SUCCESS;
        case SQL_DIAG_SQLSTATE:
            text = quarn_wstring(record.GetSQLState().c_str());
            isString = true;
            break;
        case SQL_DIAG_MESSAGE_TEXT:
            field = &record.GetText();
            isString = true;
            break;
        case SQL_DIAG_CLASS_ORIGIN:
            // The class origin is worked out from the SQLSTATE the record shows, but the subclass
            // origin below from its DiagState.
            text = quarn_wstring(StateUtilities::GetClassOrigin(record.GetSQLState()).c_str());
            isString = true;
            break;
        case SQL_DIAG_SUBCLASS_ORIGIN:
            text = quarn_wstring(StateUtilities::GetSubclassOrigin(record.GetDiagState()).c_str());
            isString = true;
            break;
        case SQL_DIAG_CONNECTION_NAME:
            field = &m_connectionName;
            isString = true;
            break;
        case SQL_DIAG_SERVER_NAME:
            field = &m_serverName;
            isString = true;
            break;
        default:
            break;
        }
        // An identifier neither switch knows ends here. The exception does not leave the function:
        // the handler below traces it and returns SQL_ERROR.
        if (!isString)
        {
            std::vector<quarn_wstring> parameters{
                NumberConverter::ConvertInt32ToWString(in_diagIdentifier)};
            QUARN_THROW(
                ErrorException(DIAG_GENERAL_ERROR, ODBC_ERROR, L"InvalidDiagIdent", parameters));
        }
        isTruncated = GetStringField(*field, in_bufferLength, true, out_diagInfo, &length);
        // The application's length field has 16 bits, so the 32-bit length is not simply cast,
        // which could make a long one negative.
        if (nullptr != out_stringLength)
            *out_stringLength = QuarnWStringHelper::SaturateToInt16(length);
        return isTruncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
        return SQL_ERROR;
    }
}

const std::string& DiagManager::GetLocale() const
{
    return m_locale;
}

// Changes the language of messages loaded from now on. Setting the same locale again returns early
// and so keeps the texts already loaded.
void DiagManager::SetLocale(const std::string& in_locale)
{
    CriticalSectionGuard guard(m_lock);
    if (in_locale == m_locale)
        return;
    m_locale = in_locale;
    m_isTruncationTextCached = false;
    // The new generation stops the kept warnings from matching, yet they are not deleted here,
    // because posted records may still refer to their texts.
    ++m_localeGeneration;
}

}
}
