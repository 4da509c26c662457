// Preparing and executing statements through the DSI chain against the in-process test
// server: which texts are prepared on the server and which are described by a probe query or
// a fixed column list, how a refused prepare and every query status are reported, and what
// the executor does with parameters and interval columns.
#include "RazivStatementFixture.h"

#include "Core/DRStatement.h"
#include "DSI/DSIResultTypes.h"
#include "DSI/IColumn.h"
#include "DSI/IColumns.h"
#include "DSI/IParameterSet.h"
#include "DSI/IQueryExecutor.h"
#include "DSI/IResult.h"
#include "DSI/IResults.h"
#include "DSII/Settings.h"
#include "DataEngine/DRDataEngine.h"
#include "DataEngine/DRQueryExecutor.h"
#include "DataEngine/DRQueryClassifier.h"
#include "DataEngine/DRStatusErrors.h"
#include "GeneralRPC.pb.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/ErrorException.h"
#include "User.pb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn::DSI;
using Quarn::Orvan::DRDataEngine;
using Quarn::Orvan::DRQueryExecutor;
using Quarn::Orvan::DRStatement;
using Quarn::Support::AutoPtr;
using Quarn::Support::ErrorException;
using Quarn::Support::quarn_wstring;
namespace ts = Raziv::TestServer;

namespace {

std::string Utf8(const quarn_wstring& in_text)
{
    return in_text.GetAsUTF8();
}

// Comments are stripped first and the classifier sees only what is left, so both functions are
// checked together. Letter case and leading white space make no difference to the expected class.
TEST(StatementClass, FirstKeywordAfterCommentsDecides)
{
    struct Case
    {
        const char* m_sql;
        Quarn::Orvan::DRQueryStmtType m_type;
    };
    using namespace Quarn::Orvan;
    // SHOW, ANALYZE and ALTER are judged by their second word as well: "show schemas" has a class
    // of its own while "show columns" is DR_STMT_OTHER, and "analyze t" misses the TABLE that
    // "ANALYZE TABLE t" has. VALUES and WITH count as queries beside SELECT.
    const Case cases[] = {
        {"  -- why\n  select 1", DR_STMT_QUERY},
        {"/* one\nor two lines */\n SHOW TABLES", DR_STMT_SHOW_TABLES},
        {"/* a */ /* b */ values (1)", DR_STMT_QUERY},
        {"With t AS (select 1) select * from t", DR_STMT_QUERY},
        {"create table t (a int)", DR_STMT_CREATE_DROP},
        {"DROP view v", DR_STMT_CREATE_DROP},
        {"describe t", DR_STMT_DESCRIBE},
        {"show Databases", DR_STMT_SHOW_DATABASES},
        {"SHOW FILES in dfs", DR_STMT_SHOW_FILES},
        {"show schemas", DR_STMT_SHOW_SCHEMAS},
        {"show columns from t", DR_STMT_OTHER},
        {"REFRESH TABLE METADATA t", DR_STMT_REFRESH},
        {"use dfs.tmp", DR_STMT_USE},
        {"set `a` = 1", DR_STMT_SET_RESET},
        {"reset `a`", DR_STMT_SET_RESET},
        {"ANALYZE TABLE t COMPUTE STATISTICS", DR_STMT_ANALYZE_TABLE},
        {"analyze t", DR_STMT_OTHER},
        {"alter system set a = 1", DR_STMT_ALTER_SYSTEM},
        {"alter session set a = 1", DR_STMT_OTHER},
        {"insert into t values (1)", DR_STMT_OTHER},
        // A plain prefix: these words count as the keyword they start with.
        {"SETTINGS", DR_STMT_SET_RESET},
        {"USER", DR_STMT_USE},
        // A line comment needs its line end to go.
        {"-- select 1", DR_STMT_OTHER},
        {"", DR_STMT_OTHER},
    };
    for (const Case& test : cases)
    {
        const std::string processed = StripQueryComments(quarn_wstring(test.m_sql)).GetAsUTF8();
        EXPECT_EQ(test.m_type, ClassifyQuery(processed)) << test.m_sql;
    }
}

// Tests call Connect, then NewStatement, then Prepare: NewStatement needs a connection and Prepare
// needs the engine. The server's records grow over a whole test, so a test that makes several
// connections takes a count first and compares differences.
class RazivPreparation : public QuarnTest::RazivStatementFixture {
protected:
    // A statement and its engine on the current connection.
    void NewStatement()
    {
        // The old engine is released before its statement is replaced, because the engine was
        // created by that statement and should not outlive it.
        m_engine = AutoPtr<IDataEngine>();
        m_statement = m_connection->CreateStatement();
        m_engine = m_statement->CreateDataEngine();
    }

