// A statement side for executions without the statement's body (real descriptors over a DSI
// test connection) and a scripted DSI executor: N parameters, it walks the iterators, records
// the values and pushed chunks it sees, sets the scripted statuses and returns results of a
// chosen kind.
#ifndef QUARN_TESTS_ODBC_QUERYMANAGER_EXECUTIONTESTSUPPORT_H
#define QUARN_TESTS_ODBC_QUERYMANAGER_EXECUTIONTESTSUPPORT_H

#include "DescriptorTestSupport.h"
#include "QueryFakes.h"

#include "DSI/DSIStatement.h"
#include "DSI/ODBCSemantics.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/DataParamSource.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplParamDescriptorRecord.h"
#include "Descriptor/ImplRowDescriptor.h"
#include "Descriptor/ImplicitAppDescriptor.h"
#include "ODBCDiagnostics/DiagManager.h"
#include "QueryManager/IQueryManagerOwner.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace ExecutionTest {

using Quarn::Support::AutoPtr;
using Quarn::Support::quarn_wstring;

// Stands in for both ends of a parameter execution: real parameter descriptors on the statement
// side and a scripted executor on the data source side. Bind fills the two parameter descriptors,
// and the owner interface hands them out. The engine passes the executor on at Prepare; Execute
// then pulls inputs from one iterator, writes scripted outputs through the other and sets one
// status per set. A test fills the executor's public script fields before the execution and reads
// the recordings afterwards through its own pointer, which is valid only while the executor lives.
class PlainStatement : public Quarn::DSI::DSIStatement {
public:
  explicit PlainStatement(Quarn::DSI::IConnection* in_connection) : DSIStatement(in_connection) {}
  AutoPtr<Quarn::DSI::IDataEngine> CreateDataEngine() override {
    return AutoPtr<Quarn::DSI::IDataEngine>();
  }
};

// The scripted DSI executor.
class ScriptedExecutor : public Quarn::DSI::IQueryExecutor {
public:
  // Each instance keeps its own position in the executor's list, so a new one starts again at the
  // first result. The executor must outlive it.
  class ScriptedResults : public Results {
  public:
    explicit ScriptedResults(ScriptedExecutor& in_owner) : m_owner(in_owner) {}
    // The count is scripted, not derived from m_results: with the defaults it reports 1 although
    // the list is empty.
    bool GetResultsCount(std::uint64_t& out_count) override {
      out_count = m_owner.m_resultCount;
      return true;
    }
    bool GetSourceParameterSet(std::uint64_t&) const override { return false; }
    // The pointer is lent, as m_results keeps ownership. Null marks the end of the list.
    Quarn::DSI::IResult* Next(Quarn::Support::IWarningListener&,
                              Quarn::DSI::IParameterSetIter&,
                              Quarn::DSI::IParameterSetStatusSet&) override {
      return (m_index < m_owner.m_results.size()) ? m_owner.m_results[m_index++].get() : nullptr;
    }

  private:
    ScriptedExecutor& m_owner;
    std::size_t m_index = 0;
  };

