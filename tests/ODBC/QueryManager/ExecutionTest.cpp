// Executions over a scripted DSI executor: the outcome of an execution, data at execution and
// its order, and cancelling.
#include "ExecutionTestSupport.h"

#include "DSI/DSIConnPropertyKey.h"
#include "DSI/DSIDriverSingleton.h"
#include "Descriptor/ParameterSets.h"
#include "QueryManager/ExecutionResults.h"
#include "QueryManager/OutputParamSetIter.h"
#include "QueryManager/ParameterSetStatusSet.h"
#include "QueryManager/QueryExecutor.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/DiagState.h"
#include "Support/Exceptions/ErrorException.h"

#include <thread>

namespace ExecutionTest {
namespace {

using Quarn::DSI::DSIParamSetStatus;
using Quarn::DSI::IQueryExecutor;
using Quarn::ODBC::QueryExecutor;

// Short names that keep the rows of the outcome table readable.
const DSIParamSetStatus S = Quarn::DSI::DSI_PARAMSET_SUCCESS;
const DSIParamSetStatus E = Quarn::DSI::DSI_PARAMSET_ERROR;

class ExecutionTest : public ExecutionFixture {
protected:
  // m_executor is declared before m_engine and so is initialised first; the engine needs the
  // finished pointer. A test that builds no QueryExecutor from m_engine has to delete m_executor
  // itself.
  ExecutionTest() : m_executor(new ScriptedExecutor), m_engine(m_executor) {}

  // One input parameter, SQL_C_LONG into INTEGER, over in_sets sets.
  void BindIntegers(std::uint64_t in_sets) {
    // m_numbers has four elements, so in_sets may be at most 4. No length array is bound, which
    // makes every value a plain non-null integer.
    Bind(1, SQL_C_LONG, SQL_INTEGER, -1, m_numbers, 4, nullptr);
    Set(m_apd, 0, SQL_DESC_ARRAY_SIZE, static_cast<std::int64_t>(in_sets));
    SetPointer(m_ipd, SQL_DESC_ARRAY_STATUS_PTR, m_statusArray);
    SetPointer(m_ipd, SQL_DESC_ROWS_PROCESSED_PTR, &m_processed);
    m_executor->m_numParams = 1;
  }

  // The outcome table shows the effect of the flags on an execution whose sets all failed. Flag 2
  // turns it into success when there are several sets, and flag 4 when there is just one: {E, E}
  // with 2 succeeds, {E} with 2 is still an error.
  void SetErrorBehaviour(std::uint32_t in_flags) {
    m_connection.SetProperty(Quarn::DSI::DSI_CONN_ODBC_PARAMSET_EXECUTION_ERROR_BEHAVIOUR,
                             Quarn::Support::AttributeData::MakeNewUInt32AttributeData(in_flags));
  }

