// The query managers over the Raziv driver layer against the in-process test server: direct
// execution, prepare and execute twice, results, rowset size changes and a catalog result.
#include "DescriptorTestSupport.h"
#include "RazivStatementFixture.h"

#include "DSI/DSIMetadataTableID.h"
#include "DSI/DSIStmtPropertyKey.h"
#include "DSI/ODBCSemantics.h"
#include "Descriptor/IImplDescriptorOwner.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "Descriptor/ImplicitAppDescriptor.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "QueryManager/CatalogQueryManager.h"
#include "QueryManager/IQueryManagerOwner.h"
#include "QueryManager/SQLQueryManager.h"
#include "Support/Exceptions/ErrorException.h"

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <vector>

namespace {

using Quarn::ODBC::QueryExecutor;
using Quarn::Support::AutoPtr;
using Quarn::Support::quarn_wstring;

class QueryManagerServerTest : public QuarnTest::RazivStatementFixture,
                               public Quarn::ODBC::IQueryManagerOwner,
                               public Quarn::ODBC::IImplDescriptorOwner {
protected:
  QueryManagerServerTest() : m_diag(m_messages, quarn_wstring(""), quarn_wstring("")) {
    m_diag.SetODBCVersion(SQL_OV_ODBC3);
  }

  ~QueryManagerServerTest() override {
    m_engine = AutoPtr<Quarn::DSI::IDataEngine>();
    m_statement = AutoPtr<Quarn::DSI::IStatement>();
  }

  void SetUp() override {
    Connect();
    m_statement = m_connection->CreateStatement();
    m_statement->RegisterWarningListener(&m_diag);
    m_engine = m_statement->CreateDataEngine();
    m_ipd.reset(new Quarn::ODBC::ImplParamDescriptor(nullptr, &m_messages, nullptr, this));
    m_ird.reset(new Quarn::ODBC::ImplRowDescriptor(nullptr, &m_messages, nullptr, this));
    m_apd.reset(new Quarn::ODBC::ImplicitAppDescriptor(nullptr, &m_messages, nullptr, false,
                                                       m_lock, nullptr, *m_connection));
    m_ard.reset(new Quarn::ODBC::ImplicitAppDescriptor(nullptr, &m_messages, nullptr, true,
                                                       m_lock, nullptr, *m_connection));
  }

  // Fetches every row one at a time; the integer of column 1 of each.
  std::vector<int> FetchIds(Quarn::ODBC::QueryManager& io_manager,
                            std::uint64_t in_rowsetSize = 1) {
    std::vector<SQLINTEGER> ids(in_rowsetSize);
    std::vector<SQLLEN> lengths(in_rowsetSize);
    m_ard->SqlBindCol(1, SQL_C_LONG, 4, ids.data(), lengths.data(), lengths.data());
    std::vector<int> fetched;
    for (;;) {
      std::uint64_t rows = 0;
      const std::int16_t rc =
          io_manager.FetchRowset(SQL_FETCH_NEXT, 0, in_rowsetSize, nullptr, &rows);
      if (SQL_NO_DATA == rc)
        break;
      EXPECT_EQ(SQL_SUCCESS, rc);
      if (SQL_SUCCESS != rc)
        break;
      fetched.insert(fetched.end(), ids.begin(), ids.begin() + rows);
    }
    m_ard->DropRecord(1);
    return fetched;
  }

  std::uint64_t RowsetSizeProperty() {
    return m_statement->GetProperty(Quarn::DSI::DSI_STMT_ROWSET_SIZE)->GetUIntNativeValue();
  }

  // Both owner interfaces.
  Quarn::Support::CriticalSection& GetCriticalSection() override { return m_lock; }
  Quarn::DSI::IConnection& GetDSIConnection() override { return *m_connection; }
  Quarn::DSI::IStatement* GetDSIStatement() override { return m_statement.Get(); }
  Quarn::ODBC::DiagManager& GetDiagManager() override { return m_diag; }
  Quarn::Support::ILogger* GetLog() override { return nullptr; }
  std::uint32_t GetODBCVersion() override { return SQL_OV_ODBC3; }
  bool IsUsingBookmarks() override { return false; }
  Quarn::DSI::ODBCSemantics& GetODBCSemantics() override { return m_semantics; }
  Quarn::ODBC::Connection* GetParentConnection() override { return nullptr; }
  Quarn::ODBC::AppDescriptor* GetAPD() override { return m_apd.get(); }
  Quarn::ODBC::AppDescriptor* GetARD() override { return m_ard.get(); }
  Quarn::ODBC::ImplParamDescriptor* GetIPD() override { return m_ipd.get(); }
  Quarn::ODBC::ImplRowDescriptor* GetIRD() override { return m_ird.get(); }
  std::uint64_t GetCursorType() override { return m_cursorType; }
  std::uint64_t GetUseBookmarks() override { return SQL_UB_OFF; }
  bool ShouldTAVHandlePushedParamsFor(Quarn::DSI::IParameterSource*,
                                      const Quarn::ODBC::AppDescriptorRecord&) const override {
    return true;
  }

  DescriptorTest::KeyMessageSource m_messages;
  Quarn::Support::CriticalSection m_lock;
  Quarn::ODBC::DiagManager m_diag;
  Quarn::DSI::ODBCSemantics m_semantics;
  AutoPtr<Quarn::DSI::IStatement> m_statement;
  AutoPtr<Quarn::DSI::IDataEngine> m_engine;
  std::unique_ptr<Quarn::ODBC::ImplParamDescriptor> m_ipd;
  std::unique_ptr<Quarn::ODBC::ImplRowDescriptor> m_ird;
  std::unique_ptr<Quarn::ODBC::ImplicitAppDescriptor> m_apd;
  std::unique_ptr<Quarn::ODBC::ImplicitAppDescriptor> m_ard;
  std::uint64_t m_cursorType = SQL_CURSOR_FORWARD_ONLY;
};

const char* const DEPARTMENTS = "select id, name from departments order by id";

TEST_F(QueryManagerServerTest, DirectExecutionFillsTheRowDescriptorOnlyAfterItRuns) {
  Quarn::ODBC::SQLQueryManager manager(QueryExecutor::MODE_EXECUTE_DIRECT, *m_engine,
                                       quarn_wstring(DEPARTMENTS), this);
  EXPECT_FALSE(m_ird->HasRecord(1));
  QueryExecutor& executor = *manager.GetQueryExecutor();
  executor.ResetAndCheckExecuteErrors();
  ASSERT_EQ(SQL_SUCCESS, executor.Execute());
  EXPECT_EQ((std::vector<int>{1, 2, 3}), FetchIds(manager));
  EXPECT_FALSE(manager.MoveToNextResult());
  EXPECT_EQ(0u, manager.GetNumParams());
}

TEST_F(QueryManagerServerTest, APreparedTextRunsTwiceAndEachRunIsFetchedWhole) {
  Quarn::ODBC::SQLQueryManager manager(QueryExecutor::MODE_PREPARE, *m_engine,
                                       quarn_wstring(DEPARTMENTS), this);
  EXPECT_TRUE(m_ird->HasRecord(2));
  EXPECT_FALSE(m_ird->HasRecord(3));
  QueryExecutor& executor = *manager.GetQueryExecutor();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    executor.ResetAndCheckExecuteErrors();
    ASSERT_EQ(SQL_SUCCESS, executor.Execute());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), FetchIds(manager));
    manager.CloseCursor();
  }
}

