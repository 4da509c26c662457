/*
 * Runs a list of SQL texts one after another on one statement and records for each text it runs a
 * row count, an unknown row count or a list of errors. ExecuteBatch attaches an intercepting
 * listener for the length of the batch, and ExecuteOne takes each text through its own engine and
 * executor. Errors gather in that listener, exceptions from ExecuteOne included, and are moved
 * into the BatchResult after each failed text. The BatchResult has two phases: entries are added,
 * then Finish ends the adding and MoveNext can walk them.
 */
#include "DSI/IStatement.h"

#include "DSI/DSIDriverSingleton.h"
#include "DSI/IConnection.h"
#include "DSI/IDriver.h"
#include "DSI/IParameterSet.h"
#include "DSI/IResults.h"
#include "DSIShared.h"
#include "InterceptingWarningListener.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/QuarnTrace.h"

#include <utility>

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::ErrorException;
using Support::quarn_wstring;

namespace {

const char* const LOG_CLASS = "IStatement";
const char* const LOG_FUNCTION = "ExecuteBatch";

// The entries of one batch, filled while it runs and walked by the caller afterwards.
class BatchResult : public IBatchResult {
public:
    enum Type
    {
        KNOWN_ROWCOUNT = 0,
        UNKNOWN_ROWCOUNT = 1,
        ERRORS = 2
    };

    static const char* ResultToString(Type in_type)
    {
        switch (in_type)
        {
        case KNOWN_ROWCOUNT:
            return "KNOWN_ROWCOUNT";
        case UNKNOWN_ROWCOUNT:
            return "UNKNOWN_ROWCOUNT";
        case ERRORS:
            return "ERRORS";
        }
        QUARN_INVALID_ENUM(in_type);
    }

    explicit BatchResult(std::size_t in_expected)
        : m_addState(ADDING)
    {
        m_results.reserve(in_expected);
    }

    void AddRowCount(Type in_type, std::uint64_t in_rowCount)
    {
        QUARN_ASSERT(ADDING == m_addState);
        m_results.emplace_back(in_type, in_rowCount);
    }

    // The errors go into a list of their own, in the same order as the ERRORS entries in
    // m_results, so walking must advance both in step.
    void AddErrors(std::vector<ErrorException> in_errors)
    {
        QUARN_ASSERT(ADDING == m_addState);
        m_errors.push_back(std::move(in_errors));
        m_results.emplace_back(ERRORS, 0);
    }

    // Must follow the last Add call: adding can reallocate the vectors, which would invalidate the
    // iterators set here.
    void Finish()
    {
        QUARN_ASSERT(ADDING == m_addState);
        m_resultItr = m_results.begin();
        m_errorItr = m_errors.begin();
        m_addState = AT_REST;
    }

    // For a row count, an error and another row count, the calls return ROW_COUNT, ERRORS,
    // ROW_COUNT and END. m_errorItr moves only when an ERRORS entry is left behind, so it points
    // at the errors of the current or next failed text, or at the end if none is left. Once the
    // end is reached, further calls keep returning END.
    BatchEntryKind MoveNext() override
    {
        QUARN_ASSERT(ADDING != m_addState);
        if (m_results.end() == m_resultItr)
        {
            m_addState = AT_REST;
            return BATCH_ENTRY_END;
        }
        if (AT_REST == m_addState)
        {
            // The first call shows the first entry.
            m_addState = RETURNING;
        }
        else
        {
            if (ERRORS == m_resultItr->first)
            {
                QUARN_ASSERT(m_errorItr != m_errors.end());
                ++m_errorItr;
            }
            ++m_resultItr;
            if (m_results.end() == m_resultItr)
            {
                m_addState = AT_REST;
                return BATCH_ENTRY_END;
            }
        }
        if (ERRORS != m_resultItr->first)
            return BATCH_ENTRY_ROW_COUNT;
        QUARN_ASSERT(m_errorItr != m_errors.end());
        return BATCH_ENTRY_ERRORS;
    }

