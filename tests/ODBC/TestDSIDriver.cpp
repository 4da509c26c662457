#include "TestDSIDriver.h"

#include "DSI/ODBCSemantics.h"
#include "DSI/DSIColumn.h"
#include "DSI/DSIColumnMetadata.h"
#include "DSI/DSIConnection.h"
#include "DSI/DSIDriverFactory.h"
#include "DSI/DSIEnvironment.h"
#include "DSI/DSIExceptionUtilities.h"
#include "DSI/DSILogger.h"
#include "DSI/DSIResultSetColumns.h"
#include "DSI/DSIResults.h"
#include "DSI/DSIRowCountResult.h"
#include "DSI/DSISimpleResultSet.h"
#include "DSI/DSIStatement.h"
#include "DSI/IParameterManager.h"
#include "DSI/IParameterSet.h"
#include "DSI/IParameterSource.h"
#include "DSI/IStatement.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/IWarningListener.h"
#include "Support/QuarnSettingReader.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fstream>
#include <new>
#include <stdexcept>

using namespace Quarn::DSI;
using namespace Quarn::Support;

namespace Quarn {
namespace ODBCTest {

TestDSIDriverKnobs g_knobs;
TestDSIDriverRecord g_record;
TestStatementRecord g_statementRecord;

void TestStatementRecord::Reset()
{
    for (std::atomic<int>* counter :
         {&m_statementsMade, &m_statementsDeleted, &m_dataEnginesMade, &m_prepares, &m_executes,
          &m_directExecutes, &m_statementOnCancel, &m_statementClearCancel, &m_executorCancels,
          &m_metadataResults})
        counter->store(0);
    std::lock_guard<std::mutex> guard(m_lock);
    m_preparedTexts.clear();
    m_cursorNames.clear();
    m_catalogCalls.clear();
    m_isExecuteBlocked = false;
    m_isExecuteReleased = false;
}

bool WaitUntilExecuteBlocked()
{
    std::unique_lock<std::mutex> lock(g_statementRecord.m_lock);
    return g_statementRecord.m_changed.wait_for(lock, std::chrono::seconds(10), [] {
        return g_statementRecord.m_isExecuteBlocked;
    });
}

void ReleaseBlockedExecute()
{
    std::lock_guard<std::mutex> guard(g_statementRecord.m_lock);
    g_statementRecord.m_isExecuteReleased = true;
    g_statementRecord.m_changed.notify_all();
}

namespace {

class RecordingLogger : public DSILogger {
public:
    explicit RecordingLogger(LogLevel in_level) : DSILogger(in_level, "") {}

protected:
    void LogLine(LogLevel, const char*, const char*, const char*, const char* in_format,
                 va_list in_args) override
    {
        char text[512];
        std::vsnprintf(text, sizeof(text), in_format, in_args);
        g_record.m_logLines.push_back(text);
    }
};

// Waits until ReleaseBlockedExecute or, when in_cancelled is given, until it is set; true when
// cancelled.
bool BlockUntilReleased(const bool* in_cancelled)
{
    std::unique_lock<std::mutex> lock(g_statementRecord.m_lock);
    g_statementRecord.m_isExecuteBlocked = true;
    g_statementRecord.m_changed.notify_all();
    g_statementRecord.m_changed.wait(lock, [in_cancelled] {
        return ((nullptr != in_cancelled) && *in_cancelled) ||
               g_statementRecord.m_isExecuteReleased;
    });
    g_statementRecord.m_isExecuteBlocked = false;
    return (nullptr != in_cancelled) && *in_cancelled;
}

[[noreturn]] void ThrowScripted(const std::string& in_key)
{
    throw ErrorException(DIAG_GENERAL_ERROR, DSI_ERROR, L"GenErr1",
                         std::vector<quarn_wstring>{quarn_wstring(in_key)});
}

// The columns of a scripted result set.
AutoPtr<DSIResultSetColumns> MakeColumns(IConnection& in_connection,
                                         const std::vector<TestColumn>& in_columns)
{
    AutoPtr<DSIResultSetColumns> columns(new DSIResultSetColumns());
    for (const TestColumn& column : in_columns)
    {
        AutoPtr<SqlTypeMetadata> metadata =
            in_connection.GetSqlTypeMetadataFactory()->CreateNewSqlTypeMetadata(
                column.m_sqlType, false, TDW_BUFFER_OWNED);
        if (SQL_VARCHAR == column.m_sqlType)
            metadata->SetLengthOrIntervalPrecision(255);
        AutoPtr<DSIColumnMetadata> description(new DSIColumnMetadata());
        description->m_name = quarn_wstring(column.m_name);
        description->m_label = quarn_wstring(column.m_name);
        description->m_unnamed = column.m_name.empty();
        description->m_nullable = SQL_NULLABLE;
        description->m_columnLength = (SQL_VARCHAR == column.m_sqlType) ? 255 : 4;
        columns->AddColumn(new DSIResultSetColumn(metadata.Detach(), description.Detach()));
    }
    return columns;
}

class TestResultSet : public DSISimpleResultSet {
public:
    TestResultSet(IConnection& in_connection, const TestResult& in_script)
        : m_script(in_script), m_columns(MakeColumns(in_connection, in_script.m_columns))
    {
    }

