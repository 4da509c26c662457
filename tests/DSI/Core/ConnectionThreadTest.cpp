#include "ConnectionTestSupport.h"

#include "Support/TypedDataWrapper/SqlCDataPool.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Quarn::DSI;
using Quarn::Support::AttributeData;
using Quarn::Support::quarn_wstring;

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

// Connections made at once on several threads share their defaults while each sets its own
// value; connections of a driver of another version, made between them, replace the kept
// defaults that the others still read.
TEST_F(ConnectionThreadTest, ConnectionsMadeTogetherShareTheirDefaults) {
  DSICoreTest::TestDriver otherDriver;
  otherDriver.SetDefaultDriverVersion(2, 3, 0, 4);
  DSICoreTest::TestEnvironment otherEnvironment(&otherDriver);
  const std::string version =
      m_driver.GetProperty(DSI_DRIVER_DRIVER_VER)->GetWStringValue()->GetAsUTF8();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&, thread] {
      for (int round = 0; round < 50; ++round) {
        DSICoreTest::TestConnection connection(0 == thread ? &otherEnvironment : &m_environment);
        const std::string own = std::to_string(thread);
        if ("TEXT" != connection.GetProperty(DSI_CONN_DBMS_NAME)->GetWStringValue()->GetAsUTF8())
          ++wrong;
        connection.SetProperty(DSI_CONN_DBMS_NAME,
                               AttributeData::MakeNewWStringAttributeData(quarn_wstring(own)));
        if ((own != connection.GetProperty(DSI_CONN_DBMS_NAME)->GetWStringValue()->GetAsUTF8()) ||
            ((0 != thread) &&
             (version !=
              connection.GetProperty(DSI_CONN_DRIVER_VER)->GetWStringValue()->GetAsUTF8())))
          ++wrong;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ("TEXT", m_connection.GetProperty(DSI_CONN_DBMS_NAME)->GetWStringValue()->GetAsUTF8());
}

// A statement binds a character column while another one makes the connection's first
// conversion: the binding reads the C type factory's encoding without the connection's lock, so
// no conversion may write it. Fresh connections, so that each round has a first conversion.
TEST_F(ConnectionThreadTest, BindingsRaceNoFirstConversion) {
  for (int round = 0; round < 20; ++round) {
    DSICoreTest::TestConnection connection(&m_environment);
    std::atomic<bool> binding{true};
    std::atomic<int> binds{0};
    std::thread binder([&] {
      while (binding.load(std::memory_order_relaxed)) {
        Quarn::Support::AutoPtr<Quarn::Support::SqlCData> data =
            connection.GetSqlCDataPool()->Get(SQL_C_CHAR);
        connection.GetSqlCDataPool()->Release(data);
        binds.fetch_add(1, std::memory_order_relaxed);
      }
    });
    while (0 == binds.load(std::memory_order_relaxed))
      std::this_thread::yield();
    connection.GetSqlCTypeMetadataFactory()->CreateNewSqlCTypeMetadata(SQL_C_CHAR);
    // Bindings after the conversion too, before anything orders the two threads.
    const int seen = binds.load(std::memory_order_relaxed);
    while (binds.load(std::memory_order_relaxed) < seen + 2)
      std::this_thread::yield();
    binding = false;
    binder.join();
  }
}

}  // namespace
