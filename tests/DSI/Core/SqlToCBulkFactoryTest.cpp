// The connection's column-wise converter factory: which pairs it builds, the SQL_C_DEFAULT
// lookup, and the main check: every pair it builds converts a strided segment exactly as the
// registry's row-by-row converter converts each value alone.
#include "SqlToCBulkHarness.h"

#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <gtest/gtest.h>

#include <set>

using namespace QuarnBulkTest;

namespace {

// Compares positions in the enum: a SQL type declared after TDW_SQL_GUID is expected to build
// nothing. Reordering the enum or adding types to it changes what this says.
bool SwitchedOn(TDWType in_sql) { return in_sql <= TDW_SQL_GUID; }

TEST_F(BulkFactoryTest, BuildsEveryRowByRowPairOfItsRowsButTheNamedGaps) {
  // The row-by-row pairs that have no column-wise member.
  const std::set<std::pair<int, int>> gaps{{TDW_SQL_CHAR, TDW_C_LONG},
                                           {TDW_SQL_NUMERIC, TDW_C_LONG},
                                           {TDW_SQL_DECIMAL, TDW_C_LONG}};
  // Both loops walk the enums by number, so a type added between the end points is covered without
  // touching the test.
  for (int s = TDW_SQL_CHAR; s <= TDW_SQL_CUSTOM; ++s) {
    for (int c = TDW_C_CHAR; c <= TDW_C_NOTYPE; ++c) {
      // The default is no target of its own but a lookup of another C type, and has its own test
      // below.
      if (TDW_C_DEFAULT == c) continue;
      const TDWType sql = static_cast<TDWType>(s);
      const TDWType cType = static_cast<TDWType>(c);
      // All three conditions have to hold. CHAR to TDW_C_LONG fails on the gaps, VARCHAR to
      // TDW_C_LONG is not among them and fails on the row-by-row support, and LONGVARCHAR to
      // TDW_C_LONG passes all three.
      const bool expected = SwitchedOn(sql) && IsSqlToCSupported(sql, cType) &&
                            (0 == gaps.count({s, c}));
      EXPECT_EQ(expected, Builds(sql, cType)) << "sql " << s << " c " << c;
    }
  }
  // The pattern breaks the table states cell by cell.
  EXPECT_TRUE(Builds(TDW_SQL_LONGVARCHAR, TDW_C_LONG));
  for (TDWType sql : {TDW_SQL_CHAR, TDW_SQL_VARCHAR, TDW_SQL_WCHAR, TDW_SQL_WVARCHAR,
                      TDW_SQL_WLONGVARCHAR})
    EXPECT_FALSE(Builds(sql, TDW_C_LONG)) << sql;
  // The loop above compares with the row-by-row table and would still pass if both sides changed
  // together. These fixed answers would not. Neighbouring types may differ: the hour interval
  // converts to TINYINT, the minute interval does not.
  EXPECT_TRUE(Builds(TDW_SQL_INTERVAL_HOUR, TDW_C_TINYINT));
  EXPECT_FALSE(Builds(TDW_SQL_INTERVAL_MINUTE, TDW_C_TINYINT));
  EXPECT_FALSE(Builds(TDW_SQL_INTERVAL_DAY, TDW_C_BIT));
  EXPECT_FALSE(Builds(TDW_SQL_SINTEGER, TDW_C_INTERVAL_MINUTE_TO_SECOND));
  EXPECT_TRUE(Builds(TDW_SQL_SBIGINT, TDW_C_INTERVAL_MINUTE_TO_SECOND));
  EXPECT_TRUE(Builds(TDW_SQL_UTINYINT, TDW_C_TINYINT));
  // Dates, times and timestamps have no path to numbers, bits or intervals.
  for (TDWType sql : {TDW_SQL_TYPE_DATE, TDW_SQL_TYPE_TIME, TDW_SQL_TYPE_TIMESTAMP})
    for (TDWType c : {TDW_C_SLONG, TDW_C_DOUBLE, TDW_C_NUMERIC, TDW_C_BIT, TDW_C_INTERVAL_DAY})
      EXPECT_FALSE(Builds(sql, c)) << sql << " " << c;
  for (TDWType c : {TDW_C_CHAR, TDW_C_WCHAR, TDW_C_BINARY, TDW_C_GUID})
    EXPECT_TRUE(Builds(TDW_SQL_GUID, c)) << c;
  EXPECT_FALSE(Builds(TDW_SQL_GUID, TDW_C_SLONG));
  // Works in one direction only: a GUID converts to binary, as checked above, but binary does not
  // convert to a GUID.
  EXPECT_FALSE(Builds(TDW_SQL_VARBINARY, TDW_C_GUID));
}

TEST_F(BulkFactoryTest, DefaultCTypeLooksUpTheColumnsDefault) {
  EXPECT_TRUE(Builds(TDW_SQL_CHAR, TDW_C_DEFAULT));
  EXPECT_TRUE(Builds(TDW_SQL_WLONGVARCHAR, TDW_C_DEFAULT));
  EXPECT_TRUE(Builds(TDW_SQL_INTERVAL_YEAR_TO_MONTH, TDW_C_DEFAULT));
  // CUSTOM's default, binary, has no cell; NOTYPE has no default at all.
  EXPECT_FALSE(Builds(TDW_SQL_CUSTOM, TDW_C_DEFAULT));
  // Asking for the default of a type that has none is an error, whereas the same type with an
  // explicit C type, checked below, just builds nothing.
  const TypedDataTest::ThrownError error =
      TypedDataTest::CatchError([&] { Builds(TDW_SQL_NOTYPE, TDW_C_DEFAULT); });
  EXPECT_TRUE(error.m_thrown);
  EXPECT_EQ("InvalidArgumentParam", error.m_key);
  EXPECT_FALSE(Builds(TDW_SQL_NOTYPE, TDW_C_CHAR));
}

TEST_F(BulkFactoryTest, OneFactoryPerConnectionAndANewConverterPerCall) {
  EXPECT_EQ(m_factory, m_connection.GetSqlToCBulkConverterFactory());
  // Shares the environment with the fixture's connection, so a different factory shows that it
  // belongs to the connection and not to the environment.
  DSICoreTest::TestConnection other(&m_environment);
  EXPECT_NE(m_factory, other.GetSqlToCBulkConverterFactory());
  AutoPtr<SqlTypeMetadata> sql = SqlType(TDW_SQL_VARCHAR);
  std::unique_ptr<SqlCData> c = CType(TDW_C_INTERVAL_DAY);
  AutoPtr<ISqlToCBulkConverter> first = m_factory->Create(*sql, *c->GetMetadata(), m_warnings);
  AutoPtr<ISqlToCBulkConverter> second = m_factory->Create(*sql, *c->GetMetadata(), m_warnings);
  ASSERT_FALSE(first.IsNull());
  // Both converters are alive here, so different addresses prove two separate objects and not one
  // address used again.
  EXPECT_NE(first.Get(), second.Get());
  // The listener is handed over at build time, but building alone posts nothing.
  EXPECT_TRUE(m_warnings.m_posts.empty());
}

// A connection whose registry has its own DOUBLE-to-C_CHAR converter.
class CustomDoubleTextConnection : public DSICoreTest::TestConnection {
public:
  using TestConnection::TestConnection;
  // Replaces the registry for this connection only. The registry is a member, so the pointer is
  // valid as long as the connection.
  SqlConverterFactory* GetSqlConverterFactory() override { return &m_converters; }

private:
  // Exists only so that the registry has something non-null to return for the pair; its null
  // conversion result is not looked at here.
  class Unused : public ISqlToCConverter {
  public:
    AutoPtr<ConversionResult> Convert(SqlData&, SqlCData&) override {
      return AutoPtr<ConversionResult>();
    }
  };
  class Converters : public SqlConverterFactory {
  public:
    // A null answer means that the connection has no converter of its own for the pair, so only
    // DOUBLE to C_CHAR is affected.
    AutoPtr<ISqlToCConverter> CreateNewCustomSqlToCConverter(const SqlData& in_source,
                                                             const SqlCData& in_target,
                                                             IWarningListener*) override {
      if ((TDW_SQL_DOUBLE == in_source.GetMetadata()->GetTDWType()) &&
          (TDW_C_CHAR == in_target.GetMetadata()->GetTDWType()))
        return AutoPtr<ISqlToCConverter>(new Unused());
      return AutoPtr<ISqlToCConverter>();
    }
  } m_converters;
};

TEST_F(BulkFactoryTest, APairWithTheConnectionsOwnRowConverterKeepsTheRowRoad) {
  // Its column-wise twin would write other values than the row road.
  CustomDoubleTextConnection custom(&m_environment);
  ISqlToCBulkConverterFactory* customFactory = custom.GetSqlToCBulkConverterFactory();
  // The second case shares the source with the refused pair and the third shares its target, so
  // the refusal has to depend on the exact pair and not on one side of it.
  const struct {
    TDWType m_sql;
    TDWType m_c;
    bool m_builds;
  } cases[] = {
      {TDW_SQL_DOUBLE, TDW_C_CHAR, false},
      {TDW_SQL_DOUBLE, TDW_C_DOUBLE, true},
      {TDW_SQL_SINTEGER, TDW_C_CHAR, true},
  };
  for (const auto& c : cases) {
    AutoPtr<SqlTypeMetadata> sql = SqlType(c.m_sql);
    std::unique_ptr<SqlCData> target = CType(c.m_c);
    EXPECT_EQ(c.m_builds,
              !customFactory->Create(*sql, *target->GetMetadata(), m_warnings).IsNull())
        << "sql " << c.m_sql << " c " << c.m_c;
    // The fixture's ordinary connection builds all three pairs, so the refusal above can only come
    // from the custom registry.
    EXPECT_TRUE(Builds(c.m_sql, c.m_c)) << "sql " << c.m_sql << " c " << c.m_c;
  }
}

TEST_F(BulkEquivalenceTest, TextSourcesConvertAsRowByRow) {
  CompareRows(TDW_SQL_CHAR, TDW_SQL_WLONGVARCHAR);
}

TEST_F(BulkEquivalenceTest, IntervalSourcesConvertAsRowByRow) {
  CompareRows(TDW_SQL_INTERVAL_DAY, TDW_SQL_INTERVAL_YEAR_TO_MONTH);
}

// One row of the wiring test. The two lengths differ in each case, so the bytes written show which
// of them the converter obeyed.
struct WiringCase {
  const char* m_name;
  TDWType m_cType;
  EncodingType m_cEncoding;
  std::int64_t m_builtLength;    // the bound length when the converter is built
  std::int64_t m_convertLength;  // the capacity Convert is given
  std::string m_written;         // the first bytes of the row's buffer
  std::int64_t m_length;
};

TEST_F(BulkEquivalenceTest, BuildTimeLengthsAndEncodingsHold) {
  // The copies keep the length they were built with; the transcoder takes the room it is
  // given; the encodings are those of build time, whatever the description says later.
  const WiringCase cases[] = {
      {"identity copy", TDW_C_CHAR, ENC_UTF8, 10, 4, std::string("abcdefghi\0", 10), 12},
      {"binary", TDW_C_BINARY, ENC_UTF16_LE, 10, 4, "abcdefghij", 12},
      {"transcoder", TDW_C_WCHAR, ENC_UTF16_LE, 100, 8, std::string("a\0b\0c\0\0\0", 8), 24},
  };
  // The source has 12 characters. Built with 10, the identity copy writes 9 and a terminator,
  // ignoring the 4 passed later, and binary writes 10 bytes without one. The transcoder ignores
  // its build length of 100 and fits 8 bytes: three two-byte units plus a two-byte terminator. The
  // length is always that of the whole value, so 12, 12 and 24.
  for (const WiringCase& c : cases) {
    AutoPtr<SqlTypeMetadata> sql = SqlType(TDW_SQL_VARCHAR);
    std::unique_ptr<SqlCData> target = CType(c.m_cType);
    // Set before Create, since the length and encoding are taken over when the converter is built.
    target->GetMetadata()->SetOctetLength(static_cast<std::uint64_t>(c.m_builtLength));
    target->GetMetadata()->SetEncoding(c.m_cEncoding);
    AutoPtr<ISqlToCBulkConverter> converter =
        m_factory->Create(*sql, *target->GetMetadata(), m_warnings);
    ASSERT_FALSE(converter.IsNull());
    // Changed after the build and before the conversion. A converter that read the descriptions
    // late would use a length of 1 or a wrong encoding, and the bytes would differ.
    target->GetMetadata()->SetEncoding(ENC_UTF32_LE);
    target->GetMetadata()->SetOctetLength(1);
    sql->SetEncoding(ENC_UTF16_BE);
    // Starts false, so the check below passes only if the conversion run reports that the bytes
    // between the rows were left alone.
    bool gapsIntact = false;
    const std::vector<RowOutcome> rows = Bulk(*converter, {{false, "abcdefghijkl"}},
                                              c.m_convertLength, c.m_written.size(),
                                              SEGMENT_KIND_VALUE_LIST, gapsIntact);
    EXPECT_TRUE(gapsIntact) << c.m_name;
    EXPECT_EQ(c.m_written, rows[0].m_bytes) << c.m_name;
    EXPECT_EQ(c.m_length, rows[0].m_length) << c.m_name;
    // SQLSTATE 01004 reports truncated data, and each case cuts its value short.
    EXPECT_EQ("01004", rows[0].m_post) << c.m_name;
  }
}

}  // namespace
