// The per-value parameter converter, the builders' sizing data and the cells the registry
// fills for parameters.
#include "CToSqlHarness.h"
#include "../ThrownError.h"

#include "Support/TypedDataWrapper/CToSqlConversion/CToSqlFunctor.h"
#include "Support/TypedDataWrapper/CToSqlConversion/TavCToSqlConverter.h"
#include "Support/TypedDataWrapper/ConverterTables.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <climits>
#include <map>
#include <set>

using namespace Quarn::Support;
using namespace QuarnTest;
using ::TypedDataTest::CatchError;
using ::TypedDataTest::ThrownError;

namespace {

/// A functor that does what the test tells it and records how it was called.
struct ScriptedFunctor {
  explicit ScriptedFunctor(const CToSqlBuildContext&) {}
  std::int64_t SizeFor(std::int64_t) const { return m_size; }
  void operator()(const void* in_source, std::int64_t in_sourceLength, void*,
                  std::int64_t& io_length, IConversionListener& in_listener) {
    ++m_calls;
    m_entryLength = io_length;
    m_sourceLength = in_sourceLength;
    m_source = in_source;
    for (const ConversionResult* result : m_posts) in_listener.Post(*result);
    io_length = m_produced;
  }
  std::int64_t m_size = 0;
  std::int64_t m_produced = 0;
  std::vector<const ConversionResult*> m_posts;
  int m_calls = 0;
  std::int64_t m_entryLength = -1;
  std::int64_t m_sourceLength = -1;
  const void* m_source = nullptr;
};

class TavCToSqlConverterTest : public CToSqlTest {
protected:
  TavCToSqlConverterTest()
      : m_cType(m_cMetadataFactory, SQL_C_CHAR),
        m_target(MakeTarget(SQL_VARCHAR, Length(100))),
        m_converter(CToSqlBuildContext{*m_cType.GetMetadata(), *m_target->GetMetadata()}) {
    m_cType.SetData(m_bytes);
    m_cType.SetOffset(2);
    m_cType.SetLength(5);
  }
  ScriptedFunctor& Functor() { return m_converter.GetFunctor(); }
  ParamRun Convert() { return Settle(m_converter.Convert(m_cType, *m_target), *m_target); }

  unsigned char m_bytes[8] = {};
  SqlCData m_cType;
  AutoPtr<SqlData> m_target;
  TavCToSqlConverter<ScriptedFunctor> m_converter;
};

struct SizingCase {
  const char* name;
  std::int64_t size;  // what the functor asks the value to be sized to
  std::int64_t produced;  // the length the functor reports
  std::vector<const ConversionResult*> posts;
  std::uint32_t length;  // the SQL value's length afterwards
  std::uint64_t converted;
  std::string outcome;
};

// The value is sized, then shrunk to what the functor produced; a value that did not fit keeps
// the size and reports what it needed; only the last outcome reaches the caller.
TEST_F(TavCToSqlConverterTest, SizesRunsShrinksAndReturnsTheLastOutcome) {
  const ConversionResult* cut = ConversionResult::MAKE_STRING_TRUNCATION();
  const ConversionResult* refused = ConversionResult::MAKE_STRING_TRUNCATION_ERR();
  const ConversionResult* large = ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_LARGE);
  const SizingCase cases[] = {
      {"fits", 20, 7, {}, 7, 7, ""},
      {"needs more", 20, 30, {refused}, 20, 30, "22001"},
      {"exactly", 20, 20, {}, 20, 20, ""},
      {"cut marked negative", 20, -4, {cut}, 4, 4, "01004"},
      {"reserved indicator counts as 0", 20, INT64_MIN, {}, 0, 0, ""},
      {"first past the reserved values", 20, INT64_MIN + 6, {}, 20,
       static_cast<std::uint64_t>(INT64_MAX) - 5, ""},
      {"warning then error", 20, 20, {cut, large}, 20, 20, "22003 large"},
      {"error then warning", 20, 20, {large, cut}, 20, 20, "01004"},
      {"negative size", -3, 0, {}, 0, 0, ""},
  };
  for (const SizingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Functor().m_size = c.size;
    Functor().m_produced = c.produced;
    Functor().m_posts = c.posts;
    const ParamRun run = Convert();
    EXPECT_EQ(c.outcome, run.outcome);
    EXPECT_EQ(c.length, run.length);
    EXPECT_EQ(c.converted, run.converted);
    EXPECT_EQ(std::max<std::int64_t>(c.size, 0), Functor().m_entryLength);
  }
  EXPECT_EQ(m_bytes + 2, Functor().m_source);
  EXPECT_EQ(5, Functor().m_sourceLength);
}

