// The column-wise tests' harness: a connection with its bulk factory, and the comparison of a
// pair's column-wise converter with the registry's row-by-row one over the same values, as
// strided and value-list segments, between guard bytes.
#ifndef QUARN_TESTS_DSI_CORE_SQLTOCBULKHARNESS_H
#define QUARN_TESTS_DSI_CORE_SQLTOCBULKHARNESS_H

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
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWGuid.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"
#include "Support/quarn_wstring.h"
#include "SqlToCHarness.h"
#include "ThrownError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>


namespace QuarnBulkTest {

using namespace Quarn::Support;
using namespace Quarn::DSI;


/// Keeps the last outcome posted under each row.
class LastPostPerRow : public IBulkConversionListener {
public:
  // Keyed by the row number current at the time of the post, so a second post for the same row
  // replaces the first, and a row without a post has no entry at all.
  void Post(const ConversionResult& in_result) override {
    m_last[m_counter] = QuarnTest::OutcomeName(in_result);
  }
  std::uint64_t* GetRowNumberSource() const override {
    // The interface's const method hands out a writable pointer, hence the cast. A converter moves
    // m_counter through it, and Bulk reads the counter back to learn which row threw.
    return const_cast<std::uint64_t*>(&m_counter);
  }
  // Takes over the number's present value and keeps no reference, so later changes of the caller's
  // variable are not followed.
  void RegisterRowNumberSource(std::uint64_t& in_row) override { m_counter = in_row; }
  void Reset() override { m_last.clear(); }

  // Row numbers count from 1. Bulk sets this to start + 1 before a Convert, so posts keep the
  // numbering of the whole source list even after a restart.
  std::uint64_t m_counter = 1;
  std::map<std::uint64_t, std::string> m_last;
};

/// What one row came to, on either road.
struct RowOutcome {
  // The whole target area, written or not. Bytes left alone still read 0xA5, so a road that writes
  // more or fewer bytes than the other compares unequal even when the lengths agree.
  std::string m_bytes;
  // Bytes converted, -1 for NULL and -4 for ODBC's unknown total. It is 0 when the row threw, on
  // both roads, because no length is defined then.
  std::int64_t m_length = 0;
  std::string m_post;
  // Message key or text of the exception, empty when the row came through. Bulk uses that
  // emptiness to decide whether length and post count.
  std::string m_thrown;
  bool operator==(const RowOutcome& o) const {
    return (m_bytes == o.m_bytes) && (m_length == o.m_length) && (m_post == o.m_post) &&
           (m_thrown == o.m_thrown);
  }
};

// Lets gtest print a mismatch readably. The loop variable is unsigned char so that 0xA5 prints as
// a5 and not as a sign-extended ffffffa5, and the stream goes back to decimal before the length.
inline std::ostream& operator<<(std::ostream& out, const RowOutcome& in_row) {
  out << "{bytes ";
  for (unsigned char c : in_row.m_bytes) out << std::hex << int(c) << ' ';
  return out << std::dec << "length " << in_row.m_length << " post '" << in_row.m_post
             << "' thrown '" << in_row.m_thrown << "'}";
}

/// How the C side is described on top of its defaults.
struct CVariant {
  const char* m_name;
  // May be empty, as in the "as bound" variant, so callers test it before calling.
  std::function<void(SqlCTypeMetadata&)> m_describe;
};

class BulkFactoryTest : public DSICoreTest::ConnectionFixture {
protected:
  // The base fixture is constructed first, so m_connection exists when the factory is taken from
  // it. The driver manager encoding is set through a static call and not on the connection, which
  // is why it is set again for each test.
  BulkFactoryTest() {
    Platform::InitializePlatform(false);
    quarn_wstring::SetDriverManagerEncoding(ENC_UTF16_LE);
    m_factory = m_connection.GetSqlToCBulkConverterFactory();
  }
  // Balances the constructor's InitializePlatform. The body runs before the members and the base
  // fixture go, so the connection still exists at this point.
  ~BulkFactoryTest() override { Platform::UninitializePlatform(); }

