// The input iterator over the application's parameter arrays: ignored sets skipped, sets
// numbered for the DSI, values collected before the execution kept in step after a failure.
#include "QueryManager/InputParamSetIter.h"

#include "DescriptorTestSupport.h"
#include "RecordingWarningListener.h"

#include "DataProcessing/PreConvertedPushedParameterData.h"
#include "Descriptor/AppDescriptor.h"
#include "Descriptor/DataParamSource.h"
#include "Descriptor/ImplParamDescriptor.h"
#include "Descriptor/ImplicitAppDescriptor.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <cstring>
#include <string>

namespace DescriptorTest {
namespace {

using Quarn::ODBC::InputParamSetIter;
using Quarn::ODBC::ParameterSets;

// Drives an input iterator over parameter arrays bound on real descriptors and checks what the DSI
// side would see. A test describes each parameter in the IPD, binds its arrays in the APD, fills
// the store with values collected beforehand if it needs them, and only then builds the iterator.
// Each Next converts one set, which ValueOf reads back as text; a set that cannot be converted
// makes Next throw.
SQLPOINTER IterPointer(std::int64_t in_value) {
  return reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(in_value));
}

class InputParamSetIterTest : public DescriptorFixture {
protected:
  // The converter reports to m_listener and the APD uses m_lock, so both are declared before the
  // members that take them.
  InputParamSetIterTest()
      : m_ipd(nullptr, &m_messages, nullptr, &m_owner),
        m_apd(nullptr, &m_messages, nullptr, false, m_lock, nullptr, m_connection),
        m_converter(&m_listener, *m_connection.GetSqlConverterFactory(),
                    *m_connection.GetTypeConversionInfo()) {}

  void Describe(SQLSMALLINT in_param, SQLSMALLINT in_sqlType, std::int64_t in_columnSize) {
    m_ipd.FindOrCreateRecord(in_param);
    ASSERT_EQ(SQL_SUCCESS,
              m_ipd.SQLSetDescFieldW(in_param, SQL_DESC_CONCISE_TYPE, IterPointer(in_sqlType), 0));
    ASSERT_EQ(SQL_SUCCESS, m_ipd.SQLSetDescFieldW(in_param, SQL_DESC_PARAMETER_TYPE,
                                                  IterPointer(SQL_PARAM_INPUT), 0));
    // A negative size leaves the length field alone, as the INTEGER parameter below does with -1.
    if (0 <= in_columnSize) {
      ASSERT_EQ(SQL_SUCCESS,
                m_ipd.SQLSetDescFieldW(in_param, SQL_DESC_LENGTH, IterPointer(in_columnSize), 0));
    }
  }

  // The value of input source in_index, as text ("NULL", "DEFAULT", "PUSHED").
  static std::string ValueOf(InputParamSetIter& in_iterator, std::size_t in_index) {
    std::vector<Quarn::DSI::IParameterSource*> sources;
    in_iterator.GetParameterSet()->GetParamSources(sources);
    // at() throws for an index beyond the set's sources, so a missing parameter fails the test
    // instead of reading stray memory.
    auto* source = static_cast<Quarn::ODBC::ExecuteParamSource*>(sources.at(in_index));
    // Tested before GetSqlData, because a value sent at execution time has nothing to read yet.
    if (source->IsPushedValue())
      return "PUSHED";
    if (source->IsInputDefaultValue())
      return "DEFAULT";
    Quarn::Support::SqlData& data = *source->GetSqlData();
    if (data.IsNull())
      return "NULL";
    return std::string(reinterpret_cast<const char*>(data.GetBuffer()), data.GetLength());
  }

  Quarn::Support::CriticalSection m_lock;
  Quarn::ODBC::ImplParamDescriptor m_ipd;
  Quarn::ODBC::ImplicitAppDescriptor m_apd;
  QuarnTest::RecordingWarningListener m_listener;
  Quarn::ODBC::ParamValueConverter m_converter;
};

TEST_F(InputParamSetIterTest, WalksTheNonIgnoredSetsNumberingThemForTheDSI) {
  Describe(1, SQL_VARCHAR, 10);
  Describe(2, SQL_VARCHAR, 10);
  char names[4][8] = {"one", "two", "three", "four"};
  SQLLEN lengths[4] = {SQL_NTS, SQL_NTS, SQL_NULL_DATA, SQL_NTS};
  // Parameter 2 is sent at execution time; no value was collected for it.
  SQLLEN atExec[4] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
  // Binding is column-wise, so the buffer length of 8 is also the step from one name to the next.
  m_apd.SqlBindCol(1, SQL_C_CHAR, 8, names, lengths, lengths);
  m_apd.SqlBindCol(2, SQL_C_CHAR, 8, names, atExec, atExec);
  const SQLUSMALLINT operations[4] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED,
                                      SQL_PARAM_PROCEED};
  const ParameterSets sets(4, operations, true);
  Quarn::ODBC::PreConvertedPushedParameterData store(2);
  InputParamSetIter iterator(m_apd, m_ipd, &m_listener, 2, sets, m_converter, store);
  EXPECT_EQ(3u, iterator.GetParameterSetCount());
  EXPECT_FALSE(iterator.IsEmpty());