  // Counts the cancel and wakes a blocked Execute before the optional throw, so even a cancel that
  // reports failure releases the waiting thread.
  void CancelExecute() override {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      ++m_cancels;
      m_cancelled.notify_all();
    }
    if (m_cancelThrows)
      throw Quarn::Support::ErrorException(Quarn::Support::DIAG_GENERAL_ERROR, 2,
                                           quarn_wstring("CancelFailed"), -1, -1);
  }
  // Leaves m_cancels as it is, so after one cancel a later Execute with m_blockUntilCancel set
  // passes its wait at once.
  void ClearCancel() override {}
  void PopulateParameters(Quarn::DSI::IParameterManager*) override {}
  // Records set, parameter and value joined by colons: the chunk "ab" for parameter 2 of set 1
  // becomes "1:2:ab".
  void PushParamData(std::uint64_t in_set, Quarn::DSI::IParameterSource* in_source) override {
    m_pushed.push_back(std::to_string(in_set) + ":" +
                       std::to_string(in_source->GetParameterNumber()) + ":" +
                       ValueOf(static_cast<Quarn::ODBC::DataParamSource&>(*in_source)));
  }
  void FinalizePushedParamData() override { ++m_finalized; }
  // Records each input set as its DSI number, a colon and its values, such as "1: 7 abc". An
  // exception from the input iterator is not caught here, so it ends the walk with the earlier
  // sets already recorded.
  void Execute(Quarn::Support::IWarningListener*, Quarn::DSI::IParameterSetIter* in_inputs,
               Quarn::DSI::IParameterSetIter* in_outputs,
               Quarn::DSI::IParameterSetStatusSet* in_statuses) override {
    ++m_executions;
    if (m_blockUntilCancel) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_isBlocked = true;
      // The predicate tests the count, so a cancel that came before the wait is not lost and a
      // spurious wake-up goes back to waiting. Waiting releases m_mutex, which lets CancelExecute
      // take it.
      m_cancelled.wait(lock, [this] { return 0 != m_cancels; });
    }
    // The output iterator is advanced once before the loop and once at the end of each round, so
    // it stands on the same set as the inputs when outputs are written. Two input sets advance it
    // three times.
    in_outputs->Next();
    while (in_inputs->Next()) {
      const std::uint64_t set = in_inputs->GetParameterSetIndex();
      std::vector<Quarn::DSI::IParameterSource*> sources;
      in_inputs->GetParameterSet()->GetParamSources(sources);
      std::string row = std::to_string(set) + ":";
      for (Quarn::DSI::IParameterSource* source : sources)
        row += " " + ValueOf(static_cast<Quarn::ODBC::DataParamSource&>(*source));
      m_inputs.push_back(row);
      // Set numbers start at 1, hence the subtraction. With one scripted status, set 1 gets it and
      // set 2 counts as successful.
      in_statuses->SetStatus(set, (set <= m_statuses.size()) ? m_statuses[set - 1]
                                                             : Quarn::DSI::DSI_PARAMSET_SUCCESS);
      if (set <= m_outputValues.size())
        WriteOutputs(*in_outputs, m_outputValues[set - 1]);
      in_outputs->Next();
    }
  }
  Quarn::DSI::IResults* GetResults() override { return nullptr; }
  AutoPtr<Results> GetResults(Result& out_result) override {
    out_result = m_kind;
    return AutoPtr<Results>(new ScriptedResults(*this));
  }
  std::uint16_t GetNumParams() override { return m_numParams; }
  PushedParamMode GetPushedParamMode() override { return m_mode; }
  // Each request is handed out once, from the front. When none are left, both out parameters stay
  // untouched.
  bool GetNextPushedParamRequested(std::uint64_t& out_set, std::uint16_t& out_param) override {
    if (m_requests.empty())
      return false;
    out_set = m_requests.front().first;
    out_param = m_requests.front().second;
    m_requests.erase(m_requests.begin());
    return true;
  }

  // One text per output source of the set, "" for an output left unrequested; an INTEGER
  // output takes the text's number.
  static void WriteOutputs(Quarn::DSI::IParameterSetIter& io_outputs,
                           const std::vector<std::string>& in_values) {
    std::vector<Quarn::DSI::IParameterSource*> sources;
    io_outputs.GetParameterSet()->GetParamSources(sources);
    // Stops at the shorter list: with three sources and the values "7" and "", the first is
    // written and the other two stay as they were.
    for (std::size_t i = 0; (i < sources.size()) && (i < in_values.size()); ++i) {
      if (in_values[i].empty())
        continue;
      Quarn::Support::SqlData& data = *sources[i]->GetSqlDataForOutput();
      data.SetNull(false);
      if (SQL_INTEGER == data.GetMetadata()->GetSqlType()) {
        // stoi throws on text that does not start with a number, so a mistake in the script ends
        // the execution. Copying the bytes avoids assuming that the buffer is aligned for an
        // integer.
        const std::int32_t number = std::stoi(in_values[i]);
        std::memcpy(data.GetBuffer(), &number, sizeof(number));
        continue;
      }
      data.SetLength(static_cast<std::uint32_t>(in_values[i].size()));
      std::memcpy(data.GetBuffer(), in_values[i].data(), in_values[i].size());
    }
  }

  // A value as text: "NULL", "DEFAULT", "PUSHED", a 4-byte integer in decimal, else its bytes.
  static std::string ValueOf(Quarn::ODBC::DataParamSource& in_source) {
    // A PushParamSource carries the chunk itself, so its data is read. Any other pushed source is
    // reported as "PUSHED" before its data is touched.
    const bool isChunk = nullptr != dynamic_cast<Quarn::ODBC::PushParamSource*>(&in_source);
    if (!isChunk && in_source.IsPushedValue())
      return "PUSHED";
    if (in_source.IsInputDefaultValue())
      return "DEFAULT";
    Quarn::Support::SqlData& data = *in_source.GetSqlData();
    if (data.IsNull())
      return "NULL";
    if (SQL_INTEGER == data.GetMetadata()->GetSqlType()) {
      std::int32_t value = 0;
      std::memcpy(&value, data.GetBuffer(), sizeof(value));
      return std::to_string(value);
    }
    return std::string(reinterpret_cast<const char*>(data.GetBuffer()), data.GetLength());
  }

  // The executor owns the new result, and the order of these calls is the order in which Next
  // hands the results out.
  void AddResult(bool in_isResultSet, std::uint64_t in_rowCount) {
    m_results.emplace_back(new DSICoreTest::FakeResult(
        in_isResultSet ? Quarn::DSI::RESULT_SET : Quarn::DSI::ROW_COUNT, !in_isResultSet,
        in_rowCount));
  }

  std::uint16_t m_numParams = 0;
  PushedParamMode m_mode = PUSHED_PARAM_CLASSIC;
  // Streaming: the (DSI set, parameter) values asked for, in order.
  std::vector<std::pair<std::uint64_t, std::uint16_t>> m_requests;
  bool m_cancelThrows = false;
  Result m_kind = RESULT_FROM_PARAM_STATUS;
  std::vector<Quarn::DSI::DSIParamSetStatus> m_statuses;
  // Per DSI set: the values written into its outputs.
  std::vector<std::vector<std::string>> m_outputValues;
  std::vector<std::unique_ptr<Quarn::DSI::IResult>> m_results;
  std::uint64_t m_resultCount = 1;
  std::vector<std::string> m_inputs;
  std::vector<std::string> m_pushed;
  int m_finalized = 0;
  int m_executions = 0;

  bool m_blockUntilCancel = false;
  // Guards m_cancels and m_isBlocked, which two threads share when a test cancels a blocked
  // execution.
  std::mutex m_mutex;
  std::condition_variable m_cancelled;
  int m_cancels = 0;
  // Set under m_mutex just before the wait, so a thread that holds the mutex and reads true knows
  // that Execute has got that far. It is not set back afterwards.
  bool m_isBlocked = false;
};