    // Direct execution has to be set before the engine prepares. Nothing here turns it off again,
    // so a test that wants a server-side prepare after a direct one needs a new statement first.
    AutoPtr<IQueryExecutor> Prepare(const std::string& in_sql, bool in_isDirect = false)
    {
        if (in_isDirect)
            m_engine->SetDirectExecute();
        return m_engine->Prepare(quarn_wstring(in_sql));
    }

    // An execution that must succeed.
    void Execute(IQueryExecutor& io_executor)
    {
        // A failure is reported with its key and first parameter, and the test goes on. The
        // parameter is read only when there is one, as indexing an empty list would be undefined.
        // Exceptions of other types pass through and end the test.
        try
        {
            io_executor.Execute(nullptr, nullptr, nullptr, nullptr);
        }
        catch (const ErrorException& error)
        {
            ADD_FAILURE() << Utf8(error.GetMessageKeyOrText()) << ": "
                          << (error.HasMessageParams() ? Utf8(error.GetMessageParams()[0]) : "");
        }
    }

    // Moves through the whole current result and counts its rows.
    std::size_t CountRows(IQueryExecutor& io_executor)
    {
        // The result is fetched anew on each call, so after another Execute the count is of the
        // new execution. Nothing rewinds the cursor: rows already read are not counted again.
        IResult* result = io_executor.GetResults()->GetCurrentResult();
        std::size_t rows = 0;
        while (result->Move(DSI_DIR_NEXT, 0))
            ++rows;
        return rows;
    }

    // Counts over all recorded frames, those of earlier connections in the same test included.
    // Callers that need the effect of one step subtract a count taken before it.
    std::size_t PrepareRequests()
    {
        std::size_t count = 0;
        for (const ts::RecordedFrame& frame : m_server.frames())
        {
            if ((exec::rpc::REQUEST == frame.mode) &&
                (exec::user::CREATE_PREPARED_STATEMENT == frame.rpcType))
                ++count;
        }
        return count;
    }

    // Texts are in the order in which the server recorded them, with probe queries among the
    // executions. The position therefore tells which came first.
    std::vector<std::string> QueryTexts()
    {
        std::vector<std::string> texts;
        for (const ts::QueryRecord& record : m_server.queries())
            texts.push_back(record.sql);
        return texts;
    }

    // The failure of a prepare that must fail.
    ErrorException FailedPrepare(const std::string& in_sql)
    {
        // The caught error is returned by value as a plain ErrorException, so its key, state and
        // parameters can be checked after the handler has ended. Anything a derived exception type
        // adds is lost in that copy.
        try
        {
            Prepare(in_sql);
        }
        catch (const ErrorException& error)
        {
            return error;
        }
        ADD_FAILURE() << "the prepare succeeded: " << in_sql;
        return ErrorException(Quarn::Support::DIAG_GENERAL_ERROR, 0, quarn_wstring("none"));
    }

