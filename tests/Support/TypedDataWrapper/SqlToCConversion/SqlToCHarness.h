// What the value-conversion tests share: a listener that keeps every outcome, outcome names
// by SQLSTATE and direction, text in any encoding through iconv(3), and a run of one value
// through the registry, its builder and the converter into a buffer of exactly the capacity
// between guard bytes.
#ifndef QUARN_TESTS_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_SQLTOCHARNESS_H
#define QUARN_TESTS_SUPPORT_TYPEDDATAWRAPPER_SQLTOCCONVERSION_SQLTOCHARNESS_H

#include "RecordingWarningListener.h"
#include "Support/Platform.h"
#include "Support/TypedDataWrapper/ConversionResult.h"
#include "Support/TypedDataWrapper/IConversionListener.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "../TypedDataTestSupport.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace QuarnTest {

/// "01004", "22003 large", "01S07 down", ...: the SQLSTATE and, where it has one, the direction.
inline std::string OutcomeName(const Quarn::Support::ConversionResult& in_result) {
  using namespace Quarn::Support;
  auto overflow = [&](const char* in_state) {
    switch (in_result.overflowInfo) {
      case OVERFLOW_TOO_LARGE: return std::string(in_state) + " large";
      case OVERFLOW_TOO_SMALL: return std::string(in_state) + " small";
      default: return std::string(in_state);
    }
  };
  switch (in_result.conversionState) {
    case CONV_STRING_TRUNCATION: return "01004";
    case CONV_STRING_TRUNCATION_ERROR: return "22001";
    case CONV_FRACTIONAL_TRUNCATION:
      return (FRACTIONAL_ROUNDED_DOWN == in_result.fractionalTruncationInfo) ? "01S07 down"
             : (FRACTIONAL_ROUNDED_UP == in_result.fractionalTruncationInfo) ? "01S07 up"
                                                                               : "01S07";
    case CONV_NUMERIC_OUT_OF_RANGE: return overflow("22003");
    case CONV_INTERVAL_FIELD_OVERFLOW: return overflow("22015");
    case CONV_DATETIME_FIELD_OVERFLOW: return "22008";
    case CONV_INVALID_CHAR_VAL_FOR_CAST: return "22018";
    case CONV_INVALID_MULTI_FIELD_INTERVAL: return "07006";
    default: return "state " + std::to_string(in_result.conversionState);
  }
}

/// The bytes of a fixed-size value, to compare with what a target received.
template <typename T>
std::string Raw(const T& in_value) {
  return std::string(reinterpret_cast<const char*>(&in_value), sizeof(T));
}

/// The ODBC interval structure a target received.
inline SQL_INTERVAL_STRUCT IntervalOf(const std::string& in_bytes) {
  SQL_INTERVAL_STRUCT interval;
  EXPECT_EQ(sizeof(interval), in_bytes.size());
  std::memcpy(&interval, in_bytes.data(), sizeof(interval));
  return interval;
}

/// Keeps every outcome posted, in order; "" when there was none.
class RecordingConversionListener : public Quarn::Support::IConversionListener {
public:
  void Post(const Quarn::Support::ConversionResult& in_result) override {
    m_posts.push_back(OutcomeName(in_result));
  }
  std::string Last() const { return m_posts.empty() ? std::string() : m_posts.back(); }
  std::vector<std::string> m_posts;
};

/// The bytes of UTF-8 text in an iconv encoding ("UTF-16LE", "UTF-32LE", ...).
inline std::string Encode(const std::string& in_utf8, const char* in_encoding) {
  iconv_t cd = iconv_open(in_encoding, "UTF-8");
  EXPECT_NE(reinterpret_cast<iconv_t>(-1), cd);
  std::string out(in_utf8.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(in_utf8.data());
  size_t inLeft = in_utf8.size();
  char* outPtr = &out[0];
  size_t outLeft = out.size();
  EXPECT_NE(static_cast<size_t>(-1), iconv(cd, &in, &inLeft, &outPtr, &outLeft));
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

/// A buffer of exactly its capacity between guard bytes; the value part starts filled with
/// a marker so that untouched bytes show.
class GuardedBuffer {
public:
  static constexpr std::size_t GUARD = 16;
  static constexpr unsigned char MARK = 0xA5;

  explicit GuardedBuffer(std::int64_t in_capacity)
      : m_capacity(in_capacity < 0 ? 0 : static_cast<std::size_t>(in_capacity)),
        m_bytes(m_capacity + 2 * GUARD, MARK) {}

  unsigned char* Data() { return m_bytes.data() + GUARD; }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < GUARD; ++i) {
      if ((MARK != m_bytes[i]) || (MARK != m_bytes[GUARD + m_capacity + i])) return false;
    }
    return true;
  }
  /// The first in_count bytes of the value part.
  std::string Bytes(std::size_t in_count) const {
    return std::string(reinterpret_cast<const char*>(m_bytes.data() + GUARD),
                       std::min(in_count, m_capacity));
  }
  /// Whether the value part was left as it was.
  bool Untouched() const {
    for (std::size_t i = 0; i < m_capacity; ++i)
      if (MARK != m_bytes[GUARD + i]) return false;
    return true;
  }

private:
  std::size_t m_capacity;
  std::vector<unsigned char> m_bytes;
};

/// The outcome of one value through the registry and its converter.
struct ConversionRun {
  std::string outcome;  // the result Convert returned, "" for none
  std::int64_t length = 0;
  std::string bytes;  // the value part of the target, all of its capacity
  bool guardsIntact = true;
  bool untouched = true;
};

