// What a connection awaits from the server: its registered requests, the final results of
// queries that left early, the answers of metadata requests freed before them and its
// unanswered heartbeats. Each counts once in the pending count
// until it ends, and each has its own time-out, counted from its own last progress.
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "Logger.h"
#include "RazivClientImpl.h"
#include "RazivClientQueryResult.h"
#include "raziv/RazivClientError.h"

namespace Raziv {

namespace {

std::pair<int64_t, int64_t> keyOf(const exec::shared::QueryId& in_queryId) {
  return std::make_pair(in_queryId.part1(), in_queryId.part2());
}

}  // namespace

bool RazivClientImpl::endRequestLocked(RazivClientQueryHandle* in_handle) {
  if (!in_handle->markEnded()) {
    return false;
  }
  decrementPendingRequests();
  return true;
}

void RazivClientImpl::reserveReleaseLocked(size_t in_handles) {
  while (m_spareResults.size() < in_handles) {
    AwaitedResults made;
    made.emplace(std::make_pair(int64_t{0}, int64_t{0}), WaitClock::duration{});
    m_spareResults.push_back(made.extract(made.begin()));
  }
  while (m_spareAnswers.size() < in_handles) {
    AwaitedAnswers made;
    made.emplace(0, WaitClock::duration{});
    m_spareAnswers.push_back(made.extract(made.begin()));
  }
}

void RazivClientImpl::awaitFinalResultLocked(const exec::shared::QueryId& in_queryId) noexcept {
  if (m_spareResults.empty()) {
    // Not reached while every registered request has its spare; without one the result is
    // not awaited, rather than its count kept for ever.
    decrementPendingRequests();
    return;
  }
  AwaitedResults::node_type entry = std::move(m_spareResults.back());
  m_spareResults.pop_back();
  entry.key() = keyOf(in_queryId);
  entry.mapped() = m_waitClock.now();
  m_awaitedResults.insert(std::move(entry));
}

void RazivClientImpl::awaitAnswerLocked(int32_t in_coordId, WaitClock::duration in_since) noexcept {
  if (m_spareAnswers.empty()) {
    decrementPendingRequests();
    return;
  }
  AwaitedAnswers::node_type entry = std::move(m_spareAnswers.back());
  m_spareAnswers.pop_back();
  entry.key() = in_coordId;
  entry.mapped() = in_since;
  if (!m_awaitedAnswers.insert(std::move(entry)).inserted) {
    // A coordination id is awaited once; a second count for it would never fall.
    decrementPendingRequests();
  }
}

void RazivClientImpl::awaitUnknownFinalResultLocked() {
  try {
    m_awaitedUnknownResults.push_back(m_waitClock.now());
  } catch (const std::bad_alloc&) {
    // Not awaited, rather than a count that never falls.
    decrementPendingRequests();
  }
}

bool RazivClientImpl::takeFinalResultLocked(const exec::shared::QueryId& in_queryId) {
  const auto found = m_awaitedResults.find(keyOf(in_queryId));
  if (found != m_awaitedResults.end()) {
    m_awaitedResults.erase(found);
  } else if (!m_awaitedUnknownResults.empty()) {
    m_awaitedUnknownResults.pop_front();
  } else {
    return false;
  }
  decrementPendingRequests();
  return true;
}

bool RazivClientImpl::hasEndedLocked(int32_t in_coordId) const {
  const auto found = m_handlesByCoordId.find(in_coordId);
  return found != m_handlesByCoordId.end() && found->second->hasEnded();
}

void RazivClientImpl::failWaitingQueriesLocked(status_t in_status, const std::string& in_message) {
  // A snapshot: failing a query that is streaming also unregisters it.
  std::vector<RazivClientQueryResult*> queries;
  for (const auto& entry : m_handlesByCoordId) {
    auto* query = dynamic_cast<RazivClientQueryResult*>(entry.second);
    if (query != nullptr && !query->hasEnded()) {
      queries.push_back(query);
    }
  }
  for (RazivClientQueryResult* query : queries) {
    if (query->getQueryId() != nullptr) {
      // The server still streams it: stopped there, its final result is awaited.
      abandonQueryLocked(in_status, in_message, query);
    } else {
      query->setQueryStatus(in_status);
      handleQryError(in_status, in_message, query);
    }
  }
}

void RazivClientImpl::notePingSentLocked() {
  m_awaitedPongs.push_back(m_waitClock.now());
}

void RazivClientImpl::notePongLocked() {
  // A PONG for no PING (a duplicate, say) must not settle some other request's count.
  if (m_awaitedPongs.empty()) {
    RAZIV_LOG(LOG_TRACE) << "RazivClientImpl::handleRead: PONG without a heartbeat. Ignored.";
    return;
  }
  m_awaitedPongs.pop_front();
  decrementPendingRequests();
}

void RazivClientImpl::armDeadlineTimerLocked() {
  const int32_t timeout = m_settings.queryTimeout;
  if (timeout <= 0) {
    return;
  }
  bool any = false;
  WaitClock::duration earliest = WaitClock::duration::max();
  auto consider = [&](WaitClock::duration in_mark) {
    any = true;
    earliest = std::min(earliest, in_mark);
  };
  for (const auto& entry : m_handlesByCoordId) {
    if (!entry.second->hasEnded()) {
      consider(entry.second->lastProgress());
    }
  }
  for (const auto& entry : m_awaitedResults) {
    consider(entry.second);
  }
  if (!m_awaitedUnknownResults.empty()) {
    consider(m_awaitedUnknownResults.front());
  }
  for (const auto& entry : m_awaitedAnswers) {
    consider(entry.second);
  }
  if (!m_awaitedPongs.empty()) {
    consider(m_awaitedPongs.front());
  }
  if (!any) {
    return;
  }
  const WaitClock::duration left = std::max(
      WaitClock::duration::zero(), earliest + std::chrono::seconds(timeout) - m_waitClock.now());
  // Re-arming for every read would cost more than the read: a wait that ends sooner stays.
  const std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() + left;
  std::lock_guard<std::mutex> lock(m_timerMutex);
  if (m_queryWaitUntil <= until) {
    return;
  }
  RAZIV_LOG(LOG_TRACE) << "Started new query wait timer with " << timeout << " seconds.";
  // Cleared first: a wait that cannot be armed leaves none the next call would count on.
  m_queryWaitUntil = std::chrono::steady_clock::time_point::max();
  m_deadlineTimer.expires_from_now(boost::posix_time::microseconds(
      std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
  m_deadlineTimer.async_wait(
      [this](const boost::system::error_code& in_error) { handleReadTimeout(in_error); });
  m_queryWaitUntil = until;
}

bool RazivClientImpl::expireLocked() {
  const int32_t timeout = m_settings.queryTimeout;
  if (timeout <= 0) {
    return false;
  }
  const WaitClock::duration now = m_waitClock.now();
  auto expired = [&](WaitClock::duration in_mark) {
    return now - in_mark >= std::chrono::seconds(timeout);
  };
  // A final result nobody listens for any more is only forgotten: its query has ended already.
  for (auto it = m_awaitedResults.begin(); it != m_awaitedResults.end();) {
    if (expired(it->second)) {
      it = m_awaitedResults.erase(it);
      decrementPendingRequests();
    } else {
      ++it;
    }
  }
  while (!m_awaitedUnknownResults.empty() && expired(m_awaitedUnknownResults.front())) {
    m_awaitedUnknownResults.pop_front();
    decrementPendingRequests();
  }
  // Likewise the answer of a freed metadata request.
  for (auto it = m_awaitedAnswers.begin(); it != m_awaitedAnswers.end();) {
    if (expired(it->second)) {
      it = m_awaitedAnswers.erase(it);
      decrementPendingRequests();
    } else {
      ++it;
    }
  }
  if (!m_awaitedPongs.empty() && expired(m_awaitedPongs.front())) {
    return true;
  }
  for (const auto& entry : m_handlesByCoordId) {
    if (!entry.second->hasEnded() && expired(entry.second->lastProgress())) {
      return true;
    }
  }
  return false;
}

}  // namespace Raziv
