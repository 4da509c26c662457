// Every cell of the SQL-to-C table: it builds a converter that converts a sample value; the
// holes are refused naming both types; the capability checks agree with the table; and every
// cell survives the extreme values of its source at the capacities around its text.
#include "SqlToCHarness.h"

#include "../ThrownError.h"
#include "Support/TypedDataWrapper/SqlToCConversion/BinaryGuidAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/TavSqlToCConverter.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWGuid.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "Support/EncodingInfo.h"
#include "Support/IWStringConverter.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cmath>
#include <limits>

using namespace Quarn::Support;
using namespace QuarnTest;
using ::TypedDataTest::CatchError;

namespace {

constexpr int FIRST_SQL = TDW_SQL_CHAR;
constexpr int LAST_SQL = TDW_SQL_GUID;
constexpr int LAST_C = TDW_C_GUID;

/// The ODBC C code that describes a C type; the three types no standard description carries
/// are described by their signed twins (the cell's builder reads no more than that).
std::int16_t CCodeOf(int in_type) {
  switch (in_type) {
    case TDW_C_TINYINT: return SQL_C_STINYINT;
    case TDW_C_SHORT: return SQL_C_SSHORT;
    case TDW_C_LONG: return SQL_C_SLONG;
    default: break;
  }
  for (std::int16_t code = TypeConversionInfo::C_TYPE_MIN; code <= TypeConversionInfo::C_TYPE_MAX; ++code) {
    if (TypeConversionInfo::s_instance.GetTDWTypeForCType(code) == in_type) return code;
  }
  ADD_FAILURE() << "no C code for " << in_type;
  return 0;
}

bool HasOwnCCode(int in_type) {
  return (TDW_C_TINYINT != in_type) && (TDW_C_SHORT != in_type) && (TDW_C_LONG != in_type);
}

/// BIT, exact, integer and approximate sources: no value of them has a multi-field interval.
bool IsNumberSqlType(int in_type) {
  return (TDW_SQL_BIT == in_type) || ((TDW_SQL_NUMERIC <= in_type) && (in_type <= TDW_SQL_DOUBLE));
}

bool IsUnsignedSqlType(int in_type) {
  return (TDW_SQL_UTINYINT == in_type) || (TDW_SQL_USMALLINT == in_type) ||
         (TDW_SQL_UINTEGER == in_type) || (TDW_SQL_UBIGINT == in_type);
}

/// The ODBC SQL code of a SQL type; the signed and unsigned integers of a width share one.
std::int16_t SqlCodeOf(int in_type) {
  const bool isInteger = (TDW_SQL_STINYINT <= in_type) && (in_type <= TDW_SQL_UBIGINT);
  const int twin = !isInteger ? in_type : (IsUnsignedSqlType(in_type) ? in_type - 1 : in_type + 1);
  for (std::int16_t code = TypeConversionInfo::C_TYPE_MIN; code <= TypeConversionInfo::C_TYPE_MAX; ++code) {
    const int type = TypeConversionInfo::s_instance.GetTDWTypeForSqlType(code);
    if ((type == in_type) || (type == twin)) return code;
  }
  ADD_FAILURE() << "no SQL code for " << in_type;
  return 0;
}

template <typename T>
std::string Bytes(T in_value) {
  return Raw(in_value);
}

/// The holder of an interval with every field set to in_field and the sign flag.
std::string IntervalHolder(int in_type, std::uint32_t in_field, bool in_isNegative) {
  const std::int64_t size = SqlValueImageSize(static_cast<TDWType>(in_type));
  std::string bytes;
  for (std::int64_t i = 0; i + 4 < size; i += 4) bytes += Raw(in_field);
  bytes += std::string(4, '\0');
  bytes[static_cast<std::size_t>(size) - 4] = in_isNegative ? 1 : 0;
  return bytes;
}

TDWTimestamp TimestampOf(int in_year, int in_month, int in_day, int in_hour, int in_minute,
                         int in_second, std::uint32_t in_fraction) {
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

std::string DateHolder(const TDWTimestamp& in_value) {
  return Raw(in_value).substr(0, sizeof(TDWDate));
}

std::string TimeHolder(const TDWTimestamp& in_value) {
  TDWTime time;
  time.m_hour = in_value.m_hour;
  time.m_minute = in_value.m_minute;
  time.m_second = in_value.m_second;
  time.m_fraction = in_value.m_fraction;
  return Raw(time);
}

std::string Exact(const char* in_text) {
  return Raw(TDWExactNumericType(in_text, static_cast<unsigned long>(std::strlen(in_text)), true));
}

/// Text that a character source holds for a target: a value of the target's kind.
std::string SampleText(int in_target) {
  switch (in_target) {
    case TDW_C_TYPE_DATE: return "2020-01-02";
    case TDW_C_TYPE_TIME: return "03:04:05";
    case TDW_C_TYPE_TIMESTAMP: return "2020-01-02 03:04:05";
    case TDW_C_GUID: return "01234567-89AB-CDEF-0123-456789ABCDEF";
    case TDW_C_INTERVAL_DAY_TO_HOUR: return "INTERVAL '1 02' DAY TO HOUR";
    case TDW_C_INTERVAL_DAY_TO_MINUTE: return "INTERVAL '1 02:03' DAY TO MINUTE";
    case TDW_C_INTERVAL_DAY_TO_SECOND: return "INTERVAL '1 02:03:04.5' DAY TO SECOND";
    case TDW_C_INTERVAL_HOUR_TO_MINUTE: return "INTERVAL '02:03' HOUR TO MINUTE";
    case TDW_C_INTERVAL_HOUR_TO_SECOND: return "INTERVAL '02:03:04' HOUR TO SECOND";
    case TDW_C_INTERVAL_MINUTE_TO_SECOND: return "INTERVAL '03:04' MINUTE TO SECOND";
    case TDW_C_INTERVAL_YEAR_TO_MONTH: return "INTERVAL '1-02' YEAR TO MONTH";
    default: return "1";
  }
}

/// A value of the source that every target of it takes without an error.
std::string SampleValue(int in_source, int in_target) {
  if (IsCharSqlType(static_cast<TDWType>(in_source))) return SampleText(in_target);
  const TDWTimestamp moment = TimestampOf(2020, 1, 2, 3, 4, 5, 0);
  switch (in_source) {
    case TDW_SQL_BINARY:
    case TDW_SQL_VARBINARY:
    case TDW_SQL_LONGVARBINARY: return "\x01\x02";
    case TDW_SQL_BIT:
    case TDW_SQL_STINYINT:
    case TDW_SQL_UTINYINT: return Bytes<std::uint8_t>(1);
    case TDW_SQL_SSMALLINT:
    case TDW_SQL_USMALLINT: return Bytes<std::uint16_t>(1);
    case TDW_SQL_SINTEGER:
    case TDW_SQL_UINTEGER: return Bytes<std::uint32_t>(1);
    case TDW_SQL_SBIGINT:
    case TDW_SQL_UBIGINT: return Bytes<std::uint64_t>(1);
    case TDW_SQL_NUMERIC:
    case TDW_SQL_DECIMAL: return Exact("1");
    case TDW_SQL_REAL: return Bytes(1.0f);
    case TDW_SQL_FLOAT:
    case TDW_SQL_DOUBLE: return Bytes(1.0);
    case TDW_SQL_TYPE_DATE: return DateHolder(moment);
    case TDW_SQL_TYPE_TIME: return TimeHolder(moment);
    case TDW_SQL_TYPE_TIMESTAMP: return Raw(moment);
    case TDW_SQL_GUID: {
      TDWGuid guid;
      const std::string text = SampleText(TDW_C_GUID);
      guid.Set(text.c_str(), static_cast<unsigned long>(text.size()), false);
      return Raw(guid);
    }
    default: return IntervalHolder(in_source, 1, false);
  }
}

/// The extremes of a source: its least and greatest values, zeros, and what has no number.
std::vector<std::string> ExtremeValues(int in_source) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string ones(24, '\xFF');
  switch (in_source) {
    case TDW_SQL_BINARY:
    case TDW_SQL_VARBINARY:
    case TDW_SQL_LONGVARBINARY: return {"", ones};
    case TDW_SQL_BIT: return {Bytes<std::uint8_t>(0), Bytes<std::uint8_t>(1), Bytes<std::uint8_t>(255)};
    case TDW_SQL_STINYINT:
    case TDW_SQL_UTINYINT: return {Bytes<std::uint8_t>(0), Bytes<std::uint8_t>(0x7F), Bytes<std::uint8_t>(0x80), Bytes<std::uint8_t>(0xFF)};
    case TDW_SQL_SSMALLINT:
    case TDW_SQL_USMALLINT: return {Bytes<std::uint16_t>(0), Bytes<std::uint16_t>(0x7FFF), Bytes<std::uint16_t>(0x8000), Bytes<std::uint16_t>(0xFFFF)};
    case TDW_SQL_SINTEGER:
    case TDW_SQL_UINTEGER: return {Bytes<std::uint32_t>(0), Bytes<std::uint32_t>(0x7FFFFFFF), Bytes<std::uint32_t>(0x80000000u), Bytes<std::uint32_t>(0xFFFFFFFFu)};
    case TDW_SQL_SBIGINT:
    case TDW_SQL_UBIGINT: return {Bytes<std::uint64_t>(0), Bytes<std::uint64_t>(INT64_MAX), Bytes<std::uint64_t>(1ull << 63), Bytes<std::uint64_t>(UINT64_MAX)};
    case TDW_SQL_NUMERIC:
    case TDW_SQL_DECIMAL:
      return {Exact("0"), Exact("-0.5"), Exact("99999999999999999999999999999999999999"),
              Exact("-99999999999999999999999999999999999999"), Exact("1E-40"), Exact("1E+100")};
    case TDW_SQL_REAL:
      return {Bytes(0.0f), Bytes(-0.0f), Bytes(std::numeric_limits<float>::max()), Bytes(std::numeric_limits<float>::lowest()),
              Bytes(std::numeric_limits<float>::denorm_min()), Bytes(static_cast<float>(nan)), Bytes(static_cast<float>(inf)), Bytes(static_cast<float>(-inf))};
    case TDW_SQL_FLOAT:
    case TDW_SQL_DOUBLE:
      return {Bytes(0.0), Bytes(-0.0), Bytes(std::numeric_limits<double>::max()), Bytes(std::numeric_limits<double>::lowest()),
              Bytes(std::numeric_limits<double>::denorm_min()), Bytes(nan), Bytes(-nan), Bytes(inf), Bytes(-inf)};
    case TDW_SQL_TYPE_DATE:
      return {DateHolder(TimestampOf(1, 1, 1, 0, 0, 0, 0)), DateHolder(TimestampOf(9999, 12, 31, 0, 0, 0, 0)),
              DateHolder(TimestampOf(-9999, 1, 1, 0, 0, 0, 0)), ones.substr(0, 6), std::string(6, '\0')};
    case TDW_SQL_TYPE_TIME:
      return {TimeHolder(TimestampOf(1, 1, 1, 0, 0, 0, 0)), TimeHolder(TimestampOf(1, 1, 1, 23, 59, 61, 999999999)),
              ones.substr(0, 12)};
    case TDW_SQL_TYPE_TIMESTAMP:
      return {Raw(TimestampOf(-9999, 1, 1, 0, 0, 0, 0)), Raw(TimestampOf(9999, 12, 31, 23, 59, 61, 999999999)),
              ones.substr(0, 16), std::string(16, '\0')};
    case TDW_SQL_GUID: return {std::string(20, '\0'), ones.substr(0, 20)};
    default:
      if (IsCharSqlType(static_cast<TDWType>(in_source))) {
        return {"", " ", "-0.0", "NaN", "-INFINITY", "inf", "-99999999999999999999999999999999999999999",
                "1e-400", "INTERVAL '-999999999 23:59:59.999999999' DAY TO SECOND", "9999-12-31 23:59:61.999999999"};
      }
      return {IntervalHolder(in_source, 0, false), IntervalHolder(in_source, 0xFFFFFFFFu, true),
              IntervalHolder(in_source, 999999999, false)};
  }
}

class SqlToCCensusTest : public SqlToCTest {
protected:
  struct TableReader : SqlConverterFactory {
    SqlToCConverterBuilder Cell(int in_source, int in_target) const {
      return m_sqlToCBuilders[in_source][in_target];
    }
  };