    bool HasRowCount() override { return false; }
    IColumns* GetSelectColumns() override { return m_columns.Get(); }
    bool IsMoveAtHand(std::uint64_t) override { return m_script.m_isHeld; }

    bool RetrieveData(std::uint16_t in_column, SqlData* io_data, std::int64_t in_offset,
                      std::int64_t in_maxSize) override
    {
        const TestCell& cell = m_script.m_rows.at(GetCurrentRow()).at(in_column);
        io_data->SetNull(cell.m_isNull);
        if (cell.m_isNull)
            return false;
        if (SQL_INTEGER == m_script.m_columns.at(in_column).m_sqlType)
        {
            const std::int32_t number = std::stoi(cell.m_text);
            std::memcpy(io_data->GetBuffer(), &number, sizeof(number));
            return false;
        }
        const std::int64_t length = static_cast<std::int64_t>(cell.m_text.size());
        const std::int64_t start = std::min(in_offset, length);
        std::int64_t count = length - start;
        if ((0 <= in_maxSize) && (in_maxSize < count))
            count = in_maxSize;
        io_data->SetLength(static_cast<std::uint32_t>(count));
        if (0 < count)
            std::memcpy(io_data->GetBuffer(), cell.m_text.data() + start,
                        static_cast<std::size_t>(count));
        return start + count < length;
    }

protected:
    void DoCloseCursor() override { m_position = 0; }

    bool MoveToNextRow() override { return ++m_position <= m_script.m_rows.size(); }

private:
    TestResult m_script;
    AutoPtr<DSIResultSetColumns> m_columns;
    std::size_t m_position = 0;
};

IResult* MakeResult(IConnection& in_connection, const TestResult& in_script)
{
    if (in_script.m_isRowCount)
        return new DSISimpleRowCountResult(in_script.m_rowCount);
    return new TestResultSet(in_connection, in_script);
}

class TestExecutor : public IQueryExecutor {
public:
    TestExecutor(IConnection& in_connection, const TestQuery& in_script)
        : m_connection(in_connection), m_script(in_script)
    {
        for (const TestResult& result : m_script.m_results)
        {
            if (!result.m_isRowCount)
            {
                m_prepareColumns = MakeColumns(m_connection, result.m_columns);
                break;
            }
        }
    }

    void CancelExecute() override
    {
        ++g_statementRecord.m_executorCancels;
        std::lock_guard<std::mutex> guard(g_statementRecord.m_lock);
        m_isCancelled = true;
        g_statementRecord.m_changed.notify_all();
    }

    void ClearCancel() override
    {
        std::lock_guard<std::mutex> guard(g_statementRecord.m_lock);
        m_isCancelled = false;
    }

    IColumns* GetPrepareMetadata() override
    {
        return m_script.m_hasPrepareMetadata ? m_prepareColumns.Get() : nullptr;
    }

