// Batches whose counts and buffers disagree, from a hostile server: the query fails with a
// malformed-batch error after the honest rows before it, and no row of the lying batch reaches
// the listener.
#include <cstring>

#include "HostileResults.h"
#include "QueryTestSupport.h"
#include "raziv/AllocatedBuffer.h"
#include "raziv/RecordBatch.h"

namespace QueryTest {
namespace {

using Raziv::RazivClientImpl;
using Raziv::RazivClientImplTestPeer;

TEST_F(QueryFixture, EveryLyingBatchEndsItsQueryAsMalformed) {
  HostileResults::serve(m_server);
  RazivClientImpl client;
  connect(client);
  const auto& lies = HostileResults::lyingBatches();
  for (size_t lie = 0; lie < lies.size(); ++lie) {
    SCOPED_TRACE(lies[lie].name);
    Collector collector;
    Raziv::RazivClientQueryHandle* query = client.SubmitQuery(
        exec::shared::SQL, "lying " + std::to_string(lie), collect, &collector);
    ASSERT_TRUE(collector.waitEnded());
    ASSERT_TRUE(
        eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
    std::lock_guard<std::mutex> lock(collector.mutex);
    EXPECT_EQ(collector.batchRows, std::vector<size_t>{2});
    EXPECT_EQ(collector.firstColumn, numbersText(1, 2));
    EXPECT_EQ(collector.completions, 0u);
    ASSERT_EQ(collector.errors.size(), 1u);
    EXPECT_EQ(collector.errors[0].status, static_cast<uint32_t>(Raziv::QRY_FAILURE));
    const std::string& message = collector.errors[0].message;
    EXPECT_EQ(message.rfind("[30037]", 0), 0u) << message;
    EXPECT_NE(message.find("Malformed record batch"), std::string::npos) << message;
    client.freeQueryResources(query);
  }
  // The honest batch alone, as the peer sends it, is well formed.
  HostileResults::SentBatch honest = HostileResults::rowsBatch(3, 5);
  exec::shared::QueryId id;
  id.set_part1(1);
  auto* data = new exec::shared::QueryData();
  std::string raw;
  HostileResults::encode(honest, id, *data, raw);
  auto* buffer = new Raziv::AllocatedBuffer(raw.size());
  std::memcpy(buffer->m_pBuffer, raw.data(), raw.size());
  Raziv::RecordBatch batch(data, buffer, buffer->m_pBuffer);
  EXPECT_EQ(batch.build(), 0) << batch.getError();
}

}  // namespace
}  // namespace QueryTest