  /// A value of the TDWType holding in_bytes; wide text is widened from ASCII in the
  /// source's own encoding.
  AutoPtr<SqlData> Value(int in_source, const std::string& in_bytes) {
    const std::int16_t code = SqlCodeOf(in_source);
    AutoPtr<SqlData> data = MakeValue(code, "", IsUnsignedSqlType(in_source));
    EXPECT_EQ(in_source, data->GetMetadata()->GetTDWType());
    std::string bytes = in_bytes;
    if (IsWideCharSqlType(static_cast<TDWType>(in_source))) {
      const EncodingType encoding = data->GetMetadata()->GetEncoding();
      const std::size_t unit = EncodingInfo::GetNumBytesInCodeUnit(encoding);
      bytes.assign((in_bytes.size() + 1) * unit, '\0');
      Platform::GetInstance()->GetWStringConverter()->ConvertFromASCIIString(
          in_bytes.data(), static_cast<int>(in_bytes.size()), &bytes[0], static_cast<int>(bytes.size()),
          encoding, false);
      bytes.resize(in_bytes.size() * unit);
    }
    if (data->GetMetadata()->IsCharacterType() || data->GetMetadata()->IsWideCharacterType() ||
        data->GetMetadata()->IsBinaryType()) {
      data->SetLength(static_cast<std::uint32_t>(bytes.size()));
    }
    if (!bytes.empty()) std::memcpy(data->GetBuffer(), bytes.data(), bytes.size());
    return data;
  }