    // Declared before the engine on purpose of order: members are destroyed in reverse, so the
    // engine goes first at the end of a test, as it does in NewStatement.
    AutoPtr<IStatement> m_statement;
    AutoPtr<IDataEngine> m_engine;
};

// Each case counts what reached the server during the prepare alone, then runs the statement and
// looks at how it was submitted. A server-side prepare and a probe exclude each other: the first
// case expects one prepare and no query, the probing cases no prepare and one query.
TEST_F(RazivPreparation, QueriesArePreparedOnTheServerOnlyWhenItServesPrepares)
{
    struct Case
    {
        const char* m_name;
        const char* m_version;
        const char* m_advanced;
        bool m_isDirect;
        const char* m_sql;
        std::size_t m_prepares;
        // The queries the server saw after the prepare: a probe, or none.
        std::vector<std::string> m_described;
        // Compared with the record of the execution, not of the prepare. The SHOW case is not
        // executed, so its value is not looked at.
        bool m_runsPrepared;
    };
    // The two leading blanks matter: the probe is expected without them, hence substr(2), while
    // the execution must send them. The comment stays in the probe, and its line end keeps it from
    // swallowing the query and the closing parenthesis.
    const std::string select = "  -- the one row\nselect id, name from departments";
    const std::string probe = "SELECT * FROM (" + select.substr(2) + ") T LIMIT 0";
    // The cases hold pointers into the select string, so that string must stay alive and unchanged
    // while they are used.
    const Case cases[] = {
        {"1.16 prepares", "1.16.0", "", false, select.c_str(), 1, {}, true},
        {"direct execution", "1.16.0", "", true, select.c_str(), 0, {}, false},
        {"1.8 probes", "1.8.0", "", false, select.c_str(), 0, {probe}, false},
        {"queries asked for", "1.16.0", "GetMetadataWithQueries=1", false, select.c_str(), 0,
         {probe}, false},
        {"fixed columns", "1.16.0", "", false, "/* list */ SHOW TABLES", 0, {}, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        ServeVersion(test.m_version);
        Connect({{"AdvancedProperties", test.m_advanced}});
        NewStatement();
        // The server keeps its records from one case to the next, so both counts are taken after
        // connecting and just before the prepare.
        const std::size_t framesBefore = PrepareRequests();
        const std::size_t queriesBefore = m_server.queries().size();

        AutoPtr<IQueryExecutor> executor = Prepare(test.m_sql, test.m_isDirect);
        EXPECT_EQ(test.m_prepares, PrepareRequests() - framesBefore);
        std::vector<std::string> texts = QueryTexts();
        // Drops the queries of earlier cases. In the third case two executions have gone before,
        // and only the probe is left to compare.
        texts.erase(texts.begin(), texts.begin() + queriesBefore);
        EXPECT_EQ(test.m_described, texts);

        // The SHOW case ends with the check that its columns were described without asking the
        // server. The others are executed as well.
        if (std::string::npos == std::string(test.m_sql).find("SHOW"))
        {
            Execute(*executor);
            const std::vector<ts::QueryRecord> records = m_server.queries();
            // One more query than the prepare caused: the execution itself. With a probe that
            // makes two since the start of the case, without one it makes one. It is an assertion
            // because the last record is read next.
            ASSERT_EQ(queriesBefore + test.m_described.size() + 1, records.size());
            // The server receives the text as given, comments and all.
            EXPECT_EQ(test.m_sql, records.back().sql);
            EXPECT_EQ(test.m_runsPrepared, records.back().prepared);
            EXPECT_EQ(3u, CountRows(*executor));
        }
        // Released in the reverse order of creation, and all before the connection is closed, so
        // that no object of this case is left over a closed connection when the next case
        // connects.
        executor = AutoPtr<IQueryExecutor>();
        m_engine = AutoPtr<IDataEngine>();
        m_statement = AutoPtr<IStatement>();
        m_connection->Disconnect();
    }
}


// Covers two kinds of failure in order: first the server answers with a refusal and the connection
// lives on, then the connection itself is lost. The order counts, as the last part leaves the
// connection dead.
TEST_F(RazivPreparation, RefusedPrepareReportsItsFailure)
{
    Connect();
    NewStatement();
    // Refused by the server: a general error on a live connection, whatever the text holds.
    for (const char* sql : {"select * from nowhere", "select '[30002]' from nowhere"})
    {
        const ErrorException error = FailedPrepare(sql);
        EXPECT_EQ("DRQueryExecFailure", Utf8(error.GetMessageKeyOrText())) << sql;
        EXPECT_EQ(Quarn::Support::DIAG_GENERAL_ERROR, error.GetStateKey()) << sql;
        ASSERT_EQ(1u, error.GetMessageParams().size());
        const std::string text = Utf8(error.GetMessageParams()[0]);
        EXPECT_EQ(0u, text.find(std::string(sql) + "\n")) << text;
        // The search starts behind the SQL text, which holds the word too. In the first text
        // "nowhere" starts at 14 and the text is 21 long, so a match from 21 on can only come from
        // the server's own message.
        EXPECT_NE(std::string::npos, text.find("nowhere", std::strlen(sql))) << text;
        EXPECT_FALSE(IsConnectionDead()) << sql;
    }

    // The connection drops instead of answering: a communication error. The next request
    // fails with an id that means the connection is gone: 08S01 and marked dead.
    m_server.pushFault(ts::Fault::of(ts::FaultKind::CLOSE)
                           .forRpcType(exec::user::CREATE_PREPARED_STATEMENT));
    // The fault answers this prepare. The next one has none queued and fails because the
    // connection is already gone, which is why the same text gives another key but the same state.
    const ErrorException dropped = FailedPrepare("select 1");
    EXPECT_EQ("DRCommError", Utf8(dropped.GetMessageKeyOrText()));
    EXPECT_EQ(Quarn::Support::DIAG_COMM_LINK_FAILURE, dropped.GetStateKey());
    const ErrorException lost = FailedPrepare("select 1");
    EXPECT_EQ("DRQueryExecFailure", Utf8(lost.GetMessageKeyOrText()));
    EXPECT_EQ(Quarn::Support::DIAG_COMM_LINK_FAILURE, lost.GetStateKey());
    EXPECT_TRUE(IsConnectionDead());
}

TEST_F(RazivPreparation, FallbackRunsARefusedQueryAsText)
{
    Connect({{"AdvancedProperties", "FallbackAPIPrepare=1"}});
    NewStatement();
    // Each prepare request is answered with a proper FAILED response, so the refusal is one the
    // server gives on a live connection and not a broken exchange.
    m_server.setHandler(exec::user::CREATE_PREPARED_STATEMENT, [](ts::RequestContext& io_context) {
        exec::user::CreatePreparedStatementResp response;
        response.set_status(exec::user::FAILED);
        response.mutable_error()->set_message("not today");
        io_context.reply(exec::rpc::RESPONSE, exec::user::PREPARED_STATEMENT, response);
    });
    AutoPtr<IQueryExecutor> executor;
    // Must not throw: the refusal is swallowed, and the executor it returns is dereferenced right
    // after. The query then runs as text, which the record shows by its prepared flag, and finds
    // two of the three departments.
    ASSERT_NO_THROW(executor = Prepare("select id from departments where id > 1"));
    Execute(*executor);
    EXPECT_EQ(2u, CountRows(*executor));
    EXPECT_FALSE(m_server.queries().back().prepared);
}

TEST_F(RazivPreparation, EveryFailedStatusHasItsErrorAndStateOnALiveOrLostConnection)
{
    Connect();
    struct Case
    {
        Raziv::status_t m_status;
        const char* m_key;
        Quarn::Support::DiagState m_liveState;
    };
    using namespace Quarn::Support;
    const Case cases[] = {
        {Raziv::QRY_FAILURE, "DRQueryExecFailure", DIAG_GENERAL_ERROR},
        {Raziv::QRY_FAILED, "DRQueryExecFailure", DIAG_GENERAL_ERROR},
        {Raziv::QRY_CLIENT_OUTOFMEM, "DRClientOutOfMem", DIAG_MEM_ALLOC_ERR},
        {Raziv::QRY_COMM_ERROR, "DRCommError", DIAG_COMM_LINK_FAILURE},
        {Raziv::QRY_TIMEOUT, "DRQueryTimeout", DIAG_TIMEOUT_EXPIRED},
        {Raziv::QRY_INTERNAL_ERROR, "DRQueryMiscFailure", DIAG_GENERAL_ERROR},
        {Raziv::QRY_UNKNOWN_QUERY, "DRQueryMiscFailure", DIAG_GENERAL_ERROR},
    };
    Quarn::Orvan::Settings settings;
    settings.m_queryTimeout = 42;
    const quarn_wstring sql("select 1");
    for (const Case& test : cases)
    {
        for (const bool lost : {false, true})
        {
            SCOPED_TRACE(std::to_string(test.m_status) + (lost ? " lost" : " live"));
            // A new connection for each round, since a lost round leaves its connection marked
            // dead and the live round after it would start from there.
            Connect();
            // Only the client's message counts: the same id inside the SQL text is ignored.
            const std::string message = lost ? "[30019]There is no connection to the server."
                                             : "[30039]Query execution error.";
            try
            {
                // The full text and the client's message are passed apart. In a live round the
                // text holds [30019] inside the SQL but the message holds [30039], so the
                // connection must not be taken for lost.
                Quarn::Orvan::ThrowQueryStatus(test.m_status, "select '[30019]'\n" + message,
                                               message, sql, settings, m_connection.Get(), nullptr);
                ADD_FAILURE() << "nothing thrown";
            }
            catch (const OperationCanceledException&)
            {
                ADD_FAILURE() << "a cancellation";
            }
            catch (const ErrorException& error)
            {
                EXPECT_EQ(test.m_key, Utf8(error.GetMessageKeyOrText()));
                // Running short of memory is said by the call that ran short, lost or not.
                const bool saysLost = lost && (Raziv::QRY_CLIENT_OUTOFMEM != test.m_status);
                EXPECT_EQ(saysLost ? DIAG_COMM_LINK_FAILURE : test.m_liveState,
                          error.GetStateKey());
                EXPECT_EQ(101, error.GetComponentId());
                const std::vector<quarn_wstring>& parameters = error.GetMessageParams();
                // A timeout carries a second parameter, the limit from the settings, here 42. The
                // others carry the text alone.
                ASSERT_EQ((Raziv::QRY_TIMEOUT == test.m_status) ? 2u : 1u, parameters.size());
                EXPECT_EQ("select '[30019]'\n" + message, Utf8(parameters[0]));
                if (Raziv::QRY_TIMEOUT == test.m_status)
                {
                    EXPECT_EQ("42", Utf8(parameters[1]));
                }
            }
            // Holds for running out of memory too: its state does not mention the loss, yet the
            // connection is marked dead.
            EXPECT_EQ(lost, IsConnectionDead());
        }
    }

    // A cancellation names the SQL, lost connection or not.
    try
    {
        // Runs on the connection that the last round left dead. The parameter comes from the sql
        // argument, not from the text and message that the other statuses report.
        Quarn::Orvan::ThrowQueryStatus(Raziv::QRY_CANCELED, "", "", sql, settings,
                                       m_connection.Get(), nullptr);
    }
    catch (const OperationCanceledException& error)
    {
        EXPECT_EQ("DRQueryCancel", Utf8(error.GetMessageKeyOrText()));
        ASSERT_EQ(1u, error.GetMessageParams().size());
        EXPECT_EQ("select 1", Utf8(error.GetMessageParams()[0]));
    }
}


TEST_F(RazivPreparation, IntervalColumnsAreReadAsTextUnderCastIntervalToVarchar)
{
    Connect({{"CastIntervalToVarchar", "1"}});
    NewStatement();
    // The alias holds the quote character, which the rewrite doubles.
    const std::string sql = "select id, ids as \"a\"\"b\" from all_types";
    AutoPtr<IQueryExecutor> executor = Prepare(sql);
    // The statement becomes a subquery and its columns are listed by quoted name. Only the
    // interval column is cast, and it takes its own name back as alias, so the application sees
    // the same column names as before.
    const std::string rewritten =
        "SELECT \"id\", CAST(\"a\"\"b\"AS VARCHAR) AS \"a\"\"b\" FROM (" + sql + ")";
    // Submitted once while prepared; the first execution delivers it.
    ASSERT_EQ(std::vector<std::string>{rewritten}, QueryTexts());
    Execute(*executor);
    // Still one query: the execution took over the one submitted by the prepare. That works once,
    // so the second execution below has to submit the rewritten text again and makes it two.
    EXPECT_EQ(1u, m_server.queries().size());
    const std::size_t rows = CountRows(*executor);
    EXPECT_LT(0u, rows);
    Execute(*executor);
    EXPECT_EQ((std::vector<std::string>{rewritten, rewritten}), QueryTexts());
    EXPECT_EQ(rows, CountRows(*executor));

    // Without interval columns the text stays and nothing runs before the execution.
    AutoPtr<IQueryExecutor> plain = Prepare("select id, name from departments");
    EXPECT_EQ(2u, m_server.queries().size());
    Execute(*plain);
    EXPECT_EQ("select id, name from departments", m_server.queries().back().sql);
}

// Keeps the statuses it is given; three parameter sets.
class ParameterSets : public IParameterSetIter, public IParameterSetStatusSet {
public:
    // There is no set to step to or read: only the count of three tells the executor how many
    // statuses to write.
    bool Next() override { return false; }
    IParameterSet* GetParameterSet() override { return nullptr; }
    std::uint64_t GetParameterSetIndex() override { return 0; }
    std::uint64_t GetParameterSetCount() override { return 3; }
    bool IsEmpty() override { return false; }
    DSIParamSetStatus GetStatus(std::uint64_t in_index) override { return m_statuses.at(in_index); }
    void SetStatus(std::uint64_t in_index, DSIParamSetStatus in_status) override
    {
        m_statuses.at(in_index) = in_status;
    }
    std::uint64_t GetStatusSetCount() const override { return 3; }

    // Sets are numbered from 1, so three sets need four entries. Entry 0 must stay unused, and a
    // status written beyond 3 throws from at() instead of damaging memory.
    std::vector<DSIParamSetStatus> m_statuses =
        std::vector<DSIParamSetStatus>(4, DSI_PARAMSET_UNUSED);
};

TEST_F(RazivPreparation, EveryParameterSetSucceedsForATextWithoutMarkers)
{
    Connect();
    NewStatement();
    // The question mark stands in a literal and is no parameter, so the execution is not refused
    // even though parameter sets are given.
    AutoPtr<IQueryExecutor> executor = Prepare("select id from departments where name <> '?'", true);
    EXPECT_EQ(0u, executor->GetNumParams());
    ParameterSets sets;
    executor->Execute(nullptr, &sets, nullptr, &sets);
    EXPECT_EQ((std::vector<DSIParamSetStatus>{DSI_PARAMSET_UNUSED, DSI_PARAMSET_SUCCESS,
                                              DSI_PARAMSET_SUCCESS, DSI_PARAMSET_SUCCESS}),
              sets.m_statuses);
}

TEST(ParameterMarkers, OnlyMarkersOutsideLiteralsIdentifiersAndCommentsCount)
{
    struct Case
    {
        const char* m_sql;
        std::size_t m_markers;
    };
    const Case cases[] = {
        {"select 1", 0},
        {"select ? from t where a = ?", 2},
        {"insert into t values (?,?,?)", 3},
        {"select '?' from t", 0},
        {"select 'it''s ?', ? from t", 1},
        {"select \"a?\" from t where b = ?", 1},
        {"select `a``?` from t", 0},
        {"select 1 -- ?\n, ?", 1},
        {"select 1 /* ? */ + ? /* ?", 1},
        {"select '\xE2\x82\xAC?' || ?", 1},
        // An unterminated literal runs to the end.
        {"select 'abc ?", 0},
        {"select ? -- ?", 1},
        {"{? = call f(?)}", 2},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.m_markers, Quarn::Orvan::CountParameterMarkers(test.m_sql)) << test.m_sql;
}

// The refusal comes with Execute, not with Prepare. Prepare succeeds and gives the marker count,
// whichever version is served and whether or not execution is direct.
TEST_F(RazivPreparation, MarkersAreCountedAndRefusedBeforeAnythingReachesTheServer)
{
    for (const char* version : {"1.16.0", "1.8.0"})
    {
        for (const bool isDirect : {false, true})
        {
            SCOPED_TRACE(std::string(version) + (isDirect ? " direct" : " prepared"));
            ServeVersion(version);
            Connect();
            NewStatement();
            const std::size_t framesBefore = PrepareRequests();
            const std::size_t queriesBefore = m_server.queries().size();
            AutoPtr<IQueryExecutor> executor =
                Prepare("select id from departments where id > ? and name <> '?'", isDirect);
            // The mark after the comparison counts and the one in the literal does not.
            EXPECT_EQ(1u, executor->GetNumParams());
            EXPECT_EQ(0u, executor->GetResults()->GetCurrentResult()->GetSelectColumns()
                              ->GetColumnCount());
            try
            {
                executor->Execute(nullptr, nullptr, nullptr, nullptr);
                ADD_FAILURE() << "a statement with a marker was executed";
            }
            catch (const ErrorException& error)
            {
                EXPECT_EQ("DRParametersNotSupported", Utf8(error.GetMessageKeyOrText()));
                EXPECT_EQ(Quarn::Support::DIAG_OPTL_FEAT_NOT_IMPLD, error.GetStateKey());
            }
            // Compared after the failed execution, so the two checks cover the prepare and the
            // execute together.
            EXPECT_EQ(framesBefore, PrepareRequests());
            EXPECT_EQ(queriesBefore, m_server.queries().size());
            executor = AutoPtr<IQueryExecutor>();
            m_engine = AutoPtr<IDataEngine>();
            m_statement = AutoPtr<IStatement>();
            m_connection->Disconnect();
        }
    }
}

// With either version the prepare must not reach the server as a query: a probe would wrap the
// update in a SELECT. The statement is described as having no columns.
TEST_F(RazivPreparation, PreparingAStatementThatIsNoQueryRunsNothing)
{
    for (const char* version : {"1.16.0", "1.8.0"})
    {
        SCOPED_TRACE(version);
        ServeVersion(version);
        Connect();
        NewStatement();
        const std::size_t queriesBefore = m_server.queries().size();
        AutoPtr<IQueryExecutor> executor = Prepare("update departments set name = name where id = 1");
        EXPECT_EQ(queriesBefore, m_server.queries().size());
        EXPECT_EQ(0u, executor->GetResults()->GetCurrentResult()->GetSelectColumns()
                          ->GetColumnCount());
        // Two runs show that each execution submits the text exactly once: after run 1 there is
        // one more query than before, after run 2 there are two.
        for (std::size_t run = 1; run <= 2; ++run)
        {
            Execute(*executor);
            ASSERT_EQ(queriesBefore + run, m_server.queries().size());
            EXPECT_EQ("update departments set name = name where id = 1", m_server.queries().back().sql);
            // The result is not read to its end here, so the cursor is closed before the statement
            // is executed again.
            executor->GetResults()->GetCurrentResult()->CloseCursor();
        }
        executor = AutoPtr<IQueryExecutor>();
        m_engine = AutoPtr<IDataEngine>();
        m_statement = AutoPtr<IStatement>();
        m_connection->Disconnect();
    }
}

TEST_F(RazivPreparation, TextOutsideAsciiReachesTheServerWhateverTheApplicationsEncoding)
{
    // The text is held wide: no narrow encoding of the application may touch it on its way.
    const Quarn::Support::EncodingType saved = quarn_wstring::s_appCharEncoding;
    // Latin-1 has no euro sign, so a detour through this encoding would lose a character of the
    // text and the comparison would show it. The setting is static and shared by all strings of
    // the process.
    quarn_wstring::s_appCharEncoding = Quarn::Support::ENC_LATIN1;
    // This version makes the prepare send a probe, so the text is checked on two ways to the
    // server: inside the probe and as the execution.
    ServeVersion("1.8.0");
    Connect();
    NewStatement();
    const std::string sql = "select 'caf\xC3\xA9 \xE2\x82\xAC' as word";
    // Length and encoding are given outright, so the bytes are read as UTF-8 and not by the
    // application encoding set above.
    const quarn_wstring wide(reinterpret_cast<const unsigned char*>(sql.data()),
                             static_cast<int>(sql.size()), Quarn::Support::ENC_UTF8);
    AutoPtr<IQueryExecutor> executor = m_engine->Prepare(wide);
    Execute(*executor);
    // Restored before the assertion below, which leaves the test at once when it fails and would
    // let Latin-1 leak into later tests.
    quarn_wstring::s_appCharEncoding = saved;
    const std::vector<std::string> texts = QueryTexts();
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ("SELECT * FROM (" + sql + ") T LIMIT 0", texts[0]);
    EXPECT_EQ(sql, texts[1]);
}

}
