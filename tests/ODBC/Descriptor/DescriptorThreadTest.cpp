// Copies in opposite directions between a statement's ARD and an explicit descriptor while the
// statement binds, and an explicit descriptor freed while two statements use it. A watchdog
// ends the process when the threads wait on each other.
#include "Watchdog.h"
#include "DescriptorTestSupport.h"

#include "Descriptor/DescriptorTaskFence.h"
#include "Descriptor/ExplicitAppDescriptor.h"
#include "Descriptor/IDescriptorListener.h"
#include "Descriptor/ImplicitAppDescriptor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace DescriptorTest {
namespace {

using Quarn::ODBC::AppDescriptor;
using Quarn::ODBC::ExplicitAppDescriptor;
using Quarn::ODBC::ImplicitAppDescriptor;

using Quarn::Test::Watchdog;

// The part of a statement that matters here: its lock, its own ARD, and the ARD in use, which
// falls back to its own when an explicit one is freed.
class FakeStatement : public Quarn::ODBC::IDescriptorListener {
public:
  FakeStatement(KeyMessageSource& in_messages, Quarn::DSI::IConnection& in_connection)
      : m_implicitARD(nullptr, &in_messages, nullptr, true, m_lock, nullptr, in_connection),
        m_ard(&m_implicitARD) {}

  // Only explicit descriptors keep their statements.
  void Use(AppDescriptor* in_descriptor) {
    Quarn::Support::CriticalSectionGuard guard(m_lock);
    if (m_ard->IsExplicit() && (m_ard != in_descriptor))
      m_ard->UnregisterListener(this);
    if (in_descriptor->IsExplicit())
      in_descriptor->RegisterListener(this);
    m_ard = in_descriptor;
  }

  // The statement lock, then the ARD's own.
  void Bind(std::uint16_t in_column) {
    Quarn::Support::CriticalSectionGuard guard(m_lock);
    m_ard->SqlBindCol(in_column, SQL_C_SLONG, 4, &m_buffer, nullptr, nullptr);
  }

  void DropDescriptor(Quarn::ODBC::Descriptor* in_descriptor) override {
    Quarn::Support::CriticalSectionGuard guard(m_lock);
    if (m_ard == in_descriptor) {
      in_descriptor->UnregisterListener(this);
      m_ard = &m_implicitARD;
      ++m_drops;
    }
  }

  bool UsesOwnARD() {
    Quarn::Support::CriticalSectionGuard guard(m_lock);
    return m_ard == &m_implicitARD;
  }

  Quarn::Support::CriticalSection m_lock;
  ImplicitAppDescriptor m_implicitARD;
  AppDescriptor* m_ard;
  SQLINTEGER m_buffer = 0;
  int m_drops = 0;
};

class DescriptorThreadTest : public DescriptorFixture {};

TEST_F(DescriptorThreadTest, OppositeCopiesAndABindNeverWaitOnEachOther) {
  FakeStatement statement(m_messages, m_connection);
  ExplicitAppDescriptor explicitARD(nullptr, &m_messages, nullptr, nullptr, m_connection);
  statement.m_implicitARD.SqlBindCol(1, SQL_C_SLONG, 4, &statement.m_buffer, nullptr, nullptr);
  explicitARD.SqlBindCol(2, SQL_C_DOUBLE, 8, &statement.m_buffer, nullptr, nullptr);

  const int ROUNDS = 300;
  std::atomic<int> failures{0};
  Watchdog watchdog(std::chrono::seconds(60));
  std::thread toExplicit([&] {
    for (int i = 0; i < ROUNDS; ++i)
      failures += (SQL_SUCCESS != explicitARD.SQLCopyDesc(&statement.m_implicitARD));
  });
  std::thread toImplicit([&] {
    for (int i = 0; i < ROUNDS; ++i)
      failures += (SQL_SUCCESS != statement.m_implicitARD.SQLCopyDesc(&explicitARD));
  });
  std::thread binder([&] {
    for (int i = 0; i < ROUNDS; ++i) {
      statement.Bind(static_cast<std::uint16_t>(1 + i % 3));
      if (0 == i % 50)
        statement.Use(0 == i % 100 ? static_cast<AppDescriptor*>(&explicitARD)
                                   : &statement.m_implicitARD);
    }
  });
  toExplicit.join();
  toImplicit.join();
  binder.join();
  watchdog.Done();
  EXPECT_EQ(0, failures.load());
  statement.Use(&statement.m_implicitARD);
}

TEST_F(DescriptorThreadTest, FreeingAnExplicitDescriptorReturnsEachStatementToItsOwn) {
  FakeStatement first(m_messages, m_connection);
  FakeStatement second(m_messages, m_connection);
  std::unique_ptr<ExplicitAppDescriptor> shared(
      new ExplicitAppDescriptor(nullptr, &m_messages, nullptr, nullptr, m_connection));
  first.Use(shared.get());
  second.Use(shared.get());
  // Registering twice keeps one entry: the statement hears of the freeing once.
  second.Use(shared.get());

  Watchdog watchdog(std::chrono::seconds(60));
  std::atomic<bool> freed{false};
  auto work = [&](FakeStatement& io_statement) {
    // Bind through whichever ARD is current until the statement is back on its own.
    int rounds = 0;
    while (!freed.load() || !io_statement.UsesOwnARD() || rounds < 100) {
      io_statement.Bind(static_cast<std::uint16_t>(1 + rounds % 4));
      ++rounds;
      if (rounds > 100000)
        break;
    }
  };
  std::thread firstThread(work, std::ref(first));
  std::thread secondThread(work, std::ref(second));
  std::this_thread::yield();
  shared.reset();
  freed = true;
  firstThread.join();
  secondThread.join();
  watchdog.Done();
  EXPECT_EQ(1, first.m_drops);
  EXPECT_EQ(1, second.m_drops);
  EXPECT_TRUE(first.UsesOwnARD());
  EXPECT_TRUE(second.UsesOwnARD());
}

// A function on an allocated descriptor admitted before a statement's task marks it ends before
// that task's worker goes on to take the descriptor's lock; a function that comes while the mark
// stays is refused, and the descriptor admits functions again once the task is collected.
TEST(DescriptorTaskFenceTest, AMarkedTaskWaitsForTheFunctionsAdmittedBeforeIt) {
  Watchdog watchdog(std::chrono::seconds(60));
  Quarn::ODBC::DescriptorTaskFence fence;
  ASSERT_TRUE(fence.AdmitFunction());
  fence.MarkTask();
  EXPECT_FALSE(fence.AdmitFunction());
  std::atomic<bool> isFunctionOver{false};
  std::atomic<bool> hasWorkerGoneOn{false};
  std::thread worker([&] {
    fence.WaitForFunctions();
    EXPECT_TRUE(isFunctionOver.load());
    hasWorkerGoneOn = true;
  });
  // Time for a fence that let the worker through to show it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(hasWorkerGoneOn.load());
  isFunctionOver = true;
  fence.EndFunction();
  worker.join();
  EXPECT_FALSE(fence.AdmitFunction());
  fence.UnmarkTask();
  EXPECT_TRUE(fence.AdmitFunction());
  fence.EndFunction();
}

}  // namespace
}  // namespace DescriptorTest