  /// One value through the cell's own builder into a buffer of exactly the capacity.
  ConversionRun Convert(SqlToCConverterBuilder in_builder, SqlData& in_value, int in_target,
                        std::int64_t in_capacity, bool in_nullTarget, std::uint64_t in_leading = 2) {
    SqlCData target(m_cMetadataFactory, CCodeOf(in_target));
    target.GetMetadata()->SetOctetLength(static_cast<std::uint64_t>(in_capacity));
    if (IsIntervalCType(static_cast<TDWType>(in_target)))
      target.GetMetadata()->SetLengthOrIntervalPrecision(in_leading);
    AutoPtr<ISqlToCConverter> converter = in_builder(*in_value.GetMetadata(), *target.GetMetadata());
    const SqlCTypeMetadata& metadata = *target.GetMetadata();
    const std::int64_t size = metadata.IsFixedLength()
                                  ? static_cast<std::int64_t>(metadata.GetFixedOctetLength())
                                  : in_capacity;
    GuardedBuffer buffer(size);
    if (!in_nullTarget) target.SetData(buffer.Data());
    AutoPtr<ConversionResult> result;
    const auto thrown = CatchError([&] { result = converter->Convert(in_value, target); });
    ConversionRun run;
    run.outcome = thrown.m_thrown ? "threw " + thrown.m_key
                                  : (result.IsNull() ? std::string() : OutcomeName(*result));
    run.length = target.GetConvertedLength();
    run.guardsIntact = buffer.GuardsIntact();
    return run;
  }