    void PopulateParameters(IParameterManager* in_manager) override
    {
        // Described as a data source would: nullable INTEGER inputs, so that an automatically
        // populated IPD holds a consistent record. Parameters that are refused are not
        // described at all.
        if (!m_script.m_refuseParametersKey.empty())
            return;
        for (std::uint16_t parameter = 1; parameter <= m_script.m_params; ++parameter)
        {
            IParameterSource* source = in_manager->RegisterParameter(parameter);
            source->SetParameterType(DSI_PARAM_INPUT);
            source->SetSQLType(SQL_INTEGER);
            source->SetNullable(DSI_NULLABLE);
        }
    }

    void PushParamData(std::uint64_t, IParameterSource*) override {}
    void FinalizePushedParamData() override {}

    void Execute(IWarningListener* in_listener, IParameterSetIter*, IParameterSetIter*,
                 IParameterSetStatusSet* in_statuses) override
    {
        ++g_statementRecord.m_executes;
        m_results.Clear();
        CheckParametersAccepted();
        if (m_script.m_blockExecute && BlockUntilReleased(&m_isCancelled))
            throw OperationCanceledException(ODBC_ERROR, L"OperationCanceled");
        if (!m_script.m_warnKey.empty() && (nullptr != in_listener))
            in_listener->PostWarning(DIAG_GENERAL_WARNING, DSI_ERROR, L"GenErr1",
                                     std::vector<quarn_wstring>{quarn_wstring(m_script.m_warnKey)},
                                     -1, -1);
        if (!m_script.m_failExecuteKey.empty())
        {
            if (TestQuery::FAIL_BAD_ALLOC == m_script.m_executeFailure)
                throw std::bad_alloc();
            if (TestQuery::FAIL_OTHER == m_script.m_executeFailure)
                throw std::runtime_error(m_script.m_failExecuteKey);
            ThrowScripted(m_script.m_failExecuteKey);
        }
        for (const TestResult& result : m_script.m_results)
            m_results.AddResult(MakeResult(m_connection, result));
        // Every set ran, as the driver layer's executor reports it; the ODBC layer counts an
        // execution whose sets all lack a status as failed.
        if (nullptr != in_statuses)
            for (std::uint64_t set = 1; set <= in_statuses->GetStatusSetCount(); ++set)
                in_statuses->SetStatus(set, DSI_PARAMSET_SUCCESS);
    }

    IResults* GetResults() override { return &m_results; }
    using IQueryExecutor::GetResults;

    std::uint16_t GetNumParams() override { return m_script.m_params; }

    void CheckParametersAccepted() override
    {
        if (!m_script.m_refuseParametersKey.empty() && (0 != m_script.m_params))
            throw ErrorException(DIAG_OPTL_FEAT_NOT_IMPLD, DSI_ERROR,
                                 quarn_wstring(m_script.m_refuseParametersKey),
                                 std::vector<quarn_wstring>{});
    }

private:
    IConnection& m_connection;
    TestQuery m_script;
    AutoPtr<DSIResultSetColumns> m_prepareColumns;
    DSIResults m_results;
    bool m_isCancelled = false;
};

void RecordCatalogCall(DSIMetadataTableID in_tableId, const std::vector<Variant>& in_arguments)
{
    std::vector<std::string> arguments;
    for (const Variant& argument : in_arguments)
    {
        const bool isText = (Variant::TYPE_WSTRING == argument.GetValueType()) ||
                            (Variant::TYPE_STRING == argument.GetValueType());
        if (argument.GetWStringValue().IsNull())
            arguments.push_back("<null>");
        else if (isText)
            arguments.push_back(argument.GetWStringValue().GetAsUTF8());
        else
            arguments.push_back("<type " + std::to_string(argument.GetValueType()) + ">" +
                                argument.GetWStringValue().GetAsUTF8());
    }
    std::lock_guard<std::mutex> guard(g_statementRecord.m_lock);
    g_statementRecord.m_catalogCalls.emplace_back(static_cast<int>(in_tableId), arguments);
}

class TestDataEngine : public IDataEngine {
public:
    explicit TestDataEngine(IConnection& in_connection) : m_connection(in_connection)
    {
        ++g_statementRecord.m_dataEnginesMade;
    }

