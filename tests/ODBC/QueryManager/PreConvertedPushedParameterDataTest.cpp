// The store of data-at-execution values converted before the execution runs: values, NULL and
// default entries read back in order, pieces joined to the value before them, skipping.
#include "DataProcessing/PreConvertedPushedParameterData.h"

#include "ODBCDiagnostics/ODBCInternalException.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include "TypedDataTestSupport.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

namespace {

using Quarn::ODBC::PreConvertedPushedParameterData;
using Quarn::Support::AutoPtr;
using Quarn::Support::SqlData;
using Quarn::Support::SqlTypeMetadata;

class PreConvertedTest : public QuarnTest::TypedDataTest {
protected:
  // A value of the type with the given content; a column size of 0 for text keeps the
  // buffer at its smallest, so that reading a longer value must grow it.
  AutoPtr<SqlData> Make(std::int16_t in_sqlType, const std::string& in_bytes) {
    m_metadata.push_back(m_metadataFactory.CreateNewSqlTypeMetadata(
        in_sqlType, false, Quarn::Support::TDW_BUFFER_OWNED));
    AutoPtr<SqlData> data = m_factory.CreateNewSqlData(m_metadata.back().Get());
    data->SetLength(static_cast<std::uint32_t>(in_bytes.size()));
    if (!in_bytes.empty())
      std::memcpy(data->GetBuffer(), in_bytes.data(), in_bytes.size());
    data->SetNull(false);
    return data;
  }

  // "DEFAULT", "NULL" or the bytes read.
  std::string Read(PreConvertedPushedParameterData& io_store, std::uint16_t in_param,
                   SqlData& io_target) {
    if (!io_store.GetNextConvertedValue(in_param, io_target))
      return "DEFAULT";
    if (io_target.IsNull())
      return "NULL";
    return std::string(reinterpret_cast<const char*>(io_target.GetBuffer()),
                       io_target.GetLength());
  }

  Quarn::Support::SqlTypeMetadataFactory m_metadataFactory;
  Quarn::Support::SqlDataFactory m_factory;
  std::vector<AutoPtr<SqlTypeMetadata>> m_metadata;
};

TEST_F(PreConvertedTest, ReadsBackEachParametersValuesInOrderWithPiecesJoined) {
  PreConvertedPushedParameterData store(3);
  store.AddParameter(1, true);
  store.AddParameter(3, false);
  EXPECT_TRUE(store.HasPreConvertedValues(1));
  EXPECT_FALSE(store.HasPreConvertedValues(2));
  EXPECT_FALSE(store.HasPreConvertedValues(4));

  // Parameter 1, text: a value sent in three pieces, NULL, default, an empty value, a long one.
  store.AddConvertedValue(1, Make(SQL_VARCHAR, "ab").Get());
  store.JoinToLastValue(1, *Make(SQL_VARCHAR, "cde"));
  store.JoinToLastValue(1, *Make(SQL_VARCHAR, ""));
  AutoPtr<SqlData> null = Make(SQL_VARCHAR, "");
  null->SetNull(true);
  store.AddConvertedValue(1, null.Get());
  store.AddConvertedValue(1, nullptr);
  store.AddConvertedValue(1, Make(SQL_VARCHAR, "").Get());
  const std::string longText(300, 'x');
  store.AddConvertedValue(1, Make(SQL_VARCHAR, longText).Get());

  // Parameter 3, a fixed-size number, interleaved with parameter 1's values.
  std::int32_t numbers[] = {1, -2};
  store.AddConvertedValue(3, Make(SQL_INTEGER, std::string(reinterpret_cast<char*>(&numbers[0]), 4)).Get());
  store.AddConvertedValue(3, nullptr);
  store.AddConvertedValue(3, Make(SQL_INTEGER, std::string(reinterpret_cast<char*>(&numbers[1]), 4)).Get());

  AutoPtr<SqlData> text = Make(SQL_VARCHAR, "");
  AutoPtr<SqlData> number = Make(SQL_INTEGER, std::string(4, '\0'));
  EXPECT_EQ("abcde", Read(store, 1, *text));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&numbers[0]), 4), Read(store, 3, *number));
  EXPECT_EQ("NULL", Read(store, 1, *text));
  EXPECT_EQ("DEFAULT", Read(store, 1, *text));
  EXPECT_EQ("DEFAULT", Read(store, 3, *number));
  EXPECT_EQ("", Read(store, 1, *text));
  // The target is grown to the value instead of being assumed large enough.
  EXPECT_EQ(longText, Read(store, 1, *text));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&numbers[1]), 4), Read(store, 3, *number));

  // Past the last value: refused, never read beyond the store.
  EXPECT_THROW(store.GetNextConvertedValue(1, *text), Quarn::ODBC::ODBCInternalException);
  EXPECT_THROW(store.SkipNextConvertedValue(3), Quarn::ODBC::ODBCInternalException);
}

TEST_F(PreConvertedTest, SkippingKeepsTheFollowingSetsInStep) {
  PreConvertedPushedParameterData store(1);
  store.AddParameter(1, true);
  AutoPtr<SqlData> null = Make(SQL_VARBINARY, "");
  null->SetNull(true);
  store.AddConvertedValue(1, Make(SQL_VARBINARY, "set1").Get());
  store.AddConvertedValue(1, null.Get());
  store.AddConvertedValue(1, nullptr);
  store.AddConvertedValue(1, Make(SQL_VARBINARY, "set4").Get());
  store.SkipNextConvertedValue(1);
  store.SkipNextConvertedValue(1);
  store.SkipNextConvertedValue(1);
  AutoPtr<SqlData> target = Make(SQL_VARBINARY, "");
  EXPECT_EQ("set4", Read(store, 1, *target));
}

TEST_F(PreConvertedTest, RefusesToJoinAPieceToNoValue) {
  PreConvertedPushedParameterData store(2);
  store.AddParameter(1, true);
  store.AddParameter(2, false);
  EXPECT_THROW(store.JoinToLastValue(1, *Make(SQL_VARCHAR, "a")),
               Quarn::ODBC::ODBCInternalException);
  store.AddConvertedValue(1, nullptr);
  EXPECT_THROW(store.JoinToLastValue(1, *Make(SQL_VARCHAR, "a")),
               Quarn::ODBC::ODBCInternalException);
  std::int32_t number = 3;
  store.AddConvertedValue(2, Make(SQL_INTEGER, std::string(reinterpret_cast<char*>(&number), 4)).Get());
  EXPECT_THROW(store.JoinToLastValue(2, *Make(SQL_INTEGER, std::string(4, '\0'))),
               Quarn::ODBC::ODBCInternalException);
}

}