  ScriptedExecutor* m_executor;  // owned by the query executor
  OneExecutorEngine m_engine;
  SQLINTEGER m_numbers[4] = {10, 20, 30, 40};
  // No expectation uses 99, so an element the first execution leaves unwritten shows up in the
  // comparison.
  SQLUSMALLINT m_statusArray[4] = {99, 99, 99, 99};
  SQLULEN m_processed = 99;
};

// One row of the outcome table. The length of m_statuses is also the number of parameter sets that
// get bound.
struct OutcomeCase {
  IQueryExecutor::Result m_kind;
  std::vector<DSIParamSetStatus> m_statuses;
  std::uint32_t m_odbcVersion;
  std::uint32_t m_flags;
  // Row counts of the results, -1 for a result set.
  std::vector<int> m_results;
  SQLRETURN m_rc;
  SQLULEN m_processed;
  std::vector<SQLUSMALLINT> m_statusArray;
};

// With RESULT_FROM_PARAM_STATUS the sets decide the return code. One failure among two, {S, E}, is
// success in 3.x and an error in 2.x, while {E, E} is an error unless a flag says otherwise. The 5
// expected in the status array is SQL_PARAM_ERROR.
TEST_F(ExecutionTest, OutcomeFollowsResultKindStatusesVersionAndErrorBehaviour) {
  const std::uint32_t V2 = SQL_OV_ODBC2, V3 = SQL_OV_ODBC3;
  const IQueryExecutor::Result K0 = IQueryExecutor::RESULT_FROM_PARAM_STATUS;
  const OutcomeCase cases[] = {
      {K0, {S, S}, V3, 0, {5}, SQL_SUCCESS, 2, {0, 0}},
      {K0, {S, E}, V3, 0, {5}, SQL_SUCCESS, 2, {0, 5}},
      {K0, {S, E}, V2, 0, {5}, SQL_ERROR, 2, {0, 5}},
      {K0, {E, E}, V3, 0, {5}, SQL_ERROR, 2, {5, 5}},
      {K0, {E, E}, V3, 2, {5}, SQL_SUCCESS, 2, {5, 5}},
      {K0, {E, E}, V3, 4, {5}, SQL_ERROR, 2, {5, 5}},
      {K0, {E}, V3, 0, {5}, SQL_ERROR, 1, {5}},
      {K0, {E}, V3, 4, {5}, SQL_SUCCESS, 1, {5}},
      {K0, {E}, V3, 2, {5}, SQL_ERROR, 1, {5}},
      // No result, or only zero counts: no data in 3.x, success in 2.x.
      {K0, {S, S}, V3, 0, {}, SQL_NO_DATA, 2, {0, 0}},
      {K0, {S, S}, V3, 0, {0}, SQL_NO_DATA, 2, {0, 0}},
      {K0, {S, S}, V2, 0, {0}, SQL_SUCCESS, 2, {0, 0}},
      {K0, {S, S}, V3, 0, {0, -1}, SQL_SUCCESS, 2, {0, 0}},
      // The DSI decides: parameters processed waits until the results end.
      {IQueryExecutor::RESULT_SUCCESS, {E, E}, V3, 0, {5}, SQL_SUCCESS, 0, {5, 5}},
      {IQueryExecutor::RESULT_SUCCESS_WITH_INFO, {S}, V3, 0, {5}, SQL_SUCCESS_WITH_INFO, 0, {0}},
      {IQueryExecutor::RESULT_SUCCESS, {S}, V3, 0, {}, SQL_NO_DATA, 1, {0}},
  };
  // Nothing in this test takes over the fixture's executor, so it is freed here.
  delete m_executor;  // each case prepares its own
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.m_kind << ", sets " << c.m_statuses.size()
                                    << ", version " << c.m_odbcVersion << ", flags " << c.m_flags
                                    << ", results " << c.m_results.size());
    // Each round's QueryExecutor owns this one and frees it at the end of the round, so the member
    // must be replaced before it is used again.
    m_executor = new ScriptedExecutor;
    OneExecutorEngine engine(m_executor);
    QueryExecutor executor(QueryExecutor::MODE_EXECUTE_DIRECT, engine, quarn_wstring("q"), *this);
    BindIntegers(c.m_statuses.size());
    // The version and the error behaviour are read from the fixture, which is passed to the
    // executor as *this, so both are set before Execute.
    m_odbcVersion = c.m_odbcVersion;
    SetErrorBehaviour(c.m_flags);
    m_executor->m_kind = c.m_kind;
    m_executor->m_statuses = c.m_statuses;
    for (int result : c.m_results)
      m_executor->AddResult(result < 0, result < 0 ? 0 : result);

    executor.ResetAndCheckExecuteErrors();
    EXPECT_EQ(c.m_rc, executor.Execute());
    // Checked before the results are walked. In the rows where the DSI decides and a result is
    // waiting, the count is still 0 here.
    EXPECT_EQ(c.m_processed, m_processed);
    EXPECT_EQ(c.m_statusArray,
              std::vector<SQLUSMALLINT>(m_statusArray, m_statusArray + c.m_statuses.size()));
    EXPECT_EQ(1, m_executor->m_executions);
    // The error rows already expect the full number of sets above, so there is nothing left to
    // watch change.
    if (SQL_ERROR == c.m_rc)
      continue;
    // Parameters processed is final once the results end.
    while (executor.MoveToNextResult()) {
    }
    // For the rows that started at 0, reaching the end of the results brings the count up to the
    // number of sets.
    EXPECT_EQ(c.m_statuses.size(), m_processed);
  }
}

// Execute has to look past zero counts to choose between success and no data, as a result set may
// still follow. The two counts it has passed must be handed out all the same, in their place
// before the result set.
TEST_F(ExecutionTest, ZeroCountsArePresentedBeforeTheResultSetWithoutAdvancingTheDSI) {
  QueryExecutor executor(QueryExecutor::MODE_EXECUTE_DIRECT, m_engine, quarn_wstring("q"), *this);
  m_executor->AddResult(false, 0);
  m_executor->AddResult(false, 0);
  m_executor->AddResult(true, 0);
  executor.ResetAndCheckExecuteErrors();
  ASSERT_EQ(SQL_SUCCESS, executor.Execute());
  Quarn::DSI::IResult* first = executor.GetCurrentResult();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(Quarn::DSI::ROW_COUNT, first->GetResultType());
  ASSERT_TRUE(executor.MoveToNextResult());
  EXPECT_EQ(Quarn::DSI::ROW_COUNT, executor.GetCurrentResult()->GetResultType());
  ASSERT_TRUE(executor.MoveToNextResult());
  // The pointer comparison shows that the result set is the DSI's own object and that it comes
  // third, with neither zero count lost.
  EXPECT_EQ(m_executor->m_results[2].get(), executor.GetCurrentResult());
  EXPECT_FALSE(executor.MoveToNextResult());
  // Past the last result there is no current one, and the pointer is null.
  EXPECT_EQ(nullptr, executor.GetCurrentResult());
}

