// Catalog, schema, table and column requests against the test server: what goes on the wire,
// the rows compared with SQLite's own catalog, every way an answer can fail, and answers that
// come late or twice.
#include <sqlite3.h>

#include <future>

#include "MetadataTestSupport.h"

namespace MetadataTest {
namespace {

using Raziv::meta::CatalogMetadata;
using Raziv::meta::ColumnMetadata;
using Raziv::meta::SchemaMetadata;
using Raziv::meta::TableMetadata;

// Runs catalog, schema, table and column requests through a real client connection and checks both
// the rows and the wire requests. This one script fills the test server and an in-memory SQLite
// oracle, so listings can be compared with what SQLite itself says about the same schema. Later
// tests replace the server's handler with a scripted one to send failed, misaddressed, late or
// repeated answers. They then check how often the listener ran and whether the connection
// survived. Rows belong to their request handle, so each test reads them before freeing it.
const char* const DATA = R"sql(
CREATE TABLE Mixed_Case (Id INTEGER NOT NULL, "Label" VARCHAR(20) DEFAULT 'none', amount DECIMAL(9,2));
CREATE TABLE mixedXcase (a INT);
CREATE TABLE "per%cent" (b BIGINT);
CREATE TABLE lower_one (flag BOOLEAN, d DATE, iv "INTERVAL DAY TO SECOND", v VARBINARY(8));
CREATE TABLE "héllo" (x INT);
CREATE VIEW v_mixed AS SELECT Id FROM Mixed_Case;
)sql";

// SQLite's own answer: names of tables and views matching a case-sensitive LIKE.
class SqliteOracle {
 public:
  SqliteOracle() {
    sqlite3_open(":memory:", &m_db);
    sqlite3_exec(m_db, DATA, nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
  }
  ~SqliteOracle() { sqlite3_close(m_db); }

  // Binds the argument as ?1 and returns the first result column as strings, in the order the
  // query yields them. The argument serves as a LIKE pattern in some callers and as a plain table
  // name in another.
  std::vector<std::string> column(const std::string& in_sql, const std::string& in_argument) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(m_db, in_sql.c_str(), -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, in_argument.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> out;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    return out;
  }
  // The C++ literal '\\' reaches SQLite as one backslash, the same escape tableNames sends. ORDER
  // BY name matters because the test compares whole vectors, so the server has to return the same
  // order and not just the same set.
  std::vector<std::string> tables(const std::string& in_pattern) {
    return column(
        "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name LIKE ?1 "
        "ESCAPE '\\' ORDER BY name",
        in_pattern);
  }

 private:
  sqlite3* m_db = nullptr;
};

// Gives each test a server loaded with DATA and a connected client. A test that needs another
// handler installs it afterwards with setHandler.
class CatalogRequestTest : public QueryFixture {
 protected:
  void SetUp() override {
    m_server.setDataScript(DATA);
    QueryFixture::SetUp();
    connect(m_client);
  }

  // Turns the asynchronous listing into a blocking call: it waits for the listener, copies the
  // names, then frees the handle that owns the rows. A null row collection gives an empty vector.
  // A null in_types means no type filter is passed.
  std::vector<std::string> tableNames(const std::string& in_pattern,
                                      const std::vector<std::string>* in_types = nullptr) {
    RowsCollector<TableMetadata> rows;
    auto* handle = m_client.getTables("RAZIV", "main", in_pattern, in_types, "\\",
                                      &RowsCollector<TableMetadata>::listener, &rows);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(rows.wait());
    std::vector<std::string> names;
    if (rows.rows != nullptr) {
      names = namesOf(*rows.rows, &TableMetadata::getTableName);
    }
    m_client.freeQueryResources(handle);
    return names;
  }

  // The connection is idle and healthy when a fresh request is still answered.
  void expectHealthy() {
    // Polled because the count may drop slightly after the listener has run. Callers must free
    // their own handles first, since the next check wants none registered. A failed ASSERT here
    // leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(m_client) == 0; }));
    EXPECT_EQ(RazivClientImplTestPeer::registeredHandles(m_client), 0u);
    RowsCollector<CatalogMetadata> rows;
    auto* handle = m_client.getCatalogs("%", "\\", &RowsCollector<CatalogMetadata>::listener,
                                        &rows);
    ASSERT_TRUE(rows.wait());
    EXPECT_TRUE(rows.errors.empty());
    m_client.freeQueryResources(handle);
  }

