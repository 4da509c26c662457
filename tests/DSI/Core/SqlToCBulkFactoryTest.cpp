// The connection's column-wise converter factory: which pairs it builds, the SQL_C_DEFAULT
// lookup, and the main check: every pair it builds converts a strided segment exactly as the
// registry's row-by-row converter converts each value alone.
#include "ConnectionTestSupport.h"

#include "DSI/DSISqlToCBulkConverterFactory.h"
#include "Support/EncodingInfo.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/SqlToCConversion/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "Support/quarn_wstring.h"
#include "SqlToCHarness.h"
#include "ThrownError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Quarn::Support;
using namespace Quarn::DSI;

namespace {

const std::uint64_t UNSET = ~std::uint64_t(0);

/// Keeps the last outcome posted under each row.
class LastPostPerRow : public IBulkConversionListener {
public:
  void Post(const ConversionResult& in_result) override {
    m_last[m_counter] = QuarnTest::OutcomeName(in_result);
  }
  std::uint64_t* GetRowNumberSource() const override {
    return const_cast<std::uint64_t*>(&m_counter);
  }
  void RegisterRowNumberSource(std::uint64_t& in_row) override { m_counter = in_row; }
  void Reset() override { m_last.clear(); }

  std::uint64_t m_counter = 1;
  std::map<std::uint64_t, std::string> m_last;
};

/// What one row came to, on either road.
struct RowOutcome {
  std::string m_bytes;
  std::int64_t m_length = 0;
  std::string m_post;
  std::string m_thrown;
  bool operator==(const RowOutcome& o) const {
    return (m_bytes == o.m_bytes) && (m_length == o.m_length) && (m_post == o.m_post) &&
           (m_thrown == o.m_thrown);
  }
};

std::ostream& operator<<(std::ostream& out, const RowOutcome& in_row) {
  out << "{bytes ";
  for (unsigned char c : in_row.m_bytes) out << std::hex << int(c) << ' ';
  return out << std::dec << "length " << in_row.m_length << " post '" << in_row.m_post
             << "' thrown '" << in_row.m_thrown << "'}";
}

/// How the C side is described on top of its defaults.
struct CVariant {
  const char* m_name;
  std::function<void(SqlCTypeMetadata&)> m_describe;
};

class BulkFactoryTest : public DSICoreTest::ConnectionFixture {
protected:
  BulkFactoryTest() {
    Platform::InitializePlatform(false);
    quarn_wstring::SetDriverManagerEncoding(ENC_UTF16_LE);
    m_factory = m_connection.GetSqlToCBulkConverterFactory();
  }
  ~BulkFactoryTest() override { Platform::UninitializePlatform(); }

  /// The description of a column of exactly that TDWType.
  AutoPtr<SqlTypeMetadata> SqlType(TDWType in_type) {
    std::int16_t code = TypeConversionInfo::GetSqlTypeForTDWType(in_type);
    if (0 == code) code = SQL_VARCHAR;
    AutoPtr<SqlTypeMetadata> metadata =
        m_connection.GetSqlTypeMetadataFactory()->CreateNewSqlTypeMetadata(
            code, (TDW_SQL_UTINYINT == in_type) || (TDW_SQL_USMALLINT == in_type) ||
                      (TDW_SQL_UINTEGER == in_type) || (TDW_SQL_UBIGINT == in_type),
            TDW_BUFFER_OWNED);
    metadata->SetTDWType(in_type);
    if (IsWideCharSqlType(in_type)) metadata->SetEncoding(ENC_UTF16_LE);
    if (IsNarrowCharSqlType(in_type)) metadata->SetEncoding(ENC_UTF8);
    return metadata;
  }

  /// A buffer of exactly that C TDWType, described as the application binds it.
  std::unique_ptr<SqlCData> CType(TDWType in_type) {
    std::int16_t code = TypeConversionInfo::GetSqlTypeForTDWType(in_type);
    if (TDW_C_DEFAULT == in_type) code = SQL_C_DEFAULT;
    if (0 == code) code = SQL_C_CHAR;
    std::unique_ptr<SqlCData> data(
        new SqlCData(*m_connection.GetSqlCTypeMetadataFactory(), code));
    data->GetMetadata()->SetTDWType(in_type);
    return data;
  }