// The count is reported in 16 bits. Plain truncation would turn 65536 + 3 into 3 and 1 << 40 into
// 0, so larger counts are held at 65535.
TEST_F(ExecutionTest, ResultsCountSaturatesInsteadOfWrapping) {
  const Quarn::ODBC::ParameterSets sets(1, nullptr, false);
  Quarn::ODBC::ParameterSetStatusSet statuses(m_semantics, *m_executor, sets, nullptr, nullptr);
  Quarn::ODBC::OutputParamSetIter outputs(*this, statuses, 0);
  std::uint64_t processed = 0;
  for (std::uint64_t count : {3ull, 65535ull, 65536ull + 3, 1ull << 40}) {
    m_executor->m_resultCount = count;
    // The AutoPtr takes over the new ScriptedResults, so each round builds a fresh one that reads
    // the count just set.
    Quarn::ODBC::IQueryExecutorResultsToIResults results(
        AutoPtr<IQueryExecutor::Results>(new ScriptedExecutor::ScriptedResults(*m_executor)),
        &m_diag, statuses, outputs, *this, nullptr, &processed);
    EXPECT_EQ(std::min<std::uint64_t>(count, 65535), results.GetResultsCount()) << count;
  }
  // No QueryExecutor was built from m_engine, so the test frees the executor.
  delete m_executor;
}

// ResetAndCheckExecuteErrors alone must throw; Execute is not called, and the script must show no
// execution.
TEST_F(ExecutionTest, BindingsAreCheckedBeforeAnyValueIsConverted) {
  SQLINTEGER number = 1;
  SQL_DATE_STRUCT date{};
  // Where the error points: -1 and -1 for the statement as a whole, or 0 and the parameter number
  // when the binding is wrong whatever the set.
  struct Case {
    Quarn::Support::DiagState m_state;
    std::int64_t m_row;
    std::int64_t m_column;
  };
  // Parameters 1 and 3 of 3 bound: 07002 for the statement. Then an output parameter whose
  // SQL type cannot become its C type: 07006 naming it.
  delete m_executor;  // each case prepares its own
  for (const Case& c : {Case{Quarn::Support::DIAG_WRONG_COUNT_FIELD, -1, -1},
                        Case{Quarn::Support::DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, 0, 2}}) {
    SCOPED_TRACE(c.m_state);
    m_executor = new ScriptedExecutor;
    OneExecutorEngine engine(m_executor);
    QueryExecutor executor(QueryExecutor::MODE_EXECUTE_DIRECT, engine, quarn_wstring("q"),
                           *this);
    Bind(1, SQL_C_LONG, SQL_INTEGER, -1, &number, 4, nullptr);
    if (Quarn::Support::DIAG_WRONG_COUNT_FIELD == c.m_state) {
      // Parameter 2 is left unbound although the statement has three, so the highest bound number
      // is right and only the gap is wrong.
      Bind(3, SQL_C_LONG, SQL_INTEGER, -1, &number, 4, nullptr);
      m_executor->m_numParams = 3;
    } else {
      // An output is converted from SQL to C, so the pair is checked in that direction: an INTEGER
      // cannot become a date.
      Bind(2, SQL_C_TYPE_DATE, SQL_INTEGER, -1, &date, sizeof(date), nullptr, SQL_PARAM_OUTPUT);
      m_executor->m_numParams = 2;
    }
    try {
      executor.ResetAndCheckExecuteErrors();
      ADD_FAILURE() << "no error";
    } catch (const Quarn::Support::ErrorException& e) {
      EXPECT_EQ(c.m_row, e.GetRowNumber());
      EXPECT_EQ(c.m_column, e.GetColumnNumber());
      EXPECT_EQ(c.m_state, e.GetStateKey());
    }
    EXPECT_EQ(0, m_executor->m_executions);
    // The descriptors belong to the fixture and outlive the round. Without this, parameter 3 would
    // still be bound when the second case declares only two parameters.
    m_apd.DropRecord(3);
    m_apd.DropRecord(2);
    m_ipd.DropRecords();
  }
}