  // Declared in the derived fixture, so it is destroyed before the base fixture's members, the
  // server among them.
  RazivClientImpl m_client;
};

// An empty pattern must travel as a present but empty field, not be left out, and VIEW before
// TABLE must arrive in that order.
TEST_F(CatalogRequestTest, EveryFilterGoesOnTheWireAndTypesKeepTheirOrder) {
  const std::vector<std::string> types = {"VIEW", "TABLE"};
  const std::vector<std::string> none;
  tableNames("", &types);
  tableNames("x", &none);
  RowsCollector<ColumnMetadata> columns;
  // Freed without waiting, as only the request matters here and not its rows.
  m_client.freeQueryResources(m_client.getColumns("", "", "", "", "", 
                                                  &RowsCollector<ColumnMetadata>::listener,
                                                  &columns));

  const auto tables = requestsOf(exec::user::GET_TABLES);
  ASSERT_EQ(tables.size(), 2u);
  const auto* first = tables[0].bodyAs<exec::user::GetTablesReq>();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->has_table_name_filter());
  EXPECT_EQ(first->table_name_filter().pattern(), "");
  // has_pattern tells an empty string that was sent from a field that was never set; pattern()
  // alone returns "" for both.
  EXPECT_TRUE(first->table_name_filter().has_pattern());
  EXPECT_EQ(first->table_name_filter().escape(), "\\");
  EXPECT_EQ(std::vector<std::string>(first->table_type_filter().begin(),
                                     first->table_type_filter().end()),
            types);
  // An empty type list puts no entries on the wire.
  EXPECT_EQ(tables[1].bodyAs<exec::user::GetTablesReq>()->table_type_filter_size(), 0);