    // False means the count is unknown, and out_rowCount is left as it was. On an ERRORS entry
    // this asserts, so the caller must look at what MoveNext returned first.
    bool GetCurrentRowCount(std::uint64_t& out_rowCount) const override
    {
        QUARN_ASSERT(RETURNING == m_addState);
        QUARN_ASSERT(m_results.end() != m_resultItr);
        if (KNOWN_ROWCOUNT == m_resultItr->first)
        {
            out_rowCount = m_resultItr->second;
            return true;
        }
        QUARN_ASSERT(UNKNOWN_ROWCOUNT == m_resultItr->first);
        return false;
    }

    const std::vector<ErrorException>& GetCurrentErrors() const override
    {
        static const Support::NeverDestroyed<std::vector<ErrorException>> s_noErrors;
        QUARN_ASSERT(RETURNING == m_addState);
        QUARN_ASSERT(m_results.end() != m_resultItr);
        // An entry without errors yields a shared empty list, so a caller may ask for errors on
        // either kind of entry.
        if (ERRORS != m_resultItr->first)
            return s_noErrors.Get();
        QUARN_ASSERT(m_errorItr != m_errors.end());
        return *m_errorItr;
    }

private:
    // ADDING while the batch runs, AT_REST before the first entry and after the last, RETURNING
    // while an entry is current. The GetCurrent methods need RETURNING.
    enum AddState
    {
        ADDING = 0,
        AT_REST = 1,
        RETURNING = 2
    };

    std::vector<std::pair<Type, std::uint64_t>> m_results;
    std::vector<std::vector<ErrorException>> m_errors;
    std::vector<std::pair<Type, std::uint64_t>>::const_iterator m_resultItr;
    std::vector<std::vector<ErrorException>>::const_iterator m_errorItr;
    AddState m_addState;
};

// A text of a batch takes no parameters: one empty parameter set, walked once.
class EmptyParameterSet : public IParameterSet {
public:
    void GetParamSources(std::vector<IParameterSource*>& out_sources) override
    {
        out_sources.clear();
    }
    std::uint16_t GetTotalNumParams() override { return 0; }
};

class EmptyParamSetIter : public EmptyParameterSet, public IParameterSetIter {
public:
    // True exactly once, for the one empty set; each walk therefore needs its own object, as
    // inputs and outputs have in ExecuteOne.
    bool Next() override
    {
        if (m_isDone)
            return false;
        m_isDone = true;
        return true;
    }
    IParameterSet* GetParameterSet() override { return this; }
    std::uint64_t GetParameterSetIndex() override { return 1; }
    std::uint64_t GetParameterSetCount() override { return 1; }
    bool IsEmpty() override { return false; }

private:
    bool m_isDone = false;
};

class EmptyParamSetStatusSet : public IParameterSetStatusSet {
public:
    DSIParamSetStatus GetStatus(std::uint64_t in_statusIndex) override
    {
        QUARN_ASSERT(in_statusIndex == 1);
        return m_status;
    }
    void SetStatus(std::uint64_t in_statusIndex, DSIParamSetStatus in_status) override
    {
        QUARN_ASSERT(in_statusIndex == 1);
        m_status = in_status;
    }
    std::uint64_t GetStatusSetCount() const override { return 1; }
    bool IsEmpty() override { return false; }

private:
    // Starts as unused so that ExecuteOne can notice an executor that never reported a status.
    DSIParamSetStatus m_status = DSI_PARAMSET_UNUSED;
};

// ExecuteBatch catches what is thrown here and turns it into an ERRORS entry, so a refused text
// does not by itself end the batch.
[[noreturn]] void ThrowBatchError(const wchar_t* in_msgKey)
{
    QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, in_msgKey, {}));
}

// Runs in_log's call when its level is above in_above; a failure to log is logged and dropped.
template <typename TLog>
void LogAbove(Support::ILogger* in_log, Support::LogLevel in_above, TLog in_call)
{
    // The call builds the message, so returning here also saves the conversion of the SQL to
    // UTF-8. With LOG_INFO as in_above, only levels higher than that get through.
    if (!in_log || in_log->GetLogLevel() <= in_above)
        return;
    try
    {
        in_call(*in_log);
    }
    catch (...)
    {
        QUARN_TRACE(1, "%s", "Logging a batch step failed");
        ErrorException::LogCurrentException(*in_log, LOG_NAMESPACE, LOG_CLASS, LOG_FUNCTION);
    }
}