TEST_F(TavCToSqlConverterTest, NullPassesWithoutTheFunctorAndTheNextValueClearsIt) {
  Functor().m_size = 4;
  Functor().m_produced = 4;
  m_target->SetConvertedLength(77);
  m_cType.SetNull(true);
  ParamRun run = Convert();
  EXPECT_TRUE(run.isNull);
  EXPECT_EQ("", run.outcome);
  EXPECT_EQ(0, Functor().m_calls);
  EXPECT_EQ(77u, m_target->GetConvertedLength());

  m_cType.SetNull(false);
  run = Convert();
  EXPECT_FALSE(run.isNull);
  EXPECT_EQ(1, Functor().m_calls);
  EXPECT_EQ(4u, run.converted);
}

// A negative application length is never taken as bytes to read past the value.
TEST_F(TavCToSqlConverterTest, NegativeSourceLengthsAreNormalised) {
  for (const std::pair<std::int64_t, std::int64_t>& c :
       {std::pair<std::int64_t, std::int64_t>{-5, 5}, {INT64_MIN, 0}, {INT64_MIN + 5, 0}}) {
    m_cType.SetLength(c.first);
    Convert();
    EXPECT_EQ(c.second, Functor().m_sourceLength);
  }
}

// Target capacities of the character targets, as the builders work them out.
struct CapacityCase {
  const char* name;
  TDWType cType;
  std::int16_t cOdbcType;
  std::int16_t sqlType;
  std::uint64_t sqlLength;
  std::int16_t cPrecision;  // -1: the C type's default
  std::uint64_t cLength;  // 0: the C type's default
  EncodingType sqlEncoding;
  std::int64_t capacity;
};

TEST_F(CToSqlTest, BuildersSizeCharacterTargetsByTheLongestText) {
  const CapacityCase cases[] = {
      {"slong, short column", TDW_C_SLONG, SQL_C_SLONG, SQL_VARCHAR, 5, -1, 0, ENC_UTF8, 5},
      {"slong, long column", TDW_C_SLONG, SQL_C_SLONG, SQL_VARCHAR, 100, -1, 0, ENC_UTF8, 11},
      {"slong, wide", TDW_C_SLONG, SQL_C_SLONG, SQL_WVARCHAR, 100, -1, 0, ENC_UTF16_LE, 24},
      {"double, wide", TDW_C_DOUBLE, SQL_C_DOUBLE, SQL_WVARCHAR, 100, -1, 0, ENC_UTF16_LE, 48},
      {"double, wide utf32", TDW_C_DOUBLE, SQL_C_DOUBLE, SQL_WCHAR, 10, -1, 0, ENC_UTF32_LE, 40},
      {"numeric", TDW_C_NUMERIC, SQL_C_NUMERIC, SQL_LONGVARCHAR, 1000, -1, 0, ENC_UTF8, 136},
      {"utinyint", TDW_C_UTINYINT, SQL_C_UTINYINT, SQL_CHAR, 100, -1, 0, ENC_UTF8, 3},
      {"float", TDW_C_FLOAT, SQL_C_FLOAT, SQL_CHAR, 100, -1, 0, ENC_UTF8, 14},
      {"date", TDW_C_TYPE_DATE, SQL_C_TYPE_DATE, SQL_CHAR, 100, -1, 0, ENC_UTF8, 11},
      {"timestamp default", TDW_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_VARCHAR, 100, -1, 0, ENC_UTF8, 27},
      {"timestamp 0", TDW_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_VARCHAR, 100, 0, 0, ENC_UTF8, 21},
      {"time 3", TDW_C_TYPE_TIME, SQL_C_TYPE_TIME, SQL_VARCHAR, 100, -1, 3, ENC_UTF8, 12},
      {"time 3, short column", TDW_C_TYPE_TIME, SQL_C_TYPE_TIME, SQL_VARCHAR, 8, -1, 3, ENC_UTF8, 8},
      {"day to second 2, 6", TDW_C_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY_TO_SECOND, SQL_CHAR, 50, 6, 2, ENC_UTF8, 20},
      {"day to second 2, 0", TDW_C_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY_TO_SECOND, SQL_CHAR, 50, 0, 2, ENC_UTF8, 13},
      {"guid narrow", TDW_C_GUID, SQL_C_GUID, SQL_CHAR, 35, -1, 0, ENC_UTF8, 35},
      {"guid wide ignores the length", TDW_C_GUID, SQL_C_GUID, SQL_WCHAR, 10, -1, 0, ENC_UTF16_LE, 72},
      {"bit", TDW_C_BIT, SQL_C_BIT, SQL_CHAR, 100, -1, 0, ENC_UTF8, 1},
      {"bit wide", TDW_C_BIT, SQL_C_BIT, SQL_WCHAR, 100, -1, 0, ENC_UTF32_LE, 4},
      {"no length: the longest text", TDW_C_SLONG, SQL_C_SLONG, SQL_VARCHAR, 0, -1, 0, ENC_UTF8, 11},
      {"no length, guid", TDW_C_GUID, SQL_C_GUID, SQL_VARCHAR, 0, -1, 0, ENC_UTF8, 36},
      {"huge length saturates", TDW_C_DOUBLE, SQL_C_DOUBLE, SQL_WVARCHAR, UINT64_MAX, -1, 0, ENC_UTF32_LE, 96},
  };
  for (const CapacityCase& c : cases) {
    SCOPED_TRACE(c.name);
    SqlCData cData(m_cMetadataFactory, c.cOdbcType);
    SqlCTypeMetadata& cType = *cData.GetMetadata();
    if (c.cPrecision >= 0) cType.SetPrecision(c.cPrecision);
    if (0 != c.cLength) cType.SetLengthOrIntervalPrecision(c.cLength);
    AutoPtr<SqlData> target = MakeTarget(c.sqlType, [&](SqlTypeMetadata& m) {
      m.SetLengthOrIntervalPrecision(c.sqlLength);
      m.SetEncoding(c.sqlEncoding);
    });
    EXPECT_EQ(c.capacity, CToSqlTextTargetCapacity(c.cType, cType, *target->GetMetadata()));
  }
}

