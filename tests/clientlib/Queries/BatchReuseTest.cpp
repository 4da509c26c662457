// A batch like the one before shares its column descriptions instead of making them again: the
// schema-change answer and every value stay what they are when each batch makes its own.
#include "QueryTestSupport.h"
#include "raziv/RecordBatch.h"

namespace QueryTest {
namespace {

using Raziv::RazivClientImpl;
using Raziv::RazivClientQueryResult;

// Per batch: the schema-change flag, its rows as "value|value" text, and per column whether
// its description is the one in its place in the batch before.
struct ReuseCollector {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<bool> schemaChanged;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::vector<bool>> shared;
  // Kept so that a description's address cannot be taken by another one.
  std::vector<std::shared_ptr<Raziv::FieldMetadata>> previous;
  bool ended = false;
};

Raziv::status_t collectReuse(void* in_handle, Raziv::RecordBatch* in_batch,
                             Raziv::RazivClientError* in_error) {
  auto* collector =
      static_cast<ReuseCollector*>(Raziv::RazivClient::getApplicationContext(in_handle));
  {
    std::lock_guard<std::mutex> lock(collector->mutex);
    if (in_batch == nullptr) {
      collector->ended = true;
      static_cast<void>(in_error);
    } else {
      collector->schemaChanged.push_back(in_batch->hasSchemaChanged());
      const auto& defs = in_batch->getSharedColumnDefs();
      std::vector<bool> shared;
      for (size_t i = 0; i < defs.size(); ++i) {
        shared.push_back(i < collector->previous.size() && defs[i] == collector->previous[i]);
      }
      collector->shared.push_back(shared);
      collector->previous = defs;
      std::vector<std::string> rows;
      for (size_t row = 0; row < in_batch->getNumRecords(); ++row) {
        std::string text;
        for (const Raziv::FieldBatch* field : in_batch->getFields()) {
          const Raziv::ValueVectorBase* vector = field->getVector();
          char value[64] = {};
          if (vector == nullptr || vector->isNull(row)) {
            std::snprintf(value, sizeof value, "NULL");
          } else {
            vector->getValueAt(row, value, sizeof value - 1);
          }
          text += (text.empty() ? "" : "|") + std::string(value);
        }
        rows.push_back(text);
      }
      collector->rows.push_back(rows);
      delete in_batch;
    }
  }
  collector->cv.notify_all();
  return Raziv::QRY_SUCCESS;
}

struct ReuseCase {
  const char* name;
  ts::QueryScript script;
  std::vector<bool> changed;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::vector<bool>> shared;
};

TEST_F(QueryFixture, BatchesLikeThePreviousShareItsColumnsWithTheSameAnswersAndValues) {
  const char* first = "SELECT n, label FROM numbers WHERE n BETWEEN 1 AND 3";
  const std::vector<std::string> firstRows = {"1|number 1", "2|number 2", "3|number 3"};
  const ReuseCase cases[] = {
      // Equal counts and lengths share both columns; more rows and longer texts share none.
      {"the same columns",
       ts::QueryScript()
           .batches(first)
           .batches("SELECT n, label FROM numbers WHERE n BETWEEN 4 AND 6")
           .batches("SELECT n, label FROM numbers WHERE n BETWEEN 12 AND 15")
           .completed(),
       {false, false, false},
       {firstRows,
        {"4|number 4", "5|number 5", "6|number 6"},
        {"12|number 12", "13|number 13", "14|NULL", "15|number 15"}},
       {{false, false}, {true, true}, {false, false}}},
      {"a changed column",
       ts::QueryScript()
           .batches(first)
           .batches("SELECT n, square AS label FROM numbers WHERE n BETWEEN 4 AND 6")
           .completed(),
       {false, true},
       {firstRows, {"4|16", "5|25", "6|36"}},
       {{false, false}, {true, false}}},
      {"a dropped column",
       ts::QueryScript()
           .batches(first)
           .batches("SELECT n FROM numbers WHERE n BETWEEN 4 AND 6")
           .completed(),
       {false, true},
       {firstRows, {"4", "5", "6"}},
       {{false, false}, {true}}},
      // No fields is no change, and the columns after it are new again.
      {"no fields",
       ts::QueryScript()
           .batches(first)
           .emptyBatch(2)
           .batches("SELECT n, label FROM numbers WHERE n BETWEEN 4 AND 6")
           .completed(),
       {false, false, true},
       {firstRows, {"", ""}, {"4|number 4", "5|number 5", "6|number 6"}},
       {{false, false}, {}, {false, false}}},
  };
  RazivClientImpl client;
  connect(client);
  for (const ReuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sql = std::string("-- ") + c.name;
    m_server.setQueryScript(sql, c.script);
    ReuseCollector collector;
    RazivClientQueryResult* query =
        client.SubmitQuery(exec::shared::SQL, sql, collectReuse, &collector);
    ASSERT_NE(query, nullptr);
    {
      std::unique_lock<std::mutex> lock(collector.mutex);
      ASSERT_TRUE(collector.cv.wait_for(lock, 60s, [&] { return collector.ended; }));
    }
    EXPECT_EQ(collector.schemaChanged, c.changed);
    EXPECT_EQ(collector.rows, c.rows);
    EXPECT_EQ(collector.shared, c.shared);
    client.freeQueryResources(query);
  }
}

}  // namespace
}  // namespace QueryTest