  /// The description of a column of exactly that TDWType.
  AutoPtr<SqlTypeMetadata> SqlType(TDWType in_type) {
    std::int16_t code = TypeConversionInfo::GetSqlTypeForTDWType(in_type);
    // A type without an SQL code of its own yields 0. VARCHAR merely gets the metadata created,
    // and SetTDWType below puts in the exact type.
    if (0 == code) code = SQL_VARCHAR;
    AutoPtr<SqlTypeMetadata> metadata =
        m_connection.GetSqlTypeMetadataFactory()->CreateNewSqlTypeMetadata(
            code, (TDW_SQL_UTINYINT == in_type) || (TDW_SQL_USMALLINT == in_type) ||
                      (TDW_SQL_UINTEGER == in_type) || (TDW_SQL_UBIGINT == in_type),
            TDW_BUFFER_OWNED);
    metadata->SetTDWType(in_type);
    // These encodings must agree with the bytes SourcesOf makes: UTF-16LE for wide text, the UTF-8
    // of TEXTS as it stands for narrow text.
    if (IsWideCharSqlType(in_type)) metadata->SetEncoding(ENC_UTF16_LE);
    if (IsNarrowCharSqlType(in_type)) metadata->SetEncoding(ENC_UTF8);
    // Runs last, so a test's adjustment wins over what was set above. RowByRow describes its
    // column through this method too, so both roads see the same adjustment.
    if (m_describeSql) m_describeSql(*metadata);
    return metadata;
  }

  /// A buffer of exactly that C TDWType, described as the application binds it.
  std::unique_ptr<SqlCData> CType(TDWType in_type) {
    std::int16_t code = TypeConversionInfo::GetSqlTypeForTDWType(in_type);
    // SQL_C_DEFAULT is set by hand and ahead of the fallback, so that it cannot end up as
    // SQL_C_CHAR.
    if (TDW_C_DEFAULT == in_type) code = SQL_C_DEFAULT;
    if (0 == code) code = SQL_C_CHAR;
    std::unique_ptr<SqlCData> data(
        new SqlCData(*m_connection.GetSqlCTypeMetadataFactory(), code));
    data->GetMetadata()->SetTDWType(in_type);
    return data;
  }

  // Asks the factory by building a converter and dropping it at once. The C side has its default
  // description here, so the answer holds for the pair and says nothing about a particular
  // variant.
  bool Builds(TDWType in_sql, TDWType in_c) {
    AutoPtr<SqlTypeMetadata> sql = SqlType(in_sql);
    std::unique_ptr<SqlCData> c = CType(in_c);
    return !m_factory->Create(*sql, *c->GetMetadata(), m_warnings).IsNull();
  }

