// The column-wise converters of the numeric, bit, binary, GUID and date and time sources: each
// converts as row by row over the sources' extremes, keeps what it was built with, and writes
// the application's structures as unixODBC lays them out.
#include "SqlToCBulkHarness.h"

#include "Support/TypedDataWrapper/DateTimeTypesConversion.h"

#include <boost/multiprecision/cpp_int.hpp>
#include <gtest/gtest.h>

#include <sqltypes.h>

#include <cstddef>

using namespace QuarnBulkTest;

namespace {

// A fixed date makes a time converted to a timestamp come out the same on both roads, even if
// midnight passes between the two conversions.
TDWDate FixedToday() {
  TDWDate today;
  today.m_year = 2026;
  today.m_month = 12;
  today.m_day = 12;
  return today;
}

/// A date that moves on by a day each time it is read: a fetch across midnight.
int g_daysRead = 0;
TDWDate AdvancingToday() {
  TDWDate today = FixedToday();
  // The increment comes after the use, so the first read gives day 12, the next 13. The counter is
  // global and must be set to 0 by the test that uses it. The month does not roll over, so the
  // date holds good for 20 reads.
  today.m_day = static_cast<std::uint16_t>(today.m_day + g_daysRead++);
  return today;
}

class BulkSourcesTest : public BulkEquivalenceTest {
protected:
  // The source of today's date is set by a static call, so it applies to the row-by-row and
  // column-wise converters alike, and the destructor has to take it out again.
  BulkSourcesTest() { DateTimeTypesConversion::SetTodaySource(&FixedToday); }
  ~BulkSourcesTest() override {
    DateTimeTypesConversion::SetTodaySource(nullptr);
    // ConvertersKeepTheFieldsTheyWereBuiltWith changes this static setting, so it goes back to the
    // value the base fixture starts with.
    quarn_wstring::SetDriverManagerEncoding(ENC_UTF16_LE);
  }