// Row-wise binding with a bind offset: the search reads each set's own length element.
TEST_F(ExecutionTest, DataAtExecSetsAreFoundThroughRowWiseBindingAndBindOffset) {
  // The value and its length lie side by side, so both pointers advance by the size of the whole
  // row.
  struct Row {
    SQLINTEGER m_value;
    SQLLEN m_length;
  };
  // The offset moves every pointer one row on: sets 1 to 4 are rows 1 to 4.
  Row rows[5] = {{0, SQL_DATA_AT_EXEC},
                 {0, 4},
                 {0, SQL_DATA_AT_EXEC},
                 {0, SQL_NULL_DATA},
                 {0, SQL_LEN_DATA_AT_EXEC(5)}};
  // Row 0 is bound but must not be read. Its length says data at execution, so ignoring the offset
  // would wrongly report set 1.
  Bind(1, SQL_C_LONG, SQL_INTEGER, -1, &rows[0].m_value, 4, &rows[0].m_length);
  // A bind type other than column-wise is the stride in bytes. Set n reads its length at the bound
  // address plus the offset plus (n - 1) strides, which is rows[n].
  Set(m_apd, 0, SQL_DESC_BIND_TYPE, sizeof(Row));
  m_apd.SetBindOffset(sizeof(Row));
  const Quarn::ODBC::ParameterSets sets(4, nullptr, true);
  Quarn::ODBC::ParameterSets::Iterator iterator(sets, true);
  std::vector<std::uint64_t> found;
  // The search starts at the iterator's current set and stops on a match, so Next is needed to
  // avoid finding that set again. Sets 1 and 3 hold a length of 4 and a NULL and are passed over;
  // set 4 matches through the SQL_LEN_DATA_AT_EXEC form.
  while (m_apd.FindNextDataAtExecParam(iterator, 1)) {
    found.push_back(iterator.GetApplicationParameterSet());
    if (!iterator.Next())
      break;
  }
  EXPECT_EQ((std::vector<std::uint64_t>{2, 4}), found);
  // Set numbers start at 1, so 0 marks an iterator that has run off the end.
  EXPECT_EQ(0u, iterator.GetApplicationParameterSet());
  delete m_executor;
}

// Three sets, the second ignored; parameter 1 (SQL_C_LONG into INTEGER) is converted by the
// layer before the DSI runs, parameter 2 (SQL_C_CHAR into VARCHAR) is pushed to the DSI.
class DataAtExecTest : public ExecutionTest {
protected:
  // For data at execution the bound addresses are not read as values. They come back as tokens
  // that tell the application which parameter is wanted.
  DataAtExecTest() {
    Bind(1, SQL_C_LONG, SQL_INTEGER, -1, m_tokenA, 4, m_lengths1);
    Bind(2, SQL_C_CHAR, SQL_VARCHAR, 100, m_tokenB, 0, m_lengths2);
    Set(m_apd, 0, SQL_DESC_ARRAY_SIZE, 3);
    SetPointer(m_apd, SQL_DESC_ARRAY_STATUS_PTR, m_operations);
    SetPointer(m_ipd, SQL_DESC_ARRAY_STATUS_PTR, m_statusArray);
    SetPointer(m_ipd, SQL_DESC_ROWS_PROCESSED_PTR, &m_processed);
    m_executor->m_numParams = 2;
  }

  // SQLParamData: the token and SQL_ATTR_PARAMS_PROCESSED_PTR, "" when no value is wanted.
  std::string ParamData(QueryExecutor& io_executor) {
    bool more = false;
    // The call also writes the wanted set to m_processed, so the count is read after it. "A3"
    // means parameter 1 of the application's set 3.
    void* token = io_executor.GetNextNeedDataPtr(more);
    if (!more)
      return "";
    // Tokens are told apart by address; the letters stored in the buffers play no part.
    const std::string name = (token == m_tokenA) ? "A" : (token == m_tokenB) ? "B" : "?";
    return name + std::to_string(m_processed);
  }

