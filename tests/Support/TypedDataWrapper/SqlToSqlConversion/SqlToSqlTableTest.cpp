// The SQL-to-SQL table: which pairs have a cell, that each cell builds a converter that keeps
// the contract for NULL and for sample values into targets of every size, and that the
// capability answers for SQL pairs follow the table.
#include "SqlToSqlHarness.h"

#include "Support/TypedDataWrapper/SqlToSqlConversion/SqlToSqlValues.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

namespace QuarnTest {
namespace {

using namespace Quarn::Support;

// Checks the converter table pair by pair against SqlToSqlFamilyOf, which names a family of
// conversions for each pair of types or NONE. The first test counts the pairs that have a family,
// the second demands a builder exactly where that family is built and the same answer from
// CanConvert, and the third runs each converter found over NULL and the values from Samples.
// IsBuilt decides which cells may be filled, and Refuses excuses some of them from the NULL rule.
// FIRST and LAST bound the SQL type codes, so a loop up to TDW_TYPE_COUNT also visits codes that
// must have no cell.
constexpr int FIRST = TDW_SQL_CHAR;
constexpr int LAST = TDW_SQL_GUID;

/// The families whose converters exist so far; the cells of the others stay empty.
bool IsBuilt(SqlToSqlFamily in_family) {
  using F = SqlToSqlFamily;
  // Made on the first call and kept. Listing a family here makes the second test demand a builder
  // in all of its cells; leaving one out makes it demand null there.
  static const std::set<F> built = {F::NUMBER_TO_NUMBER, F::APPROX_TO_INTEGER,
                                    F::EXACT_TO_NUMBER,  F::NUMBER_TO_EXACT,
                                    F::EXACT_TO_EXACT,   F::DOUBLE_TO_SINGLE,
                                    F::IDENT_FIXED,      F::IDENT_VARLEN,
                                    F::NUMBER_TO_TEXT,   F::NUMBER_TO_BIT,
                                    F::BIT_TO_VALUE,     F::BINARY_TO_TEXT,
                                    F::FIXED_TO_BINARY,  F::CHAR_TO_BINARY,
                                    F::NUMBER_TO_SINGLE_INTERVAL,
                                    F::NUMBER_TO_SECOND_INTERVAL,
                                    F::APPROX_TO_INTERVAL,
                                    F::NUMBER_TO_MULTI_INTERVAL,
                                    F::CHAR_TO_INTEGER,  F::CHAR_TO_APPROX,
                                    F::CHAR_TO_EXACT,    F::CHAR_TO_GUID,
                                    F::CHAR_TO_BIT,      F::CHAR_TO_CHAR,
                                    F::DATETIME_TO_VALUE, F::GUID_TO_TEXT,
                                    F::CHAR_TO_DATE,     F::CHAR_TO_TIME,
                                    F::CHAR_TO_TIMESTAMP, F::CHAR_TO_INTERVAL,
                                    F::INTERVAL_TO_VALUE, F::DAY_TIME_TO_INTERVAL,
                                    F::YEAR_MONTH_TO_INTERVAL};
  return 0 != built.count(in_family);
}

/// The cells that refuse every value, NULL included: numbers into multi-field intervals and
/// back.
bool Refuses(int in_source, int in_target) {
  const SqlToSqlFamily family = SqlToSqlFamilyOf(TDWType(in_source), TDWType(in_target));
  // INTERVAL_TO_VALUE covers text targets too, and those still have to honour NULL, so only a
  // multi-field source with a non-text target counts as refusing.
  return (SqlToSqlFamily::NUMBER_TO_MULTI_INTERVAL == family) ||
         ((SqlToSqlFamily::INTERVAL_TO_VALUE == family) &&
          IsMultiFieldSqlType(TDWType(in_source)) && !IsCharSqlType(TDWType(in_target)));
}

// Lets the loops pass plain int codes, which do not convert to TDWType without a cast.
SqlToSqlFamily FamilyOf(int in_source, int in_target) {
  return SqlToSqlFamilyOf(TDWType(in_source), TDWType(in_target));
}

class SqlToSqlTableTest : public SqlToSqlTest {
protected:
  /// Values at the edges of the source type's range.
  std::vector<AutoPtr<SqlData>> Samples(int in_type) {
    std::vector<AutoPtr<SqlData>> samples;
    // The argument only carries a type: V is deduced from it, and MakeOf then copies sizeof(V)
    // bytes and expects that to be the length of the value.
    auto integers = [&](auto in_zero) {
      using V = decltype(in_zero);
      // For signed char this gives -128, 0, 1 and 127. For unsigned types min() is 0, so zero is
      // simply tried twice.
      for (V value : {std::numeric_limits<V>::min(), V(0), V(1), std::numeric_limits<V>::max()})
        samples.push_back(MakeOf(in_type, value));
    };
    auto floats = [&](auto in_zero) {
      using V = decltype(in_zero);
      // The lowest value is -max(), because min() of a floating type is its smallest positive
      // normal number. 255.5 lies above the largest unsigned byte yet truncates to 255, which
      // fits.
      for (V value : {-std::numeric_limits<V>::max(), V(-0.5), V(0), V(255.5),
                      std::numeric_limits<V>::max(), std::numeric_limits<V>::infinity(),
                      std::numeric_limits<V>::quiet_NaN()})
        samples.push_back(MakeOf(in_type, value));
    };
    switch (in_type) {
      // BIT borrows the unsigned char edges, so its samples include 255 besides 0 and 1.
      case TDW_SQL_BIT: integers((unsigned char)0); break;
      case TDW_SQL_STINYINT: integers((signed char)0); break;
      case TDW_SQL_UTINYINT: integers((unsigned char)0); break;
      case TDW_SQL_SSMALLINT: integers((short)0); break;
      case TDW_SQL_USMALLINT: integers((unsigned short)0); break;
      case TDW_SQL_SINTEGER: integers(0); break;
      case TDW_SQL_UINTEGER: integers(0u); break;
      case TDW_SQL_SBIGINT: integers(0LL); break;
      case TDW_SQL_UBIGINT: integers(0ULL); break;
      case TDW_SQL_REAL: floats(0.0f); break;
      case TDW_SQL_FLOAT:
      case TDW_SQL_DOUBLE: floats(0.0); break;
      case TDW_SQL_NUMERIC:
      case TDW_SQL_DECIMAL:
        // 18446744073709551616 is 2^64, one more than the largest unsigned 64-bit integer, and the
        // run of nines lies far beyond that on the negative side.
        for (const char* text : {"0", "-0.5", "12.345", "-99999999999999999999999.9999",
                                 "18446744073709551616"}) {
          samples.push_back(Make(in_type));
          // The text is parsed by the exact number inside the value; the raw copy in MakeOf is
          // meant for plain fixed-size types.
          SqlValueRef<TDWExactNumericType>(*samples.back()).Set(text, true);
        }
        break;
      case TDW_SQL_BINARY:
      case TDW_SQL_VARBINARY:
      case TDW_SQL_LONGVARBINARY:
        samples.push_back(MakeBytes(in_type, ""));
        // The literal is split after \xff because a hex escape takes in every hex digit that
        // follows, and a, b and c are such digits. The length 5 keeps the leading zero byte, where
        // a plain C string would end.
        samples.push_back(MakeBytes(in_type, std::string("\x00\xff" "abc", 5)));
        break;
      case TDW_SQL_CHAR:
      case TDW_SQL_VARCHAR:
      case TDW_SQL_LONGVARCHAR:
      case TDW_SQL_WCHAR:
      case TDW_SQL_WVARCHAR:
      case TDW_SQL_WLONGVARCHAR:
        // Empty text, valid hex digits, a fraction, a negative number, and a letter that is
        // neither a number nor hex.
        for (const char* text : {"", "0aFF", "12.5", "-7", "x"}) {
          samples.push_back(MakeText(in_type, text));
        }
        break;
      default: samples.push_back(Make(in_type)); break;
    }
    if (IsIntervalSqlType(TDWType(in_type))) {
      // Every field 1, negative; its fraction fits any precision.
      samples.push_back(Make(in_type));
      // The value is treated as 32-bit fields followed by one word that holds the sign. A length
      // of 8 gives 8 / 4 - 1 = 1 field at offset 0 and the sign at offset 4.
      const std::uint32_t words = samples.back()->GetLength() / 4 - 1;
      for (std::uint32_t i = 0; i < words; ++i) {
        const std::uint32_t one = 1;
        std::memcpy(samples.back()->GetBuffer() + 4 * i, &one, 4);
      }
      samples.back()->GetBuffer()[4 * words] = 1;
    }
    return samples;
  }

