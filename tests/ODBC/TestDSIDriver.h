// A DSI driver on DSI core's classes for the ODBC layer's tests, linked as the tests'
// DSIDriverFactory. Knobs set before the driver starts choose its properties, failures and
// warnings; counters and the recorded log lines tell what the ODBC layer did with it.
#ifndef QUARN_TESTS_ODBC_TESTDSIDRIVER_H
#define QUARN_TESTS_ODBC_TESTDSIDRIVER_H

#include "DSI/DSIDriver.h"
#include "DSI/DSIDriverPropertyKey.h"
#include "Support/LogLevel.h"

#include <sql.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Quarn {
namespace DSI {
class IConnection;
class IEnvironment;
class IStatement;
}
namespace ODBCTest {

// One column of a scripted result set: SQL_INTEGER or SQL_VARCHAR.
struct TestColumn {
    std::string m_name;
    SQLSMALLINT m_sqlType = SQL_INTEGER;
};

// One cell; m_isNull makes it SQL NULL.
struct TestCell {
    TestCell(const char* in_text) : m_text(in_text) {}
    TestCell(const std::string& in_text) : m_text(in_text) {}
    TestCell(int in_number) : m_text(std::to_string(in_number)) {}
    static TestCell Null()
    {
        TestCell cell("");
        cell.m_isNull = true;
        return cell;
    }
    std::string m_text;
    bool m_isNull = false;
};

// One result of an execution: a row count, or a result set from columns and rows.
struct TestResult {
    static TestResult RowCount(std::uint64_t in_count)
    {
        TestResult result;
        result.m_isRowCount = true;
        result.m_rowCount = in_count;
        return result;
    }
    static TestResult Rows(std::vector<TestColumn> in_columns,
                           std::vector<std::vector<TestCell>> in_rows)
    {
        TestResult result;
        result.m_columns = std::move(in_columns);
        result.m_rows = std::move(in_rows);
        return result;
    }
    bool m_isRowCount = false;
    // DSI::ROW_COUNT_UNKNOWN (all ones) for an unknown count.
    std::uint64_t m_rowCount = 0;
    std::vector<TestColumn> m_columns;
    std::vector<std::vector<TestCell>> m_rows;
    // Whether the result says that its moves need no wait (IResult::IsMoveAtHand), as a result
    // whose rows and end have all arrived does; otherwise every move may wait.
    bool m_isHeld = false;
};

// What preparing and executing one SQL text does.
struct TestQuery {
    // In order; the first is current after execution.
    std::vector<TestResult> m_results = {TestResult::RowCount(0)};
    // Whether the prepared text describes its first result set's columns before execution.
    bool m_hasPrepareMetadata = true;
    std::uint16_t m_params = 0;
    // When not empty: Prepare, or Execute, throws an ErrorException (HY000, component 2) with
    // this key; Execute posts a warning (01000) with m_warnKey before it finishes.
    std::string m_failPrepareKey;
    std::string m_failExecuteKey;
    std::string m_warnKey;
    // When not empty: the executor takes no parameter values and describes none;
    // CheckParametersAccepted, and Execute before anything else, throw an ErrorException
    // (HYC00, component 2) with this key while m_params is not 0.
    std::string m_refuseParametersKey;
    // Execute waits until the executor is cancelled (then throws HY008 "OperationCanceled")
    // or ReleaseBlockedExecute is called.
    bool m_blockExecute = false;
    // Prepare waits until ReleaseBlockedExecute is called (no executor exists to cancel yet).
    bool m_blockPrepare = false;
    // What a failing Execute throws: an ErrorException with m_failExecuteKey, an allocation
    // failure, or a std::runtime_error carrying m_failExecuteKey.
    enum Failure { FAIL_ERROR_EXCEPTION, FAIL_BAD_ALLOC, FAIL_OTHER };
    Failure m_executeFailure = FAIL_ERROR_EXCEPTION;
};

// What the statements made, concurrently safe; reset it at the start of each test.
struct TestStatementRecord {
    void Reset();