  bool Builds(TDWType in_sql, TDWType in_c) {
    AutoPtr<SqlTypeMetadata> sql = SqlType(in_sql);
    std::unique_ptr<SqlCData> c = CType(in_c);
    return !m_factory->Create(*sql, *c->GetMetadata(), m_warnings).IsNull();
  }

  QuarnTest::RecordingWarningListener m_warnings;
  ISqlToCBulkConverterFactory* m_factory = nullptr;
};

bool SwitchedOn(TDWType in_sql) { return IsCharSqlType(in_sql) || IsIntervalSqlType(in_sql); }

TEST_F(BulkFactoryTest, BuildsEveryRowByRowPairOfItsRowsButTheNamedGaps) {
  // The row-by-row pairs that have no column-wise member.
  const std::set<std::pair<int, int>> gaps{{TDW_SQL_CHAR, TDW_C_LONG},
                                           {TDW_SQL_NUMERIC, TDW_C_LONG},
                                           {TDW_SQL_DECIMAL, TDW_C_LONG}};
  for (int s = TDW_SQL_CHAR; s <= TDW_SQL_CUSTOM; ++s) {
    for (int c = TDW_C_CHAR; c <= TDW_C_NOTYPE; ++c) {
      if (TDW_C_DEFAULT == c) continue;
      const TDWType sql = static_cast<TDWType>(s);
      const TDWType cType = static_cast<TDWType>(c);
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
  EXPECT_TRUE(Builds(TDW_SQL_INTERVAL_HOUR, TDW_C_TINYINT));
  EXPECT_FALSE(Builds(TDW_SQL_INTERVAL_MINUTE, TDW_C_TINYINT));
  EXPECT_FALSE(Builds(TDW_SQL_INTERVAL_DAY, TDW_C_BIT));
}

TEST_F(BulkFactoryTest, DefaultCTypeLooksUpTheColumnsDefault) {
  EXPECT_TRUE(Builds(TDW_SQL_CHAR, TDW_C_DEFAULT));
  EXPECT_TRUE(Builds(TDW_SQL_WLONGVARCHAR, TDW_C_DEFAULT));
  EXPECT_TRUE(Builds(TDW_SQL_INTERVAL_YEAR_TO_MONTH, TDW_C_DEFAULT));
  // CUSTOM's default, binary, has no cell; NOTYPE has no default at all.
  EXPECT_FALSE(Builds(TDW_SQL_CUSTOM, TDW_C_DEFAULT));
  const TypedDataTest::ThrownError error =
      TypedDataTest::CatchError([&] { Builds(TDW_SQL_NOTYPE, TDW_C_DEFAULT); });
  EXPECT_TRUE(error.m_thrown);
  EXPECT_EQ("InvalidArgumentParam", error.m_key);
  EXPECT_FALSE(Builds(TDW_SQL_NOTYPE, TDW_C_CHAR));
}

TEST_F(BulkFactoryTest, OneFactoryPerConnectionAndANewConverterPerCall) {
  EXPECT_EQ(m_factory, m_connection.GetSqlToCBulkConverterFactory());
  DSICoreTest::TestConnection other(&m_environment);
  EXPECT_NE(m_factory, other.GetSqlToCBulkConverterFactory());
  AutoPtr<SqlTypeMetadata> sql = SqlType(TDW_SQL_VARCHAR);
  std::unique_ptr<SqlCData> c = CType(TDW_C_INTERVAL_DAY);
  AutoPtr<ISqlToCBulkConverter> first = m_factory->Create(*sql, *c->GetMetadata(), m_warnings);
  AutoPtr<ISqlToCBulkConverter> second = m_factory->Create(*sql, *c->GetMetadata(), m_warnings);
  ASSERT_FALSE(first.IsNull());
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_TRUE(m_warnings.m_posts.empty());
}

// The equivalence of the two roads.

/// Boundary texts read by every character source: numbers, dates, GUIDs, interval literals,
/// blanks, multi-byte, long and bad text. "\xFF" is no UTF-8 and "\x00\xD8" no UTF-16.
const std::vector<const char*> TEXTS{
    "", "0", "1", "  -12.5 ", "1e400", "-INF", "abc", "\xC3\xA9\xE2\x82\xAC\xC3\xBC",
    "2024-02-29 12:34:56.123456789", "{ts '1999-12-31 23:59:59'}", "12:34:56",
    "{guid '01234567-89ab-cdef-0123-456789abcdef'}", "INTERVAL '3' DAY",
    "INTERVAL '-1 02:03:04.5' DAY TO SECOND", "INTERVAL '12-11' YEAR TO MONTH", "-7 23",
    "123456789012345678901234567890.123456789012345678901234567890"};

/// Interval field patterns (leading field first, the fraction last) and their signs.
struct IntervalPattern {
  std::vector<std::uint32_t> m_fields;
  bool m_negative;
};
const std::vector<IntervalPattern> INTERVALS{
    {{0, 0, 0, 0, 0}, false},
    {{3, 4, 5, 6, 7}, false},
    {{12, 11, 1, 2, 500000000}, true},
    {{99, 23, 59, 59, 999999999}, false},
    {{999999999, 23, 59, 59, 123456789}, true},
    {{4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u}, false}};

struct Source {
  bool m_null;
  std::string m_bytes;
};

class BulkEquivalenceTest : public BulkFactoryTest {
protected:
  std::vector<Source> SourcesOf(TDWType in_sql) {
    std::vector<Source> sources{{true, ""}};
    if (IsCharSqlType(in_sql)) {
      const bool wide = IsWideCharSqlType(in_sql);
      for (const char* text : TEXTS)
        sources.push_back({false, wide ? QuarnTest::Encode(text, "UTF-16LE") : text});
      sources.push_back({false, wide ? std::string("a\0\x00\xD8", 4) : std::string("a\xFF")});
      sources.push_back({false, std::string(wide ? 600 : 300, wide ? '\0' : '7')});
      if (wide) {
        for (std::size_t i = 0; i < 600; i += 2) sources.back().m_bytes[i] = '7';
      }
      return sources;
    }
    // An interval value: its fields, then its sign in a 32-bit slot.
    AutoPtr<SqlTypeMetadata> metadata = SqlType(in_sql);
    AutoPtr<SqlData> probe =
        m_connection.GetSqlDataFactory()->CreateNewSqlData(metadata.Get());
    const std::size_t fields = (probe->GetLength() - 4) / 4;
    for (const IntervalPattern& pattern : INTERVALS) {
      std::string bytes;
      for (std::size_t i = 0; i < fields; ++i)
        bytes += QuarnTest::Raw(pattern.m_fields[i]);
      bytes += std::string(1, pattern.m_negative ? '\1' : '\0') + std::string(3, '\0');
      sources.push_back({false, bytes});
    }
    return sources;
  }

  /// One value alone through the registry's converter into a buffer of in_size bytes.
  RowOutcome RowByRow(TDWType in_sql, const Source& in_source, const SqlCData& in_shape,
                      std::int16_t in_cCode, std::size_t in_size, bool in_nullTarget = false) {
    AutoPtr<SqlTypeMetadata> metadata = SqlType(in_sql);
    AutoPtr<SqlData> value = m_connection.GetSqlDataFactory()->CreateNewSqlData(metadata.Get());
    if (in_source.m_null) {
      value->SetNull(true);
    } else {
      if (IsCharSqlType(in_sql)) value->SetLength(static_cast<std::uint32_t>(in_source.m_bytes.size()));
      std::memcpy(value->GetBuffer(), in_source.m_bytes.data(), in_source.m_bytes.size());
      value->SetNull(false);
    }
    SqlCData target(*m_connection.GetSqlCTypeMetadataFactory(), in_cCode);
    CopyDescription(*in_shape.GetMetadata(), *target.GetMetadata());
    // Guard bytes after the value, and never a null data pointer for an empty buffer.
    std::vector<unsigned char> buffer(in_size + 8, 0xA5);
    if (!in_nullTarget) target.SetData(buffer.data());
    RowOutcome row;
    try {
      AutoPtr<ISqlToCConverter> converter =
          m_connection.GetSqlConverterFactory()->CreateNewSqlToCConverter(*value, target,
                                                                         &m_warnings);
      AutoPtr<ConversionResult> result = converter->Convert(*value, target);
      row.m_length = target.IsNull() ? -1 : target.GetConvertedLength();
      if (!target.IsNull() && (row.m_length < 0)) row.m_length = -4;
      row.m_post = result.IsNull() ? std::string() : QuarnTest::OutcomeName(*result);
    } catch (const ErrorException& e) {
      row.m_thrown = e.GetMessageKeyOrText().GetAsUTF8();
      row.m_length = 0;
    }
    row.m_bytes.assign(buffer.begin(), buffer.begin() + in_size);
    EXPECT_TRUE(std::all_of(buffer.begin() + in_size, buffer.end(),
                            [](unsigned char in_byte) { return 0xA5 == in_byte; }));
    return row;
  }

  static void CopyDescription(const SqlCTypeMetadata& in_from, SqlCTypeMetadata& io_to) {
    io_to.SetOctetLength(in_from.GetOctetLength());
    io_to.SetPrecision(in_from.GetPrecision());
    io_to.SetScale(in_from.GetScale());
    io_to.SetLengthOrIntervalPrecision(in_from.GetLengthOrIntervalPrecision());
    io_to.SetEncoding(in_from.GetEncoding());
  }

  /// The sources as segments, row after row into a strided array between guard bytes; after a
  /// throwing row the next segment starts past it, as the fetch goes on.
  std::vector<RowOutcome> Bulk(ISqlToCBulkConverter& io_converter,
                               const std::vector<Source>& in_sources, std::int64_t in_capacity,
                               std::size_t in_size, std::uint32_t in_kind, bool& out_gapsIntact,
                               bool in_nullTarget = false) {
    const std::size_t rows = in_sources.size();
    const std::size_t stride = (in_size + 7) / 8 * 8 + 8;
    std::vector<unsigned char> targets(rows * stride + 8, 0xA5);
    std::vector<std::int64_t> lengths(rows * 2, 0x5A5A);
    std::vector<std::string> thrown(rows);
    // Kind 1 reads the values from equal cells of a flat array.
    std::size_t cell = 8;
    for (const Source& source : in_sources) cell = std::max(cell, source.m_bytes.size());
    std::string flat(rows * cell, '\0');
    std::vector<std::int64_t> sourceLengths;
    std::vector<ColumnSegmentEntry> entries;
    for (std::size_t i = 0; i < rows; ++i) {
      flat.replace(i * cell, in_sources[i].m_bytes.size(), in_sources[i].m_bytes);
      sourceLengths.push_back(in_sources[i].m_null
                                  ? SEGMENT_NULL_LENGTH
                                  : static_cast<std::int64_t>(in_sources[i].m_bytes.size()));
      entries.push_back({flat.data() + i * cell, sourceLengths.back()});
    }
    LastPostPerRow listener;
    std::size_t start = 0;
    while (start < rows) {
      StridedColumnSegment strided;
      strided.m_kind = SEGMENT_KIND_STRIDED;
      strided.m_rowCount = rows - start;
      strided.m_data = flat.data() + start * cell;
      strided.m_dataStride = static_cast<std::int64_t>(cell);
      strided.m_lengths = sourceLengths.data() + start;
      strided.m_lengthStride = 8;
      ValueListColumnSegment list;
      list.m_kind = SEGMENT_KIND_VALUE_LIST;
      list.m_rowCount = rows - start;
      list.m_entries = entries.data() + start;
      listener.m_counter = start + 1;
      try {
        io_converter.Convert(
            (SEGMENT_KIND_STRIDED == in_kind) ? static_cast<AbstractColumnSegment&>(strided)
                                              : static_cast<AbstractColumnSegment&>(list),
            in_nullTarget ? nullptr : targets.data() + start * stride, in_capacity, static_cast<std::int64_t>(stride),
            lengths.data() + 2 * start, 16, listener);
        break;
      } catch (const ErrorException& e) {
        const std::size_t failed = listener.m_counter - 1;
        thrown[failed] = e.GetMessageKeyOrText().GetAsUTF8();
        start = failed + 1;
      }
    }
    std::vector<RowOutcome> outcome(rows);
    out_gapsIntact = true;
    for (std::size_t i = 0; i < rows; ++i) {
      const unsigned char* row = targets.data() + i * stride;
      outcome[i].m_bytes.assign(row, row + in_size);
      for (std::size_t b = in_size; b < stride; ++b) out_gapsIntact = out_gapsIntact && (0xA5 == row[b]);
      out_gapsIntact = out_gapsIntact && (0x5A5A == lengths[2 * i + 1]);
      outcome[i].m_thrown = thrown[i];
      outcome[i].m_length = thrown[i].empty() ? lengths[2 * i] : 0;
      auto post = listener.m_last.find(i + 1);
      if (thrown[i].empty() && (listener.m_last.end() != post)) outcome[i].m_post = post->second;
    }
    return outcome;
  }

  /// Both roads for one pair, one C description and the capacities to try.
  void Compare(TDWType in_sql, TDWType in_c, const CVariant& in_variant) {
    const std::vector<Source> sources = SourcesOf(in_sql);
    // The row road receives the type that SQL_C_DEFAULT stands for, described as such.
    const TDWType rowType = (TDW_C_DEFAULT == in_c)
                                ? m_connection.GetTypeConversionInfo()->GetCDefaultType(in_sql)
                                : in_c;
    const std::int16_t rowCode = TypeConversionInfo::GetSqlTypeForTDWType(rowType);
    std::unique_ptr<SqlCData> probe = CType(rowType);
    // ODBC ignores the bound length of a fixed-size type: any may come.
    std::vector<std::int64_t> capacities{0, 256};
    // A GUID structure is 16 bytes whatever length is bound, though its type is described
    // without a fixed size.
    const bool isGuid = (TDW_C_GUID == rowType);
    if (!probe->GetMetadata()->IsFixedLength() && !isGuid) {
      std::set<std::int64_t> set{0, 1, 256};
      SqlCData ample(*m_connection.GetSqlCTypeMetadataFactory(), rowCode);
      ample.GetMetadata()->SetOctetLength(256);
      if (in_variant.m_describe) in_variant.m_describe(*ample.GetMetadata());
      for (const Source& source : sources) {
        const std::int64_t length = RowByRow(in_sql, source, ample, rowCode, 256).m_length;
        for (std::int64_t extra : {-1, 0, 1, 2, 4})
          if ((length + extra >= 0) && (length + extra < 256)) set.insert(length + extra);
      }
      capacities.assign(set.begin(), set.end());
    }
    std::uint32_t kind = SEGMENT_KIND_STRIDED;
    for (std::int64_t capacity : capacities) {
      std::unique_ptr<SqlCData> bulkShape = CType(in_c);
      SqlCData rowShape(*m_connection.GetSqlCTypeMetadataFactory(), rowCode);
      for (SqlCTypeMetadata* m : {bulkShape->GetMetadata(), rowShape.GetMetadata()}) {
        m->SetOctetLength(static_cast<std::uint64_t>(capacity));
        if (in_variant.m_describe) in_variant.m_describe(*m);
      }
      const SqlCTypeMetadata& rowMetadata = *rowShape.GetMetadata();
      const std::size_t size = isGuid ? 16
                               : rowMetadata.IsFixedLength()
                                   ? static_cast<std::size_t>(rowMetadata.GetFixedOctetLength())
                                   : static_cast<std::size_t>(capacity);
      AutoPtr<SqlTypeMetadata> sqlType = SqlType(in_sql);
      AutoPtr<ISqlToCBulkConverter> converter =
          m_factory->Create(*sqlType, *bulkShape->GetMetadata(), m_warnings);
      ASSERT_FALSE(converter.IsNull()) << in_sql << " " << in_c;
      bool gapsIntact = false;
      const std::vector<RowOutcome> bulk =
          Bulk(*converter, sources, capacity, size, kind, gapsIntact);
      kind = (SEGMENT_KIND_STRIDED == kind) ? SEGMENT_KIND_VALUE_LIST : SEGMENT_KIND_STRIDED;
      // Without a buffer both roads only measure, and neither writes through it.
      const std::vector<RowOutcome> measured =
          Bulk(*converter, sources, capacity, size, kind, gapsIntact, true);
      for (std::size_t i = 0; i < sources.size(); ++i) {
        const RowOutcome row = RowByRow(in_sql, sources[i], rowShape, rowCode, size, true);
        ASSERT_EQ(row, measured[i]) << "sql " << in_sql << " c " << in_c << " "
                                    << in_variant.m_name << " capacity " << capacity
                                    << " row " << i << " without a buffer";
      }
      EXPECT_TRUE(gapsIntact) << in_sql << " " << in_c << " " << in_variant.m_name;
      for (std::size_t i = 0; i < sources.size(); ++i) {
        const RowOutcome row = RowByRow(in_sql, sources[i], rowShape, rowCode, size);
        ASSERT_EQ(row, bulk[i]) << "sql " << in_sql << " c " << in_c << " "
                                << in_variant.m_name << " capacity " << capacity << " row " << i;
      }
    }
  }

  /// Every C description worth trying for the target.
  std::vector<CVariant> VariantsOf(TDWType in_c) {
    std::vector<CVariant> variants{{"as bound", nullptr}};
    if (TDW_C_NUMERIC == in_c)
      variants.push_back({"precision 5 scale 2", [](SqlCTypeMetadata& m) {
                            m.SetPrecision(5);
                            m.SetScale(2);
                          }});
    if (TDW_C_TYPE_TIMESTAMP == in_c)
      variants.push_back({"precision 3", [](SqlCTypeMetadata& m) { m.SetPrecision(3); }});
    if (IsIntervalCType(in_c)) {
      variants.push_back({"leading 1 seconds 2", [](SqlCTypeMetadata& m) {
                            m.SetLengthOrIntervalPrecision(1);
                            m.SetPrecision(2);
                          }});
      variants.push_back({"leading 9 seconds 9", [](SqlCTypeMetadata& m) {
                            m.SetLengthOrIntervalPrecision(9);
                            m.SetPrecision(9);
                          }});
    }
    if ((TDW_C_CHAR == in_c) || (TDW_C_WCHAR == in_c)) {
      variants.push_back({"UTF-16LE", [](SqlCTypeMetadata& m) { m.SetEncoding(ENC_UTF16_LE); }});
      variants.push_back({"UTF-32LE", [](SqlCTypeMetadata& m) { m.SetEncoding(ENC_UTF32_LE); }});
    }
    return variants;
  }
};

TEST_F(BulkEquivalenceTest, EveryPairConvertsAsRowByRow) {
  for (int s = TDW_SQL_CHAR; s <= TDW_SQL_INTERVAL_YEAR_TO_MONTH; ++s) {
    const TDWType sql = static_cast<TDWType>(s);
    if (!SwitchedOn(sql)) continue;
    for (int c = TDW_C_CHAR; c <= TDW_C_DEFAULT; ++c) {
      const TDWType cType = static_cast<TDWType>(c);
      if ((TDW_C_DEFAULT != cType) && !Builds(sql, cType)) continue;
      for (const CVariant& variant : VariantsOf(cType)) {
        Compare(sql, cType, variant);
        if (HasFatalFailure()) return;
      }
    }
  }
}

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
  for (const WiringCase& c : cases) {
    AutoPtr<SqlTypeMetadata> sql = SqlType(TDW_SQL_VARCHAR);
    std::unique_ptr<SqlCData> target = CType(c.m_cType);
    target->GetMetadata()->SetOctetLength(static_cast<std::uint64_t>(c.m_builtLength));
    target->GetMetadata()->SetEncoding(c.m_cEncoding);
    AutoPtr<ISqlToCBulkConverter> converter =
        m_factory->Create(*sql, *target->GetMetadata(), m_warnings);
    ASSERT_FALSE(converter.IsNull());
    target->GetMetadata()->SetEncoding(ENC_UTF32_LE);
    target->GetMetadata()->SetOctetLength(1);
    sql->SetEncoding(ENC_UTF16_BE);
    bool gapsIntact = false;
    const std::vector<RowOutcome> rows = Bulk(*converter, {{false, "abcdefghijkl"}},
                                              c.m_convertLength, c.m_written.size(),
                                              SEGMENT_KIND_VALUE_LIST, gapsIntact);
    EXPECT_TRUE(gapsIntact) << c.m_name;
    EXPECT_EQ(c.m_written, rows[0].m_bytes) << c.m_name;
    EXPECT_EQ(c.m_length, rows[0].m_length) << c.m_name;
    EXPECT_EQ("01004", rows[0].m_post) << c.m_name;
  }
}

}  // namespace
