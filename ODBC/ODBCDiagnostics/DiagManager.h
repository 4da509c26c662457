// The diagnostics area of one environment, connection, statement or descriptor handle, and the
// warning listener that the layers below post to during a call on that handle.
#ifndef QUARN_ODBC_DIAGMANAGER_H
#define QUARN_ODBC_DIAGMANAGER_H

#include "ODBCDiagnostics/DiagHeader.h"
#include "Support/CriticalSection.h"
#include "Support/Exceptions/ForwardingWarningListener.h"
#include "Support/Exceptions/SQLState.h"
#include "Support/quarn_wstring.h"

#include <sqltypes.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quarn {
namespace Support {
class IMessageSource;
}
namespace DSI {
class IResult;
}
namespace ODBC {

class DataWarningOrError;
class DiagRecord;
class IParameterSetMapper;

// Locks: its own lock guards the header and the records; it is the innermost lock of a handle
// and is taken without the handle's serialising locks by the diagnostic exports.
class DiagManager : public Support::ForwardingWarningListener {
public:
    // One truncated cell, as the cursor hands it over.
    struct CellCoordinate {
        std::int64_t m_row;
        std::uint16_t m_column;
    };

    // Every handle passes two empty names.
    DiagManager(Support::IMessageSource& in_messageSource,
                const Support::quarn_wstring& in_serverName,
                const Support::quarn_wstring& in_connectionName);

    ~DiagManager() override;

    DiagManager(const DiagManager&) = delete;
    DiagManager& operator=(const DiagManager&) = delete;

    // The lock is taken around every fork from now on, under in_name: for the diagnostics of
    // a handle that a forked child may go on using (an environment).
    void GuardAcrossFork(const char* in_name);

    // 2, 3 or 380; anything else throws HY024 "InvalidAttrVal".
    void SetODBCVersion(std::uint32_t in_version);
    bool IsAtLeastODBCVersion(std::uint32_t in_version) const;

    Support::IMessageSource& GetMessageSource() const { return m_messageSource; }

    // Registered while a query executor runs several parameter sets; not owned.
    void RegisterParameterSetMapper(IParameterSetMapper* in_mapper);
    void UnregisterParameterSetMapper(IParameterSetMapper* in_mapper);

    void OnNewResult(DSI::IResult* in_result);
    void OnNoResult();

    // Empties the area, only when something was posted since the last Clear. Inline, as the
    // warning check: every call of a handle asks both, and the area is nearly always empty.
    [[gnu::always_inline]] void Clear()
    {
        if (m_mayHoldRecords.load(std::memory_order_acquire))
            ClearRecords();
    }

    bool HasErrorBeenPosted() const;
    [[gnu::always_inline]] bool HasWarningBeenPosted() const
    {
        return m_mayHoldRecords.load(std::memory_order_acquire) && IsWarningRecorded();
    }

    // Adds the error record of a call refused because another call runs on the handle. The
    // running call decides its own result by HasErrorBeenPosted, so the refusal leaves that
    // alone; the record goes with the next Clear like any other. Refusals until then add no
    // further record.
    void PostRefusal(Support::ErrorException& in_exception);

    // The record of a call refused while no call runs on the handle (another handle's operation
    // only holds it): the earlier calls' records go first, as with any call, and the refusal is
    // the only record.
    void PostRefusalAlone(Support::ErrorException& in_exception);

    // Removes PostRefusal's record, if the area still holds it: for a later call of the running
    // function (a poll of an asynchronous call), whose records are the running call's own. The
    // refused call has returned, and a later call's records replace its own.
    void WithdrawRefusal();

    void PostDataWarningOrError(DataWarningOrError& in_diagnostic);

    // The call's failure when its own record could not be made for a shortage of memory: one
    // HY001 record (S1001 for an ODBC 2 application) with a fixed text made in advance, ahead
    // of the records already posted. Allocates nothing; a second post adds no second record.
    void PostShortage() noexcept;

    // One 01004 record per cell.
    void PostTruncationWarnings(const CellCoordinate* in_truncatedCells, std::uint64_t in_count);

    // One record per cell of the same warning without parameters, as in_count posts of
    // PostWarning(in_diagState, in_componentId, in_msgKey, row, column) would make them, with
    // the lock taken and the text looked up once: a conversion that warns on one row of a
    // column often warns on every row.
    void PostConversionWarnings(Support::DiagState in_diagState, std::int32_t in_componentId,
                                const Support::quarn_wstring& in_msgKey,
                                const CellCoordinate* in_cells, std::uint64_t in_count);

    const Support::quarn_wstring& GetCachedTruncationWarning();

    bool HasRecordWithODBC3xState(const Support::SQLState& in_state);

    SQLRETURN SQLGetDiagRecW(SQLSMALLINT in_recNumber, SQLWCHAR* out_sqlState,
                             SQLINTEGER* out_nativeError, SQLWCHAR* out_messageText,
                             SQLSMALLINT in_bufferLength, SQLSMALLINT* out_textLength);

    SQLRETURN SQLGetDiagFieldW(SQLSMALLINT in_recNumber, SQLSMALLINT in_diagIdentifier,
                               SQLPOINTER out_diagInfo, SQLSMALLINT in_bufferLength,
                               SQLSMALLINT* out_stringLength);