// The statement side: real descriptors sharing one lock, a diagnostics area, a DSI statement.
class ExecutionFixture : public DescriptorTest::DescriptorFixture,
                         public Quarn::ODBC::IQueryManagerOwner {
protected:
  // The base fixture's connection, messages and owner exist before these members, which take their
  // addresses. The diagnostics area is registered as the DSI statement's warning listener.
  ExecutionFixture()
      : m_dsiStatement(&m_connection),
        m_diag(m_messages, quarn_wstring(""), quarn_wstring("")),
        m_ipd(nullptr, &m_messages, nullptr, &m_owner),
        m_ird(nullptr, &m_messages, nullptr, &m_owner),
        m_apd(nullptr, &m_messages, nullptr, false, m_owner.m_lock, nullptr, m_connection) {
    m_dsiStatement.RegisterWarningListener(&m_diag);
    m_diag.SetODBCVersion(SQL_OV_ODBC3);
  }

  // Binds parameter in_param of C type in_cType to in_sqlType.
  void Bind(SQLUSMALLINT in_param, SQLSMALLINT in_cType, SQLSMALLINT in_sqlType,
            std::int64_t in_columnSize, void* in_data, std::int64_t in_bufferLength,
            SQLLEN* in_lengths, SQLSMALLINT in_direction = SQL_PARAM_INPUT) {
    m_ipd.FindOrCreateRecord(in_param);
    Set(m_ipd, in_param, SQL_DESC_CONCISE_TYPE, in_sqlType);
    Set(m_ipd, in_param, SQL_DESC_PARAMETER_TYPE, in_direction);
    // A negative column size skips this step, for types such as SQL_INTEGER that need no length
    // from the caller.
    if (0 <= in_columnSize)
      Set(m_ipd, in_param, SQL_DESC_LENGTH, in_columnSize);
    // One array serves as both octet length and indicator, so an element may hold a byte count,
    // SQL_NTS, SQL_NULL_DATA or a data-at-execution code.
    m_apd.SqlBindCol(in_param, in_cType, in_bufferLength, in_data, in_lengths, in_lengths);
  }

  // Integer fields travel in the pointer argument of SQLSetDescFieldW, hence the casts. A failed
  // ASSERT leaves only this helper, and the calling test runs on.
  static void Set(Quarn::ODBC::Descriptor& in_descriptor, SQLSMALLINT in_record,
                  SQLSMALLINT in_field, std::int64_t in_value) {
    ASSERT_EQ(SQL_SUCCESS, in_descriptor.SQLSetDescFieldW(
                               in_record, in_field,
                               reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(in_value)),
                               0));
  }
  // Record 0 addresses the descriptor's header, where fields such as the array status and bind
  // offset pointers live.
  static void SetPointer(Quarn::ODBC::Descriptor& in_descriptor, SQLSMALLINT in_field,
                         void* in_value) {
    ASSERT_EQ(SQL_SUCCESS, in_descriptor.SQLSetDescFieldW(0, in_field, in_value, 0));
  }

  // IQueryManagerOwner
  Quarn::Support::CriticalSection& GetCriticalSection() override { return m_owner.m_lock; }
  Quarn::DSI::IConnection& GetDSIConnection() override { return m_connection; }
  Quarn::DSI::IStatement* GetDSIStatement() override { return &m_dsiStatement; }
  Quarn::ODBC::DiagManager& GetDiagManager() override { return m_diag; }
  Quarn::Support::ILogger* GetLog() override { return nullptr; }
  // Changing m_odbcVersion affects this answer only; m_diag keeps the version given to it in the
  // constructor.
  std::uint32_t GetODBCVersion() override { return m_odbcVersion; }
  bool IsUsingBookmarks() override { return false; }
  Quarn::DSI::ODBCSemantics& GetODBCSemantics() override { return m_semantics; }
  Quarn::ODBC::Connection* GetParentConnection() override { return nullptr; }
  Quarn::ODBC::AppDescriptor* GetAPD() override { return &m_apd; }
  Quarn::ODBC::AppDescriptor* GetARD() override { return nullptr; }
  Quarn::ODBC::ImplParamDescriptor* GetIPD() override { return &m_ipd; }
  Quarn::ODBC::ImplRowDescriptor* GetIRD() override { return &m_ird; }
  std::uint64_t GetCursorType() override { return SQL_CURSOR_FORWARD_ONLY; }
  std::uint64_t GetUseBookmarks() override { return SQL_UB_OFF; }
  // The layer converts a value itself unless the C and SQL types are of one text or binary
  // kind.
  bool ShouldTAVHandlePushedParamsFor(
      Quarn::DSI::IParameterSource* in_parameter,
      const Quarn::ODBC::AppDescriptorRecord& in_record) const override {
    // FindOrCreateRecord is not const, hence the cast. Asking about a parameter that was never
    // bound would add a record to the IPD.
    const Quarn::Support::SqlTypeMetadata& sql =
        *const_cast<Quarn::ODBC::ImplParamDescriptor&>(m_ipd)
             .FindOrCreateRecord(in_parameter->GetParameterNumber())
             .GetMetadata();
    const Quarn::Support::SqlCTypeMetadata& c = *in_record.GetSqlCData().GetMetadata();
    // SQL_C_CHAR into SQL_VARCHAR is one kind and gives false; SQL_C_CHAR into SQL_INTEGER is not
    // and gives true.
    const bool sameKind = (sql.IsBinaryType() && c.IsBinaryType()) ||
                          (sql.IsCharacterType() && c.IsCharacterType()) ||
                          (sql.IsWideCharacterType() && c.IsWideCharacterType());
    return !sameKind;
  }

  PlainStatement m_dsiStatement;
  Quarn::ODBC::DiagManager m_diag;
  Quarn::ODBC::ImplParamDescriptor m_ipd;
  Quarn::ODBC::ImplRowDescriptor m_ird;
  Quarn::ODBC::ImplicitAppDescriptor m_apd;
  Quarn::DSI::ODBCSemantics m_semantics;
  std::uint32_t m_odbcVersion = SQL_OV_ODBC3;
};

// A data engine that hands out one scripted executor (kept by the test for inspection).
class OneExecutorEngine : public Quarn::DSI::IDataEngine {
public:
  explicit OneExecutorEngine(ScriptedExecutor* in_executor) : m_executor(in_executor) {}
  AutoPtr<Quarn::DSI::IResult> MakeNewMetadataResult(
      Quarn::DSI::DSIMetadataTableID, const std::vector<Quarn::Support::Variant>&,
      const quarn_wstring&, const quarn_wstring&, bool) override {
    return AutoPtr<Quarn::DSI::IResult>();
  }
  using IDataEngine::Prepare;
  // The AutoPtr takes over the raw pointer, so one engine can serve a single Prepare, and the
  // test's own pointer dangles once the caller destroys the executor.
  AutoPtr<Quarn::DSI::IQueryExecutor> Prepare(const quarn_wstring&) override {
    return AutoPtr<Quarn::DSI::IQueryExecutor>(m_executor);
  }
  void SetDirectExecute() override {}

private:
  ScriptedExecutor* m_executor;
};

}  // namespace ExecutionTest

#endif