  // Nothing waited for the columns answer, so the server may not have recorded the request yet.
  // The two table requests need no polling because tableNames waited for their answers.
  ASSERT_TRUE(eventually([&] { return requestsOf(exec::user::GET_COLUMNS).size() == 1; }));
  const auto* request = requestsOf(exec::user::GET_COLUMNS)[0].bodyAs<exec::user::GetColumnsReq>();
  ASSERT_NE(request, nullptr);
  for (const exec::user::LikeFilter* filter :
       {&request->catalog_name_filter(), &request->schema_name_filter(),
        &request->table_name_filter(), &request->column_name_filter()}) {
    EXPECT_TRUE(filter->has_pattern() && filter->has_escape());
    EXPECT_EQ(filter->pattern(), "");
    EXPECT_EQ(filter->escape(), "");
  }
}

TEST_F(CatalogRequestTest, TablesMatchSqliteCatalog) {
  SqliteOracle oracle;
  // The patterns cover case, wildcards and escapes. For example, Mixed_Case does not match
  // mixedXcase because of the capital M, while _ixed% matches both. %\%% finds only per%cent,
  // h_llo needs _ to take the two-byte é as one character, and the last pattern ends in a lone
  // escape.
  for (const std::string pattern :
       {"%", "", "Mixed_Case", "Mixed\\_Case", "mixed%", "M%", "%\\%%", "_ixed%", "%e", "v\\_%",
        "lower\\_one", "LOWER%", "h_llo", "h%o", "h\\"}) {
    EXPECT_EQ(tableNames(pattern), oracle.tables(pattern)) << pattern;
  }
  const std::vector<std::string> views = {"VIEW"};
  EXPECT_EQ(tableNames("%", &views), std::vector<std::string>{"v_mixed"});
  expectHealthy();
}

TEST_F(CatalogRequestTest, CatalogsSchemasAndColumnsMatchSqliteCatalog) {
  SqliteOracle oracle;
  // RAZ_V matches RAZIV because _ stands for the I. The lower-case raziv finds nothing since
  // matching is case-sensitive, and an empty pattern matches only an empty name.
  for (const auto& [pattern, expected] :
       std::vector<std::pair<std::string, size_t>>{{"%", 1}, {"RAZ_V", 1}, {"raziv", 0}, {"", 0}}) {
    RowsCollector<CatalogMetadata> rows;
    auto* handle =
        m_client.getCatalogs(pattern, "\\", &RowsCollector<CatalogMetadata>::listener, &rows);
    ASSERT_TRUE(rows.wait());
    ASSERT_NE(rows.rows, nullptr);
    EXPECT_EQ(namesOf(*rows.rows, &CatalogMetadata::getCatalogName).size(), expected) << pattern;
    m_client.freeQueryResources(handle);
  }

  RowsCollector<SchemaMetadata> schemas;
  auto* schemaHandle = m_client.getSchemas("%", "%", "\\", &RowsCollector<SchemaMetadata>::listener,
                                           &schemas);
  ASSERT_TRUE(schemas.wait());
  EXPECT_EQ(namesOf(*schemas.rows, &SchemaMetadata::getSchemaName),
            oracle.column("SELECT name FROM pragma_database_list WHERE name LIKE ?1", "%"));
  m_client.freeQueryResources(schemaHandle);

  RowsCollector<ColumnMetadata> columns;
  auto* columnHandle = m_client.getColumns("RAZIV", "main", "Mixed\\_Case", "%", "\\",
                                           &RowsCollector<ColumnMetadata>::listener, &columns);
  ASSERT_TRUE(columns.wait());
  ASSERT_NE(columns.rows, nullptr);
  EXPECT_EQ(namesOf(*columns.rows, &ColumnMetadata::getColumnName),
            oracle.column("SELECT name FROM pragma_table_info(?1) ORDER BY cid", "Mixed_Case"));
  std::vector<std::string> described;
  // Each row is folded into type/position/nullability/default. Positions start at 1, unlike
  // SQLite's cid, which starts at 0. VARCHAR(20) reads as CHARACTER VARYING without its length, a
  // text default keeps its SQL quotes, and a missing default reads as empty.
  for (const ColumnMetadata& row : *columns.rows) {
    described.push_back(row.getDataType() + "/" + std::to_string(row.getOrdinalPosition()) + "/" +
                        (row.isNullable() ? "null" : "not null") + "/" + row.getDefaultValue());
  }
  EXPECT_EQ(described, (std::vector<std::string>{"INTEGER/1/not null/",
                                                 "CHARACTER VARYING/2/null/'none'",
                                                 "DECIMAL/3/null/"}));
  m_client.freeQueryResources(columnHandle);
}

// The types a column listing reports are those a query of the column reports.
TEST_F(CatalogRequestTest, ColumnTypesAreThoseOfQueries) {
  RowsCollector<ColumnMetadata> columns;
  auto* handle = m_client.getColumns("%", "%", "lower_one", "%", "\\",
                                     &RowsCollector<ColumnMetadata>::listener, &columns);
  ASSERT_TRUE(columns.wait());
  ASSERT_NE(columns.rows, nullptr);
  std::vector<std::string> types;
  for (const ColumnMetadata& row : *columns.rows) {
    types.push_back(row.getDataType());
  }
  m_client.freeQueryResources(handle);

  // Shared between the test and the prepare callback, and guarded by its mutex. The callback fills
  // types before it sets done, so the list is complete once the wait succeeds.
  struct Prepared {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> types;
    bool done = false;
  } prepared;
  auto* statement = m_client.PrepareQuery(
      "SELECT * FROM lower_one",
      [](void* in_context, Raziv::PreparedStatement* in_statement, Raziv::RazivClientError*) {
        auto* self = static_cast<Prepared*>(in_context);
        std::lock_guard<std::mutex> lock(self->mutex);
        // On an error the statement is null and the loop body never runs. done is still set, so
        // the test fails at the comparison instead of waiting out the five seconds.
        for (size_t i = 0; in_statement != nullptr && i < in_statement->getNumFields(); ++i) {
          self->types.push_back(in_statement->getFieldMetadata(i)->getSQLType());
        }
        self->done = true;
        // Notified while the lock is held, so the waiter cannot return from wait_for before this
        // call is over.
        self->cv.notify_all();
        return Raziv::QRY_SUCCESS;
      },
      &prepared);
  {
    std::unique_lock<std::mutex> lock(prepared.mutex);
    ASSERT_TRUE(prepared.cv.wait_for(lock, 5s, [&] { return prepared.done; }));
  }
  EXPECT_EQ(types, prepared.types);
  m_client.freeQueryResources(statement);
}

// How the scripted server answers the tables request of a failure case.
enum class Answer { FAILED, NO_STATUS, UNDECODABLE, WRONG_TYPE, UNKNOWN_ID, ZERO_ID_THEN_ROWS };

// Each case runs one tables request against a scripted answer. All but UNKNOWN_ID must leave the
// connection usable, and in every case the listener must be called exactly once.
TEST_F(CatalogRequestTest, FailedAnswersReachTheListener) {
  struct Case {
    Answer answer;
    uint32_t status;
    uint32_t code;
    std::string text;  // contained in the error's text; empty for success
    bool alive;
  };
  const Case cases[] = {
      {Answer::FAILED, 1, 201, "[30039]Query execution error. Details:[ \nno such table\n]", true},
      {Answer::NO_STATUS, 1, 201, "[30039]Query execution error. Details:[ \n\n]", true},
      {Answer::UNDECODABLE, 8, 208, "Cannot decode gettables results", true},
      {Answer::WRONG_TYPE, 8, 208, "Unexpected RPC Type for getcatalogs results.", true},
      {Answer::ZERO_ID_THEN_ROWS, 0, 0, "", true},
      {Answer::UNKNOWN_ID, 7, 207,
       "[30034]Internal Error: Cannot find query Id in internal structure.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    m_server.setHandler(exec::user::GET_TABLES, [&](ts::RequestContext& io_context) {
      exec::user::GetTablesResp response;
      switch (c.answer) {
        case Answer::FAILED:
          response.set_status(exec::user::FAILED);
          response.mutable_error()->set_message("no such table");
          sendAnswer(io_context, exec::user::TABLES, response.SerializeAsString());
          break;
        case Answer::NO_STATUS:
          // The response is sent with no status set. The client must take that as a failure, and
          // with no message to quote the expected details are blank.
          sendAnswer(io_context, exec::user::TABLES, response.SerializeAsString());
          break;
        case Answer::UNDECODABLE:
          sendAnswer(io_context, exec::user::TABLES, std::string("\x0a\xff\xff", 3));
          break;
        case Answer::WRONG_TYPE:
          // The expected error text names getcatalogs, after the type of the answer sent, not the
          // tables request that was made.
          sendAnswer(io_context, exec::user::CATALOGS, "");
          break;
        case Answer::UNKNOWN_ID:
          sendAnswer(io_context, exec::user::TABLES, tablesAnswer({"t"}),
                     io_context.request().coordinationId + 1000000);
          break;
        case Answer::ZERO_ID_THEN_ROWS:
          // An answer under id 0 must be skipped without ending the wait: the expected rows are t
          // alone, not zero.
          sendAnswer(io_context, exec::user::TABLES, tablesAnswer({"zero"}), 0);
          sendAnswer(io_context, exec::user::TABLES, tablesAnswer({"t"}));
          break;
      }
    });
    // A new client for each case, because one case ends its connection and the counts must start
    // fresh.
    RazivClientImpl client;
    connect(client);
    RowsCollector<TableMetadata> rows;
    auto* handle = client.getTables("%", "%", "%", nullptr, "\\",
                                    &RowsCollector<TableMetadata>::listener, &rows);
    ASSERT_TRUE(rows.wait());
    if (c.text.empty()) {
      ASSERT_NE(rows.rows, nullptr);
      EXPECT_EQ(namesOf(*rows.rows, &TableMetadata::getTableName), std::vector<std::string>{"t"});
    } else {
      EXPECT_EQ(rows.rows, nullptr);
      ASSERT_EQ(rows.errors.size(), 1u);
      EXPECT_EQ(rows.errors[0].status, c.status);
      EXPECT_EQ(rows.errors[0].code, c.code);
      EXPECT_EQ(rows.errors[0].message, c.text);
    }
    EXPECT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
    EXPECT_TRUE(eventually([&] { return client.Active() == c.alive; }));
    // Checked after the connection has settled, so that a second call made while it was closing
    // would show up as well.
    EXPECT_EQ(rows.callCount(), 1u);
    client.freeQueryResources(handle);
  }
}

