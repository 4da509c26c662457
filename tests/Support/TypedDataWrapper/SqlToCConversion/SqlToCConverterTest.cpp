// The per-value converter, the builders and the registry's SQL-to-C table.
#include "SqlToCHarness.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlToCConversion/TavSqlToCConverter.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <bitset>
#include <stdexcept>

using namespace Quarn::Support;
using namespace QuarnTest;

namespace {

class SqlToCConverterTest : public SqlToCTest {
protected:
  // The registry's table, read through a subclass.
  struct TableReader : SqlConverterFactory {
    SqlToCConverterBuilder Cell(int in_source, int in_target) const {
      return m_sqlToCBuilders[in_source][in_target];
    }
  };
  TableReader m_table;
};

TEST_F(SqlToCConverterTest, TableHoldsExactlyTheCataloguedPairsOfTheMatrix) {
  int matrix = 0;
  for (int s = 0; s < TDW_TYPE_COUNT; ++s) {
    matrix += static_cast<int>(std::bitset<64>(SqlToCTargetsOf(static_cast<TDWType>(s))).count());
    for (int t = 0; t < TDW_TYPE_COUNT; ++t) {
      const TDWType source = static_cast<TDWType>(s);
      const TDWType target = static_cast<TDWType>(t);
      const bool characterCell = IsCharSqlType(source) && ((TDW_C_CHAR == t) || (TDW_C_WCHAR == t));
      const bool catalogued = characterCell || (SqlToCAlgorithm::NONE != SqlToCAlgorithmOf(source, target));
      EXPECT_EQ(catalogued, nullptr != m_table.Cell(s, t)) << s << " to " << t;
      if (catalogued) {
        EXPECT_TRUE(IsSqlToCSupported(source, target)) << s << " to " << t;
      }
    }
  }
  EXPECT_EQ(887, matrix);
  EXPECT_NE(nullptr, m_table.Cell(TDW_SQL_GUID, TDW_C_GUID));
  EXPECT_EQ(nullptr, m_table.Cell(TDW_SQL_GUID, TDW_C_SLONG));
  EXPECT_FALSE(IsSqlToCSupported(TDW_SQL_SINTEGER, TDW_C_INTERVAL_MINUTE_TO_SECOND));
  EXPECT_TRUE(IsSqlToCSupported(TDW_SQL_SINTEGER, TDW_C_INTERVAL_MINUTE));
  EXPECT_TRUE(IsSqlToCSupported(TDW_SQL_UINTEGER, TDW_C_INTERVAL_MINUTE_TO_SECOND));
  // Every source reaches a binary buffer.
  for (int s = TDW_SQL_CHAR; s <= TDW_SQL_GUID; ++s) EXPECT_NE(nullptr, m_table.Cell(s, TDW_C_BINARY));
}

TEST_F(SqlToCConverterTest, NullMarksTheTargetAndKeepsItsLength) {
  AutoPtr<SqlData> value = MakeValue(SQL_VARCHAR, "abc");
  SqlCData target(m_cMetadataFactory, SQL_C_CHAR);
  target.GetMetadata()->SetOctetLength(10);
  unsigned char buffer[10] = {};
  target.SetData(buffer);
  AutoPtr<ISqlToCConverter> converter =
      m_converterFactory.CreateNewSqlToCConverter(*value, target, &m_warnings);
  target.SetConvertedLength(77);
  value->SetNull(true);
  EXPECT_TRUE(converter->Convert(*value, target).IsNull());
  EXPECT_TRUE(target.IsNull());
  EXPECT_EQ(77, target.GetConvertedLength());
  value->SetNull(false);
  EXPECT_TRUE(converter->Convert(*value, target).IsNull());
  EXPECT_FALSE(target.IsNull());
  EXPECT_EQ(3, target.GetConvertedLength());
  EXPECT_EQ(std::string("abc\0", 4), std::string(reinterpret_cast<char*>(buffer), 4));
}

TEST_F(SqlToCConverterTest, CapacityIsTheFixedSizeOrTheOctetLength) {
  struct CapacityCase {
    std::int16_t sqlType;
    std::int16_t cType;
    std::uint64_t octetLength;
    std::int64_t capacity;
  };
  const CapacityCase cases[] = {
      {SQL_INTEGER, SQL_C_SLONG, 100, 4},
      {SQL_DECIMAL, SQL_C_NUMERIC, 4, 19},
      {SQL_VARCHAR, SQL_C_CHAR, 0, 0},
      // The bound length of a fixed-length C type is ignored, 0 included.
      {SQL_GUID, SQL_C_GUID, 0, 16},
      {SQL_GUID, SQL_C_GUID, 40, 16},
      {SQL_BIT, SQL_C_BIT, 0, 1},
      {SQL_DOUBLE, SQL_C_DOUBLE, 0, 8},
      {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, 0, 16},
      {SQL_TYPE_DATE, SQL_C_TYPE_DATE, 0, 6},
      {SQL_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY_TO_SECOND, 0, 28},
      {SQL_VARBINARY, SQL_C_BINARY, ~std::uint64_t(0), INT64_MAX},
  };
  for (const CapacityCase& c : cases) {
    AutoPtr<SqlData> value = MakeValue(c.sqlType, "");
    SqlCData target(m_cMetadataFactory, c.cType);
    target.GetMetadata()->SetOctetLength(c.octetLength);
    EXPECT_EQ(c.capacity, SqlToCCapacity(*target.GetMetadata()));
  }
}

// A functor that posts what it is told, or throws.
struct ScriptedFunctor {
  explicit ScriptedFunctor(const SqlToCBuildContext&) {}
  void operator()(const void*, std::int64_t, void*, std::int64_t& io_length,
                  IConversionListener& in_listener) {
    io_length = 5;
    for (const ConversionResult* result : m_posts) in_listener.Post(*result);
    if (m_throw) throw std::runtime_error("allocation");
  }
  std::vector<const ConversionResult*> m_posts;
  bool m_throw = false;
};

TEST_F(SqlToCConverterTest, ConvertReturnsTheLastPostAndLetsExceptionsPass) {
  AutoPtr<SqlData> value = MakeValue(SQL_VARCHAR, "x");
  SqlCData target(m_cMetadataFactory, SQL_C_CHAR);
  const SqlToCBuildContext context{*value->GetMetadata(), *target.GetMetadata(), 9, ENC_UTF16_LE};
  TavSqlToCConverter<ScriptedFunctor> converter(ScriptedFunctor(context), 9);
  converter.GetFunctor().m_posts = {ConversionResult::MAKE_STRING_TRUNCATION(),
                                    ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL)};
  AutoPtr<ConversionResult> result = converter.Convert(*value, target);
  ASSERT_FALSE(result.IsNull());
  EXPECT_EQ("22003 small", OutcomeName(*result));
  EXPECT_NE(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL), result.Get());
  EXPECT_EQ(5, target.GetConvertedLength());

  target.SetConvertedLength(-1);
  converter.GetFunctor().m_throw = true;
  EXPECT_THROW(converter.Convert(*value, target), std::runtime_error);
  EXPECT_EQ(-1, target.GetConvertedLength());
}

TEST_F(SqlToCConverterTest, DefaultCTypeResolvesToTheSourcesDefault) {
  AutoPtr<SqlData> value = MakeValue(SQL_GUID, std::string(20, '\0'));
  const ConversionRun run = Run(*value, SQL_C_DEFAULT, 16);
  EXPECT_EQ(16, run.length);
  EXPECT_EQ("", run.outcome);
}

}  // namespace