/// A value fetched as SQL_C_NUMERIC described at precision and scale: what the structure holds
/// when no error was posted.
struct NumericCase {
  std::string value;  // the source, in the form the test's value maker takes
  std::int16_t precision;
  std::int16_t scale;
  std::uint64_t magnitude;
  int sign;  // 1 positive, 0 negative
  std::string outcome;
};

/// The buffer begins with in_expected, or was left untouched when in_expected is empty.
inline void ExpectWrittenOrUntouched(const ConversionRun& in_run, const std::string& in_expected) {
  if (in_expected.empty()) {
    EXPECT_TRUE(in_run.untouched);
  } else {
    EXPECT_EQ(in_expected, in_run.bytes.substr(0, in_expected.size()));
  }
}

/// The process services and type registries the converters need.
class SqlToCTest : public TypedDataTest {
protected:
  SqlToCTest() { Quarn::Support::Platform::InitializePlatform(false); }
  ~SqlToCTest() override { Quarn::Support::Platform::UninitializePlatform(); }

  /// A SQL value of the ODBC type code holding in_value.
  Quarn::Support::AutoPtr<Quarn::Support::SqlData> MakeValue(std::int16_t in_sqlType,
                                                             const std::string& in_value,
                                                             bool in_isUnsigned = false) {
    using namespace Quarn::Support;
    m_sqlMetadata.push_back(
        m_sqlMetadataFactory.CreateNewSqlTypeMetadata(in_sqlType, in_isUnsigned, TDW_BUFFER_OWNED));
    AutoPtr<SqlData> data = m_sqlDataFactory.CreateNewSqlData(m_sqlMetadata.back().Get());
    if (data->GetMetadata()->IsCharacterType() || data->GetMetadata()->IsWideCharacterType() ||
        data->GetMetadata()->IsBinaryType()) {
      data->SetLength(static_cast<std::uint32_t>(in_value.size()));
    }
    if (!in_value.empty()) std::memcpy(data->GetBuffer(), in_value.data(), in_value.size());
    return data;
  }

  /// Converts the value into a C buffer of the ODBC C type whose octet length is in_capacity
  /// (the buffer itself has exactly that many bytes, or as many as the converter's fixed
  /// capacity); in_describe adjusts the C description (precision, scale, encoding) first.
  ConversionRun Run(Quarn::Support::SqlData& in_value, std::int16_t in_cType,
                    std::int64_t in_capacity, bool in_nullTarget = false,
                    const std::function<void(Quarn::Support::SqlCTypeMetadata&)>& in_describe =
                        nullptr) {
    using namespace Quarn::Support;
    SqlCData target(m_cMetadataFactory, in_cType);
    target.GetMetadata()->SetOctetLength(static_cast<std::uint64_t>(in_capacity));
    if (in_describe) in_describe(*target.GetMetadata());
    AutoPtr<ISqlToCConverter> converter =
        m_converterFactory.CreateNewSqlToCConverter(in_value, target, &m_warnings);
    const SqlCTypeMetadata& metadata = *target.GetMetadata();
    const std::int64_t size = metadata.IsFixedLength()
                                  ? static_cast<std::int64_t>(metadata.GetFixedOctetLength())
                                  : in_capacity;
    GuardedBuffer buffer(size);
    if (!in_nullTarget) target.SetData(buffer.Data());
    target.SetConvertedLength(-999);
    AutoPtr<ConversionResult> result = converter->Convert(in_value, target);
    ConversionRun run;
    run.outcome = result.IsNull() ? std::string() : OutcomeName(*result);
    run.length = target.GetConvertedLength();
    run.bytes = buffer.Bytes(static_cast<std::size_t>(size < 0 ? 0 : size));
    run.guardsIntact = buffer.GuardsIntact();
    run.untouched = buffer.Untouched();
    return run;
  }

  /// Runs the value into SQL_C_NUMERIC described at the case's precision and scale, and checks
  /// the outcome, the length 19 and, unless an error was posted, the structure, whose precision
  /// is in_writtenPrecision when given, else the described one.
  void ExpectNumeric(Quarn::Support::SqlData& in_value, const NumericCase& in_case,
                     int in_writtenPrecision = -1) {
    const ConversionRun run =
        Run(in_value, SQL_C_NUMERIC, 0, false, [&](Quarn::Support::SqlCTypeMetadata& m) {
          m.SetPrecision(in_case.precision);
          m.SetScale(in_case.scale);
        });
    EXPECT_EQ(in_case.outcome, run.outcome);
    EXPECT_EQ(19, run.length);
    EXPECT_TRUE(run.guardsIntact);
    if ('2' == (in_case.outcome + " ")[0]) return;
    SQL_NUMERIC_STRUCT numeric;
    std::memcpy(&numeric, run.bytes.data(), sizeof(numeric));
    std::uint64_t magnitude = 0;
    std::memcpy(&magnitude, numeric.val, sizeof(magnitude));
    EXPECT_EQ(in_case.magnitude, magnitude);
    EXPECT_EQ(in_case.sign, numeric.sign);
    EXPECT_EQ((in_writtenPrecision < 0) ? in_case.precision : in_writtenPrecision,
              numeric.precision);
    EXPECT_EQ(in_case.scale, numeric.scale);
  }

  Quarn::Support::SqlTypeMetadataFactory m_sqlMetadataFactory;
  Quarn::Support::SqlDataFactory m_sqlDataFactory;
  Quarn::Support::SqlCTypeMetadataFactory m_cMetadataFactory;
  Quarn::Support::SqlConverterFactory m_converterFactory;
  RecordingWarningListener m_warnings;
  std::vector<Quarn::Support::AutoPtr<Quarn::Support::SqlTypeMetadata>> m_sqlMetadata;
};

}  // namespace QuarnTest

#endif