TEST_F(QueryManagerServerTest, TheRowsetSizeReachesTheDSIStatementWhenItChanges) {
  Quarn::ODBC::SQLQueryManager manager(QueryExecutor::MODE_EXECUTE_DIRECT, *m_engine,
                                       quarn_wstring(DEPARTMENTS), this);
  QueryExecutor& executor = *manager.GetQueryExecutor();
  executor.ResetAndCheckExecuteErrors();
  ASSERT_EQ(SQL_SUCCESS, executor.Execute());
  EXPECT_EQ(1u, RowsetSizeProperty());
  EXPECT_EQ((std::vector<int>{1, 2, 3}), FetchIds(manager, 2));
  EXPECT_EQ(2u, RowsetSizeProperty());
}

TEST_F(QueryManagerServerTest, OnlyForwardOnlyCursorsAreOffered) {
  m_cursorType = SQL_CURSOR_STATIC;
  Quarn::ODBC::SQLQueryManager manager(QueryExecutor::MODE_EXECUTE_DIRECT, *m_engine,
                                       quarn_wstring(DEPARTMENTS), this);
  manager.GetQueryExecutor()->ResetAndCheckExecuteErrors();
  ASSERT_EQ(SQL_SUCCESS, manager.GetQueryExecutor()->Execute());
  try {
    manager.InitializeCursor();
    ADD_FAILURE() << "a static cursor was made";
  } catch (const Quarn::Support::ErrorException& e) {
    EXPECT_EQ("InvalidCursorType", e.GetMessageKeyOrText().GetAsUTF8());
  }
}

TEST_F(QueryManagerServerTest, ACatalogResultIsTheOnlyResultAndHasNoExecutor) {
  AutoPtr<Quarn::DSI::IResult> result = m_engine->MakeNewMetadataResult(
      Quarn::DSI::DSI_TYPE_INFO_METADATA,
      std::vector<Quarn::Support::Variant>{Quarn::Support::Variant(std::int16_t(SQL_INTEGER))},
      quarn_wstring("\\"), quarn_wstring("\""), false);
  ASSERT_FALSE(result.IsNull());
  Quarn::ODBC::CatalogQueryManager manager(result.Detach(), this);
  EXPECT_EQ(0u, manager.GetNumParams());
  EXPECT_FALSE(manager.MoveToNextResult());
  manager.CancelOperation(false);
  EXPECT_THROW(manager.GetQueryExecutor(), Quarn::Support::ErrorException);
  std::uint64_t rows = 0;
  EXPECT_EQ(SQL_SUCCESS, manager.FetchRowset(SQL_FETCH_NEXT, 0, 1, nullptr, &rows));
  EXPECT_EQ(1u, rows);
}

}  // namespace