  char m_tokenA[8] = "A";
  char m_tokenB[8] = "B";
  SQLLEN m_lengths1[3] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
  // Both ways of announcing data at execution appear here. Set 2 announces it too, but being
  // ignored it must not be asked for.
  SQLLEN m_lengths2[3] = {SQL_LEN_DATA_AT_EXEC(10), SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
  SQLUSMALLINT m_operations[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
};

// The layer needs all values of parameter 1 before it can convert them and run the DSI, so A is
// asked for in both sets before B is asked for in either.
TEST_F(DataAtExecTest, ConvertedValuesComeFirstThenPushedOnesInApplicationNumbers) {
  QueryExecutor executor(QueryExecutor::MODE_EXECUTE_DIRECT, m_engine, quarn_wstring("q"), *this);
  executor.ResetAndCheckExecuteErrors();
  ASSERT_EQ(SQL_NEED_DATA, executor.Execute());
  EXPECT_EQ("A1", ParamData(executor));
  // Asked again until a piece arrives.
  EXPECT_EQ("A1", ParamData(executor));
  SQLINTEGER seven = 7, nine = 9;
  executor.PutData(&seven, sizeof(seven));
  EXPECT_EQ("A3", ParamData(executor));
  executor.PutData(&nine, sizeof(nine));
  // The pushed values: the application's set numbers, though the DSI numbers them 1 and 2.
  EXPECT_EQ("B1", ParamData(executor));
  // Two pieces for one value. They reach the DSI separately, as "1:2:ab" and "1:2:cd", and are not
  // joined.
  executor.PutData(const_cast<char*>("ab"), 2);
  executor.PutData(const_cast<char*>("cd"), 2);
  EXPECT_EQ("B3", ParamData(executor));
  executor.PutData(const_cast<char*>("xyz"), SQL_NTS);
  EXPECT_EQ("", ParamData(executor));
  // The DSI has not seen its inputs yet: in this mode CompleteExecution runs it, after the last
  // value has arrived.
  EXPECT_TRUE(m_executor->m_inputs.empty());
  // No result was scripted, hence SQL_NO_DATA and not an error.
  EXPECT_EQ(SQL_NO_DATA, executor.CompleteExecution());

  // Entries read set, parameter, piece, with the DSI's own numbering: the application's set 3 is
  // the DSI's set 2, because the ignored set is left out.
  EXPECT_EQ((std::vector<std::string>{"1:2:ab", "1:2:cd", "2:2:xyz"}), m_executor->m_pushed);
  EXPECT_EQ((std::vector<std::string>{"1: 7 PUSHED", "2: 9 PUSHED"}), m_executor->m_inputs);
  EXPECT_EQ(1, m_executor->m_finalized);
  // The count is in the application's numbers and includes the ignored set, so it ends at 3 and
  // not at 2.
  EXPECT_EQ(3u, m_processed);
  EXPECT_EQ(SQL_PARAM_SUCCESS, m_statusArray[0]);
  EXPECT_EQ(SQL_PARAM_UNUSED, m_statusArray[1]);
  EXPECT_EQ(SQL_PARAM_SUCCESS, m_statusArray[2]);
}

// The failing value is the DSI's set 2, but the error must carry row 3, the number the application
// knows.
TEST_F(DataAtExecTest, APiecesErrorNamesTheApplicationsSet) {
  QueryExecutor executor(QueryExecutor::MODE_EXECUTE_DIRECT, m_engine, quarn_wstring("q"), *this);
  executor.ResetAndCheckExecuteErrors();
  ASSERT_EQ(SQL_NEED_DATA, executor.Execute());
  SQLINTEGER seven = 7;
  // Both integers must be supplied before a value of parameter 2 is asked for.
  for (const char* token : {"A1", "A3"}) {
    EXPECT_EQ(token, ParamData(executor));
    executor.PutData(&seven, sizeof(seven));
  }
  EXPECT_EQ("B1", ParamData(executor));
  executor.PutData(const_cast<char*>("ab"), 2);
  EXPECT_EQ("B3", ParamData(executor));
  executor.PutData(const_cast<char*>("ab"), 2);
  try {
    // The value already has the piece "ab", so it can no longer become NULL.
    executor.PutData(nullptr, SQL_NULL_DATA);
    ADD_FAILURE() << "NULL after data";
  } catch (const Quarn::Support::ErrorException& e) {
    EXPECT_EQ(Quarn::Support::DIAG_NULL_CONCAT, e.GetStateKey());
    EXPECT_EQ(3, e.GetRowNumber());
    EXPECT_EQ(2, e.GetColumnNumber());
  }
}

// The driver's chunk size bounds what reaches the DSI at once.
TEST_F(ExecutionTest, ALongPushedValueReachesTheDSIInChunksOfTheDriversSize) {
  // The chunk size is a static shared by the whole process, so it is saved here and put back once
  // the execution is complete.
  const std::int32_t saved = Quarn::DSI::DSIDriverSingleton::m_maxPushParamDataChunkSize;
  Quarn::DSI::DSIDriverSingleton::m_maxPushParamDataChunkSize = 65532;
  char token[1] = {};
  SQLLEN length = SQL_DATA_AT_EXEC;
  Bind(1, SQL_C_BINARY, SQL_LONGVARBINARY, 0, token, 0, &length);
  m_executor->m_numParams = 1;
  QueryExecutor executor(QueryExecutor::MODE_EXECUTE_DIRECT, m_engine, quarn_wstring("q"), *this);
  executor.ResetAndCheckExecuteErrors();
  ASSERT_EQ(SQL_NEED_DATA, executor.Execute());
  bool more = false;
  EXPECT_EQ(static_cast<void*>(token), executor.GetNextNeedDataPtr(more));
  std::vector<char> value(200000, 'v');
  executor.PutData(value.data(), static_cast<std::int64_t>(value.size()));
  // Asking again marks the end of the value. It was the only one, so nothing more is wanted.
  executor.GetNextNeedDataPtr(more);
  EXPECT_FALSE(more);
  EXPECT_EQ(SQL_NO_DATA, executor.CompleteExecution());
  Quarn::DSI::DSIDriverSingleton::m_maxPushParamDataChunkSize = saved;
  std::vector<std::size_t> chunks;
  // Each entry starts with "1:1:", whose length is taken off to leave the size of the data.
  for (const std::string& pushed : m_executor->m_pushed)
    chunks.push_back(pushed.size() - std::string("1:1:").size());
  // 3 * 65532 is 196596, which leaves 3404 of the 200000 bytes for the last chunk.
  EXPECT_EQ((std::vector<std::size_t>{65532, 65532, 65532, 3404}), chunks);
}

TEST_F(DataAtExecTest, NullSetsAreNeverAskedFor) {
  SQLLEN indicators[3] = {SQL_NULL_DATA, 0, 0};
  // Here the indicator array is separate from the length array. Set 1 is NULL through its
  // indicator even though its length still announces data at execution, so the indicator has to
  // win.
  m_apd.SqlBindCol(1, SQL_C_LONG, 4, m_tokenA, m_lengths1, indicators);
  // Parameter 2 uses one array for both purposes, so writing NULL there is enough.
  m_lengths2[0] = SQL_NULL_DATA;
  QueryExecutor executor(QueryExecutor::MODE_EXECUTE_DIRECT, m_engine, quarn_wstring("q"), *this);
  executor.ResetAndCheckExecuteErrors();
  ASSERT_EQ(SQL_NEED_DATA, executor.Execute());
  SQLINTEGER nine = 9;
  EXPECT_EQ("A3", ParamData(executor));
  executor.PutData(&nine, sizeof(nine));
  EXPECT_EQ("B3", ParamData(executor));
  executor.PutData(const_cast<char*>("z"), 1);
  EXPECT_EQ("", ParamData(executor));
  EXPECT_EQ(SQL_NO_DATA, executor.CompleteExecution());
  // The NULLs reach the DSI as ordinary inputs of set 1, while set 2 shows the converted 9 and a
  // pushed value.
  EXPECT_EQ((std::vector<std::string>{"1: NULL NULL", "2: 9 PUSHED"}), m_executor->m_inputs);
}

// Errors of a piece carry the application's set and the parameter.
TEST_F(DataAtExecTest, RefusedPiecesNameTheSetAndParameter) {
  struct Case {
    const char* m_state;
    int m_pieces;  // pieces of parameter 1 (converted) before parameter 2's
    std::int64_t m_secondLength;
    std::int64_t m_row;
    std::int64_t m_column;
  } cases[] = {
      {"HY019", 2, 0, 1, 1},               // a second piece of an integer
      {"HY020", 0, SQL_NULL_DATA, 1, 2},   // NULL after data
      {"HY090", 0, -7, 1, 2},              // a negative length
  };
  delete m_executor;  // each case prepares its own
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_state);
    m_executor = new ScriptedExecutor;
    // The descriptors keep the bindings from the fixture's constructor, so only the parameter
    // count is set again.
    m_executor->m_numParams = 2;
    OneExecutorEngine engine(m_executor);
    QueryExecutor executor(QueryExecutor::MODE_EXECUTE_DIRECT, engine, quarn_wstring("q"), *this);
    executor.ResetAndCheckExecuteErrors();
    ASSERT_EQ(SQL_NEED_DATA, executor.Execute());
    SQLINTEGER seven = 7;
    try {
      ParamData(executor);
      executor.PutData(&seven, sizeof(seven));
      // The HY019 case throws here, on the second piece of the integer. The other two cases go on
      // to parameter 2 and fail on its second piece, after "ab" was accepted.
      if (2 == c.m_pieces)
        executor.PutData(&seven, sizeof(seven));
      ParamData(executor);
      executor.PutData(&seven, sizeof(seven));
      ParamData(executor);
      executor.PutData(const_cast<char*>("ab"), 2);
      executor.PutData(const_cast<char*>("cd"), c.m_secondLength);
      ADD_FAILURE() << "no error";
    } catch (const Quarn::Support::ErrorException& e) {
      EXPECT_EQ(c.m_row, e.GetRowNumber());
      EXPECT_EQ(c.m_column, e.GetColumnNumber());
    }
    // The statement then cancels: the execution is discarded and the next starts afresh.
    executor.CancelExecute(false);
    executor.ResetAndCheckExecuteErrors();
    // The progress of the discarded execution must not show in the new one.
    EXPECT_EQ(0u, m_processed);
    ASSERT_EQ(SQL_NEED_DATA, executor.Execute());
    // Asking starts again at the first parameter and set, whichever values had already been
    // supplied.
    EXPECT_EQ("A1", ParamData(executor));
  }
}