    // IWarningListener
    const std::string& GetLocale() const override;
    void SetLocale(const std::string& in_locale) override;

protected:
    // Every post of the IWarningListener family.
    void OnError(const Support::WarningPost& in_post) override;
    void OnWarning(const Support::WarningPost& in_post) override;

private:
    // The SQLSTATE a post records: its explicit one, or its condition's for this handle's
    // version.
    Support::SQLState PostedSQLState(const Support::WarningPost& in_post) const;

    // An error exception's record: its text and native code loaded in this handle's locale.
    void PostErrorException(Support::ErrorException& in_exception);

    // The 3.x state of the condition, or its 2.x state for an ODBC 2 application.
    Support::SQLState StateForVersion(Support::DiagState in_state) const;

    // Appends one record with the lock held; a failure leaves the records as they were.
    void PostDiagnostic(std::int64_t in_row, std::int32_t in_column,
                        Support::DiagState in_diagState, const Support::SQLState& in_sqlState,
                        std::int32_t in_nativeError, const Support::quarn_wstring& in_text,
                        bool in_copyText);

    // A warning without parameters as the message source loaded it for the area's locale of
    // that time; never changed once loaded.
    struct LoadedWarning {
        Support::quarn_wstring m_key;
        std::int32_t m_componentId = 0;
        std::uint32_t m_localeGeneration = 0;
        Support::quarn_wstring m_text;
        std::int32_t m_nativeError = -1;
    };

    // The text and native code of a warning without parameters, loaded once for every post of
    // the same key in the same locale; with the lock held. With out_isKept the warning stays
    // as long as the records that refer to its text; otherwise it is valid until the next call.
    const LoadedWarning& LoadWarning(std::int32_t in_componentId,
                                     const Support::quarn_wstring& in_msgKey, bool& out_isKept);

    // Appends one record with the lock held for a warning that LoadWarning gave.
    void PostLoadedDiagnostic(std::int64_t in_row, std::int32_t in_column,
                              Support::DiagState in_diagState, const Support::SQLState& in_sqlState,
                              const LoadedWarning& in_warning, bool in_isKept);

    // A warning whose text the message source loads; no parameters when in_msgParams is null.
    void PostLoadedWarning(Support::DiagState in_diagState, const Support::SQLState& in_sqlState,
                           std::int32_t in_componentId, const Support::quarn_wstring& in_msgKey,
                           const std::vector<Support::quarn_wstring>* in_msgParams,
                           std::int64_t in_rowNumber, std::int32_t in_columnNumber);

    template <typename TState>
    void PostExceptionAsWarning(Support::ErrorException& in_exception, const TState& in_state);

    // Presentation order, computed only when records were posted since the last read.
    void SortRecords();

    // The records an application reads: the shortage record, if any, then m_records.
    std::size_t GetRecordCount() const;
    // in_number from 1 to GetRecordCount(), after SortRecords.
    const DiagRecord& GetRecord(std::size_t in_number) const;

    // Clear and HasWarningBeenPosted under the lock, once something may have been posted.
    void ClearRecords();
    bool IsWarningRecorded() const;

    // Copies a field's text; returns whether it was truncated.
    bool GetStringField(const Support::quarn_wstring& in_text, std::int32_t in_bufferLength,
                        bool in_isLengthInBytes, SQLPOINTER out_buffer, std::int32_t* out_length);

    // Owns the idle records for reuse.
    class DiagRecordPool {
    public:
        DiagRecordPool();
        ~DiagRecordPool();

        // Moves an idle record (or a new one) to the end of io_records and returns it.
        DiagRecord* Acquire(std::vector<DiagRecord*>& io_records);

        // Takes back every record of io_records, which ends empty.
        void Release(std::vector<DiagRecord*>& io_records);

    private:
        std::vector<DiagRecord*> m_idleRecords;
    };

    DiagHeader m_header;
    Support::quarn_wstring m_serverName;
    Support::quarn_wstring m_connectionName;
    Support::SQLState m_truncationState;
    std::string m_locale;
    Support::CriticalSection m_lock;
    bool m_isForkGuarded = false;
    DiagRecordPool m_recordPool;

    // Owned; in posting order until sorted.
    std::vector<DiagRecord*> m_records;

    // Lent by the handle.
    Support::IMessageSource& m_messageSource;

    // Not owned; null when none is registered.
    IParameterSetMapper* m_parameterSetMapper;

    Support::quarn_wstring m_cachedTruncationText;
    // The warnings loaded, which records may refer to; at most MAX_KEPT_WARNINGS, forgotten
    // when the area holds no record and room is wanted.
    static constexpr std::size_t MAX_KEPT_WARNINGS = 16;
    std::vector<std::unique_ptr<LoadedWarning>> m_keptWarnings;
    // The last warning that could not be kept.
    std::unique_ptr<LoadedWarning> m_unkeptWarning;
    // Counts the changes of locale, so that a warning loaded before one is not used after.
    std::uint32_t m_localeGeneration = 0;
    std::int32_t m_cachedTruncationNativeCode;
    bool m_isTruncationTextCached;
    bool m_isErrorPosted;
    bool m_isWarningPosted;
    bool m_isRefusalPosted;
    // PostRefusal's record while the area holds it, else null.
    DiagRecord* m_refusalRecord;
    // PostShortage's record (the process's, not owned) while the area holds it, else null.
    const DiagRecord* m_shortageRecord;
    bool m_isSorted;

    // False only when the area holds no record and no error or warning flag: then Clear and
    // HasWarningBeenPosted need not take the lock. Set under the lock with every record.
    std::atomic<bool> m_mayHoldRecords;
    std::uint32_t m_odbcVersion;
};

}
}

#endif