  /// The code-unit size of the wide C type's encoding.
  std::int64_t WideUnit() {
    SqlCData wide(m_cMetadataFactory, SQL_C_WCHAR);
    return EncodingInfo::GetNumBytesInCodeUnit(wide.GetMetadata()->GetEncoding());
  }

  TableReader m_table;
};

bool IsWarningOrNothing(const std::string& in_outcome) {
  return in_outcome.empty() || ('0' == in_outcome[0]);
}

// The support matrix is the table, cell by cell, and each cell converts a value of its kind.
TEST_F(SqlToCCensusTest, EveryCellConvertsASample) {
  int cells = 0;
  for (int s = 0; s < TDW_TYPE_COUNT; ++s) {
    for (int t = 0; t < TDW_TYPE_COUNT; ++t) {
      const bool supported = IsSqlToCSupported(static_cast<TDWType>(s), static_cast<TDWType>(t));
      const SqlToCConverterBuilder builder = m_table.Cell(s, t);
      EXPECT_EQ(supported, nullptr != builder) << s << " to " << t;
      if (nullptr == builder) continue;
      ++cells;
      SCOPED_TRACE(testing::Message() << s << " to " << t);
      AutoPtr<SqlData> value = Value(s, SampleValue(s, t));
      // Room for a day's seconds or a year's months in the leading field.
      const ConversionRun run = Convert(builder, *value, t, 128, false, 9);
      EXPECT_TRUE(run.guardsIntact);
      const bool refusesEveryValue = IsNumberSqlType(s) && IsIntervalCType(static_cast<TDWType>(t)) &&
                                     (0 == SingleFieldIntervalCode(static_cast<TDWType>(t)));
      if (refusesEveryValue) {
        EXPECT_EQ("22015", run.outcome);
      } else {
        EXPECT_TRUE(IsWarningOrNothing(run.outcome)) << run.outcome;
        EXPECT_GT(run.length, 0);
      }
    }
  }
  EXPECT_EQ(887, cells);
}

// A pair outside the matrix is refused by the registry, naming the two types.
TEST_F(SqlToCCensusTest, HolesAreRefusedNamingBothTypes) {
  for (int s = FIRST_SQL; s <= LAST_SQL; ++s) {
    AutoPtr<SqlData> value = Value(s, SampleValue(s, TDW_C_CHAR));
    for (int t = 0; t <= LAST_C; ++t) {
      if (IsSqlToCSupported(static_cast<TDWType>(s), static_cast<TDWType>(t)) || !HasOwnCCode(t)) continue;
      SCOPED_TRACE(testing::Message() << s << " to " << t);
      SqlCData target(m_cMetadataFactory, CCodeOf(t));
      const auto thrown = CatchError(
          [&] { m_converterFactory.CreateNewSqlToCConverter(*value, target, &m_warnings); });
      EXPECT_TRUE(thrown.m_thrown);
      EXPECT_EQ("DataConvAlgorithmNotSupported", thrown.m_key);
      ASSERT_EQ(2u, thrown.m_params.size());
      EXPECT_EQ(TypeConversionInfo::s_instance.GetNameStringForTypeMetadata(value->GetMetadata()).GetAsUTF8(),
                thrown.m_params[0]);
      EXPECT_EQ(TypeConversionInfo::s_instance.GetNameStringForTypeMetadata(target.GetMetadata()).GetAsUTF8(),
                thrown.m_params[1]);
    }
  }
}

// What the capability checks answer is what the registry does, by type and by ODBC code.
TEST_F(SqlToCCensusTest, CapabilityChecksAgreeWithTheRegistry) {
  const TypeConversionInfo info(nullptr, nullptr, &m_converterFactory);
  for (int s = FIRST_SQL; s <= LAST_SQL; ++s) {
    AutoPtr<SqlData> value = Value(s, SampleValue(s, TDW_C_CHAR));
    const std::int16_t sqlCode = SqlCodeOf(s);
    for (int t = 0; t <= LAST_C; ++t) {
      SCOPED_TRACE(testing::Message() << s << " to " << t);
      EXPECT_EQ(nullptr != m_table.Cell(s, t),
                info.CanConvert(static_cast<TDWType>(s), static_cast<TDWType>(t)));
      // The ODBC codes of the unsigned integers are those of the signed ones.
      if (!HasOwnCCode(t) || IsUnsignedSqlType(s)) continue;
      SqlCData target(m_cMetadataFactory, CCodeOf(t));
      const bool built = !CatchError([&] {
                            m_converterFactory.CreateNewSqlToCConverter(*value, target, &m_warnings);
                          }).m_thrown;
      EXPECT_EQ(built, info.CanConvertSqlToC(sqlCode, CCodeOf(t)));
    }
  }
}

// Every cell, every extreme of its source, at the capacities around the value's length and
// without a target: a defined outcome, nothing written outside the buffer (the address and
// undefined-behaviour sanitizers watch the rest).
TEST_F(SqlToCCensusTest, EveryCellSurvivesTheExtremes) {
  const std::int64_t wideUnit = WideUnit();
  for (int s = FIRST_SQL; s <= LAST_SQL; ++s) {
    for (int t = 0; t <= LAST_C; ++t) {
      const SqlToCConverterBuilder builder = m_table.Cell(s, t);
      if (nullptr == builder) continue;
      // The extremes, and a value the cell converts whole, so that its cuts are met too.
      std::vector<std::string> values = ExtremeValues(s);
      values.push_back(SampleValue(s, t));
      for (const std::string& bytes : values) {
        AutoPtr<SqlData> value = Value(s, bytes);
        SCOPED_TRACE(testing::Message() << s << " to " << t << " value of " << bytes.size()
                                        << " bytes");
        const ConversionRun ample = Convert(builder, *value, t, 256, false);
        const std::int64_t unit = (TDW_C_WCHAR == t) ? wideUnit : ((TDW_C_CHAR == t) ? 1 : 0);
        const std::int64_t exact = std::max<std::int64_t>(0, std::min<std::int64_t>(ample.length, 200)) + unit;
        for (std::int64_t capacity : {std::int64_t(0), std::int64_t(1), exact - 1, exact}) {
          for (bool nullTarget : {false, true}) {
            const ConversionRun run = Convert(builder, *value, t, std::max<std::int64_t>(capacity, 0), nullTarget);
            EXPECT_TRUE(run.guardsIntact) << capacity;
            EXPECT_EQ(std::string::npos, run.outcome.find("state")) << run.outcome;
            // The one exception a conversion lets out: interval fields too wide for the text.
            if (IsIntervalSqlType(static_cast<TDWType>(s)) && (unit > 0)) {
              EXPECT_TRUE((std::string::npos == run.outcome.find("threw")) ||
                          ("threw NumToStrConvFailed" == run.outcome)) << run.outcome;
            } else {
              EXPECT_EQ(std::string::npos, run.outcome.find("threw")) << run.outcome;
            }
            EXPECT_GE(run.length, 0) << capacity;
            EXPECT_LE(run.length, 4096) << capacity;
          }
        }
      }
    }
  }
}

}  // namespace