// Execute runs on this thread and is held inside the DSI until the second thread cancels. The
// cancel has to go through while the execution is under way, and must not throw the execution
// away.
TEST_F(ExecutionTest, CancelFromAnotherThreadReachesTheDSIAndKeepsTheExecution) {
  QueryExecutor executor(QueryExecutor::MODE_EXECUTE_DIRECT, m_engine, quarn_wstring("q"), *this);
  m_executor->m_blockUntilCancel = true;
  m_executor->AddResult(false, 1);
  executor.ResetAndCheckExecuteErrors();
  std::thread canceller([&] {
    // Waits until the DSI reports that it is blocked, so that the cancel arrives during the
    // execution and not before it.
    for (;;) {
      {
        // The lock is released before yielding; otherwise the executing thread might hardly get
        // the mutex to set the flag.
        std::lock_guard<std::mutex> guard(m_executor->m_mutex);
        if (m_executor->m_isBlocked)
          break;
      }
      std::this_thread::yield();
    }
    executor.CancelExecute(true);
  });
  EXPECT_EQ(SQL_SUCCESS, executor.Execute());
  // Joining first makes sure CancelExecute has returned before the counter is read.
  canceller.join();
  EXPECT_EQ(1, m_executor->m_cancels);
  // The execution and its results survived the cancel.
  EXPECT_NE(nullptr, executor.GetCurrentResult());
  EXPECT_FALSE(executor.MoveToNextResult());
}