  // Application rows 1, 3 and 4 become DSI sets 1, 2 and 3. Row 2 is ignored, and row 3 reads as
  // NULL because its indicator wins over the text "three".
  const char* expected[] = {"one", "NULL", "four"};
  for (std::uint64_t d = 1; d <= 3; ++d) {
    ASSERT_TRUE(iterator.Next());
    EXPECT_EQ(d, iterator.GetParameterSetIndex());
    EXPECT_EQ(expected[d - 1], ValueOf(iterator, 0));
    EXPECT_EQ("PUSHED", ValueOf(iterator, 1));
  }
  EXPECT_FALSE(iterator.Next());
}

TEST_F(InputParamSetIterTest, AFailedSetStepsOverItsCollectedValuesSoTheNextSetReadsItsOwn) {
  Describe(1, SQL_INTEGER, -1);
  Describe(2, SQL_VARCHAR, 10);
  char numbers[3][8] = {"1", "oops", "3"};
  SQLLEN lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
  // The macro encodes a length of 4 as -104, which marks the parameter as data-at-execution.
  SQLLEN atExec[3] = {SQL_LEN_DATA_AT_EXEC(4), SQL_LEN_DATA_AT_EXEC(4), SQL_LEN_DATA_AT_EXEC(4)};
  char token[8] = "token";
  m_apd.SqlBindCol(1, SQL_C_CHAR, 8, numbers, lengths, lengths);
  // For a data-at-execution parameter the data pointer is only a token for the application, so its
  // text must not turn up as a value.
  m_apd.SqlBindCol(2, SQL_C_CHAR, 0, token, atExec, atExec);

  Quarn::ODBC::PreConvertedPushedParameterData store(2);
  store.AddParameter(2, true);
  // Built on the IPD record, so the values carry parameter 2's SQL type. One source is refilled
  // for all three values, so the store has to keep them apart.
  Quarn::ODBC::ExecuteParamSource maker(&m_ipd.FindOrCreateRecord(2), true, false);
  for (const char* value : {"set1", "set2", "set3"}) {
    Quarn::Support::SqlData& data = *maker.GetSqlData();
    data.SetNull(false);
    data.SetLength(4);
    std::memcpy(data.GetBuffer(), value, 4);
    store.AddConvertedValue(2, &data);
  }

  // Without an operation array no set is ignored, so DSI set numbers equal application rows.
  const ParameterSets sets(3, nullptr, true);
  InputParamSetIter iterator(m_apd, m_ipd, &m_listener, 2, sets, m_converter, store);
  ASSERT_TRUE(iterator.Next());
  EXPECT_EQ("set1", ValueOf(iterator, 1));
  // Parameter 1 of set 2 fails before parameter 2 is reached, yet "set2" must still be consumed
  // from the store. Otherwise set 3 would read "set2".
  try {
    iterator.Next();
    ADD_FAILURE() << "set 2's text is no number";
  } catch (const Quarn::Support::ErrorException& e) {
    // The error names the application row and the parameter number, here row 2 and parameter 1.
    EXPECT_EQ(2, e.GetRowNumber());
    EXPECT_EQ(1, e.GetColumnNumber());
  }
  // The iterator stays usable after the throw, and the failed set keeps its number, so this one is
  // set 3 and not 2.
  ASSERT_TRUE(iterator.Next());
  EXPECT_EQ(3u, iterator.GetParameterSetIndex());
  EXPECT_EQ("set3", ValueOf(iterator, 1));
  EXPECT_FALSE(iterator.Next());
}

// A length of 3 promises three bytes that a null buffer cannot supply, so Next must throw before
// anything is read.
TEST_F(InputParamSetIterTest, RefusesANullBufferWithALengthThatNeedsData) {
  Describe(1, SQL_VARCHAR, 10);
  SQLLEN length = 3;
  m_apd.SqlBindCol(1, SQL_C_CHAR, 8, nullptr, &length, &length);
  const ParameterSets sets(1, nullptr, true);
  Quarn::ODBC::PreConvertedPushedParameterData store(1);
  InputParamSetIter iterator(m_apd, m_ipd, &m_listener, 1, sets, m_converter, store);
  try {
    iterator.Next();
    ADD_FAILURE() << "no data to read";
  } catch (const Quarn::Support::ErrorException& e) {
    // The message key is compared, so an error raised for another reason does not pass.
    EXPECT_EQ("InvalidNullPointerInputParamConv", e.GetMessageKeyOrText().GetAsUTF8());
  }
}

}
}
