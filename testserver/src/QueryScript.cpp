/*
 * Builds the scripted answer to a query as a list of steps, which the query's stream plays in the
 * order of the calls. Each step call appends to the list and returns the same object, so calls can
 * be chained. A request failure is kept apart from the steps, and handleRunQuery checks it before
 * any step can run.
 */
#include "testserver/QueryScript.h"

#include <stdexcept>

#include "UserBitShared.pb.h"

namespace Raziv::TestServer {

QueryScript& QueryScript::failRequest(std::string in_message) {
  m_requestFailure = std::move(in_message);
  return *this;
}

QueryScript& QueryScript::batches(std::string in_sql) {
  Step step;
  step.kind = Step::Kind::BATCHES;
  step.sql = std::move(in_sql);
  m_steps.push_back(std::move(step));
  return *this;
}

QueryScript& QueryScript::selectionVectorBatch(std::string in_sql) {
  batches(std::move(in_sql));
  // batches() has just appended its step, so back() is that step and earlier ones stay untouched.
  m_steps.back().wholeResultInOneBatch = true;
  m_steps.back().twoByteSelectionVector = true;
  return *this;
}

QueryScript& QueryScript::emptyBatch(uint32_t in_rows) {
  Step step;
  step.kind = Step::Kind::EMPTY_BATCH;
  step.rowCount = in_rows;
  m_steps.push_back(std::move(step));
  return *this;
}

QueryScript& QueryScript::strayBatch(std::string in_sql, int64_t in_part1, int64_t in_part2) {
  batches(std::move(in_sql));
  m_steps.back().wholeResultInOneBatch = true;
  // The stream sends this batch under the given id instead of the running query's own.
  m_steps.back().queryId = std::make_pair(in_part1, in_part2);
  return *this;
}

QueryScript& QueryScript::result(int32_t in_state, std::vector<std::string> in_errors) {
  // The stream later casts the stored number to the enum unchecked, so a bad one is rejected here,
  // before any step is added.
  if (!exec::shared::QueryResult_QueryState_IsValid(in_state)) {
    throw std::invalid_argument("not a query state: " + std::to_string(in_state));
  }
  Step step;
  step.kind = Step::Kind::RESULT;
  step.state = in_state;
  step.errors = std::move(in_errors);
  m_steps.push_back(std::move(step));
  return *this;
}

QueryScript& QueryScript::completed() {
  return result(exec::shared::QueryResult::COMPLETED);
}

QueryScript& QueryScript::delay(std::chrono::milliseconds in_delay) {
  Step step;
  step.kind = Step::Kind::DELAY;
  step.delay = in_delay;
  m_steps.push_back(std::move(step));
  return *this;
}

QueryScript& QueryScript::dropConnection() {
  Step step;
  step.kind = Step::Kind::DROP_CONNECTION;
  m_steps.push_back(std::move(step));
  return *this;
}

}  // namespace Raziv::TestServer