  // Handed to the factory and to the row converters alike. The comparison does not look at it;
  // posts during a column-wise Convert go to LastPostPerRow.
  QuarnTest::RecordingWarningListener m_warnings;
  // Obtained from m_connection and not released here, so it is for use within the fixture's
  // lifetime.
  ISqlToCBulkConverterFactory* m_factory = nullptr;
  /// Adjusts every column description made (its precision, say) when set.
  std::function<void(SqlTypeMetadata&)> m_describeSql;
};

// The equivalence of the two roads.

/// Boundary texts read by every character source: numbers, dates, GUIDs, interval literals,
/// blanks, multi-byte, long and bad text. "\xFF" is no UTF-8 and "\x00\xD8" no UTF-16.
inline const std::vector<const char*> TEXTS{
    "", "   ", "0", "1", "  -12.5 ", "1e400", "-INF", "NaN", "abc", "\xC3\xA9\xE2\x82\xAC\xC3\xBC",
    "2024-02-29 12:34:56.123456789", "{ts '1999-12-31 23:59:59'}", "12:34:56",
    "{guid '01234567-89ab-cdef-0123-456789abcdef'}", "INTERVAL '3' DAY",
    "INTERVAL '-1 02:03:04.5' DAY TO SECOND", "INTERVAL '12-11' YEAR TO MONTH", "-7 23",
    "123456789012345678901234567890.123456789012345678901234567890"};

/// Interval field patterns (leading field first, the fraction last) and their signs.
struct IntervalPattern {
  // SourcesOf takes as many leading entries as the type has fields and does not check the count,
  // so a pattern needs at least as many as the widest interval type. A one-field type reads just
  // the 3 of {3, 4, 5, 6, 7}.
  std::vector<std::uint32_t> m_fields;
  bool m_negative;
};
inline const std::vector<IntervalPattern> INTERVALS{
    {{0, 0, 0, 0, 0}, false},
    {{3, 4, 5, 6, 7}, false},
    {{12, 11, 1, 2, 500000000}, true},
    {{99, 23, 59, 59, 999999999}, false},
    {{999999999, 23, 59, 59, 123456789}, true},
    {{4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u}, false}};

// One input value as the bytes its SQL holder stores. For a NULL the bytes stay empty and the flag
// alone counts.
struct Source {
  bool m_null;
  std::string m_bytes;
};

// Narrows without checking, on purpose for ExtremesOf, which passes moments such as second 61 or
// year 12000. Years must fit 16 signed bits, the other fields 16 unsigned ones.
inline TDWTimestamp TimestampOf(int in_year, int in_month, int in_day, int in_hour,
                                int in_minute, int in_second, std::uint32_t in_fraction) {
  TDWTimestamp value;
  value.m_year = static_cast<std::int16_t>(in_year);
  value.m_month = static_cast<std::uint16_t>(in_month);
  value.m_day = static_cast<std::uint16_t>(in_day);
  value.m_hour = static_cast<std::uint16_t>(in_hour);
  value.m_minute = static_cast<std::uint16_t>(in_minute);
  value.m_second = static_cast<std::uint16_t>(in_second);
  value.m_fraction = in_fraction;
  return value;
}

inline std::string ExactImage(const char* in_text) {
  return QuarnTest::Raw(
      TDWExactNumericType(in_text, static_cast<unsigned long>(std::strlen(in_text)), true));
}

/// The integer holder of in_bytes bytes holding the low bytes of in_value.
inline std::string IntegerImage(std::uint64_t in_value, std::size_t in_bytes) {
  // Taking the front bytes gives the low ones on a little-endian machine. 200 in 1 byte is C8,
  // which a signed byte holder reads as -56. in_bytes may be at most 8.
  return QuarnTest::Raw(in_value).substr(0, in_bytes);
}

/// The boundary values of a source that is neither text nor an interval, as the holders
/// store them: least, greatest, zeros, one either side, the powers of two where integer
/// targets break, what has no number, dates at both ends of the years, an unset GUID, empty
/// and long binary, and bit patterns no valid value has.
inline std::vector<std::string> ExtremesOf(TDWType in_sql) {
  // Cut to the holder's size where it is used. It has to be at least as long as the largest such
  // holder, because substr would quietly return a shorter image.
  const std::string ones(24, '\xFF');
  if (IsBinarySqlType(in_sql)) {
    // 300 bytes counting 0 to 255 and then 0 to 43. That is more than the largest capacity Compare
    // tries, so the value is cut at every capacity.
    std::string longValue(300, '\0');
    for (std::size_t i = 0; i < longValue.size(); ++i) longValue[i] = static_cast<char>(i);
    // The single zero byte needs the counted constructor, since the literal "\0" would turn into
    // an empty string.
    return {"", std::string(1, '\0'), "\x01\xAB\xFF", longValue};
  }
  if (TDW_SQL_BIT == in_sql) return {IntegerImage(0, 1), IntegerImage(1, 1), IntegerImage(2, 1)};
  if (IsIntegerSqlType(in_sql)) {
    // Depends on the enumerators being ordered by width, with the unsigned type last in its width.
    // A wrong size here would make RowByRow fill the holder with too few or too many bytes.
    const std::size_t size = (in_sql <= TDW_SQL_UTINYINT)    ? 1
                             : (in_sql <= TDW_SQL_USMALLINT) ? 2
                             : (in_sql <= TDW_SQL_UINTEGER)  ? 4
                                                             : 8;
    std::vector<std::string> values;
    // The 64-bit patterns are cut to the type's width, so several coincide in narrow types: 255,
    // 65535 and all ones are each FF in one byte. The repeats are harmless extra rows. The last
    // entry is -1000000000 when read as signed, the first negative with ten digits.
    for (std::uint64_t v : {std::uint64_t(0), std::uint64_t(1), ~std::uint64_t(0), std::uint64_t(99),
                            std::uint64_t(127), std::uint64_t(128), std::uint64_t(255),
                            std::uint64_t(32767), std::uint64_t(32768), std::uint64_t(65535),
                            std::uint64_t(999999999), std::uint64_t(1000000000),
                            std::uint64_t(2147483647), std::uint64_t(2147483648u),
                            std::uint64_t(4294967295u), std::uint64_t(1) << 63,
                            (std::uint64_t(1) << 63) - 1, ~std::uint64_t(0) - 999999999})
      values.push_back(IntegerImage(v, size));
    return values;
  }
  if (IsExactSqlType(in_sql)) {
    std::vector<std::string> values;
    // Among them are 2^63 and -2^63 - 1, each one step outside a signed 64-bit integer, 2^64, one
    // step outside an unsigned one, and 38 nines, the greatest magnitude of precision 38.
    for (const char* text :
         {"0", "1", "-1", "-0.5", "0.05", "12345.678901", "999999999", "1000000000", "-1000000000",
          "2147483648", "4294967296", "9223372036854775808", "-9223372036854775809",
          "18446744073709551616", "99999999999999999999999999999999999999",
          "-99999999999999999999999999999999999999", "1E-40", "1E+100", "255.5", "-128.5"})
      values.push_back(ExactImage(text));
    return values;
  }
  // Has to come before the approximate branch, which writes 8-byte doubles: this holder takes the
  // 4-byte image of a float.
  if (TDW_SQL_REAL == in_sql) {
    std::vector<std::string> values;
    for (float v : {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -127.5f, 255.5f, 65535.9f, 1e9f, 2147483648.0f,
                    9223372036854775808.0f, 18446744073709551616.0f,
                    std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                    std::numeric_limits<float>::denorm_min(),
                    std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()})
      values.push_back(QuarnTest::Raw(v));
    return values;
  }
  if (IsApproxSqlType(in_sql)) {
    std::vector<std::string> values;
    // 999999999.5 tells cutting from rounding: cut it has nine digits, rounded up it has ten. The
    // negated NaN differs from the plain one in its sign bit alone.
    for (double v : {0.0, -0.0, 1.0, -1.0, 0.5, -127.5, 255.5, 123456.789, 999999999.5, 1e9,
                     2147483648.0, -2147483649.0, 9223372036854775808.0, 18446744073709551616.0,
                     1e300, std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                     std::numeric_limits<double>::denorm_min(),
                     std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
      values.push_back(QuarnTest::Raw(v));
    return values;
  }
  if (IsDateTimeSqlType(in_sql)) {
    // Besides valid moments there are a second of 61 and a year of five digits, which the holders
    // can store although they are no ordinary calendar values.
    const std::vector<TDWTimestamp> moments{
        TimestampOf(1, 1, 1, 0, 0, 0, 0), TimestampOf(9999, 12, 31, 23, 59, 59, 999999999),
        TimestampOf(-9999, 1, 1, 0, 0, 0, 0), TimestampOf(2024, 2, 29, 12, 34, 56, 123456789),
        TimestampOf(1999, 12, 31, 23, 59, 61, 500000000), TimestampOf(12000, 6, 15, 1, 2, 3, 0)};
    std::vector<std::string> values;
    for (const TDWTimestamp& moment : moments) {
      if (TDW_SQL_TYPE_DATE == in_sql) {
        // Uses the front of the timestamp as the date's image, which requires TDWTimestamp to
        // begin with the same year, month and day layout as TDWDate.
        values.push_back(QuarnTest::Raw(moment).substr(0, sizeof(TDWDate)));
      } else if (TDW_SQL_TYPE_TIME == in_sql) {
        TDWTime time;
        time.m_hour = moment.m_hour;
        time.m_minute = moment.m_minute;
        time.m_second = moment.m_second;
        time.m_fraction = moment.m_fraction;
        values.push_back(QuarnTest::Raw(time));
      } else {
        values.push_back(QuarnTest::Raw(moment));
      }
    }
    // All images of one type have the same size, so the first gives the length for the two bit
    // patterns. All zeros means month 0 and day 0, all ones a month of 65535.
    const std::size_t size = values.front().size();
    values.push_back(ones.substr(0, size));
    values.push_back(std::string(size, '\0'));
    return values;
  }
  // GUID: unset, set, every bit set.
  TDWGuid set;
  // 36 is the length of the text without braces.
  set.Set("01234567-89ab-cdef-0123-456789abcdef", 36, true);
  return {QuarnTest::Raw(TDWGuid()), QuarnTest::Raw(set), ones.substr(0, sizeof(TDWGuid))};
}

// Compares the two roads, with the row-by-row one as the reference. CompareRows walks the pairs
// and asks VariantsOf for descriptions; Compare then takes the values from SourcesOf and sets what
// Bulk returns against RowByRow, row for row.
class BulkEquivalenceTest : public BulkFactoryTest {
protected:
  std::vector<Source> SourcesOf(TDWType in_sql) {
    // NULL comes first for every type, so the list is never empty and the first segment begins
    // with a NULL.
    std::vector<Source> sources{{true, ""}};
    if (IsCharSqlType(in_sql)) {
      const bool wide = IsWideCharSqlType(in_sql);
      for (const char* text : TEXTS)
        sources.push_back({false, wide ? QuarnTest::Encode(text, "UTF-16LE") : text});
      // The length is given because the wide value contains zero bytes: 61 00 is the letter, 00 D8
      // a high surrogate with no partner.
      sources.push_back({false, wide ? std::string("a\0\x00\xD8", 4) : std::string("a\xFF")});
      // 300 sevens either way. The wide form starts as 600 zero bytes, and the loop below sets
      // every second one, giving 37 00 per character. Both are longer than the capacity of 256.
      sources.push_back({false, std::string(wide ? 600 : 300, wide ? '\0' : '7')});
      if (wide) {
        for (std::size_t i = 0; i < 600; i += 2) sources.back().m_bytes[i] = '7';
      }
      return sources;
    }
    if (!IsIntervalSqlType(in_sql)) {
      for (const std::string& bytes : ExtremesOf(in_sql)) sources.push_back({false, bytes});
      return sources;
    }
    // An interval value: its fields, then its sign in a 32-bit slot.
    AutoPtr<SqlTypeMetadata> metadata = SqlType(in_sql);
    AutoPtr<SqlData> probe =
        m_connection.GetSqlDataFactory()->CreateNewSqlData(metadata.Get());
    // The holder's own size tells how many fields it has: 24 bytes less the 4 of the sign slot
    // leave 20, hence 5 fields.
    const std::size_t fields = (probe->GetLength() - 4) / 4;
    for (const IntervalPattern& pattern : INTERVALS) {
      std::string bytes;
      for (std::size_t i = 0; i < fields; ++i)
        bytes += QuarnTest::Raw(pattern.m_fields[i]);
      // The sign is the first byte of its slot and the other three are zero, so the image has no
      // undefined bytes.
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
      // Character and binary holders must be told their length before the buffer is fetched and
      // filled. The other holders have a fixed size that the image already matches.
      if (IsCharSqlType(in_sql) || IsBinarySqlType(in_sql)) value->SetLength(static_cast<std::uint32_t>(in_source.m_bytes.size()));
      std::memcpy(value->GetBuffer(), in_source.m_bytes.data(), in_source.m_bytes.size());
      value->SetNull(false);
    }
    // A new target per value, so nothing of an earlier row's length, NULL state or buffer can
    // carry over into this one.
    SqlCData target(*m_connection.GetSqlCTypeMetadataFactory(), in_cCode);
    CopyDescription(*in_shape.GetMetadata(), *target.GetMetadata());
    // Guard bytes after the value, and never a null data pointer for an empty buffer.
    std::vector<unsigned char> buffer(in_size + 8, 0xA5);
    // Without a buffer the target stays unbound, and the returned bytes are all 0xA5. Bulk returns
    // the same when it is given a null target, so the two still compare.
    if (!in_nullTarget) target.SetData(buffer.data());
    RowOutcome row;
    try {
      // Creation lies inside the try, so a refusal to build a converter counts as the row's
      // outcome just as a throw from Convert does.
      AutoPtr<ISqlToCConverter> converter =
          m_connection.GetSqlConverterFactory()->CreateNewSqlToCConverter(*value, target,
                                                                         &m_warnings);
      AutoPtr<ConversionResult> result = converter->Convert(*value, target);
      row.m_length = target.IsNull() ? -1 : target.GetConvertedLength();
      // Any other negative length is brought to -4, which keeps it apart from the -1 of NULL.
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

  // Carries over the attributes that Compare and the variants set. A variant that sets another
  // attribute needs it added here, or the row road would convert without it and the roads would
  // differ.
  static void CopyDescription(const SqlCTypeMetadata& in_from, SqlCTypeMetadata& io_to) {
    io_to.SetOctetLength(in_from.GetOctetLength());
    io_to.SetPrecision(in_from.GetPrecision());
    io_to.SetScale(in_from.GetScale());
    io_to.SetLengthOrIntervalPrecision(in_from.GetLengthOrIntervalPrecision());
    io_to.SetEncoding(in_from.GetEncoding());
  }

  /// The sources as segments, row after row into a strided array between guard bytes; after a
  /// throwing row the next segment starts past it, as the fetch goes on. in_dense: the values
  /// (all of one size) and the targets one after another, as a bound array of a fixed-size type
  /// and a column of fixed-size holders lie, the guard bytes after the last.
  std::vector<RowOutcome> Bulk(ISqlToCBulkConverter& io_converter,
                               const std::vector<Source>& in_sources, std::int64_t in_capacity,
                               std::size_t in_size, std::uint32_t in_kind, bool& out_gapsIntact,
                               bool in_nullTarget = false, bool in_dense = false) {
    const std::size_t rows = in_sources.size();
    // Rounds the row up to a multiple of 8 and adds 8 guard bytes: 19 bytes take a stride of 32,
    // and 16 take 24. Dense rows touch each other, so there the guard lies after the last row.
    const std::size_t stride = in_dense ? in_size : (in_size + 7) / 8 * 8 + 8;
    std::vector<unsigned char> targets(rows * stride + 8, 0xA5);
    // Two slots per row, for the 16-byte length stride given to Convert. The second slot keeps
    // 0x5A5A and shows a converter that steps by the wrong stride.
    std::vector<std::int64_t> lengths(rows * 2, 0x5A5A);
    std::vector<std::string> thrown(rows);
    // Kind 1 reads the values from equal cells of a flat array.
    std::size_t cell = in_dense ? 0 : 8;
    for (const Source& source : in_sources) cell = std::max(cell, source.m_bytes.size());
    std::string flat(rows * cell, '\0');
    std::vector<std::int64_t> sourceLengths;
    std::vector<ColumnSegmentEntry> entries;
    for (std::size_t i = 0; i < rows; ++i) {
      // Replaces as many bytes as it inserts, so flat keeps its size. The entries and the segments
      // point into it, and a reallocation would leave them dangling.
      flat.replace(i * cell, in_sources[i].m_bytes.size(), in_sources[i].m_bytes);
      sourceLengths.push_back(in_sources[i].m_null
                                  ? SEGMENT_NULL_LENGTH
                                  : static_cast<std::int64_t>(in_sources[i].m_bytes.size()));
      entries.push_back({flat.data() + i * cell, sourceLengths.back()});
    }
    // One listener serves all restarts, so posts from before a throw remain under their own row
    // numbers.
    LastPostPerRow listener;
    std::size_t start = 0;
    // Ends when a Convert returns normally or when the last row has thrown. After a throw the loop
    // moves at least one row on, provided the counter has not fallen behind the segment's first
    // row.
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
        // Relies on the converter having moved the counter to the row it was converting when it
        // threw. A counter of 4 means index 3, and the next segment starts at index 4.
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
      // In a dense array the stride equals the size, so the loop above checks nothing and just the
      // 8 bytes after the last row can show an overrun.
      if (in_dense && (i + 1 == rows))
        out_gapsIntact = std::all_of(row + stride, row + stride + 8,
                                     [](unsigned char in_byte) { return 0xA5 == in_byte; }) &&
                         out_gapsIntact;
      outcome[i].m_thrown = thrown[i];
      // A row that threw may have left anything in its slot. Length 0 and no post match what
      // RowByRow returns from its catch.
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
    if (!probe->GetMetadata()->IsFixedLength()) {
      // Learns each value's converted length in an ample buffer, then tries sizes around it. A
      // length of 10 adds 9, 10, 11, 12 and 14: one short, exact without a terminator, and exact
      // with a terminator of 1, 2 or 4 bytes.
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
    // Changes once per capacity, and the run without a buffer takes the other kind than the run
    // with one. Two capacities are thus enough to put both kinds through both runs.
    std::uint32_t kind = SEGMENT_KIND_STRIDED;
    for (std::int64_t capacity : capacities) {
      std::unique_ptr<SqlCData> bulkShape = CType(in_c);
      SqlCData rowShape(*m_connection.GetSqlCTypeMetadataFactory(), rowCode);
      // Both sides get the same description, although the bulk side may be SQL_C_DEFAULT and the
      // row side the type it stands for. The variant comes after the capacity and could override
      // it.
      for (SqlCTypeMetadata* m : {bulkShape->GetMetadata(), rowShape.GetMetadata()}) {
        m->SetOctetLength(static_cast<std::uint64_t>(capacity));
        if (in_variant.m_describe) in_variant.m_describe(*m);
      }
      const SqlCTypeMetadata& rowMetadata = *rowShape.GetMetadata();
      // A variable-length buffer is exactly as large as the announced capacity, so a write one
      // byte past it lands in the guard bytes.
      const std::size_t size = rowMetadata.IsFixedLength()
                                   ? static_cast<std::size_t>(rowMetadata.GetFixedOctetLength())
                                   : static_cast<std::size_t>(capacity);
      AutoPtr<SqlTypeMetadata> sqlType = SqlType(in_sql);
      AutoPtr<ISqlToCBulkConverter> converter =
          m_factory->Create(*sqlType, *bulkShape->GetMetadata(), m_warnings);
      // ASSERT leaves this method alone and not its caller, so CompareRows has to look for a fatal
      // failure itself.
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
      if (!rowMetadata.IsFixedLength() || (TDW_C_DEFAULT == in_c)) continue;
      // Dense arrays of values of one size, NULLs before, between and after runs of them.
      std::vector<Source> dense;
      std::size_t valueSize = 0;
      bool oneSize = true;
      for (const Source& source : sources) {
        if (source.m_null) continue;
        // A valueSize of 0 means that no value has been seen yet. Types whose values differ in
        // length drop out below, because dense cells need one common size.
        oneSize = oneSize && ((0 == valueSize) || (valueSize == source.m_bytes.size()));
        valueSize = source.m_bytes.size();
      }
      if (!oneSize || (0 == valueSize)) continue;
      const Source none{true, ""};
      // With n values the order is NULL, n values, NULL, n values, NULL, NULL, making 2n + 4 rows.
      // It covers a NULL at the start, one between runs and two in a row at the end.
      dense.push_back(none);
      for (int pass = 0; pass < 2; ++pass) {
        for (const Source& source : sources)
          if (!source.m_null) dense.push_back(source);
        dense.push_back(none);
      }
      dense.push_back(none);
      const std::vector<RowOutcome> packed =
          Bulk(*converter, dense, capacity, size, SEGMENT_KIND_STRIDED, gapsIntact, false, true);
      EXPECT_TRUE(gapsIntact) << in_sql << " " << in_c << " " << in_variant.m_name << " dense";
      for (std::size_t i = 0; i < dense.size(); ++i) {
        const RowOutcome row = RowByRow(in_sql, dense[i], rowShape, rowCode, size);
        ASSERT_EQ(row, packed[i]) << "sql " << in_sql << " c " << in_c << " " << in_variant.m_name
                                  << " capacity " << capacity << " dense row " << i;
      }
    }
  }

  /// Every pair of the sources from in_first to in_last, SQL_C_DEFAULT among the targets, in
  /// every C description worth trying.
  void CompareRows(TDWType in_first, TDWType in_last) {
    for (int s = in_first; s <= in_last; ++s) {
      const TDWType sql = static_cast<TDWType>(s);
      for (int c = TDW_C_CHAR; c <= TDW_C_DEFAULT; ++c) {
        const TDWType cType = static_cast<TDWType>(c);
        // Pairs the factory does not build are passed over. SQL_C_DEFAULT is not asked about, so a
        // source lacking a converter for it fails in Compare instead of being skipped.
        if ((TDW_C_DEFAULT != cType) && !Builds(sql, cType)) continue;
        for (const CVariant& variant : VariantsOf(cType)) {
          Compare(sql, cType, variant);
          if (HasFatalFailure()) return;
        }
      }
    }
  }

  /// Every C description worth trying for the target.
  std::vector<CVariant> VariantsOf(TDWType in_c) {
    std::vector<CVariant> variants{{"as bound", nullptr}};
    // Precision, scale and leading precision at their ends and past them.
    const auto precisions = [](std::int16_t in_precision, std::int16_t in_scale,
                               std::uint64_t in_leading) {
      // Captures by value, because the returned function is called long after the arguments are
      // gone.
      return [=](SqlCTypeMetadata& m) {
        m.SetPrecision(in_precision);
        m.SetScale(in_scale);
        m.SetLengthOrIntervalPrecision(in_leading);
      };
    };
    if (TDW_C_NUMERIC == in_c) {
      // Scale 2 of precision 5 leaves three digits before the point, and scale 38 of precision 38
      // leaves none. The negative scale goes the other way.
      variants.push_back({"precision 5 scale 2", precisions(5, 2, 0)});
      variants.push_back({"precision 1 scale 0", precisions(1, 0, 0)});
      variants.push_back({"precision 38 scale 38", precisions(38, 38, 0)});
      variants.push_back({"precision 10 scale -2", precisions(10, -2, 0)});
    }
    if (TDW_C_TYPE_TIMESTAMP == in_c) {
      variants.push_back({"precision 0", precisions(0, 0, 0)});
      variants.push_back({"precision 3", precisions(3, 0, 0)});
      // 12 is more than the nine digits a fraction in billionths can hold.
      variants.push_back({"precision 12", precisions(12, 0, 0)});
    }
    if (IsIntervalCType(in_c)) {
      variants.push_back({"leading 0 seconds 0", precisions(0, 0, 0)});
      variants.push_back({"leading 1 seconds 2", precisions(2, 0, 1)});
      variants.push_back({"leading 9 seconds 9", precisions(9, 0, 9)});
      variants.push_back({"leading 10 seconds 10", precisions(10, 0, 10)});
    }
    if ((TDW_C_CHAR == in_c) || (TDW_C_WCHAR == in_c)) {
      variants.push_back({"UTF-16LE", [](SqlCTypeMetadata& m) { m.SetEncoding(ENC_UTF16_LE); }});
      variants.push_back({"UTF-32LE", [](SqlCTypeMetadata& m) { m.SetEncoding(ENC_UTF32_LE); }});
    }
    return variants;
  }
};

}  // namespace QuarnBulkTest

#endif