  /// One value through a column-wise converter built for the pair as described, into a
  /// buffer of in_size bytes with in_capacity given to Convert.
  RowOutcome BulkOne(TDWType in_sql, TDWType in_c, const std::string& in_bytes,
                     std::int64_t in_capacity, std::size_t in_size,
                     const std::function<void(SqlCTypeMetadata&)>& in_describe = nullptr) {
    AutoPtr<SqlTypeMetadata> sql = SqlType(in_sql);
    std::unique_ptr<SqlCData> c = CType(in_c);
    // The bound length is unsigned, and a negative capacity cast to it would become enormous. The
    // description gets 0 instead, while Convert below still receives the signed value unchanged.
    c->GetMetadata()->SetOctetLength(static_cast<std::uint64_t>(std::max<std::int64_t>(0, in_capacity)));
    if (in_describe) in_describe(*c->GetMetadata());
    AutoPtr<ISqlToCBulkConverter> converter = m_factory->Create(*sql, *c->GetMetadata(), m_warnings);
    // An ASSERT cannot be used in a method that returns a value, so the failure is recorded here
    // and the next line returns before the null converter is used.
    EXPECT_FALSE(converter.IsNull());
    if (converter.IsNull()) return RowOutcome();
    bool gapsIntact = false;
    const std::vector<RowOutcome> rows = Bulk(*converter, {{false, in_bytes}}, in_capacity,
                                              in_size, SEGMENT_KIND_STRIDED, gapsIntact);
    EXPECT_TRUE(gapsIntact);
    return rows[0];
  }
};

// Every new pair, SQL_C_DEFAULT and each C description included, against row by row.
TEST_F(BulkSourcesTest, BitBinaryAndGuidSourcesConvertAsRowByRow) {
  // The range follows the enumerators' order and includes both ends, so a type inserted between
  // them is compared as well. The GUID lies outside it and gets its own call.
  CompareRows(TDW_SQL_BIT, TDW_SQL_LONGVARBINARY);
  CompareRows(TDW_SQL_GUID, TDW_SQL_GUID);
}

TEST_F(BulkSourcesTest, ExactSourcesConvertAsRowByRow) {
  CompareRows(TDW_SQL_NUMERIC, TDW_SQL_DECIMAL);
}

TEST_F(BulkSourcesTest, SmallIntegerSourcesConvertAsRowByRow) {
  // These are the integer types for which ExtremesOf makes images of 1 and 2 bytes; the 4- and
  // 8-byte ones have the next test.
  CompareRows(TDW_SQL_STINYINT, TDW_SQL_USMALLINT);
}

TEST_F(BulkSourcesTest, LargeIntegerSourcesConvertAsRowByRow) {
  CompareRows(TDW_SQL_SINTEGER, TDW_SQL_UBIGINT);
}

TEST_F(BulkSourcesTest, ApproximateSourcesConvertAsRowByRow) {
  CompareRows(TDW_SQL_REAL, TDW_SQL_DOUBLE);
}

TEST_F(BulkSourcesTest, DateAndTimeSourcesConvertAsRowByRow) {
  CompareRows(TDW_SQL_TYPE_DATE, TDW_SQL_TYPE_TIMESTAMP);
}

/// The description a converter is built with, and the one that replaces it afterwards.
struct Description {
  // Either function may be empty, which leaves that side's description as it is.
  std::function<void(SqlTypeMetadata&)> m_sql;
  std::function<void(SqlCTypeMetadata&)> m_c;
  // Not part of either description: it is applied through a static call and stays in force until
  // the next one.
  EncodingType m_driverManager;
};

// The two descriptions have to give different results for m_value, since the test also demands
// that the later one would have been noticed.
struct BulkWiringCase {
  const char* m_name;
  TDWType m_sql;
  TDWType m_c;
  // The value as its SQL holder stores it, not as text.
  std::string m_value;
  std::int64_t m_capacity;  // the bound length at build time, and the buffer's size
  Description m_built;
  Description m_later;
  std::int64_t m_convertCapacity = -1;  // what Convert is given, when not m_capacity
};

Description Encodings(EncodingType in_c, EncodingType in_driverManager) {
  return {nullptr, [=](SqlCTypeMetadata& m) { m.SetEncoding(in_c); }, in_driverManager};
}

// A negative in_sqlPrecision leaves the SQL side alone, as the integer and double sources want it.
// The three C values are set whatever they are, zeros included.
Description Precisions(std::int16_t in_sqlPrecision, std::int16_t in_cPrecision,
                       std::int16_t in_cScale, std::uint64_t in_leading) {
  std::function<void(SqlTypeMetadata&)> sql;
  if (in_sqlPrecision >= 0) sql = [=](SqlTypeMetadata& m) { m.SetPrecision(in_sqlPrecision); };
  return {sql,
          [=](SqlCTypeMetadata& m) {
            m.SetPrecision(in_cPrecision);
            m.SetScale(in_cScale);
            m.SetLengthOrIntervalPrecision(in_leading);
          },
          ENC_UTF16_LE};
}

/// The SQL side of in_sql, the C side and the encodings of in_encodings.
Description Both(const Description& in_sql, const Description& in_encodings) {
  // The functions are copied because the returned description outlives both arguments. Both must
  // be non-empty: calling an empty std::function throws.
  const auto first = in_sql.m_c;
  const auto second = in_encodings.m_c;
  return {in_sql.m_sql,
          [=](SqlCTypeMetadata& m) {
            // The encodings go last and would win if both functions set the same attribute.
            first(m);
            second(m);
          },
          in_encodings.m_driverManager};
}

// Each kind of field a builder copies is read from the right description at build time: the
// converter writes what row by row writes under the build's description, which differs from
// what the later one gives.
TEST_F(BulkSourcesTest, ConvertersKeepTheFieldsTheyWereBuiltWith) {
  const std::string time = QuarnTest::Raw([] {
    TDWTime t;
    t.m_hour = 1;
    t.m_minute = 2;
    t.m_second = 3;
    t.m_fraction = 123456789;
    return t;
  }());
  const std::string moment = QuarnTest::Raw(TimestampOf(2024, 2, 29, 1, 2, 3, 123456789));
  // For each case the two descriptions differ where the converter must have kept a copy. 12345
  // fits a leading precision of 5 but not of 2, and 12.3456 seconds fits a leading 2 but not a
  // leading 1. In the first case Convert is told 3 bytes, yet the text must come out as for the 20
  // bytes bound at build time.
  const BulkWiringCase cases[] = {
      {"capacity", TDW_SQL_SINTEGER, TDW_C_CHAR, IntegerImage(std::uint64_t(-123456), 4), 20,
       Encodings(ENC_UTF8, ENC_UTF16_LE),
       {nullptr, [](SqlCTypeMetadata& m) { m.SetOctetLength(3); }, ENC_UTF16_LE}, 3},
      {"driver manager encoding and capacity", TDW_SQL_VARBINARY, TDW_C_WCHAR, "\x01\xAB", 40,
       Encodings(ENC_UTF16_LE, ENC_UTF16_LE), Encodings(ENC_UTF16_LE, ENC_UTF32_LE)},
      {"capacity and C encoding", TDW_SQL_SINTEGER, TDW_C_WCHAR, IntegerImage(42, 4), 40,
       Encodings(ENC_UTF32_LE, ENC_UTF16_LE), Encodings(ENC_UTF16_LE, ENC_UTF16_LE)},
      {"C encoding", TDW_SQL_TYPE_DATE, TDW_C_WCHAR, moment.substr(0, sizeof(TDWDate)), 44,
       Encodings(ENC_UTF32_LE, ENC_UTF16_LE), Encodings(ENC_UTF16_LE, ENC_UTF16_LE)},
      {"SQL precision and C encoding", TDW_SQL_TYPE_TIMESTAMP, TDW_C_WCHAR, moment, 120,
       Both(Precisions(9, 0, 0, 0), Encodings(ENC_UTF32_LE, ENC_UTF16_LE)),
       Both(Precisions(3, 0, 0, 0), Encodings(ENC_UTF16_LE, ENC_UTF16_LE))},
      {"SQL and C precisions and C encoding", TDW_SQL_TYPE_TIME, TDW_C_WCHAR, time, 80,
       Both(Precisions(9, 9, 0, 0), Encodings(ENC_UTF32_LE, ENC_UTF16_LE)),
       Both(Precisions(2, 2, 0, 0), Encodings(ENC_UTF16_LE, ENC_UTF16_LE))},
      {"SQL precision", TDW_SQL_TYPE_TIMESTAMP, TDW_C_TYPE_TIMESTAMP, moment, 16,
       Precisions(3, 12, 0, 0), Precisions(9, 3, 0, 0)},
      {"C precision past 9", TDW_SQL_TYPE_TIME, TDW_C_TYPE_TIMESTAMP, time, 16,
       Precisions(9, 12, 0, 0), Precisions(3, 3, 0, 0)},
      {"leading precision", TDW_SQL_SINTEGER, TDW_C_INTERVAL_DAY, IntegerImage(12345, 4), 28,
       Precisions(-1, 0, 0, 5), Precisions(-1, 0, 0, 2)},
      {"leading and seconds precision", TDW_SQL_DOUBLE, TDW_C_INTERVAL_SECOND,
       QuarnTest::Raw(12.3456), 28, Precisions(-1, 2, 0, 2), Precisions(-1, 6, 0, 1)},
      {"precision and scale", TDW_SQL_SINTEGER, TDW_C_NUMERIC, IntegerImage(12345, 4), 19,
       Precisions(-1, 10, 2, 0), Precisions(-1, 10, 5, 0)},
  };
  for (const BulkWiringCase& c : cases) {
    SCOPED_TRACE(c.m_name);
    // Also sets the driver manager encoding, so the last call decides under which encoding later
    // conversions run.
    const auto apply = [&](const Description& in_description, SqlTypeMetadata& io_sql,
                           SqlCTypeMetadata& io_c) {
      if (in_description.m_sql) in_description.m_sql(io_sql);
      if (in_description.m_c) in_description.m_c(io_c);
      quarn_wstring::SetDriverManagerEncoding(in_description.m_driverManager);
    };
    m_describeSql = c.m_built.m_sql;
    AutoPtr<SqlTypeMetadata> sql = SqlType(c.m_sql);
    std::unique_ptr<SqlCData> target = CType(c.m_c);
    target->GetMetadata()->SetOctetLength(static_cast<std::uint64_t>(c.m_capacity));
    apply(c.m_built, *sql, *target->GetMetadata());
    AutoPtr<ISqlToCBulkConverter> converter =
        m_factory->Create(*sql, *target->GetMetadata(), m_warnings);
    ASSERT_FALSE(converter.IsNull());
    // Changes the very objects the converter was built from, and the static encoding, before
    // anything is converted. A converter that still looked at them would now produce the later
    // result.
    apply(c.m_later, *sql, *target->GetMetadata());
    bool gapsIntact = false;
    const Source source{false, c.m_value};
    const RowOutcome bulk = Bulk(*converter, {source},
                                 (c.m_convertCapacity < 0) ? c.m_capacity : c.m_convertCapacity,
                                 static_cast<std::size_t>(c.m_capacity), SEGMENT_KIND_STRIDED,
                                 gapsIntact)[0];
    EXPECT_TRUE(gapsIntact);
    // Row by row under each description.
    std::vector<RowOutcome> rows;
    // The row road runs once under each description to give both reference results. RowByRow makes
    // its own SQL description, which m_describeSql steers; the one called unused just gives apply
    // something to write to.
    for (const Description* description : {&c.m_built, &c.m_later}) {
      m_describeSql = description->m_sql;
      const std::int16_t code = TypeConversionInfo::GetSqlTypeForTDWType(c.m_c);
      SqlCData shape(*m_connection.GetSqlCTypeMetadataFactory(), code);
      shape.GetMetadata()->SetOctetLength(static_cast<std::uint64_t>(c.m_capacity));
      AutoPtr<SqlTypeMetadata> unused = SqlType(c.m_sql);
      // The later description goes on top of the built one, as it did for the converter's own
      // metadata. Attributes the later one does not mention therefore keep their built value in
      // both places.
      apply(c.m_built, *unused, *shape.GetMetadata());
      if (description == &c.m_later) apply(c.m_later, *unused, *shape.GetMetadata());
      rows.push_back(
          RowByRow(c.m_sql, source, shape, code, static_cast<std::size_t>(c.m_capacity)));
    }
    // Cleared so that no further SqlType call takes over this case's precision.
    m_describeSql = nullptr;
    EXPECT_EQ(rows[0], bulk);
    // Shows that the case can tell the difference. If both descriptions gave the same outcome, the
    // check above would pass for a converter that had kept nothing.
    EXPECT_FALSE(rows[1] == bulk) << rows[1];
  }
}

// Where the column-wise members' own descriptions and the shared functors disagree, the
// functor's rule holds on both roads.
TEST_F(BulkSourcesTest, SharedFunctorRulesHoldColumnWise) {
  struct Case {
    const char* m_name;
    TDWType m_sql;
    TDWType m_c;
    std::string m_value;
    std::uint64_t m_leading;
    // Compared as a prefix, so "22003" accepts whatever follows the state while "22003 large" also
    // fixes the direction.
    std::string m_post;  // posted, with nothing stored
  } const cases[] = {
      {"an unsigned byte above 127 into a signed byte", TDW_SQL_UTINYINT, TDW_C_TINYINT,
       IntegerImage(200, 1), 0, "22003 large"},
      {"a ten-digit integer into a day interval", TDW_SQL_SINTEGER, TDW_C_INTERVAL_DAY,
       IntegerImage(1000000000, 4), 10, "22015 large"},
      {"a ten-digit big integer into a second interval", TDW_SQL_SBIGINT, TDW_C_INTERVAL_SECOND,
       IntegerImage(std::uint64_t(-1000000000), 8), 10, "22015 small"},
      {"NaN into an integer", TDW_SQL_DOUBLE, TDW_C_SLONG,
       QuarnTest::Raw(std::numeric_limits<double>::quiet_NaN()), 0, "22003"},
      {"NaN into an interval", TDW_SQL_REAL, TDW_C_INTERVAL_HOUR,
       QuarnTest::Raw(std::numeric_limits<float>::quiet_NaN()), 2, "22015"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_name);
    // 28 bytes is the size of the interval structure, the largest target here. The capacity of 0
    // does not matter, because all these targets have a fixed size.
    const RowOutcome row = BulkOne(c.m_sql, c.m_c, c.m_value, 0, 28, [&](SqlCTypeMetadata& m) {
      m.SetLengthOrIntervalPrecision(c.m_leading);
    });
    EXPECT_EQ(c.m_post, row.m_post.substr(0, c.m_post.size()));
    // An interval structure gets its type and sign, never the value's field.
    if (IsIntervalCType(c.m_c)) {
      // Type and sign take the first 8 bytes. The 20 after them may be cleared or untouched, but
      // must not hold a number.
      const std::string fields = row.m_bytes.substr(8);
      EXPECT_TRUE((std::string(20, '\0') == fields) || (std::string(20, '\xA5') == fields));
    } else {
      // Here not a single byte may be written, so the whole buffer still carries the fill value.
      EXPECT_EQ(std::string(28, '\xA5'), row.m_bytes);
    }
  }
}

// A capacity handed straight to Convert follows the length rule: a negative one counts as
// its magnitude, the reserved indicator values as none.
TEST_F(BulkSourcesTest, NegativeCapacitiesCountAsTheirMagnitude) {
  const std::string moment = QuarnTest::Raw(TimestampOf(2024, 2, 29, 1, 2, 3, 0));
  for (TDWType c : {TDW_C_CHAR, TDW_C_WCHAR}) {
    // The text has 19 characters, so 64 bytes hold it with its terminator in either width, and 8
    // bytes do not.
    const RowOutcome ample = BulkOne(TDW_SQL_TYPE_TIMESTAMP, c, moment, 64, 64);
    EXPECT_EQ(ample, BulkOne(TDW_SQL_TYPE_TIMESTAMP, c, moment, -64, 64)) << c;
    const RowOutcome cut = BulkOne(TDW_SQL_TYPE_TIMESTAMP, c, moment, 8, 8);
    // Without this difference the comparison for -8 could pass although the capacity had been
    // ignored.
    EXPECT_FALSE(cut == ample);
    EXPECT_EQ(cut, BulkOne(TDW_SQL_TYPE_TIMESTAMP, c, moment, -8, 8)) << c;
    // Taken by its magnitude, the value below would mean a capacity of 2^63 - 5 and the whole text
    // would be written into 8 bytes. It has to act like a capacity of 0.
    const RowOutcome none = BulkOne(TDW_SQL_TYPE_TIMESTAMP, c, moment, 0, 8);
    EXPECT_EQ(none, BulkOne(TDW_SQL_TYPE_TIMESTAMP, c, moment,
                            std::numeric_limits<std::int64_t>::min() + 5, 8))
        << c;
  }
}

// A capacity far beyond the text sizes nothing by it: the buffer holds the text and no more
// is touched (the address sanitizer watches).
TEST_F(BulkSourcesTest, HugeCapacityWritesOnlyTheText) {
  const std::string moment = QuarnTest::Raw(TimestampOf(9999, 12, 31, 23, 59, 59, 999999999));
  for (TDWType c : {TDW_C_CHAR, TDW_C_WCHAR}) {
    const RowOutcome ample = BulkOne(TDW_SQL_TYPE_TIMESTAMP, c, moment, 256, 256);
    // Announces 2^40 bytes while the buffer has 256. Padding up to the capacity or working from it
    // as a size would run far past the end.
    const RowOutcome huge =
        BulkOne(TDW_SQL_TYPE_TIMESTAMP, c, moment, std::int64_t(1) << 40, 256);
    EXPECT_EQ(ample, huge) << c;
    // The text fits, so no cut may be reported.
    EXPECT_EQ("", huge.m_post);
  }
}

// A time fetched as a timestamp takes the date when each row is converted.
TEST_F(BulkSourcesTest, TimesTakeTheDateOfTheirOwnRow) {
  // Replaces the fixed date that the constructor set. The destructor takes out whichever function
  // is in place, so nothing has to be restored here.
  DateTimeTypesConversion::SetTodaySource(&AdvancingToday);
  g_daysRead = 0;
  TDWTime time;
  time.m_hour = 23;
  time.m_minute = 59;
  time.m_second = 59;
  AutoPtr<SqlTypeMetadata> sql = SqlType(TDW_SQL_TYPE_TIME);
  std::unique_ptr<SqlCData> c = CType(TDW_C_TYPE_TIMESTAMP);
  AutoPtr<ISqlToCBulkConverter> converter = m_factory->Create(*sql, *c->GetMetadata(), m_warnings);
  ASSERT_FALSE(converter.IsNull());
  bool gapsIntact = false;
  const Source row{false, QuarnTest::Raw(time)};
  // Three equal rows in one Convert, so any difference between the results can come from the date
  // alone.
  const std::vector<RowOutcome> rows =
      Bulk(*converter, {row, row, row}, 16, 16, SEGMENT_KIND_VALUE_LIST, gapsIntact);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SQL_TIMESTAMP_STRUCT value;
    // Copied out because the string's bytes need not be aligned for the structure.
    std::memcpy(&value, rows[i].m_bytes.data(), sizeof(value));
    // Expects 12, 13 and 14. A date read once for the whole segment would give 12 three times, and
    // one read twice per row would skip days.
    EXPECT_EQ(12 + i, value.day) << i;
    EXPECT_EQ(23, value.hour);
  }
}

