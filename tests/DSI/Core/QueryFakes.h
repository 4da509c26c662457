// Results, an executor and a data engine that play back a script per SQL text.
#ifndef QUARN_TESTS_DSI_CORE_QUERYFAKES_H
#define QUARN_TESTS_DSI_CORE_QUERYFAKES_H

#include "DSI/IDataEngine.h"
#include "DSI/IParameterSet.h"
#include "DSI/IResults.h"
#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/IWarningListener.h"

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace DSICoreTest {

// A result without rows: every fetch, move and retrieve reports nothing, and only the type, the
// row count and the columns can be set by a test.
class FakeResult : public Quarn::DSI::IResult {
public:
  FakeResult(Quarn::DSI::DSIResultType in_type, bool in_hasRowCount, std::uint64_t in_count)
      : m_type(in_type), m_hasRowCount(in_hasRowCount), m_count(in_count) {}
  std::uint64_t BulkFetch(std::uint64_t, const std::vector<Quarn::DSI::IBulkProcessor*>&) override {
    return 0;
  }
  void CloseCursor() override {}
  void SetDataNeeded(std::uint16_t, bool) override {}
  bool GetDataNeeded(std::uint16_t) override { return false; }
  bool RetrieveData(std::uint16_t, Quarn::Support::SqlData*, std::int64_t, std::int64_t) override {
    return false;
  }
  void MarkCell(std::uint16_t) override {}
  Quarn::DSI::DSIResultType GetResultType() override { return m_type; }
  // The override below would otherwise hide the interface's overload with an output parameter,
  // which tests call on this class.
  bool HasRowCount() override { return m_hasRowCount; }
  using IResult::GetRowCount;
  std::uint64_t GetRowCount() override { return m_count; }
  Quarn::DSI::IColumns* GetSelectColumns() override { return m_columns; }
  bool IsBulkFetchSupported(std::set<std::uint32_t>&) override { return false; }
  void SetCursorType(Quarn::DSI::DSICursorType) override {}
  void SetFetchRowsetSize(std::uint64_t) override {}
  bool Move(Quarn::DSI::DSIDirection, std::int64_t) override { return false; }

  // Set directly by tests and not owned; null means that the result has no columns to show.
  Quarn::DSI::IColumns* m_columns = nullptr;

private:
  Quarn::DSI::DSIResultType m_type;
  bool m_hasRowCount;
  std::uint64_t m_count;
};

// Owns its results; the first is current.
class FakeResults : public Quarn::DSI::IResults {
public:
  // Takes ownership, so the argument has to come from new and must not be deleted by the caller.
  void Add(Quarn::DSI::IResult* in_result) { m_results.emplace_back(in_result); }
  // Null when nothing was added and also once Next has stepped past the last result.
  Quarn::DSI::IResult* GetCurrentResult() override {
    return m_index < m_results.size() ? m_results[m_index].get() : nullptr;
  }
  std::uint16_t GetResultsCount() override { return static_cast<std::uint16_t>(m_results.size()); }
  // With two results the first call moves from index 0 to 1 and returns true, the second moves to
  // 2 and returns false. Further calls leave the index at 2, so it cannot run on, and Reset makes
  // the first result current again.
  bool Next() override {
    if (m_index >= m_results.size())
      return false;
    return ++m_index < m_results.size();
  }
  void Reset() override { m_index = 0; }

private:
  std::vector<std::unique_ptr<Quarn::DSI::IResult>> m_results;
  std::size_t m_index = 0;
};

// What executing one SQL text does.
struct Script {
  std::uint16_t m_params = 0;
  // Thrown by Execute as a DSIException with this key, when not empty.
  std::string m_throwKey;
  // Posted to the execution's listener while executing, when not empty.
  std::string m_postErrorKey;
  std::string m_postWarningKey;
  // Each: result set (true) or row count; for row counts, the count or ROW_COUNT_UNKNOWN.
  std::vector<std::pair<bool, std::uint64_t>> m_results = {{false, 1}};
  // Written for parameter set 1 at the end of Execute, and not written at all if the script
  // throws.
  Quarn::DSI::DSIParamSetStatus m_status = Quarn::DSI::DSI_PARAMSET_SUCCESS;
  // Threads that each post one "ThreadError" and one "ThreadWarning" during Execute.
  int m_postingThreads = 0;
};

// Plays one script. The results are built in the constructor, so they can be read even before
// Execute; Execute only produces the diagnostics, the exception and the status.
class FakeExecutor : public Quarn::DSI::IQueryExecutor {
public:
  explicit FakeExecutor(const Script& in_script) : m_script(in_script) {
    for (const auto& result : m_script.m_results) {
      // Only a row count with a known number reports one. {false, 1} has the row count 1, {false,
      // ROW_COUNT_UNKNOWN} is a row count that denies having one, and {true, 5} is a result set
      // whose 5 is stored but not announced.
      const bool known = Quarn::DSI::ROW_COUNT_UNKNOWN != result.second;
      m_results.Add(new FakeResult(result.first ? Quarn::DSI::RESULT_SET : Quarn::DSI::ROW_COUNT,
                                   !result.first && known, result.second));
    }
  }
  void CancelExecute() override {}
  void ClearCancel() override {}
  void PopulateParameters(Quarn::DSI::IParameterManager*) override {}
  void PushParamData(std::uint64_t, Quarn::DSI::IParameterSource*) override {}
  // Counted rather than flagged, so a test can tell one call from several.
  void FinalizePushedParamData() override { ++m_finalized; }
  // The order is fixed: warning, error, posting threads, then the exception, then the status. A
  // script may therefore post diagnostics and still throw. The listener may be null only if the
  // script posts nothing.
  void Execute(Quarn::Support::IWarningListener* in_listener, Quarn::DSI::IParameterSetIter*,
               Quarn::DSI::IParameterSetIter*,
               Quarn::DSI::IParameterSetStatusSet* in_statuses) override {
    using Quarn::Support::quarn_wstring;
    if (!m_script.m_postWarningKey.empty())
      in_listener->PostWarning(Quarn::Support::DIAG_GENERAL_WARNING, 2,
                               quarn_wstring(m_script.m_postWarningKey.c_str()), -1, -1);
    if (!m_script.m_postErrorKey.empty())
      in_listener->PostError(Quarn::Support::DIAG_GENERAL_ERROR, 2,
                             quarn_wstring(m_script.m_postErrorKey.c_str()), -1, -1);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < m_script.m_postingThreads; ++thread) {
      // Captures just the listener pointer. With more than one thread the posts reach the listener
      // at the same time and in no set order.
      threads.emplace_back([in_listener] {
        in_listener->PostWarning(Quarn::Support::DIAG_GENERAL_WARNING, 2,
                                 quarn_wstring("ThreadWarning"), -1, -1);
        in_listener->PostError(Quarn::Support::DIAG_GENERAL_ERROR, 2,
                               quarn_wstring("ThreadError"), -1, -1);
      });
    }
    // Joined before the throw below, because destroying a std::thread that is still joinable
    // terminates the process. It also means that no post arrives after Execute has ended.
    for (std::thread& thread : threads)
      thread.join();
    if (!m_script.m_throwKey.empty())
      throw Quarn::DSI::DSIException(Quarn::Support::DIAG_GENERAL_ERROR,
                                     quarn_wstring(m_script.m_throwKey.c_str()), {});
    // Only set 1 is written, however many sets the iterators hold, so a status set must be passed
    // whenever the script does not throw.
    in_statuses->SetStatus(1, m_script.m_status);
  }
  // Points into the executor, so it is valid only while the executor lives and must not be deleted
  // by the caller.
  Quarn::DSI::IResults* GetResults() override { return &m_results; }
  using IQueryExecutor::GetResults;
  std::uint16_t GetNumParams() override { return m_script.m_params; }

  int m_finalized = 0;

private:
  Script m_script;
  FakeResults m_results;
};