// There is no wait here: the listener must already have run inside getTables. The call still
// returns a handle, which the caller has to free as usual.
TEST_F(CatalogRequestTest, FailedWriteReachesTheListenerBeforeTheCallReturns) {
  RazivClientImplTestPeer::shutdownWrites(m_client);
  RowsCollector<TableMetadata> rows;
  auto* handle = m_client.getTables("%", "%", "%", nullptr, "\\",
                                    &RowsCollector<TableMetadata>::listener, &rows);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(rows.callCount(), 1u);
  ASSERT_EQ(rows.errors.size(), 1u);
  EXPECT_EQ(rows.errors[0].status, 1u);
  EXPECT_EQ(rows.errors[0].code, 101u);
  EXPECT_EQ(RazivClientImplTestPeer::pendingRequests(m_client), 0u);
  EXPECT_FALSE(m_client.Active());
  m_client.freeQueryResources(handle);
}

// A handle freed before its answer: the answer is dropped and counted once, and the connection
// goes on.
TEST_F(CatalogRequestTest, LateAnswerOfAFreedRequestIsDropped) {
  std::promise<void> release;
  // Shared because the handler holds a copy of it, and a plain std::future can be moved but not
  // copied.
  std::shared_future<void> released = release.get_future().share();
  m_server.setHandler(exec::user::GET_TABLES, [released](ts::RequestContext& io_context) {
    released.wait();
    sendAnswer(io_context, exec::user::TABLES, tablesAnswer({"late"}));
    sendAnswer(io_context, exec::user::TABLES, tablesAnswer({"later"}));
  });
  RowsCollector<TableMetadata> rows;
  auto* handle = m_client.getTables("%", "%", "%", nullptr, "\\",
                                    &RowsCollector<TableMetadata>::listener, &rows);
  // Freed while the handler is still blocked on the future, so the answer cannot have come first.
  // Only then is the handler released to send both answers.
  m_client.freeQueryResources(handle);
  release.set_value();
  expectHealthy();
  EXPECT_EQ(rows.callCount(), 0u);
  EXPECT_TRUE(m_client.Active());

}