// The supported cells, by source: text and binary into everything, bit into text, numbers
// and single-field intervals, GUID into text and GUID, floats, doubles, integers and NUMERIC
// structures into text, numbers and single-field intervals, dates, times and timestamps into
// text and datetimes, intervals into text, intervals of their family and (single fields)
// integers and exact numbers; every other cell stays empty.
TEST(CToSqlTableTest, FillsEverySupportedCellAndNoOther) {
  static CToSqlBuilderTable table = {};
  InitializeCToSqlConverterTable(table);
  auto range = [](int in_first, int in_last) {
    std::set<int> types;
    for (int t = in_first; t <= in_last; ++t) types.insert(t);
    return types;
  };
  const std::set<int> text = range(TDW_SQL_CHAR, TDW_SQL_WLONGVARCHAR);
  std::set<int> all = range(TDW_SQL_CHAR, TDW_SQL_GUID);
  std::set<int> bit = text;
  for (int t : range(TDW_SQL_BIT, TDW_SQL_DOUBLE)) {
    if ((TDW_SQL_BINARY > t) || (TDW_SQL_LONGVARBINARY < t)) bit.insert(t);
  }
  for (int t : {TDW_SQL_INTERVAL_DAY, TDW_SQL_INTERVAL_HOUR, TDW_SQL_INTERVAL_MINUTE,
                TDW_SQL_INTERVAL_MONTH, TDW_SQL_INTERVAL_SECOND, TDW_SQL_INTERVAL_YEAR})
    bit.insert(t);
  std::set<int> guid = text;
  guid.insert(TDW_SQL_GUID);
  std::set<int> numbers = {TDW_SQL_BIT, TDW_SQL_NUMERIC, TDW_SQL_DECIMAL, TDW_SQL_REAL,
                          TDW_SQL_INTERVAL_DAY, TDW_SQL_INTERVAL_HOUR, TDW_SQL_INTERVAL_MINUTE,
                          TDW_SQL_INTERVAL_MONTH, TDW_SQL_INTERVAL_SECOND, TDW_SQL_INTERVAL_YEAR};
  for (int t : range(TDW_SQL_STINYINT, TDW_SQL_UBIGINT)) numbers.insert(t);
  numbers.insert(text.begin(), text.end());
  numbers.insert(TDW_SQL_FLOAT);
  numbers.insert(TDW_SQL_DOUBLE);
  std::map<int, std::set<int>> expected = {
      {TDW_C_CHAR, all}, {TDW_C_WCHAR, all}, {TDW_C_BINARY, all},
      {TDW_C_BIT, bit}, {TDW_C_GUID, guid},
      {TDW_C_FLOAT, numbers}, {TDW_C_DOUBLE, numbers},
  };
  // Dates, times and timestamps reach text and every datetime type that keeps all they hold.
  const std::map<int, std::set<int>> datetime = {
      {TDW_C_TYPE_DATE, {TDW_SQL_TYPE_DATE, TDW_SQL_TYPE_TIMESTAMP}},
      {TDW_C_TYPE_TIME, {TDW_SQL_TYPE_TIME, TDW_SQL_TYPE_TIMESTAMP}},
      {TDW_C_TYPE_TIMESTAMP, {TDW_SQL_TYPE_DATE, TDW_SQL_TYPE_TIME, TDW_SQL_TYPE_TIMESTAMP}}};
  // Integers and NUMERIC structures reach text, bits, every number and single-field interval.
  for (int c = TDW_C_NUMERIC; c <= TDW_C_LONG; ++c) expected[c] = numbers;
  // Intervals reach text and every interval of their own family; a single field also reaches
  // the integers, NUMERIC and DECIMAL.
  const std::set<int> yearMonth = {TDW_SQL_INTERVAL_MONTH, TDW_SQL_INTERVAL_YEAR,
                                   TDW_SQL_INTERVAL_YEAR_TO_MONTH};
  const std::set<int> singleFields = {TDW_C_INTERVAL_DAY, TDW_C_INTERVAL_HOUR,
                                      TDW_C_INTERVAL_MINUTE, TDW_C_INTERVAL_MONTH,
                                      TDW_C_INTERVAL_SECOND, TDW_C_INTERVAL_YEAR};
  for (int c = TDW_C_INTERVAL_DAY; c <= TDW_C_INTERVAL_YEAR_TO_MONTH; ++c) {
    const bool isYearMonth = (TDW_C_INTERVAL_MONTH == c) || (TDW_C_INTERVAL_YEAR == c)
        || (TDW_C_INTERVAL_YEAR_TO_MONTH == c);
    expected[c] = text;
    for (int s : range(TDW_SQL_INTERVAL_DAY, TDW_SQL_INTERVAL_YEAR_TO_MONTH)) {
      if (isYearMonth == (yearMonth.count(s) > 0)) expected[c].insert(s);
    }
    if (singleFields.count(c) > 0) {
      expected[c].insert(TDW_SQL_NUMERIC);
      expected[c].insert(TDW_SQL_DECIMAL);
      for (int s : range(TDW_SQL_STINYINT, TDW_SQL_UBIGINT)) expected[c].insert(s);
    }
  }
  for (const auto& row : datetime) {
    expected[row.first] = row.second;
    expected[row.first].insert(text.begin(), text.end());
  }
  int cells = 0;
  for (int c = 0; c < TDW_TYPE_COUNT; ++c) {
    for (int s = 0; s < TDW_TYPE_COUNT; ++s) {
      const bool filled = nullptr != table[c][s];
      cells += filled ? 1 : 0;
      EXPECT_EQ(expected[c].count(s) > 0, filled) << "C type " << c << ", SQL type " << s;
    }
  }
  EXPECT_EQ(789, cells);
}