// Executes one text of the batch and says what it produced.
BatchResult::Type ExecuteOne(IStatement& in_statement, InterceptingWarningListener& in_listener,
                             const quarn_wstring& in_sql, std::uint64_t& out_rowCount)
{
    // Declared in this order so that the results go first, then the executor, then the engine.
    AutoPtr<IDataEngine> engine(in_statement.CreateDataEngine());
    QUARN_ASSERT(!engine.IsNull());
    engine->SetDirectExecute();
    AutoPtr<IQueryExecutor> executor(engine->Prepare(in_sql));
    QUARN_ASSERT(!executor.IsNull());
    if (0 != executor->GetNumParams())
        ThrowBatchError(L"ExecuteBatchParameters");

    EmptyParamSetStatusSet statuses;
    EmptyParamSetIter inputs;
    EmptyParamSetIter outputs;
    // FinalizePushedParamData is called once in either mode: before Execute normally, after it
    // when the executor streams pushed parameters.
    const bool isStreaming =
        (IQueryExecutor::PUSHED_PARAM_STREAMING == executor->GetPushedParamMode());
    if (!isStreaming)
        executor->FinalizePushedParamData();

    executor->Execute(&in_listener, &inputs, &outputs, &statuses);

    if (isStreaming)
    {
        std::uint64_t paramSet = 0;
        std::uint16_t param = 0;
        QUARN_ASSERT(!executor->GetNextPushedParamRequested(paramSet, param));
        executor->FinalizePushedParamData();
    }

    IQueryExecutor::Result kind = IQueryExecutor::RESULT_FROM_PARAM_STATUS;
    AutoPtr<IQueryExecutor::Results> results(executor->GetResults(kind));
    QUARN_ASSERT(!results.IsNull());
    // Exactly one result is accepted and it must be a row count. None at all, a result set, or a
    // second result found by the later Next call is an error, though by then the text has already
    // been executed.
    IResult* result = results->Next(in_listener, outputs, statuses);
    if (!result)
        ThrowBatchError(L"ExecuteBatchNoResults");
    if (ROW_COUNT != result->GetResultType())
        ThrowBatchError(L"ExecuteBatchResultSet");

    BatchResult::Type type = BatchResult::ERRORS;
    // Listener and status must agree. Errors in the listener decide for ERRORS and need an error
    // status; an error status without any error to show for it is replaced by a general error.
    if (!in_listener.HasInterceptedErrors())
    {
        const DSIParamSetStatus status = statuses.GetStatus(1);
        if (DSI_PARAMSET_ERROR == status)
            ThrowBatchError(L"ExecuteBatchUnknownError");
        QUARN_ASSERT(DSI_PARAMSET_UNUSED != status && status <= DSI_PARAMSET_ERROR);
        QUARN_TRACE(2, "Batch statement status %d", static_cast<int>(status));
        type = result->GetRowCount(out_rowCount) ? BatchResult::KNOWN_ROWCOUNT
                                                 : BatchResult::UNKNOWN_ROWCOUNT;
    }
    else
    {
        QUARN_ASSERT(DSI_PARAMSET_ERROR == statuses.GetStatus(1));
    }

    if (results->Next(in_listener, outputs, statuses))
        ThrowBatchError(L"ExecuteBatchMultipleResults");
    return type;
}

// Gives the statement its own listener back when the batch leaves early.
class DetachOnExit {
public:
    explicit DetachOnExit(InterceptingWarningListener& in_listener)
        : m_listener(&in_listener)
    {
    }
    // A destructor may run while another exception unwinds the stack, and a second one leaving it
    // would end the program, so a failure is traced and dropped.
    ~DetachOnExit()
    {
        if (!m_listener)
            return;
        try
        {
            m_listener->Detach();
        }
        catch (...)
        {
            QUARN_TRACE(1, "%s", "Restoring the statement's listener failed");
        }
    }
    // Detaches now, letting a failure propagate.
    void Detach()
    {
        // m_listener is cleared first so that the destructor does not detach again, even if Detach
        // throws. Call this once at most.
        InterceptingWarningListener* listener = m_listener;
        m_listener = nullptr;
        listener->Detach();
    }

private:
    InterceptingWarningListener* m_listener;
};

}