// A second answer to an answered request is dropped: the rows the caller reads stay, and the
// pending count is not lowered twice.
TEST_F(CatalogRequestTest, RepeatedAnswerIsDropped) {
  m_server.setHandler(exec::user::GET_TABLES, [](ts::RequestContext& io_context) {
    sendAnswer(io_context, exec::user::TABLES, tablesAnswer({"first"}));
    sendAnswer(io_context, exec::user::TABLES, tablesAnswer({"second"}));
  });
  RowsCollector<TableMetadata> rows;
  auto* handle = m_client.getTables("%", "%", "%", nullptr, "\\",
                                    &RowsCollector<TableMetadata>::listener, &rows);
  ASSERT_TRUE(rows.wait());
  // A request queued behind it still gets its answer.
  RowsCollector<CatalogMetadata> catalogs;
  // Waiting on this later request gives the repeated answer time to arrive before the first rows
  // are checked again.
  auto* next = m_client.getCatalogs("%", "\\", &RowsCollector<CatalogMetadata>::listener,
                                    &catalogs);
  ASSERT_TRUE(catalogs.wait());
  EXPECT_EQ(rows.callCount(), 1u);
  EXPECT_EQ(namesOf(*rows.rows, &TableMetadata::getTableName),
            std::vector<std::string>{"first"});
  m_client.freeQueryResources(next);
  m_client.freeQueryResources(handle);
  // Runs after both handles are freed, since it expects none registered. A pending count lowered
  // twice would miss the zero it waits for.
  expectHealthy();
}

// Frees racing their answers: nothing is used after it is freed (the thread sanitizer watches),
// and every answer is counted once.
TEST_F(CatalogRequestTest, FreeRacingTheAnswer) {
  for (int round = 0; round < 40; ++round) {
    // Local to the round, so the listener must not touch it once freeQueryResources has returned.
    // Its call count is not checked, because the answer may arrive before or after the free.
    RowsCollector<TableMetadata> rows;
    auto* handle = m_client.getTables("%", "%", "%", nullptr, "\\",
                                      &RowsCollector<TableMetadata>::listener, &rows);
    // Odd rounds yield first, which shifts the timing so that the free meets the answer at
    // different points.
    if (round % 2 == 1) {
      std::this_thread::yield();
    }
    m_client.freeQueryResources(handle);
  }
  expectHealthy();
  EXPECT_TRUE(m_client.Active());
}

}  // namespace
}  // namespace MetadataTest