    AutoPtr<IResult> MakeNewMetadataResult(DSIMetadataTableID in_tableId,
                                           const std::vector<Variant>& in_arguments,
                                           const quarn_wstring&, const quarn_wstring&,
                                           bool) override
    {
        ++g_statementRecord.m_metadataResults;
        RecordCatalogCall(in_tableId, in_arguments);
        const auto found = g_knobs.m_catalogResults.find(static_cast<int>(in_tableId));
        const TestResult script =
            (g_knobs.m_catalogResults.end() == found) ? TestResult::Rows({}, {}) : found->second;
        return AutoPtr<IResult>(MakeResult(m_connection, script));
    }

    using IDataEngine::Prepare;
    AutoPtr<IQueryExecutor> Prepare(const quarn_wstring& in_sql) override
    {
        const std::string text = in_sql.GetAsUTF8();
        ++g_statementRecord.m_prepares;
        {
            std::lock_guard<std::mutex> guard(g_statementRecord.m_lock);
            g_statementRecord.m_preparedTexts.push_back(text);
        }
        const auto found = g_knobs.m_queries.find(text);
        const TestQuery script = (g_knobs.m_queries.end() == found) ? TestQuery() : found->second;
        if (script.m_blockPrepare)
            BlockUntilReleased(nullptr);
        if (!script.m_failPrepareKey.empty())
            ThrowScripted(script.m_failPrepareKey);
        return AutoPtr<IQueryExecutor>(new TestExecutor(m_connection, script));
    }

    void SetDirectExecute() override { ++g_statementRecord.m_directExecutes; }

private:
    IConnection& m_connection;
};

class TestStatement : public DSIStatement {
public:
    explicit TestStatement(IConnection* in_connection) : DSIStatement(in_connection)
    {
        ++g_statementRecord.m_statementsMade;
        if (0 != g_knobs.m_maxQueryTimeout)
            SetProperty(DSI_STMT_QUERY_TIMEOUT_MAX_LIMIT,
                        AttributeData::MakeNewUIntNativeAttributeData(g_knobs.m_maxQueryTimeout));
    }
    ~TestStatement() override { ++g_statementRecord.m_statementsDeleted; }

    AutoPtr<IDataEngine> CreateDataEngine() override
    {
        return AutoPtr<IDataEngine>(new TestDataEngine(*GetParentConnection()));
    }

    bool IsCustomProperty(std::int32_t in_key) override
    {
        return (0 != g_knobs.m_customStatementProperty) &&
               (in_key == g_knobs.m_customStatementProperty);
    }
    AttributeType GetCustomPropertyType(std::int32_t in_key) override
    {
        return IsCustomProperty(in_key) ? ATTR_UINT32 : DSIStatement::GetCustomPropertyType(in_key);
    }
    AttributeData* GetCustomProperty(std::int32_t in_key) override
    {
        return IsCustomProperty(in_key) ? m_custom.Get() : DSIStatement::GetCustomProperty(in_key);
    }
    void SetCustomProperty(std::int32_t in_key, AttributeData* in_value) override
    {
        if (!IsCustomProperty(in_key))
            return DSIStatement::SetCustomProperty(in_key, in_value);
        m_custom.Attach(in_value);
        if (g_knobs.m_blockCustomProperty)
            BlockUntilReleased(nullptr);
    }

    void NotifyCursorNameChange(const quarn_wstring& in_name) override
    {
        if (g_knobs.m_failCursorNameChange)
            DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
        std::lock_guard<std::mutex> guard(g_statementRecord.m_lock);
        g_statementRecord.m_cursorNames.push_back(in_name.GetAsUTF8());
    }
    void OnCancel() override { ++g_statementRecord.m_statementOnCancel; }
    void ClearCancel() override
    {
        ++g_statementRecord.m_statementClearCancel;
        if (g_knobs.m_failClearCancel)
            DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
    }

private:
    AutoPtr<AttributeData> m_custom{AttributeData::MakeNewUInt32AttributeData(0)};
};

class TestConnection : public DSIConnection {
public:
    explicit TestConnection(IEnvironment* in_environment) : DSIConnection(in_environment)
    {
        if (g_knobs.m_supportsTransactions)
            SetProperty(DSI_CONN_TXN_CAPABLE, AttributeData::MakeNewUInt16AttributeData(SQL_TC_DML));
    }

