// What the SQL-to-SQL tests share: values of any SQL type, a registry whose table the tests
// can read, a target whose SetLength grants at most a chosen number of bytes between guard
// bytes, and one conversion's outcome.
#ifndef QUARN_TESTS_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_SQLTOSQLHARNESS_H
#define QUARN_TESTS_SUPPORT_TYPEDDATAWRAPPER_SQLTOSQLCONVERSION_SQLTOSQLHARNESS_H

#include "../SqlToCConversion/SqlToCHarness.h"
#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlCatalogue.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace QuarnTest {

/// The registry with its SQL-to-SQL table in reach: nothing in the system builds these
/// converters, so the tests go through the cells themselves.
class SqlToSqlTableFactory : public Quarn::Support::SqlConverterFactory {
public:
  Quarn::Support::SqlToSqlConverterBuilder Cell(int in_source, int in_target) const {
    return m_sqlToSqlBuilders[in_source][in_target];
  }
};

/// A text or binary target that grants at most m_cap bytes, between guard bytes.
class CappedSqlData : public Quarn::Support::SqlData {
public:
  static constexpr std::size_t GUARD = 16;
  static constexpr unsigned char MARK = 0xA5;

  CappedSqlData(Quarn::Support::SqlTypeMetadata* in_metadata, std::uint32_t in_cap)
      : SqlData(in_metadata, 0), m_cap(in_cap), m_bytes(in_cap + 2 * GUARD, MARK) {}

  unsigned char* GetBuffer() override { return m_bytes.data() + GUARD; }
  void SetLength(std::uint32_t in_length) override { m_length = std::min(in_length, m_cap); }

  bool GuardsIntact() const {
    for (std::size_t i = 0; i < GUARD; ++i) {
      if ((MARK != m_bytes[i]) || (MARK != m_bytes[GUARD + m_cap + i])) return false;
    }
    return true;
  }
  std::string Value() const {
    return std::string(reinterpret_cast<const char*>(m_bytes.data() + GUARD), m_length);
  }

private:
  std::uint32_t m_cap;
  std::vector<unsigned char> m_bytes;
};

class SqlToSqlTest : public SqlToCTest {
protected:
  using TDWType = Quarn::Support::TDWType;

  static bool IsUnsignedType(int in_type) {
    using namespace Quarn::Support;
    return (TDW_SQL_UTINYINT == in_type) || (TDW_SQL_USMALLINT == in_type) ||
           (TDW_SQL_UINTEGER == in_type) || (TDW_SQL_UBIGINT == in_type);
  }

  /// The description of a SQL type by its TDWType; owned by the fixture.
  Quarn::Support::SqlTypeMetadata* Describe(int in_type) {
    using namespace Quarn::Support;
    // The interval SQL types share their codes with the interval C types, listed in the
    // same order.
    const int codeOf = (TDW_SQL_INTERVAL_DAY <= in_type && in_type <= TDW_SQL_INTERVAL_YEAR_TO_MONTH)
                           ? in_type - TDW_SQL_INTERVAL_DAY + TDW_C_INTERVAL_DAY
                           : in_type;
    m_sqlMetadata.push_back(m_sqlMetadataFactory.CreateNewSqlTypeMetadata(
        TypeConversionInfo::GetSqlTypeForTDWType(TDWType(codeOf)), IsUnsignedType(in_type),
        TDW_BUFFER_OWNED));
    EXPECT_EQ(in_type, m_sqlMetadata.back()->GetTDWType());
    return m_sqlMetadata.back().Get();
  }

  /// An empty value of the type (fixed types hold their default value).
  Quarn::Support::AutoPtr<Quarn::Support::SqlData> Make(int in_type) {
    return m_sqlDataFactory.CreateNewSqlData(Describe(in_type));
  }

  /// A value of a plain fixed-size type.
  template <typename V>
  Quarn::Support::AutoPtr<Quarn::Support::SqlData> MakeOf(int in_type, V in_value) {
    auto data = Make(in_type);
    EXPECT_EQ(sizeof(V), data->GetLength());
    std::memcpy(data->GetBuffer(), &in_value, sizeof(V));
    return data;
  }

  /// A text or binary value holding the bytes.
  Quarn::Support::AutoPtr<Quarn::Support::SqlData> MakeBytes(int in_type,
                                                             const std::string& in_bytes) {
    auto data = Make(in_type);
    data->SetLength(static_cast<std::uint32_t>(in_bytes.size()));
    if (!in_bytes.empty()) std::memcpy(data->GetBuffer(), in_bytes.data(), in_bytes.size());
    return data;
  }

  /// Text in the encoding of the type's metadata (narrow types take the bytes as they are).
  Quarn::Support::AutoPtr<Quarn::Support::SqlData> MakeText(int in_type, const std::string& in_utf8) {
    using namespace Quarn::Support;
    auto data = Make(in_type);
    std::string bytes = in_utf8;
    if (IsWideCharSqlType(TDWType(in_type))) {
      switch (data->GetMetadata()->GetEncoding()) {
        case ENC_UTF16_LE: bytes = Encode(in_utf8, "UTF-16LE"); break;
        case ENC_UTF16_BE: bytes = Encode(in_utf8, "UTF-16BE"); break;
        case ENC_UTF32_LE: bytes = Encode(in_utf8, "UTF-32LE"); break;
        case ENC_UTF32_BE: bytes = Encode(in_utf8, "UTF-32BE"); break;
        default: break;
      }
    }
    data->SetLength(static_cast<std::uint32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(data->GetBuffer(), bytes.data(), bytes.size());
    return data;
  }

  /// The converter of the pair's cell; null when the cell is empty.
  Quarn::Support::AutoPtr<Quarn::Support::ISqlToSqlConverter> Build(int in_source,
                                                                   int in_target) {
    Quarn::Support::SqlToSqlConverterBuilder builder = m_table.Cell(in_source, in_target);
    if (nullptr == builder) return Quarn::Support::AutoPtr<Quarn::Support::ISqlToSqlConverter>();
    return builder(*Describe(in_source), *Describe(in_target));
  }

  /// Converts through the pair's cell; the outcome's name, "" for none.
  std::string Convert(Quarn::Support::SqlData& in_source, Quarn::Support::SqlData& io_target) {
    auto converter = Build(in_source.GetMetadata()->GetTDWType(),
                           io_target.GetMetadata()->GetTDWType());
    EXPECT_FALSE(converter.IsNull());
    if (converter.IsNull()) return "no converter";
    auto result = converter->Convert(in_source, io_target);
    return result.IsNull() ? std::string() : OutcomeName(*result);
  }

  template <typename V>
  static V Read(Quarn::Support::SqlData& in_data) {
    V value;
    std::memcpy(&value, in_data.GetBuffer(), sizeof(V));
    return value;
  }

  SqlToSqlTableFactory m_table;
};

}  // namespace QuarnTest

#endif