    std::atomic<int> m_statementsMade{0};
    std::atomic<int> m_statementsDeleted{0};
    std::atomic<int> m_dataEnginesMade{0};
    std::atomic<int> m_prepares{0};
    std::atomic<int> m_executes{0};
    std::atomic<int> m_directExecutes{0};
    std::atomic<int> m_statementOnCancel{0};
    std::atomic<int> m_statementClearCancel{0};
    std::atomic<int> m_executorCancels{0};
    std::atomic<int> m_metadataResults{0};

    // Under m_lock.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_preparedTexts;
    std::vector<std::string> m_cursorNames;
    // Each catalog call's metadata table id and arguments as the data engine received them:
    // "<null>" for a NULL one, "<type N>" and the text for a number of Variant type N.
    std::vector<std::pair<int, std::vector<std::string>>> m_catalogCalls;
    bool m_isExecuteBlocked = false;
    bool m_isExecuteReleased = false;
};

extern TestStatementRecord g_statementRecord;

// Waits (at most a few seconds) until an execute, a prepare or a custom property set blocks;
// false when none did.
bool WaitUntilExecuteBlocked();
void ReleaseBlockedExecute();

struct TestDSIDriverKnobs {
    // Unsigned 32-bit driver properties set over the defaults.
    std::map<DSI::DSIDriverPropertyKey, std::uint32_t> m_uint32Properties;
    // The factory throws instead of making the driver.
    bool m_failDriver = false;
    // CreateEnvironment throws.
    bool m_failEnvironment = false;
    // CreateODBCSemantics runs short of memory.
    bool m_failSemantics = false;
    // CreateConnection throws.
    bool m_failConnection = false;
    // CreateConnection posts a warning to the environment's listener first.
    bool m_warnOnConnection = false;
    Support::LogLevel m_logLevel = Support::LOG_INFO;
    // CreateStatement throws.
    bool m_failStatement = false;
    // Scripts by SQL text; another text runs the default TestQuery.
    std::map<std::string, TestQuery> m_queries;
    // Catalog results by metadata table id; another id gives an empty result set.
    std::map<int, TestResult> m_catalogResults;
    // When set, makes the DSI connections instead of the plain test connection.
    std::function<DSI::IConnection*(DSI::IEnvironment*)> m_makeConnection;
    // A custom statement property (UInt32) the statements declare; 0: none.
    std::int32_t m_customStatementProperty = 0;
    // When not 0, a query timeout above it is replaced by it (a similar value).
    std::uint32_t m_maxQueryTimeout = 0;
    // Setting the custom statement property waits until ReleaseBlockedExecute is called.
    bool m_blockCustomProperty = false;
    // NotifyCursorNameChange throws (a statement fails late in its construction).
    bool m_failCursorNameChange = false;
    // The statements' ClearCancel throws.
    bool m_failClearCancel = false;
    // The connections report SQL_TC_DML and begin, commit and roll back without doing
    // anything.
    bool m_supportsTransactions = false;
};

// Read by the next driver the factory makes.
extern TestDSIDriverKnobs g_knobs;

struct TestDSIDriverRecord {
    int m_driversMade = 0;
    int m_driversDeleted = 0;
    int m_environmentsMade = 0;
    int m_environmentsDeleted = 0;
    int m_connectionsMade = 0;
    std::vector<std::string> m_logLines;
};

extern TestDSIDriverRecord g_record;

// A statement of the test driver on in_connection, for connections a test makes itself.
Support::AutoPtr<DSI::IStatement> MakeTestStatement(DSI::IConnection* in_connection);

// Points the settings reader at a fresh quarn.ini holding in_lines under [Driver], with the
// log and the message files found; the caller keeps in_directory alive.
void UseDriverSettings(const std::string& in_directory, const std::string& in_lines);

}
}

#endif
