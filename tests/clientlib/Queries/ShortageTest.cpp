// Requests and their release on a connection whose calling thread runs short of memory at one
// chosen allocation: each ends with the shortage or goes through, no release throws, and the
// connection's next request answers for itself.
#include <poll.h>
#include <sys/socket.h>

#include <deque>
#include <string>
#include <utility>

#include "ListenerShortageSweep.h"
#include "QueryTestSupport.h"
#include "RazivClientMetadataHandles.h"
#include "ThreadAllocationFailure.h"
#include "Watchdog.h"
#include "testserver/Fault.h"

namespace QueryTest {
namespace {

using Quarn::Test::ThreadAllocationFailure;
using Quarn::Test::Watchdog;
using Raziv::RazivClientImpl;
using Raziv::RazivClientImplTestPeer;
using Raziv::RazivClientQueryHandle;

const char FAILING_SQL[] = "SELECT no_such FROM nowhere";
const char GOOD_SQL[] = "SELECT n FROM numbers WHERE n <= 2";

// A results listener that allocates nothing, so that it can be told on a thread short of
// memory: it counts batches and errors.
struct QuietCollector {
  std::mutex mutex;
  std::condition_variable cv;
  int batches = 0;
  int errors = 0;
  static Raziv::status_t listener(void* in_handle, Raziv::RecordBatch* in_batch,
                                  Raziv::RazivClientError* in_error) {
    auto* self =
        static_cast<QuietCollector*>(Raziv::RazivClient::getApplicationContext(in_handle));
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->batches += in_batch != nullptr;
      self->errors += in_error != nullptr;
    }
    delete in_batch;
    self->cv.notify_all();
    return Raziv::QRY_SUCCESS;
  }
  bool waitFor(const int& in_count) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return in_count > 0; });
  }
  // Until the query has answered with a batch or with its error.
  bool waitAnswered() {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return batches > 0 || errors > 0; });
  }
};

// A catalog listener that only counts its calls.
struct CallCounter {
  std::atomic<int> calls{0};
  template <typename Rows>
  static Raziv::status_t listener(void* in_context, const Rows*, Raziv::RazivClientError*) {
    ++static_cast<CallCounter*>(in_context)->calls;
    return Raziv::QRY_SUCCESS;
  }
};

// The positions of a sweep: the calling thread's allocation 1, 2, ... fails (once, or from then
// on), until a run reaches no failure: then every allocation of the step has failed in turn.
class ShortageSweep {
 public:
  explicit ShortageSweep(std::string in_name = {},
                         ThreadAllocationFailure::Mode in_mode = ThreadAllocationFailure::ONCE)
      : m_name(std::move(in_name)), m_mode(in_mode) {}

  // Moves to the next position: false once the step has run with no failure.
  bool next() {
    if (m_isSwept || m_nth + 1 >= MAX_POSITIONS) {
      return false;
    }
    ++m_nth;
    m_position = (m_name.empty() ? std::string() : m_name + ", ") + "allocation " +
                 std::to_string(m_nth) + (isLasting() ? " on" : "");
    return true;
  }
  // Runs in_step with the position's allocation failing.
  template <typename Step>
  void run(Step&& in_step) {
    ThreadAllocationFailure failure(m_nth, m_mode);
    in_step();
    m_isSwept = !failure.HasFailed();
  }
  const std::string& position() const { return m_position; }
  bool isLasting() const { return ThreadAllocationFailure::FROM_THEN_ON == m_mode; }
  // Whether the last position was past the step's allocations: none was left untried.
  bool isSwept() const { return m_isSwept; }

 private:
  static constexpr size_t MAX_POSITIONS = 1000;
  const std::string m_name;
  const ThreadAllocationFailure::Mode m_mode;
  size_t m_nth = 0;
  std::string m_position;
  bool m_isSwept = false;
};

class ShortageFixture : public QueryFixture {
 protected:
  // The server's threads never run short in the sweeps of the client's own.
  ShortageFixture() {
    m_server.setThreadStart(&Quarn::Test::OtherThreadsAllocationFailure::ExemptCallingThread);
  }