  // Only these targets are granted a length at conversion time, so only they are tried with too
  // little room.
  static bool IsVariableLength(int in_type) {
    return IsCharSqlType(TDWType(in_type)) || IsBinarySqlType(TDWType(in_type));
  }
};

TEST_F(SqlToSqlTableTest, TheCatalogueHoldsTheSupportedPairs) {
  int cells = 0;
  std::vector<int> row(TDW_TYPE_COUNT, 0);
  std::vector<int> column(TDW_TYPE_COUNT, 0);
  for (int source = 0; source < TDW_TYPE_COUNT; ++source) {
    for (int target = 0; target < TDW_TYPE_COUNT; ++target) {
      if (SqlToSqlFamily::NONE == FamilyOf(source, target)) continue;
      // A family named for a code outside the range would escape the later loops from FIRST to
      // LAST, so the test stops here.
      ASSERT_TRUE(FIRST <= source && source <= LAST && FIRST <= target && target <= LAST)
          << source << " " << target;
      ++cells;
      ++row[source];
      ++column[target];
    }
  }
  // The total and the sampled rows and columns catch a pair added or dropped by accident. An
  // intended change to the catalogue has to update these numbers.
  EXPECT_EQ(1168, cells);
  EXPECT_EQ(36, row[TDW_SQL_BIT]);
  EXPECT_EQ(9, row[TDW_SQL_BINARY]);
  EXPECT_EQ(7, row[TDW_SQL_GUID]);
  EXPECT_EQ(7, column[TDW_SQL_GUID]);
  EXPECT_EQ(40, row[TDW_SQL_WVARCHAR]);
  EXPECT_EQ(11, row[TDW_SQL_TYPE_TIME]);
  EXPECT_EQ(12, row[TDW_SQL_TYPE_TIMESTAMP]);
  EXPECT_EQ(29, row[TDW_SQL_INTERVAL_MINUTE_TO_SECOND]);
  EXPECT_EQ(22, row[TDW_SQL_INTERVAL_YEAR_TO_MONTH]);

  EXPECT_FALSE(IsSqlToSqlSupported(TDW_SQL_TYPE_DATE, TDW_SQL_TYPE_TIME));
  EXPECT_FALSE(IsSqlToSqlSupported(TDW_SQL_TYPE_TIME, TDW_SQL_TYPE_DATE));
  EXPECT_TRUE(IsSqlToSqlSupported(TDW_SQL_TYPE_TIME, TDW_SQL_TYPE_TIME));
  // Day-time and year-month intervals do not mix, since a month has no fixed number of days;
  // within one group, as MONTH to YEAR TO MONTH, they convert.
  EXPECT_FALSE(IsSqlToSqlSupported(TDW_SQL_INTERVAL_DAY, TDW_SQL_INTERVAL_MONTH));
  EXPECT_FALSE(IsSqlToSqlSupported(TDW_SQL_INTERVAL_YEAR, TDW_SQL_INTERVAL_HOUR));
  EXPECT_TRUE(IsSqlToSqlSupported(TDW_SQL_INTERVAL_MONTH, TDW_SQL_INTERVAL_YEAR_TO_MONTH));
  EXPECT_FALSE(IsSqlToSqlSupported(TDW_SQL_GUID, TDW_SQL_BINARY));
  // For the same SECOND target the source decides: the approximate REAL has its own family, while
  // an integer goes to the one for seconds.
  EXPECT_EQ(SqlToSqlFamily::APPROX_TO_INTERVAL,
            FamilyOf(TDW_SQL_REAL, TDW_SQL_INTERVAL_SECOND));
  EXPECT_EQ(SqlToSqlFamily::NUMBER_TO_SECOND_INTERVAL,
            FamilyOf(TDW_SQL_SINTEGER, TDW_SQL_INTERVAL_SECOND));
}

// Every cell of a built family builds, the others stay empty, and CanConvert answers SQL pairs
// from the table alone.
TEST_F(SqlToSqlTableTest, TheTableHoldsABuilderForEveryBuiltPairAndCapabilityFollowsIt) {
  TypeConversionInfo info(nullptr, nullptr, &m_table);
  for (int source = 0; source < TDW_TYPE_COUNT; ++source) {
    for (int target = 0; target < TDW_TYPE_COUNT; ++target) {
      const SqlToSqlFamily family = FamilyOf(source, target);
      const bool expected = (SqlToSqlFamily::NONE != family) && IsBuilt(family);
      // Checked over the full index range, so a builder in a cell whose pair has no family is
      // caught as well.
      ASSERT_EQ(expected, nullptr != m_table.Cell(source, target)) << source << " " << target;
      if (FIRST <= source && source <= LAST && FIRST <= target && target <= LAST) {
        ASSERT_EQ(expected, info.CanConvert(TDWType(source), TDWType(target)))
            << source << " " << target;
      }
    }
  }
}

// NULL in gives NULL out and no result; edge values go into targets that grant nothing, one
// byte, one byte short and the whole value, without writing past what was granted.
TEST_F(SqlToSqlTableTest, EveryCellKeepsTheContractForNullAndEdgeValues) {
  for (int source = FIRST; source <= LAST; ++source) {
    for (int target = FIRST; target <= LAST; ++target) {
      // Which cells may be empty is settled by the test above, so an empty one is passed over
      // here.
      if (nullptr == m_table.Cell(source, target)) continue;
      SCOPED_TRACE(std::to_string(source) + " to " + std::to_string(target));
      auto converter = Build(source, target);
      ASSERT_FALSE(converter.IsNull());

      auto null = Make(source);
      null->SetNull(true);
      auto nullTarget = Make(target);
      auto nullResult = converter->Convert(*null, *nullTarget);
      // Refusing cells are still run with NULL and have to return; only the expectations about the
      // outcome are dropped for them.
      if (!Refuses(source, target)) {
        EXPECT_TRUE(nullResult.IsNull());
        EXPECT_TRUE(nullTarget->IsNull());
      }

      for (auto& sample : Samples(source)) {
        if (!IsVariableLength(target)) {
          auto out = Make(target);
          // The target starts as NULL, so a conversion without a result must have cleared the flag
          // itself. After a warning or an error its state is not checked.
          out->SetNull(true);
          auto result = converter->Convert(*sample, *out);
          if (result.IsNull()) {
            EXPECT_FALSE(out->IsNull());
          }
          continue;
        }
        // 65536 bytes leave ample room for the short samples, so the length granted here is taken
        // as the exact size of the converted value.
        CappedSqlData whole(Describe(target), 1u << 16);
        auto wholeResult = converter->Convert(*sample, whole);
        const std::uint32_t exact = whole.GetLength();
        // When exact is 0, exact - 1 wraps to 4294967295 and the next line drops it, along with
        // the cap of 1. When exact is 1, the caps 0 and 1 are each tried twice.
        for (std::uint32_t cap : {0u, 1u, exact - 1, exact}) {
          if (cap > exact) continue;
          CappedSqlData out(Describe(target), cap);
          auto result = converter->Convert(*sample, out);
          EXPECT_TRUE(out.GuardsIntact()) << "cap " << cap;
          EXPECT_LE(out.GetLength(), cap);
          // Only a full grant must repeat the bytes and the outcome; shorter ones are judged by
          // the guard bytes and the length.
          if (cap == exact) {
            EXPECT_EQ(whole.Value(), out.Value());
            EXPECT_EQ(wholeResult.IsNull(), result.IsNull());
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace QuarnTest