// Prepares each text from its script; a text without one runs the default script.
class FakeEngine : public Quarn::DSI::IDataEngine {
public:
  // Copies the map, so a test can pass a temporary and later changes to the original have no
  // effect.
  explicit FakeEngine(const std::map<std::string, Script>& in_scripts) : m_scripts(in_scripts) {}
  Quarn::Support::AutoPtr<Quarn::DSI::IResult> MakeNewMetadataResult(
      Quarn::DSI::DSIMetadataTableID, const std::vector<Quarn::Support::Variant>&,
      const Quarn::Support::quarn_wstring&, const Quarn::Support::quarn_wstring&, bool) override {
    // A null pointer rather than an empty result: this engine offers no metadata tables.
    return Quarn::Support::AutoPtr<Quarn::DSI::IResult>();
  }
  using IDataEngine::Prepare;
  Quarn::Support::AutoPtr<Quarn::DSI::IQueryExecutor> Prepare(
      const Quarn::Support::quarn_wstring& in_sql) override {
    // Matched by the exact UTF-8 text, including case and spaces. The lookup uses find and not the
    // index operator, so an unknown text adds no entry.
    const auto found = m_scripts.find(in_sql.GetAsUTF8());
    // Each call makes a new executor with its own copy of the script, so preparing the same text
    // twice gives results that advance independently.
    return Quarn::Support::AutoPtr<Quarn::DSI::IQueryExecutor>(
        new FakeExecutor(m_scripts.end() == found ? Script() : found->second));
  }
  // Latches the flag; nothing here clears it, so it says that the call came at some point and not
  // for which text.
  void SetDirectExecute() override { m_isDirect = true; }

  bool m_isDirect = false;

private:
  std::map<std::string, Script> m_scripts;
};

}  // namespace DSICoreTest

#endif
