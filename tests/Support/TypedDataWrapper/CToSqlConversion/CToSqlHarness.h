// What the parameter-conversion tests share: one application value through the registry, its
// builder and the converter into a fresh SQL value, and the SQL value fetched back through the
// other direction's converters.
#ifndef QUARN_TESTS_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_CTOSQLHARNESS_H
#define QUARN_TESTS_SUPPORT_TYPEDDATAWRAPPER_CTOSQLCONVERSION_CTOSQLHARNESS_H

#include "../SqlToCConversion/SqlToCHarness.h"

#include "Support/TypedDataWrapper/ICToSqlConverter.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <functional>
#include <string>

namespace QuarnTest {

/// What one parameter value became.
struct ParamRun {
  std::string outcome;  // the result Convert returned, "" for none
  std::uint64_t converted = 0;  // the SQL value's converted length
  std::uint32_t length = 0;  // the SQL value's length
  std::string bytes;  // the SQL value's bytes, all of its length
  bool isNull = false;
};

using DescribeC = std::function<void(Quarn::Support::SqlCTypeMetadata&)>;
using DescribeSql = std::function<void(Quarn::Support::SqlTypeMetadata&)>;

class CToSqlTest : public SqlToCTest {
protected:
  /// A fresh SQL value of the ODBC type; in_describe sets its length, precision, encoding...
  Quarn::Support::AutoPtr<Quarn::Support::SqlData> MakeTarget(std::int16_t in_sqlType,
                                                              const DescribeSql& in_describe) {
    using namespace Quarn::Support;
    m_sqlMetadata.push_back(
        m_sqlMetadataFactory.CreateNewSqlTypeMetadata(in_sqlType, false, TDW_BUFFER_OWNED));
    if (in_describe) in_describe(*m_sqlMetadata.back());
    return m_sqlDataFactory.CreateNewSqlData(m_sqlMetadata.back().Get());
  }

  /// Converts the application bytes in_value, bound as in_cType, into io_target with the
  /// converter the registry builds for the pair.
  ParamRun Convert(std::int16_t in_cType, const std::string& in_value,
                   Quarn::Support::SqlData& io_target, const DescribeC& in_describe = nullptr) {
    using namespace Quarn::Support;
    SqlCData source(m_cMetadataFactory, in_cType);
    source.GetMetadata()->SetOctetLength(in_value.size());
    if (in_describe) in_describe(*source.GetMetadata());
    AutoPtr<ICToSqlConverter> converter =
        m_converterFactory.CreateNewCToSqlConverter(source, io_target, &m_warnings);
    // The application's bytes in a buffer of their own size, so that a read past them shows.
    std::vector<unsigned char> bytes(in_value.begin(), in_value.end());
    source.SetData(bytes.empty() ? nullptr : bytes.data());
    source.SetLength(static_cast<std::int64_t>(in_value.size()));
    return Settle(converter->Convert(source, io_target), io_target);
  }

  /// The value through a fresh SQL value of in_sqlType.
  ParamRun Param(std::int16_t in_cType, const std::string& in_value, std::int16_t in_sqlType,
                 const DescribeSql& in_describeSql = nullptr,
                 const DescribeC& in_describeC = nullptr) {
    Quarn::Support::AutoPtr<Quarn::Support::SqlData> target =
        MakeTarget(in_sqlType, in_describeSql);
    return Convert(in_cType, in_value, *target, in_describeC);
  }

  /// What the SQL value gives back when fetched as in_cType into in_capacity bytes.
  std::string FetchBack(Quarn::Support::SqlData& in_value, std::int16_t in_cType,
                        std::int64_t in_capacity) {
    const ConversionRun run = Run(in_value, in_cType, in_capacity);
    EXPECT_EQ("", run.outcome);
    return run.bytes.substr(0, static_cast<std::size_t>(std::min(run.length, in_capacity)));
  }

  static ParamRun Settle(Quarn::Support::AutoPtr<Quarn::Support::ConversionResult> in_result,
                         Quarn::Support::SqlData& in_target) {
    ParamRun run;
    run.outcome = in_result.IsNull() ? std::string() : OutcomeName(*in_result);
    run.isNull = in_target.IsNull();
    run.converted = in_target.GetConvertedLength();
    run.length = in_target.GetLength();
    if (!run.isNull && (nullptr != in_target.GetBuffer()))
      run.bytes.assign(reinterpret_cast<const char*>(in_target.GetBuffer()), run.length);
    return run;
  }
};

/// Sets a SQL type's length (characters or bytes) or interval precision.
inline DescribeSql Length(std::uint64_t in_length) {
  return [in_length](Quarn::Support::SqlTypeMetadata& io_type) {
    io_type.SetLengthOrIntervalPrecision(in_length);
  };
}

}  // namespace QuarnTest

#endif
