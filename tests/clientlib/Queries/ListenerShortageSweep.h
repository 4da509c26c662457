// A query run with each allocation of the connection's own threads (its listener) failing once
// in turn: whatever the listener was doing, the query ends, and a connection still up reads on
// in step. The program's in-process test server keeps its threads out of the count
// (setThreadStart with OtherThreadsAllocationFailure::ExemptCallingThread).
#ifndef QUARN_TESTS_CLIENTLIB_QUERIES_LISTENERSHORTAGESWEEP_H
#define QUARN_TESTS_CLIENTLIB_QUERIES_LISTENERSHORTAGESWEEP_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "ThreadAllocationFailure.h"

namespace QueryTest {

// A results listener that allocates nothing while told, so that a shortage it meets is the
// client's: the first column's numbers, the errors and the completion.
struct NumbersCollector {
  static constexpr size_t MOST_ROWS = 1000;

  NumbersCollector() { numbers.reserve(MOST_ROWS); }

  static Raziv::status_t listener(void* in_handle, Raziv::RecordBatch* in_batch,
                                  Raziv::RazivClientError* in_error) {
    auto* self =
        static_cast<NumbersCollector*>(Raziv::RazivClient::getApplicationContext(in_handle));
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      if (in_batch != nullptr) {
        const Raziv::ValueVectorBase* vector = in_batch->getFields().empty()
                                                   ? nullptr
                                                   : in_batch->getFields()[0]->getVector();
        for (size_t row = 0; vector != nullptr && row < in_batch->getNumRecords(); ++row) {
          char text[32] = {};
          vector->getValueAt(row, text, sizeof text);
          if (self->numbers.size() < MOST_ROWS) {
            self->numbers.push_back(std::strtol(text, nullptr, 10));
          }
        }
        delete in_batch;
      } else if (in_error != nullptr) {
        ++self->errors;
      } else {
        ++self->completions;
      }
    }
    self->cv.notify_all();
    return Raziv::QRY_SUCCESS;
  }

  bool waitEnded() {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, 60s, [this] { return completions + errors > 0; });
  }

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<long> numbers;
  int errors = 0;
  int completions = 0;
};

// The numbers in_first to in_last.
inline std::vector<long> numbersFrom(long in_first, long in_last) {
  std::vector<long> numbers;
  for (long n = in_first; n <= in_last; ++n) {
    numbers.push_back(n);
  }
  return numbers;
}

// Runs in_sql, whose first column reads in_numbers (none: the server fails it), on a new
// connection with no heartbeat made by in_connect, once for each allocation of the other threads
// in turn, until a run where none failed. Each run's query ends, whole or with one error; a
// connection still up then answers in_sql as the server does.
inline void expectEachListenerShortageEndsTheQuery(
    const std::function<void(Raziv::RazivClientImpl&)>& in_connect, const std::string& in_sql,
    const std::optional<std::vector<long>>& in_numbers) {
  bool isSwept = false;
  for (size_t nth = 1; !isSwept && nth < 5000; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " of the listener");
    Raziv::RazivClientImpl client;
    // No heartbeat: a read the listener failed to post would not be ended by a failed beat.
    Raziv::ConnectionSettings settings = Raziv::ConnectionSettings::fromProcessConfig();
    settings.heartbeatFrequency = 0;
    client.setConnectionSettings(settings);
    in_connect(client);
    NumbersCollector collector;
    Raziv::RazivClientQueryHandle* query = nullptr;
    {
      Quarn::Test::OtherThreadsAllocationFailure failure(nth);
      query = client.SubmitQuery(exec::shared::SQL, in_sql, &NumbersCollector::listener,
                                 &collector);
      ASSERT_NE(query, nullptr);
      ASSERT_TRUE(collector.waitEnded());
      isSwept = !failure.HasFailed();
    }
    {
      std::lock_guard<std::mutex> lock(collector.mutex);
      EXPECT_EQ(collector.completions + collector.errors, 1);
      if (!in_numbers) {
        EXPECT_EQ(collector.errors, 1);
      } else if (collector.errors == 0) {
        EXPECT_EQ(collector.numbers, *in_numbers);
      }
    }
    client.freeQueryResources(query);
    if (client.Active()) {
      NumbersCollector next;
      Raziv::RazivClientQueryHandle* again =
          client.SubmitQuery(exec::shared::SQL, in_sql, &NumbersCollector::listener, &next);
      ASSERT_TRUE(next.waitEnded());
      if (in_numbers) {
        EXPECT_EQ(next.errors, 0);
        EXPECT_EQ(next.numbers, *in_numbers);
      } else {
        EXPECT_EQ(next.errors, 1);
      }
      client.freeQueryResources(again);
    }
    if (testing::Test::HasFailure()) {
      return;
    }
  }
  EXPECT_TRUE(isSwept);
}

}  // namespace QueryTest

#endif