// The structures the converters write, read through unixODBC's own declarations.
TEST_F(BulkSourcesTest, StructuresMatchUnixOdbcLayouts) {
  // Checked at compile time, because the tests here use these sizes as buffer sizes and the
  // interval's offset 8 to find its fields. val starts at 3, after one byte each for precision,
  // scale and sign.
  static_assert(19 == sizeof(SQL_NUMERIC_STRUCT) && 3 == offsetof(SQL_NUMERIC_STRUCT, val),
                "numeric layout");
  static_assert(28 == sizeof(SQL_INTERVAL_STRUCT) && 8 == offsetof(SQL_INTERVAL_STRUCT, intval),
                "interval layout");
  static_assert(6 == sizeof(SQL_DATE_STRUCT) && 6 == sizeof(SQL_TIME_STRUCT), "date layouts");
  static_assert(16 == sizeof(SQL_TIMESTAMP_STRUCT) &&
                    12 == offsetof(SQL_TIMESTAMP_STRUCT, fraction),
                "timestamp layout");
  static_assert(16 == sizeof(SQLGUID) && 8 == offsetof(SQLGUID, Data4), "GUID layout");

  // The negative year shows that the field is written as signed, and the distinct values for
  // month, day, hour, minute and second would expose swapped fields.
  const std::string moment = QuarnTest::Raw(TimestampOf(-9999, 1, 2, 3, 4, 5, 600000000));
  RowOutcome row = BulkOne(TDW_SQL_TYPE_TIMESTAMP, TDW_C_TYPE_TIMESTAMP, moment, 0, 16);
  ASSERT_EQ(std::int64_t(sizeof(SQL_TIMESTAMP_STRUCT)), row.m_length);
  SQL_TIMESTAMP_STRUCT timestamp;
  std::memcpy(&timestamp, row.m_bytes.data(), sizeof(timestamp));
  EXPECT_EQ(-9999, timestamp.year);
  EXPECT_EQ(2u, timestamp.day);
  EXPECT_EQ(5u, timestamp.second);
  EXPECT_EQ(600000000u, timestamp.fraction);

  row = BulkOne(TDW_SQL_TYPE_TIMESTAMP, TDW_C_TYPE_DATE, moment, 0, 6);
  ASSERT_EQ(std::int64_t(sizeof(SQL_DATE_STRUCT)), row.m_length);
  SQL_DATE_STRUCT date;
  std::memcpy(&date, row.m_bytes.data(), sizeof(date));
  EXPECT_EQ(-9999, date.year);
  EXPECT_EQ(1u, date.month);

  // SQL_TIME_STRUCT has no fraction, so the .6 seconds have nowhere to go; hour and minute must
  // still be right.
  row = BulkOne(TDW_SQL_TYPE_TIMESTAMP, TDW_C_TYPE_TIME, moment, 0, 6);
  SQL_TIME_STRUCT timeValue;
  std::memcpy(&timeValue, row.m_bytes.data(), sizeof(timeValue));
  EXPECT_EQ(3u, timeValue.hour);
  EXPECT_EQ(4u, timeValue.minute);

  TDWGuid guid;
  guid.Set("01234567-89ab-cdef-0123-456789abcdef", 36, true);
  row = BulkOne(TDW_SQL_GUID, TDW_C_GUID, QuarnTest::Raw(guid), 16, 16);
  ASSERT_EQ(std::int64_t(sizeof(SQLGUID)), row.m_length);
  SQLGUID odbcGuid;
  std::memcpy(&odbcGuid, row.m_bytes.data(), sizeof(odbcGuid));
  // The first three groups of the text are compared as integers in the machine's byte order, the
  // last group as single bytes.
  EXPECT_EQ(0x01234567u, odbcGuid.Data1);
  EXPECT_EQ(0x89ABu, odbcGuid.Data2);
  EXPECT_EQ(0xCDEFu, odbcGuid.Data3);
  EXPECT_EQ(0xEF, odbcGuid.Data4[7]);
  // As binary the holder comes whole: its set flag, then padding that reads 0.
  row = BulkOne(TDW_SQL_GUID, TDW_C_BINARY, QuarnTest::Raw(guid), 20, 20);
  ASSERT_EQ(20, row.m_length);
  // The length is given because the literal contains zero bytes and would otherwise end after the
  // first byte.
  EXPECT_EQ(std::string("\x01\0\0\0", 4), row.m_bytes.substr(16));

  row = BulkOne(TDW_SQL_SBIGINT, TDW_C_INTERVAL_MINUTE, IntegerImage(std::uint64_t(-42), 8), 0,
                28, [](SqlCTypeMetadata& m) { m.SetLengthOrIntervalPrecision(2); });
  ASSERT_EQ(std::int64_t(sizeof(SQL_INTERVAL_STRUCT)), row.m_length);
  SQL_INTERVAL_STRUCT interval;
  std::memcpy(&interval, row.m_bytes.data(), sizeof(interval));
  EXPECT_EQ(SQL_IS_MINUTE, interval.interval_type);
  // The sign has a field of its own, so -42 is stored as SQL_TRUE together with the magnitude 42.
  EXPECT_EQ(SQL_TRUE, interval.interval_sign);
  EXPECT_EQ(42u, interval.intval.day_second.minute);
}

