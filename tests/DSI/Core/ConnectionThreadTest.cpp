#include "ConnectionTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Quarn::DSI;
using Quarn::Support::AttributeData;

namespace {

using ConnectionThreadTest = DSICoreTest::ConnectionFixture;

// Statements that lose the server at once all mark their connection dead; none may free the
// value another one just stored.
TEST_F(ConnectionThreadTest, StatementsMarkTheConnectionDeadTogether) {
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 2; ++thread) {
    threads.emplace_back([this] {
      for (int round = 0; round < 2000; ++round) {
        m_connection.SetProperty(DSI_CONN_CONNECTION_DEAD,
                                 AttributeData::MakeNewUInt32AttributeData(1));
        m_connection.GetProperty(DSI_CONN_PACKET_SIZE);
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(1u, m_connection.GetProperty(DSI_CONN_CONNECTION_DEAD)->GetUInt32Value());
}

}  // namespace