  // The good query's own rows, and nothing left registered or counted after it.
  void expectGoodQuery(RazivClientImpl& io_client, const std::string& in_position) {
    SCOPED_TRACE(in_position);
    Collector collector;
    RazivClientQueryHandle* handle =
        io_client.SubmitQuery(exec::shared::SQL, GOOD_SQL, collect, &collector);
    ASSERT_TRUE(collector.waitEnded());
    EXPECT_TRUE(collector.errors.empty());
    EXPECT_EQ(collector.firstColumn, numbersText(1, 2));
    io_client.freeQueryResources(handle);
    EXPECT_EQ(RazivClientImplTestPeer::registeredHandles(io_client), 0u);
    EXPECT_TRUE(
        eventually([&] { return RazivClientImplTestPeer::pendingRequests(io_client) == 0; }));
  }

  // Closes a connection while a query runs in_script, each allocation of the close failing in
  // turn (in_mode): the close does not throw, the query hears one error and the connection is
  // down.
  void expectEachCloseEndsTheWaitingQuery(const char* in_script,
                                          ThreadAllocationFailure::Mode in_mode) {
    ShortageSweep sweep({}, in_mode);
    while (sweep.next()) {
      const std::string& position = sweep.position();
      RazivClientImpl client;
      connect(client);
      QuietCollector collector;
      RazivClientQueryHandle* query =
          client.SubmitQuery(exec::shared::SQL, in_script, &QuietCollector::listener, &collector);
      ASSERT_TRUE(collector.waitFor(collector.batches)) << position;
      sweep.run([&] { EXPECT_NO_THROW(client.Close()) << position; });
      EXPECT_FALSE(client.Active()) << position;
      ASSERT_TRUE(collector.waitFor(collector.errors)) << position;
      {
        std::lock_guard<std::mutex> lock(collector.mutex);
        EXPECT_EQ(collector.errors, 1) << position;
      }
      client.freeQueryResources(query);
    }
    EXPECT_TRUE(sweep.isSwept());
  }
};