/// The magnitude of a decimal text scaled by 10^in_scale and cut toward zero.
boost::multiprecision::cpp_int ScaledMagnitude(std::string in_text, int in_scale) {
  if (('-' == in_text[0]) || ('+' == in_text[0])) in_text.erase(0, 1);
  // Without a point, find returns npos and substr then takes the whole text as digits.
  const std::size_t point = in_text.find('.');
  std::string digits = in_text.substr(0, point);
  std::string fraction = (std::string::npos == point) ? "" : in_text.substr(point + 1);
  // One call both pads and cuts: at scale 3, "678901" becomes "678" and 12345.678901 gives
  // 12345678, while an empty fraction becomes zeros. in_scale must not be negative.
  fraction.resize(static_cast<std::size_t>(in_scale), '0');
  return boost::multiprecision::cpp_int(digits + fraction);
}

// SQL_NUMERIC_STRUCT magnitudes from every numeric kind, read as 128-bit little-endian
// integers, against arbitrary-precision arithmetic on the value's text.
TEST_F(BulkSourcesTest, NumericMagnitudesMatchArbitraryPrecision) {
  // m_value and m_text have to stand for the same number exactly, since the expected magnitude
  // comes from the text. The floating-point cases are therefore values that binary can represent.
  struct Case {
    TDWType m_sql;
    std::string m_value;
    const char* m_text;  // the value, exactly
    std::int16_t m_scale;
  } const cases[] = {
      {TDW_SQL_DECIMAL, ExactImage("12345.678901"), "12345.678901", 3},
      {TDW_SQL_NUMERIC, ExactImage("-99999999999999999999999999999999999999"),
       "-99999999999999999999999999999999999999", 0},
      {TDW_SQL_NUMERIC, ExactImage("18446744073709551616"), "18446744073709551616", 0},
      {TDW_SQL_NUMERIC, ExactImage("0.05"), "0.05", 2},
      {TDW_SQL_UBIGINT, IntegerImage(~std::uint64_t(0), 8), "18446744073709551615", 0},
      {TDW_SQL_SBIGINT, IntegerImage(std::uint64_t(1) << 63, 8), "-9223372036854775808", 0},
      {TDW_SQL_SINTEGER, IntegerImage(std::uint64_t(-2147483647 - 1), 4), "-2147483648", 4},
      {TDW_SQL_DOUBLE, QuarnTest::Raw(9007199254740992.0), "9007199254740992", 0},
      {TDW_SQL_REAL, QuarnTest::Raw(-0.5f), "-0.5", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_text);
    const RowOutcome row = BulkOne(c.m_sql, TDW_C_NUMERIC, c.m_value, 0, 19,
                                   [&](SqlCTypeMetadata& m) {
                                     // 38 is the greatest precision, so all the values fit at
                                     // their scale and the test is about the magnitude rather than
                                     // overflow.
                                     m.SetPrecision(38);
                                     m.SetScale(c.m_scale);
                                   });
    ASSERT_EQ(std::int64_t(sizeof(SQL_NUMERIC_STRUCT)), row.m_length);
    // Rules out states of class 22, the data errors. A warning that digits were cut is allowed, as
    // 12345.678901 at scale 3 does lose some.
    EXPECT_EQ(std::string::npos, row.m_post.find("22"));
    SQL_NUMERIC_STRUCT numeric;
    std::memcpy(&numeric, row.m_bytes.data(), sizeof(numeric));
    boost::multiprecision::cpp_int magnitude;
    // Reads 8 bits per element with the least significant byte first, which is the order ODBC
    // prescribes for val.
    boost::multiprecision::import_bits(magnitude, numeric.val, numeric.val + SQL_MAX_NUMERIC_LEN,
                                       8, false);
    EXPECT_EQ(ScaledMagnitude(c.m_text, c.m_scale), magnitude);
    // ODBC writes 1 for positive and 0 for negative.
    EXPECT_EQ(('-' == c.m_text[0]) ? 0 : 1, numeric.sign);
    EXPECT_EQ(c.m_scale, numeric.scale);
  }
}

}  // namespace