// Streaming: the DSI runs first and asks for the values it wants; a set asked for ahead of the
// application's order has the earlier ones read and discarded. Parameter 1 is pushed text, sent
// at execution time in sets 1 and 3 of 3.
class StreamingTest : public ExecutionTest {
protected:
  // Values lie 8 bytes apart, one per set. Only set 2 has its text in the buffer; sets 1 and 3
  // announce theirs for later.
  StreamingTest() {
    Bind(1, SQL_C_CHAR, SQL_VARCHAR, 10, m_tokenB, 8, m_lengths);
    Set(m_apd, 0, SQL_DESC_ARRAY_SIZE, 3);
    SetPointer(m_ipd, SQL_DESC_ROWS_PROCESSED_PTR, &m_processed);
    m_executor->m_numParams = 1;
    m_executor->m_mode = IQueryExecutor::PUSHED_PARAM_STREAMING;
  }

  bool ParamData(QueryExecutor& io_executor) {
    bool more = false;
    void* token = io_executor.GetNextNeedDataPtr(more);
    if (more) {
      // The token is the bound address itself for every set, not the address of the set's element,
      // so sets 1 and 3 give the same pointer. The set is told by m_processed.
      EXPECT_EQ(static_cast<void*>(m_tokenB), token);
    }
    return more;
  }

  char m_tokenB[3][8] = {"B", "bb", "B"};
  SQLLEN m_lengths[3] = {SQL_DATA_AT_EXEC, SQL_NTS, SQL_DATA_AT_EXEC};
};

// The DSI asks for set 3 straight away, but the application can only be asked in its own order.
// Set 1 is therefore requested first, and its value is dropped.
TEST_F(StreamingTest, ASetAskedAheadHasTheEarlierOnesReadAndDiscarded) {
  m_executor->m_requests = {{3, 1}};
  QueryExecutor executor(QueryExecutor::MODE_EXECUTE_DIRECT, m_engine, quarn_wstring("q"), *this);
  executor.ResetAndCheckExecuteErrors();
  ASSERT_EQ(SQL_NEED_DATA, executor.Execute());
  // The inputs are already there when Execute returns, which is the difference from the other
  // mode: the DSI has seen its sets before any value was sent.
  EXPECT_EQ((std::vector<std::string>{"1: PUSHED", "2: bb", "3: PUSHED"}), m_executor->m_inputs);
  EXPECT_TRUE(ParamData(executor));
  EXPECT_EQ(1u, m_processed);
  executor.PutData(const_cast<char*>("one"), SQL_NTS);
  EXPECT_TRUE(ParamData(executor));
  EXPECT_EQ(3u, m_processed);
  executor.PutData(const_cast<char*>("three"), SQL_NTS);
  EXPECT_FALSE(ParamData(executor));
  EXPECT_EQ(SQL_NO_DATA, executor.CompleteExecution());
  // Only the value the DSI asked for was pushed; "one" was taken from the application and went no
  // further.
  EXPECT_EQ((std::vector<std::string>{"3:1:three"}), m_executor->m_pushed);
  EXPECT_EQ(1, m_executor->m_finalized);
}