// Every allocation of a query's request fails in turn. A request that throws leaves no handle
// with the caller or the connection, and its answer (the server's error) reaches nobody: the
// next query on the connection hears only its own answer. Before, a shortage inside the
// handle's construction deadlocked on the request lock, and one after the write left the
// handle registered, its listener told of the failed query's error later.
TEST_F(ShortageFixture, EachFailedAllocationOfARequestEndsItAndTheNextQueryAnswersForItself) {
  const Watchdog watchdog(std::chrono::seconds(240), "the request shortage sweep");
  RazivClientImpl client;
  connect(client);
  // Alive to the end: a listener wrongly told late must find its context.
  std::deque<Collector> failedCollectors;
  ShortageSweep sweep;
  while (sweep.next()) {
    const std::string& position = sweep.position();
    Collector& failed = failedCollectors.emplace_back();
    void* outHandle = nullptr;
    RazivClientQueryHandle* handle = nullptr;
    bool threw = false;
    sweep.run([&] {
      try {
        handle = client.SubmitQuery(exec::shared::SQL, FAILING_SQL, collect, &failed, &outHandle);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    });
    const size_t callsAtReturn = failed.calls();
    if (threw) {
      EXPECT_EQ(outHandle, nullptr) << position;
      EXPECT_EQ(RazivClientImplTestPeer::registeredHandles(client), 0u) << position;
    } else {
      ASSERT_NE(handle, nullptr) << position;
      EXPECT_EQ(outHandle, handle) << position;
      ASSERT_TRUE(failed.waitEnded()) << position;
      ASSERT_EQ(failed.errors.size(), 1u) << position;
      EXPECT_NE(failed.errors[0].message.find("nowhere"), std::string::npos) << position;
      client.freeQueryResources(handle);
    }
    ASSERT_TRUE(client.Active()) << position;
    expectGoodQuery(client, position);
    if (threw) {
      // Answers come in order: the failed query's error has been read by now.
      EXPECT_EQ(failed.calls(), callsAtReturn) << position;
    }
  }
  EXPECT_TRUE(sweep.isSwept());
}

// The same for the server's description (which the connect asks for, its listener's context on
// the caller's stack) and for a catalog request: a request that throws leaves nothing
// registered that could call its listener later.
TEST_F(ShortageFixture, EachFailedAllocationOfAMetadataRequestLeavesNothingBehind) {
  const Watchdog watchdog(std::chrono::seconds(240), "the metadata shortage sweep");
  typedef Raziv::RazivCollection<Raziv::meta::TableMetadata> Tables;
  struct Case {
    const char* name;
    // Makes the request and, when it went through, waits for its answer and frees it.
    std::function<void(RazivClientImpl&, CallCounter&)> run;
  };
  const Case cases[] = {
      {"server description",
       [](RazivClientImpl& io_client, CallCounter&) {
         io_client.freeMetadata(io_client.getMetadata());
       }},
      {"tables",
       [](RazivClientImpl& io_client, CallCounter& io_counter) {
         RazivClientQueryHandle* handle = io_client.getTables(
             "%", "%", "%", nullptr, "\\", &CallCounter::listener<Tables>, &io_counter);
         EXPECT_TRUE(eventually([&] { return io_counter.calls.load() == 1; }));
         io_client.freeQueryResources(handle);
       }},
  };
  for (const Case& test : cases) {
    RazivClientImpl client;
    connect(client);
    std::deque<CallCounter> counters;
    ShortageSweep sweep(test.name);
    while (sweep.next()) {
      const std::string& position = sweep.position();
      CallCounter& counter = counters.emplace_back();
      bool threw = false;
      sweep.run([&] {
        try {
          test.run(client, counter);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      });
      EXPECT_EQ(RazivClientImplTestPeer::registeredHandles(client), 0u) << position;
      ASSERT_TRUE(client.Active()) << position;
      const int callsAtReturn = counter.calls.load();
      expectGoodQuery(client, position);
      if (threw) {
        EXPECT_EQ(counter.calls.load(), callsAtReturn) << position;
      }
    }
    EXPECT_TRUE(sweep.isSwept()) << test.name;
  }
}

// The release of a query the server still runs records that its final result is awaited, and
// of a catalog request not yet answered that its answer is; neither allocates, so memory that
// has run out for good lets both go (before, each threw out of a destructor and ended the
// process). The late answers are then dropped and the connection goes on.
TEST_F(ShortageFixture, ReleasesAllocateNothingAndTheLateAnswersAreDropped) {
  const Watchdog watchdog(std::chrono::seconds(120), "the release under a shortage");
  m_server.setQueryScript("slow", ts::QueryScript()
                                      .batches(GOOD_SQL)
                                      .delay(std::chrono::milliseconds(300))
                                      .completed());
  RazivClientImpl client;
  connect(client);

  Collector started;
  RazivClientQueryHandle* query =
      client.SubmitQuery(exec::shared::SQL, "slow", collect, &started);
  ASSERT_TRUE(started.waitBatches(1));
  m_server.pushFault(
      ts::Fault::slow(std::chrono::milliseconds(300)).forRpcType(exec::user::GET_TABLES));
  CallCounter tables;
  RazivClientQueryHandle* catalog =
      client.getTables("%", "%", "%", nullptr, "\\",
                       &CallCounter::listener<Raziv::RazivCollection<Raziv::meta::TableMetadata>>,
                       &tables);
  {
    ThreadAllocationFailure failure(1, ThreadAllocationFailure::FROM_THEN_ON);
    client.freeQueryResources(query);
    client.freeQueryResources(catalog);
  }
  EXPECT_EQ(RazivClientImplTestPeer::registeredHandles(client), 0u);
  // Both late answers come and settle their counts.
  EXPECT_TRUE(eventually([&] { return RazivClientImplTestPeer::pendingRequests(client) == 0; }));
  EXPECT_EQ(tables.calls.load(), 0);
  expectGoodQuery(client, "after the releases");
}

// Closing a connection (as a destructor does) while a query waits: whichever allocation fails,
// the close does not throw, the query hears an error and the connection is down. Before, the
// error that tells the query escaped the close.
TEST_F(ShortageFixture, CloseShortOfMemoryStillEndsTheWaitingQuery) {
  const Watchdog watchdog(std::chrono::seconds(240), "the close shortage sweep");
  m_server.setQueryScript("slow", ts::QueryScript()
                                      .batches(GOOD_SQL)
                                      .delay(std::chrono::seconds(30))
                                      .completed());
  expectEachCloseEndsTheWaitingQuery("slow", ThreadAllocationFailure::ONCE);
}

// The same when memory has run out for good from some allocation of the close on: with nothing
// left to make an error with, the query is told with the shortage it was made with, so that a
// wait for its answer with no time-out ends. Before, it was never told.
TEST_F(ShortageFixture, CloseWithNoMemoryLeftStillEndsTheWaitingQuery) {
  const Watchdog watchdog(std::chrono::seconds(240), "the lasting close shortage sweep");
  m_server.setQueryScript("endless", ts::QueryScript().batches(GOOD_SQL));
  expectEachCloseEndsTheWaitingQuery("endless", ThreadAllocationFailure::FROM_THEN_ON);
}

// The heartbeat's turn, and a query (whose read used to re-arm the heartbeat), run short of
// memory from each of their allocations on: the connection keeps its next beat scheduled and
// answers, or it has ended and a request on it fails at once. Before, a beat whose next turn
// could not be scheduled left a live connection with no heartbeat for good.
TEST_F(ShortageFixture, AShortageKeepsTheHeartbeatBeatingOrEndsTheConnection) {
  const Watchdog watchdog(std::chrono::seconds(240), "the heartbeat shortage sweep");
  struct Case {
    const char* name;
    std::function<void(RazivClientImpl&)> run;
  };
  const Case cases[] = {
      {"a beat", [](RazivClientImpl& io_client) { RazivClientImplTestPeer::beatNow(io_client); }},
      {"a query",
       [](RazivClientImpl& io_client) {
         QuietCollector collector;
         RazivClientQueryHandle* handle = io_client.SubmitQuery(
             exec::shared::SQL, GOOD_SQL, &QuietCollector::listener, &collector);
         EXPECT_TRUE(collector.waitAnswered());
         io_client.freeQueryResources(handle);
       }},
  };
  for (const Case& test : cases) {
    ShortageSweep sweep(test.name, ThreadAllocationFailure::FROM_THEN_ON);
    while (sweep.next()) {
      const std::string& position = sweep.position();
      RazivClientImpl client;
      connect(client);
      sweep.run([&] {
        try {
          test.run(client);
        } catch (const std::bad_alloc&) {
          // What counts is what it left.
        }
      });
      if (client.Active()) {
        EXPECT_TRUE(RazivClientImplTestPeer::isHeartbeatScheduled(client)) << position;
        expectGoodQuery(client, position);
      } else {
        Collector collector;
        RazivClientQueryHandle* handle =
            client.SubmitQuery(exec::shared::SQL, GOOD_SQL, collect, &collector);
        ASSERT_TRUE(collector.waitEnded()) << position;
        EXPECT_EQ(collector.errors.size(), 1u) << position;
        client.freeQueryResources(handle);
      }
    }
    EXPECT_TRUE(sweep.isSwept()) << test.name;
  }
}

// A step of the listener in the middle of a message that fails for want of memory, with not even
// the failure reserve left, ends the connection and tells the waiting query with the shortage
// it was made with, so that a wait for it with no time-out ends: the next read of a frame read
// past for want of memory, the next chunk's header of a message the security layer carries in
// several chunks, and an answer that cannot be told. Before, the reads' failure escaped the
// listener's handler and left the message half read, and the answer's request was never told:
// the query waited for good.
TEST_F(ShortageFixture, AStepMidMessageThatCannotGoOnEndsTheConnection) {
  using Step = void (*)(RazivClientImpl&, RazivClientQueryHandle&);
  const struct {
    const char* name;
    const char* script;
    Step step;
  } cases[] = {
      {"a frame read past", "slow",
       [](RazivClientImpl& io_client, RazivClientQueryHandle&) {
         RazivClientImplTestPeer::readPastFrame(io_client);
       }},
      {"the next wrapped chunk's header", "slow",
       [](RazivClientImpl& io_client, RazivClientQueryHandle&) {
         RazivClientImplTestPeer::readNextChunkHeader(io_client);
       }},
      {"an answer that cannot be told", "endless",
       [](RazivClientImpl& io_client, RazivClientQueryHandle& in_query) {
         RazivClientImplTestPeer::failAnswerShortOfMemory(io_client, exec::rpc::RESPONSE,
                                                          exec::user::QUERY_HANDLE,
                                                          in_query.getCoordinationId());
       }},
  };
  const Watchdog watchdog(std::chrono::seconds(180), "a step mid message short of memory");
  m_server.setQueryScript("slow", ts::QueryScript()
                                      .batches(GOOD_SQL)
                                      .delay(std::chrono::seconds(30))
                                      .completed());
  m_server.setQueryScript("endless", ts::QueryScript().batches(GOOD_SQL));
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    RazivClientImpl client;
    connect(client);
    QuietCollector collector;
    RazivClientQueryHandle* query =
        client.SubmitQuery(exec::shared::SQL, test.script, &QuietCollector::listener, &collector);
    ASSERT_TRUE(collector.waitFor(collector.batches));
    {
      ThreadAllocationFailure failure(1, ThreadAllocationFailure::FROM_THEN_ON);
      EXPECT_NO_THROW(test.step(client, *query));
      EXPECT_TRUE(failure.HasFailed());
    }
    ASSERT_TRUE(collector.waitFor(collector.errors));
    ASSERT_NE(query->getError(), nullptr);
    EXPECT_EQ(query->getError()->m_status, static_cast<uint32_t>(Raziv::QRY_CLIENT_OUTOFMEM));
    EXPECT_FALSE(client.Active());
    // The head of the frame read past went back with the frame's failure, in the step.
    EXPECT_FALSE(RazivClientImplTestPeer::holdsSkippedHead(client));
    client.freeQueryResources(query);
  }
}

// The head of a frame read past is the frame's own while memory can be had, else the process's,
// which one connection at a time holds and gives back; an open connection holds none.
TEST(SkippedHeadTest, TheProcesssHeadServesOneConnectionAtATimeWhenMemoryIsShort) {
  RazivClientImpl first;
  RazivClientImpl second;
  EXPECT_EQ(RazivClientImplTestPeer::readBufferBytes(first), 0u);
  EXPECT_TRUE(RazivClientImplTestPeer::takeSkippedHead(first, 100));
  EXPECT_EQ(RazivClientImplTestPeer::readBufferBytes(first), 0u);  // no frame sized it yet
  RazivClientImplTestPeer::releaseSkippedHead(first);
  EXPECT_FALSE(RazivClientImplTestPeer::holdsSkippedHead(first));
  {
    ThreadAllocationFailure failure(1, ThreadAllocationFailure::FROM_THEN_ON);
    EXPECT_TRUE(RazivClientImplTestPeer::takeSkippedHead(first, 100));
    EXPECT_TRUE(failure.HasFailed());
    EXPECT_FALSE(RazivClientImplTestPeer::takeSkippedHead(second, 100));
    EXPECT_FALSE(RazivClientImplTestPeer::holdsSkippedHead(second));
    RazivClientImplTestPeer::releaseSkippedHead(first);
    EXPECT_TRUE(RazivClientImplTestPeer::takeSkippedHead(second, 100));
  }
  RazivClientImplTestPeer::releaseSkippedHead(second);
  // A connection that goes while it holds the process's head gives it back.
  {
    RazivClientImpl holder;
    ThreadAllocationFailure failure(1, ThreadAllocationFailure::FROM_THEN_ON);
    EXPECT_TRUE(RazivClientImplTestPeer::takeSkippedHead(holder, 100));
    failure.Lift();
  }
  ThreadAllocationFailure failure(1, ThreadAllocationFailure::FROM_THEN_ON);
  EXPECT_TRUE(RazivClientImplTestPeer::takeSkippedHead(first, 100));
  RazivClientImplTestPeer::releaseSkippedHead(first);
}

// Each allocation of the listener in turn fails once as it reads a result of several batches,
// and the server's failure of a query: the query ends, whole or with one error, and a connection
// still up answers the next query in step. Before, a shortage as the listener posted its next
// read, or as it told the query of its completion or of the server's failure, left the query
// waiting for good.
TEST_F(ShortageFixture, EachShortageOfTheListenerEndsTheQuery) {
  const Watchdog watchdog(std::chrono::seconds(400), "the listener shortage sweep");
  m_server.setBatchRows(4);
  const auto connectTo = [this](RazivClientImpl& io_client) { connect(io_client); };
  {
    SCOPED_TRACE("rows");
    expectEachListenerShortageEndsTheQuery(
        connectTo, "SELECT n FROM numbers WHERE n <= 10 ORDER BY n", numbersFrom(1, 10));
  }
  {
    SCOPED_TRACE("the server's failure");
    expectEachListenerShortageEndsTheQuery(connectTo, FAILING_SQL, std::nullopt);
  }
}

// The idle link's watch runs short of memory at each allocation of each of its steps in turn,
// once and from then on, on the calling thread as the listener runs them: beginning to watch,
// watching again when nothing came, reading bytes nothing awaits (a heartbeat's answer), and
// telling that the link ended. A link that did not end stays up: watched, so that its end is
// seen without a request, or read by its next request. One that ended reads as ended, with its
// cause where memory was left to make one, and a request on it fails at once. Before, bytes
// nothing awaited whose read could not be posted ended a live link.
TEST_F(ShortageFixture, EachShortageOfTheIdleWatchLeavesTheLinkWatchedReadOrEnded) {
  const Watchdog watchdog(std::chrono::seconds(400), "the idle watch shortage sweep");
  enum class Step { START, QUIET, BYTES, ENDED };
  const struct {
    const char* name;
    Step step;
  } cases[] = {{"beginning to watch", Step::START},
               {"watching again", Step::QUIET},
               {"reading unawaited bytes", Step::BYTES},
               {"telling the end", Step::ENDED}};
  const auto expectEnded = [](RazivClientImpl& io_client, bool in_isLasting,
                              const std::string& in_position) {
    EXPECT_FALSE(io_client.Active()) << in_position;
    // Under a lasting shortage not even the cause can be made.
    const Raziv::RazivClientError* error = io_client.getError();
    if (!in_isLasting) {
      EXPECT_NE(error, nullptr) << in_position;
    }
    if (error != nullptr) {
      EXPECT_TRUE(error->m_status == static_cast<uint32_t>(Raziv::QRY_COMM_ERROR) ||
                  error->m_status == static_cast<uint32_t>(Raziv::QRY_CLIENT_OUTOFMEM))
          << in_position << ": " << error->m_message;
    }
    Collector collector;
    RazivClientQueryHandle* handle =
        io_client.SubmitQuery(exec::shared::SQL, GOOD_SQL, collect, &collector);
    ASSERT_TRUE(collector.waitEnded()) << in_position;
    EXPECT_EQ(collector.errors.size(), 1u) << in_position;
    io_client.freeQueryResources(handle);
  };
  for (const auto& test : cases) {
    for (const auto mode : {ThreadAllocationFailure::ONCE, ThreadAllocationFailure::FROM_THEN_ON}) {
      ShortageSweep sweep(test.name, mode);
      while (sweep.next()) {
        const std::string& position = sweep.position();
        RazivClientImpl client;
        // No heartbeat: nothing but the watch reads the idle link.
        Raziv::ConnectionSettings settings = Raziv::ConnectionSettings::fromProcessConfig();
        settings.heartbeatFrequency = 0;
        client.setConnectionSettings(settings);
        connect(client);
        ASSERT_TRUE(RazivClientImplTestPeer::waitListenerIdle(client)) << position;
        const uint64_t watch = RazivClientImplTestPeer::takeOverIdleWatch(client);
        ASSERT_NE(watch, 0u) << position;
        const int descriptor = RazivClientImplTestPeer::socketDescriptor(client);
        if (test.step == Step::START) {
          RazivClientImplTestPeer::dropIdleWatch(client);
        } else if (test.step == Step::BYTES) {
          ASSERT_TRUE(RazivClientImplTestPeer::sendUnawaitedPing(client)) << position;
          pollfd readable{descriptor, POLLIN, 0};
          ASSERT_EQ(::poll(&readable, 1, 10000), 1) << position;
        } else if (test.step == Step::ENDED) {
          ASSERT_EQ(::shutdown(descriptor, SHUT_RD), 0) << position;
        }
        sweep.run([&] {
          if (test.step == Step::START) {
            EXPECT_NO_THROW(RazivClientImplTestPeer::startIdleWatch(client)) << position;
          } else {
            EXPECT_NO_THROW(RazivClientImplTestPeer::idleLinkReadable(client, watch)) << position;
          }
        });
        if (test.step == Step::ENDED) {
          expectEnded(client, sweep.isLasting(), position);
          continue;
        }
        ASSERT_TRUE(client.Active()) << position;
        // What the listener was given to do is done: a watch begun, or the bytes read.
        ASSERT_TRUE(RazivClientImplTestPeer::waitListenerIdle(client)) << position;
        ASSERT_TRUE(eventually([&] { return !RazivClientImplTestPeer::isReadPosted(client); }))
            << position;
        if (!RazivClientImplTestPeer::isIdleWatched(client)) {
          // Not watched: the next request reads the link, whatever it still holds.
          expectGoodQuery(client, position);
          ASSERT_TRUE(eventually([&] { return RazivClientImplTestPeer::isIdleWatched(client); }))
              << position;
        }
        // Watched: the end is seen without a request.
        ASSERT_EQ(::shutdown(descriptor, SHUT_RD), 0) << position;
        ASSERT_TRUE(eventually([&] { return !client.Active(); }, 10s)) << position;
        const Raziv::RazivClientError* error = client.getError();
        ASSERT_NE(error, nullptr) << position;
        EXPECT_NE(error->m_message.find("The server closed the connection."), std::string::npos)
            << position << ": " << error->m_message;
      }
      EXPECT_TRUE(sweep.isSwept()) << test.name << (sweep.isLasting() ? ", lasting" : ", once");
    }
  }
}

}  // namespace
}  // namespace QueryTest