// A binary value arrives cut short when its source length is negative: its magnitude's bytes
// are copied and the cut is reported even though they fit; the reserved indicator values
// carry no bytes at all.
TEST_F(BulkSourcesTest, NegativeBinarySourceLengthsMarkAValueCutShort) {
  const std::string bytes = "\x01\x02\x03";
  // The same bytes under three lengths: cut short, a reserved indicator value, and an ordinary 3
  // for comparison.
  std::vector<std::int64_t> sourceLengths{-3, std::numeric_limits<std::int64_t>::min() + 3, 3};
  StridedColumnSegment segment;
  segment.m_kind = SEGMENT_KIND_STRIDED;
  segment.m_rowCount = sourceLengths.size();
  segment.m_data = bytes.data();
  // With a stride of 0 all rows read the same three bytes, so the results can differ through the
  // lengths alone.
  segment.m_dataStride = 0;
  segment.m_lengths = sourceLengths.data();
  segment.m_lengthStride = 8;
  AutoPtr<SqlTypeMetadata> sql = SqlType(TDW_SQL_VARBINARY);
  std::unique_ptr<SqlCData> c = CType(TDW_C_BINARY);
  c->GetMetadata()->SetOctetLength(8);
  AutoPtr<ISqlToCBulkConverter> converter = m_factory->Create(*sql, *c->GetMetadata(), m_warnings);
  ASSERT_FALSE(converter.IsNull());
  // Three targets of 8 bytes side by side, filled so that untouched bytes show.
  std::string targets(24, '\xA5');
  std::int64_t lengths[3] = {};
  LastPostPerRow listener;
  converter->Convert(segment, &targets[0], 8, 8, lengths, 8, listener);
  EXPECT_EQ(std::string("\x01\x02\x03\xA5\xA5\xA5\xA5\xA5", 8), targets.substr(0, 8));
  EXPECT_EQ(3, lengths[0]);
  // 01004 is ODBC's state for data cut on the right. It is posted although three bytes fit easily
  // into eight, because the negative length says the source itself was cut.
  EXPECT_EQ("01004", listener.m_last[1]);
  EXPECT_EQ(std::string(8, '\xA5'), targets.substr(8, 8));
  // Length 0 and not NULL: the row has a value, but one without bytes, and there is nothing to
  // report for it.
  EXPECT_EQ(0, lengths[1]);
  EXPECT_EQ(0u, listener.m_last.count(2));
  EXPECT_EQ(std::string("\x01\x02\x03\xA5\xA5\xA5\xA5\xA5", 8), targets.substr(16, 8));
  EXPECT_EQ(3, lengths[2]);
  // The same three bytes with a positive length come without a post, so the warning for the first
  // row is due to its sign alone.
  EXPECT_EQ(0u, listener.m_last.count(3));
}