// The script has three sets and one parameter. The requests are set 0, set 4, parameter 2, and set
// 2, which exists but has its value in the buffer and so nothing to send.
TEST_F(StreamingTest, AnInvalidRequestStopsTheExecutionEvenWhenTheDSICancelFails) {
  for (const std::pair<std::uint64_t, std::uint16_t> request :
       {std::make_pair(0ull, std::uint16_t(1)), std::make_pair(4ull, std::uint16_t(1)),
        std::make_pair(1ull, std::uint16_t(2)), std::make_pair(2ull, std::uint16_t(1))}) {
    SCOPED_TRACE(testing::Message() << request.first << ", " << request.second);
    // Frees the fixture's executor in the first round. Later rounds find the null pointer left at
    // the end of the loop body, for which delete does nothing.
    delete m_executor;
    m_executor = new ScriptedExecutor;
    m_executor->m_numParams = 1;
    m_executor->m_mode = IQueryExecutor::PUSHED_PARAM_STREAMING;
    m_executor->m_cancelThrows = true;
    m_executor->m_requests = {request};
    OneExecutorEngine engine(m_executor);
    QueryExecutor executor(QueryExecutor::MODE_EXECUTE_DIRECT, engine, quarn_wstring("q"),
                           *this);
    executor.ResetAndCheckExecuteErrors();
    try {
      executor.Execute();
      ADD_FAILURE() << "no error";
    } catch (const Quarn::Support::ErrorException& e) {
      // The error must describe the bad request; the exception thrown by the DSI's cancel must not
      // replace it.
      EXPECT_EQ("NoDataAtExecParameter", e.GetMessageKeyOrText().GetAsUTF8());
    }
    EXPECT_EQ(1, m_executor->m_cancels);
    executor.CancelExecute(false);
    // The execution was already stopped, so a further cancel does not reach the DSI again.
    EXPECT_EQ(1, m_executor->m_cancels);
    // The QueryExecutor of this round frees the object as it goes out of scope, so the member must
    // not keep the pointer for the next delete.
    m_executor = nullptr;
  }
}

// Output parameters: parameter 1 is SQL_PARAM_OUTPUT text into a 4-byte buffer, parameter 2 an
// SQL_PARAM_INPUT_OUTPUT integer bound without an indicator; three sets, the second ignored.
TEST_F(ExecutionTest, OutputsReachTheApplicationsBuffersOfTheirSets) {
  // The dots and the numbers 1 to 3 make an untouched buffer recognisable.
  char texts[3][4] = {"..", "..", ".."};
  SQLLEN textLengths[3] = {0, 0, 0};
  SQLINTEGER numbers[3] = {1, 2, 3};
  Bind(1, SQL_C_CHAR, SQL_VARCHAR, 20, texts, 4, textLengths, SQL_PARAM_OUTPUT);
  Bind(2, SQL_C_LONG, SQL_INTEGER, -1, numbers, 4, nullptr, SQL_PARAM_INPUT_OUTPUT);
  SQLUSMALLINT operations[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
  Set(m_apd, 0, SQL_DESC_ARRAY_SIZE, 3);
  SetPointer(m_apd, SQL_DESC_ARRAY_STATUS_PTR, operations);
  m_executor->m_numParams = 2;
  // DSI set 1 fits and writes the integer; DSI set 2 is too long and leaves the integer alone.
  m_executor->m_outputValues = {{"ab", "41"}, {"hello", ""}};
  QueryExecutor executor(QueryExecutor::MODE_EXECUTE_DIRECT, m_engine, quarn_wstring("q"), *this);
  executor.ResetAndCheckExecuteErrors();
  // No result was scripted, so the code is SQL_NO_DATA, and the outputs have been delivered all
  // the same.
  EXPECT_EQ(SQL_NO_DATA, executor.Execute());
  EXPECT_EQ("ab", std::string(texts[0]));
  EXPECT_EQ(2, textLengths[0]);
  EXPECT_EQ("..", std::string(texts[1]));
  // Four bytes hold three characters and the terminator, so "hello" is cut to "hel".
  EXPECT_EQ("hel", std::string(texts[2]));
  // The length is that of the whole value, 5, which lets the application see how much was cut.
  EXPECT_EQ(5, textLengths[2]);
  EXPECT_EQ(41, numbers[0]);
  EXPECT_EQ(2, numbers[1]);
  // Set 3 was executed, but the DSI wrote no integer for it, so the input value stays.
  EXPECT_EQ(3, numbers[2]);

  // One 01004, naming the application's set 3 and parameter 1.
  SQLLEN row = 0;
  SQLINTEGER column = 0;
  // The row number field is written as an SQLLEN and the column number as an SQLINTEGER, so the
  // variables need these different types.
  ASSERT_EQ(SQL_SUCCESS, m_diag.SQLGetDiagFieldW(1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr));
  ASSERT_EQ(SQL_SUCCESS,
            m_diag.SQLGetDiagFieldW(1, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr));
  EXPECT_EQ(3, row);
  EXPECT_EQ(1, column);
  // The value that fitted and the ignored set must not add warnings of their own.
  EXPECT_EQ(SQL_NO_DATA, m_diag.SQLGetDiagFieldW(2, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr));
}

}  // namespace
}  // namespace ExecutionTest
