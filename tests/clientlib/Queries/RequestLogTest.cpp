// What the client log says about requests as they are written: the first one starts the
// reading, later ones queue behind it.
#include <gmock/gmock.h>

#include "QueryTestSupport.h"
#include "raziv/RazivClientConfig.h"

namespace QueryTest {
namespace {

using testing::HasSubstr;

TEST_F(QueryFixture, TheFirstPendingRequestStartsReadingAndLaterOnesQueue) {
  const ClientLogFile logFile(Raziv::LOG_DEBUG);
  m_server.setQueryScript(
      "held",
      ts::QueryScript().batches("SELECT n FROM numbers WHERE n = 1").delay(200ms).completed());
  Raziv::RazivClientImpl client;
  connect(client);

  Collector held;
  Collector second;
  Raziv::RazivClientQueryResult* first =
      client.SubmitQuery(exec::shared::SQL, "held", collect, &held);
  ASSERT_TRUE(held.waitBatches(1));
  Raziv::RazivClientQueryResult* next =
      client.SubmitQuery(exec::shared::SQL, "SELECT n FROM numbers WHERE n = 2", collect, &second);
  ASSERT_TRUE(held.waitEnded());
  ASSERT_TRUE(second.waitEnded());
  const std::string log = logFile.text();

  EXPECT_THAT(log, HasSubstr("Sending RUN_QUERY request. Number of pending requests = 1\n"));
  EXPECT_THAT(log, HasSubstr("Queuing RUN_QUERY request to server\n"));
  EXPECT_THAT(log, HasSubstr("Number of pending requests = 2\n"));
  EXPECT_THAT(log, HasSubstr(" query: SELECT n FROM numbers WHERE n = 2\n"));
  client.freeQueryResources(first);
  client.freeQueryResources(next);
}

}  // namespace
}  // namespace QueryTest