// Each call builds a converter of its own, also for functors without fields.
TEST_F(CToSqlTest, EveryBuildMakesADistinctConverter) {
  AutoPtr<SqlData> target = MakeTarget(SQL_INTEGER, nullptr);
  SqlCData source(m_cMetadataFactory, SQL_C_SLONG);
  AutoPtr<ICToSqlConverter> first =
      m_converterFactory.CreateNewCToSqlConverter(source, *target, &m_warnings);
  AutoPtr<ICToSqlConverter> second =
      m_converterFactory.CreateNewCToSqlConverter(source, *target, &m_warnings);
  EXPECT_NE(first.Get(), second.Get());
}

}  // namespace

namespace {


// Over every pair of a C type and a SQL type: the capability check answers as the registry's
// table, every filled cell builds a converter that converts a sample value, and every empty
// one is refused as unsupported, naming both types.
TEST_F(CToSqlTest, EveryPairConvertsOrIsRefusedNamingBothTypes) {
  TypeConversionInfo info(nullptr, nullptr, &m_converterFactory);
  static CToSqlBuilderTable table = {};
  InitializeCToSqlConverterTable(table);
  // The ODBC codes of the TDW types, as the metadata factories map them; a SQL integer code
  // is unsigned by a flag.
  std::map<int, std::pair<std::int16_t, bool>> codes;
  for (int code = -200; code <= 200; ++code) {
    CatchError([&] {
      SqlCData cData(m_cMetadataFactory, static_cast<std::int16_t>(code));
      codes.emplace(cData.GetMetadata()->GetTDWType(), std::make_pair(code, false));
    });
    for (bool isUnsigned : {false, true}) {
      CatchError([&] {
        AutoPtr<SqlData> value = MakeTarget(static_cast<std::int16_t>(code),
                                            [&](SqlTypeMetadata& m) { m.SetIsUnsigned(isUnsigned); });
        codes.emplace(value->GetMetadata()->GetTDWType(), std::make_pair(code, isUnsigned));
      });
    }
  }
  auto make = [&](int in_type) {
    return MakeTarget(codes[in_type].first,
                      [&](SqlTypeMetadata& m) { m.SetIsUnsigned(codes[in_type].second); });
  };
  for (int c = TDW_C_CHAR; c <= TDW_C_GUID; ++c) {
    for (int s = TDW_SQL_CHAR; s <= TDW_SQL_GUID; ++s) {
      SCOPED_TRACE("C type " + std::to_string(c) + ", SQL type " + std::to_string(s));
      const bool filled = nullptr != table[c][s];
      EXPECT_EQ(filled, info.CanConvert(TDWType(c), TDWType(s)));
      // The old integer codes are read as their signed types: no code reaches these rows.
      if (0 == codes.count(c)) {
        EXPECT_TRUE((TDW_C_TINYINT == c) || (TDW_C_SHORT == c) || (TDW_C_LONG == c)) << c;
        continue;
      }
      const std::int16_t cCode = codes[c].first;
      ASSERT_EQ(1u, codes.count(s));
      AutoPtr<SqlData> target = make(s);
      ASSERT_EQ(s, target->GetMetadata()->GetTDWType());
      // The codes' own check, where the two codes alone name the pair.
      const std::int16_t sqlCode = target->GetMetadata()->GetSqlType();
      if ((c == info.GetTDWTypeForCType(cCode)) && (s == info.GetTDWTypeForSqlType(sqlCode))) {
        EXPECT_EQ(filled, info.CanConvertCToSql(cCode, sqlCode));
      }
      if (filled) {
        // A digit as text, zeros as any other value; the outcome is each family's business.
        const std::string sample = (TDW_C_CHAR == c)    ? std::string("1")
                                   : (TDW_C_WCHAR == c) ? std::string("1\0", 2)
                                                        : std::string(64, '\0');
        const ThrownError thrown = CatchError([&] { Convert(cCode, sample, *target); });
        EXPECT_FALSE(thrown.m_thrown) << thrown.m_key;
        EXPECT_FALSE(target->IsNull());
        continue;
      }
      SqlCData source(m_cMetadataFactory, cCode);
      const ThrownError refused = CatchError(
          [&] { m_converterFactory.CreateNewCToSqlConverter(source, *target, &m_warnings); });
      EXPECT_TRUE(refused.m_thrown);
      ASSERT_EQ(2u, refused.m_params.size());
      EXPECT_EQ(info.GetNameStringForTypeMetadata(source.GetMetadata()).GetAsUTF8(),
                refused.m_params[0]);
      EXPECT_EQ(info.GetNameStringForTypeMetadata(target->GetMetadata()).GetAsUTF8(),
                refused.m_params[1]);
    }
  }
  AutoPtr<SqlData> integer = MakeTarget(SQL_INTEGER, nullptr);
  SqlCData date(m_cMetadataFactory, SQL_C_TYPE_DATE);
  const ThrownError refused = CatchError(
      [&] { m_converterFactory.CreateNewCToSqlConverter(date, *integer, &m_warnings); });
  ASSERT_EQ(2u, refused.m_params.size());
  EXPECT_EQ("SQL_C_TYPE_DATE", refused.m_params[0]);
  EXPECT_EQ("SQL_INTEGER", refused.m_params[1]);
}

}  // namespace