// Entry n of the result belongs to text n. There are fewer entries than texts only if the
// connection asks to stop on errors: when the second of three texts fails, the result then holds
// two.
AutoPtr<IBatchResult> IStatement::ExecuteBatch(const std::vector<quarn_wstring>& in_sqlTexts)
{
    AutoPtr<BatchResult> batch(new BatchResult(in_sqlTexts.size()));

    IConnection* connection = GetParentConnection();
    QUARN_ASSERT(connection);
    IDriver* driver = DSIDriverSingleton::GetDSIDriver();
    QUARN_ASSERT(driver);
    // Only the lowest bit of the stop flag counts.
    const bool stopOnError =
        0 != (connection->GetProperty(DSI_CONN_STOP_ON_ERROR)->GetUInt32Value() & 1);
    const bool toNativeSql =
        1 == driver->GetProperty(DSI_DRIVER_CALL_TO_NATIVE_SQL)->GetInt32Value();
    const bool logQueries = 4 == driver->GetProperty(DSI_DRIVER_QUERY_LOG_MODE)->GetInt32Value();
    Support::ILogger* log = GetLog();

    if (!m_batchInterceptor)
        m_batchInterceptor = new InterceptingWarningListener(this);
    InterceptingWarningListener& interceptor = *m_batchInterceptor;
    interceptor.Attach();
    // Built after Attach has succeeded, so it only undoes what was done. It covers an exception
    // from ToNativeSQL, for example, which is outside the try block and ends the whole batch.
    DetachOnExit detach(interceptor);

    for (std::size_t i = 0; i < in_sqlTexts.size(); ++i)
    {
        quarn_wstring sql = in_sqlTexts[i];
        if (toNativeSql)
        {
            QUARN_TRACE(3, "Query before IConnection::ToNativeSql: %s", sql.GetAsUTF8().c_str());
            LogAbove(log, Support::LOG_INFO, [&](Support::ILogger& io_log) {
                io_log.LogDebug(LOG_NAMESPACE, LOG_CLASS, LOG_FUNCTION,
                                "Query before IConnection::ToNativeSql: %s",
                                sql.GetAsUTF8().c_str());
            });
            quarn_wstring nativeSql;
            connection->ToNativeSQL(sql, nativeSql);
            sql = nativeSql;
        }
        if (logQueries)
        {
            QUARN_TRACE(3, "Executing query: %s", sql.GetAsUTF8().c_str());
            LogAbove(log, Support::LOG_WARNING, [&](Support::ILogger& io_log) {
                io_log.LogInfo(LOG_NAMESPACE, LOG_CLASS, LOG_FUNCTION, "Executing query: %s",
                               sql.GetAsUTF8().c_str());
            });
        }

        std::uint64_t rowCount = 0;
        BatchResult::Type type = BatchResult::ERRORS;
        try
        {
            type = ExecuteOne(*this, interceptor, sql, rowCount);
        }
        catch (...)
        {
            // Joins any errors the listener gathered before the exception, so one entry holds them
            // all.
            interceptor.Intercept(
                ErrorException::GetCurrentExceptionAsErrorException(Support::DSI_ERROR));
            type = BatchResult::ERRORS;
        }
        // ExecuteOne may have stored a count and then thrown, as with a second result; the log
        // should not show that number.
        if (BatchResult::KNOWN_ROWCOUNT != type)
            rowCount = 0;

        QUARN_TRACE(3, "Result for statement %d is %s(%llu)", static_cast<int>(i),
                    BatchResult::ResultToString(type), static_cast<unsigned long long>(rowCount));
        LogAbove(log, Support::LOG_INFO, [&](Support::ILogger& io_log) {
            io_log.LogDebug(LOG_NAMESPACE, LOG_CLASS, LOG_FUNCTION,
                            "Result for statement %d is %s(%llu)", static_cast<int>(i),
                            BatchResult::ResultToString(type),
                            static_cast<unsigned long long>(rowCount));
        });

        if (BatchResult::ERRORS == type)
            batch->AddErrors(interceptor.TakeInterceptedErrors());
        else
            batch->AddRowCount(type, rowCount);
        interceptor.Flush();
        if (BatchResult::ERRORS == type && stopOnError)
            break;
    }

    detach.Detach();
    batch->Finish();
    // This Detach gives up ownership of the BatchResult, which passes to the returned pointer.
    return AutoPtr<IBatchResult>(batch.Detach());
}

}
}