    void BeginTransaction() override { CheckTransactions(); }
    void Commit() override { CheckTransactions(); }
    void Rollback() override { CheckTransactions(); }

    AutoPtr<IStatement> CreateStatement() override
    {
        if (g_knobs.m_failStatement)
            DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
        return AutoPtr<IStatement>(new TestStatement(this));
    }
    void Disconnect() override {}

protected:
    void DoReset() override {}

private:
    static void CheckTransactions()
    {
        if (!g_knobs.m_supportsTransactions)
            DSIExceptionUtilities::DSIThrowFunctionNotSupportedException();
    }
};

class TestEnvironment : public DSIEnvironment {
public:
    explicit TestEnvironment(IDriver* in_driver) : DSIEnvironment(in_driver)
    {
        ++g_record.m_environmentsMade;
    }
    ~TestEnvironment() override { ++g_record.m_environmentsDeleted; }

    AutoPtr<IConnection> CreateConnection() override
    {
        if (g_knobs.m_failConnection)
            throw ErrorException(DIAG_UNABLE_TO_CONNECT, DSI_ERROR, L"GenErr1",
                                 std::vector<quarn_wstring>{L"test connection refused"});
        if (g_knobs.m_warnOnConnection && (nullptr != GetWarningListener()))
            GetWarningListener()->PostWarning(DIAG_GENERAL_WARNING, DSI_ERROR, L"GenErr1",
                                              std::vector<quarn_wstring>{L"test warning"}, -1,
                                              -1);
        ++g_record.m_connectionsMade;
        if (g_knobs.m_makeConnection)
            return AutoPtr<IConnection>(g_knobs.m_makeConnection(this));
        return AutoPtr<IConnection>(new TestConnection(this));
    }

    AutoPtr<IConnection> CreateConnection(ICredentials*) override { return CreateConnection(); }
};

class TestDriver : public DSIDriver {
public:
    TestDriver() : m_log(g_knobs.m_logLevel)
    {
        ++g_record.m_driversMade;
        for (const auto& property : g_knobs.m_uint32Properties)
            SetProperty(property.first,
                        AttributeData::MakeNewUInt32AttributeData(property.second));
    }
    ~TestDriver() override { ++g_record.m_driversDeleted; }

    AutoPtr<IEnvironment> CreateEnvironment() override
    {
        if (g_knobs.m_failEnvironment)
            throw std::runtime_error("test environment refused");
        return AutoPtr<IEnvironment>(new TestEnvironment(this));
    }

    AutoPtr<ODBCSemantics> CreateODBCSemantics() override
    {
        if (g_knobs.m_failSemantics)
            throw std::bad_alloc();
        return DSIDriver::CreateODBCSemantics();
    }

    ILogger* GetDriverLog() override { return &m_log; }

private:
    RecordingLogger m_log;
};

}

AutoPtr<IStatement> MakeTestStatement(IConnection* in_connection)
{
    return AutoPtr<IStatement>(new TestStatement(in_connection));
}

void UseDriverSettings(const std::string& in_directory, const std::string& in_lines)
{
    const std::string file = in_directory + "/quarn.ini";
    std::ofstream(file) << "[Driver]\nLogPath=" << in_directory
                        << "\nErrorMessagesPath=" QUARN_MESSAGES_DIR "\n"
                        << in_lines << "\n";
    ::setenv("QUARNINI", file.c_str(), 1);
}

}

namespace DSI {

IDriver* DSIDriverFactory(std::uint64_t& out_instanceId)
{
    if (ODBCTest::g_knobs.m_failDriver)
        throw std::runtime_error("test driver refused");
    out_instanceId = 7;
    return new ODBCTest::TestDriver();
}

}
}
