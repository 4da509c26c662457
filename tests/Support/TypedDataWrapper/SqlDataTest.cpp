// SQL value buffers: the growth of owned buffers, attached buffers, the fixed-size classes the
// factory picks per type, and the failures.
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlFixedLengthType.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlVarLengthType.h"
#include "Support/TypedDataWrapper/TDWDate.h"
#include "Support/TypedDataWrapper/TDWDayHourInterval.h"
#include "Support/TypedDataWrapper/TDWDayMinuteInterval.h"
#include "Support/TypedDataWrapper/TDWDaySecondInterval.h"
#include "Support/TypedDataWrapper/TDWExactNumericType.h"
#include "Support/TypedDataWrapper/TDWGuid.h"
#include "Support/TypedDataWrapper/TDWHourMinuteInterval.h"
#include "Support/TypedDataWrapper/TDWHourSecondInterval.h"
#include "Support/TypedDataWrapper/TDWMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSecondInterval.h"
#include "Support/TypedDataWrapper/TDWSingleFieldInterval.h"
#include "Support/TypedDataWrapper/TDWTime.h"
#include "Support/TypedDataWrapper/TDWTimestamp.h"
#include "Support/TypedDataWrapper/TDWYearMonthInterval.h"
#include "ThrownError.h"
#include "TypedDataTestSupport.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

using namespace Quarn::Support;
using TypedDataTest::CatchError;

namespace {

// Checks the values that SqlDataFactory builds from a type description. Describe supplies the SQL
// type, buffer ownership and declared length, and the factory answers with an owned buffer that
// grows, an attached one that points at the caller's memory, or a fixed-size holder. The tests
// then drive SetLength and AttachBuffer, match TDW types to their holders, and provoke thrown
// errors and process-stopping assertions. A value refers to its description by pointer, so each
// test declares the metadata before the value and keeps it alive longer.
class SqlDataTest : public QuarnTest::TypedDataTest {
protected:
  AutoPtr<SqlTypeMetadata> Describe(std::int16_t in_sqlType, TDWBufferOwnership in_ownership,
                                    std::uint64_t in_length) {
    AutoPtr<SqlTypeMetadata> metadata =
        m_metadataFactory.CreateNewSqlTypeMetadata(in_sqlType, false, in_ownership);
    // Has to happen before the value is built, since an owned buffer takes its initial capacity
    // from the declared length.
    metadata->SetLengthOrIntervalPrecision(in_length);
    return metadata;
  }

  SqlTypeMetadataFactory m_metadataFactory;
  // The plain factory, whose custom hook declines; the hook test uses CustomSqlDataFactory
  // instead.
  SqlDataFactory m_factory;
};

// One SetLength call and the state expected after it. The steps of a case run in order on the same
// value, so each starts from the capacity the previous one left.
struct GrowthStep {
  std::uint32_t m_setLength;
  std::uint64_t m_capacity;
  // True when the length fits the present capacity and the buffer address must not change.
  bool m_keepsBuffer;
};

struct GrowthCase {
  std::uint64_t m_declaredLength;
  // In these cases the declared length capped at 256: 1000 gives 256, 10 gives 10 and 0 gives 0.
  std::uint64_t m_initialCapacity;
  std::vector<GrowthStep> m_steps;
};

TEST_F(SqlDataTest, OwnedBufferGrowsByTheCapacityTable) {
  // The rows fit two growth rules. Up to 65535 the capacity doubles until the length fits: 10
  // becomes 20 for 11, then twelve more doublings reach 81920 for 65535. From 65537 on the
  // allocation is exact, as with 70000 and 81921. Shrinking never gives memory back: setting 10
  // after 70000 keeps 70000.
  const GrowthCase cases[] = {
      {1000, 256, {{300, 512, false}, {70000, 70000, false}, {10, 70000, true}}},
      {0, 0, {{0, 0, true}, {5, 8, false}, {8, 8, true}, {0, 8, true}}},
      {10, 10, {{11, 20, false}, {65535, 81920, false}, {81921, 81921, false}}},
      {256, 256, {{65535, 65536, false}, {65536, 65536, true}, {65537, 65537, false}}},
  };
  for (const GrowthCase& growth : cases) {
    SCOPED_TRACE(growth.m_declaredLength);
    AutoPtr<SqlTypeMetadata> metadata = Describe(SQL_VARCHAR, TDW_BUFFER_OWNED,
                                                 growth.m_declaredLength);
    AutoPtr<SqlData> data = m_factory.CreateNewSqlData(metadata.Get());
    auto* owned = dynamic_cast<SqlVarLengthOwnedType*>(data.Get());
    // Stops the test here, because everything below goes through this pointer.
    ASSERT_NE(nullptr, owned);
    EXPECT_EQ(growth.m_initialCapacity, owned->GetCapacity());
    EXPECT_EQ(0u, owned->GetLength());
    // Holds even for a declared length of 0, where the capacity is 0 but the buffer is still not
    // null.
    EXPECT_NE(nullptr, owned->GetBuffer());
    EXPECT_EQ(metadata.Get(), owned->GetMetadata());
    for (const GrowthStep& step : growth.m_steps) {
      SCOPED_TRACE(step.m_setLength);
      // What a writer put into the buffer survives a resize that fits.
      unsigned char* before = owned->GetBuffer();
      if (0 != owned->GetLength())
        std::memset(before, 0x5A, owned->GetLength());
      // Read before SetLength replaces it; the comparison below needs to know how many bytes were
      // really filled.
      const std::uint32_t written = owned->GetLength();
      owned->SetLength(step.m_setLength);
      EXPECT_EQ(step.m_capacity, owned->GetCapacity());
      EXPECT_EQ(step.m_setLength, owned->GetLength());
      // After the resize the old pointer is only compared, not read, since a growth may have
      // released that memory.
      EXPECT_EQ(step.m_keepsBuffer, before == owned->GetBuffer());
      if (step.m_keepsBuffer) {
        // Only bytes inside both the old and the new length are compared: going from 5 to 8 checks
        // 5 bytes, going from 70000 to 10 checks 10. Contents after a growth are not checked, so
        // callers should not rely on this test for them.
        const std::uint32_t kept = std::min(written, step.m_setLength);
        for (std::uint32_t i = 0; i < kept; ++i)
          ASSERT_EQ(0x5A, owned->GetBuffer()[i]);
      }
      // The whole length is writable (the address sanitizer checks the bound).
      std::memset(owned->GetBuffer(), 1, step.m_setLength);
    }
  }
}

TEST_F(SqlDataTest, AttachedBufferRefersToTheCallersMemory) {
  const std::int16_t types[] = {SQL_CHAR, SQL_WLONGVARCHAR, SQL_VARBINARY};
  for (std::int16_t type : types) {
    AutoPtr<SqlTypeMetadata> metadata = Describe(type, TDW_BUFFER_ATTACHED, 100);
    AutoPtr<SqlData> data = m_factory.CreateNewSqlData(metadata.Get());
    ASSERT_NE(nullptr, dynamic_cast<SqlVarLengthAttachedType*>(data.Get()));
    // Until AttachBuffer is called an attached value has no memory at all, unlike an owned one.
    EXPECT_EQ(nullptr, data->GetBuffer());
    EXPECT_EQ(0u, data->GetLength());

    unsigned char bytes[7] = {};
    data->AttachBuffer(bytes, 7);
    EXPECT_EQ(bytes, data->GetBuffer());
    EXPECT_EQ(7u, data->GetLength());

    // Refused although 3 would fit into the 7 attached bytes: the rule is about ownership, not
    // room. The refused call must also leave pointer and length as they were.
    const auto error = CatchError([&] { data->SetLength(3); });
    EXPECT_EQ("InvalidOperation", error.m_key);
    ASSERT_EQ(3u, error.m_params.size());
    EXPECT_EQ("SetLength", error.m_params[0]);
    EXPECT_EQ(bytes, data->GetBuffer());
    EXPECT_EQ(7u, data->GetLength());
  }
}

TEST_F(SqlDataTest, OnlyAttachedValuesAcceptABuffer) {
  AutoPtr<SqlTypeMetadata> integer = Describe(SQL_INTEGER, TDW_BUFFER_OWNED, 0);
  AutoPtr<SqlTypeMetadata> text = Describe(SQL_VARCHAR, TDW_BUFFER_OWNED, 10);
  // Covers both kinds that hold their own memory, the fixed-size value and the owned
  // variable-length one.
  for (SqlTypeMetadata* metadata : {integer.Get(), text.Get()}) {
    AutoPtr<SqlData> data = m_factory.CreateNewSqlData(metadata);
    // Taken before the refused call, so the checks below can show that it changed nothing.
    unsigned char* buffer = data->GetBuffer();
    const std::uint32_t length = data->GetLength();
    unsigned char outside[4] = {};
    const auto error = CatchError([&] { data->AttachBuffer(outside, 4); });
    EXPECT_EQ("InvalidOperation", error.m_key);
    ASSERT_FALSE(error.m_params.empty());
    EXPECT_EQ("AttachBuffer", error.m_params[0]);
    EXPECT_EQ(buffer, data->GetBuffer());
    EXPECT_EQ(length, data->GetLength());
  }
  AutoPtr<SqlData> data = m_factory.CreateNewSqlData(integer.Get());
  // A fixed-size value ignores the request without an error and keeps the 4 bytes of its int,
  // whereas an attached value throws.
  data->SetLength(100);
  EXPECT_EQ(4u, data->GetLength());
}

// Every fixed-size SQL type gets a value of its holder's size inside the object, zero or the
// holder's default, not NULL and with no converted length.
template <typename T>
void ExpectFixed(SqlData& in_data) {
  // The cast tells apart holders of equal size, such as signed char and unsigned char, which the
  // length check alone would confuse.
  EXPECT_NE(nullptr, dynamic_cast<SqlFixedLengthType<T>*>(&in_data));
  // Must stop on a mismatch, because the memcmp below reads sizeof(T) bytes from the buffer.
  ASSERT_EQ(sizeof(T), in_data.GetLength());
  // Value-initialization gives zero for the arithmetic types and the default-constructed value for
  // the class types.
  const T initial{};
  EXPECT_EQ(0, std::memcmp(&initial, in_data.GetBuffer(), sizeof(T)));
  // The buffer has to begin and end within the bytes of the object itself, which rules out a
  // separate heap allocation.
  const auto* object = reinterpret_cast<const unsigned char*>(&in_data);
  EXPECT_GE(in_data.GetBuffer(), object);
  EXPECT_LE(in_data.GetBuffer() + sizeof(T), object + sizeof(SqlFixedLengthType<T>));
}

TEST_F(SqlDataTest, FactoryPicksTheHolderOfEachFixedType) {
  struct Row {
    TDWType m_type;
    // Carries the holder type into the table: each row stores the ExpectFixed instantiation for
    // its type, so one loop can check them all.
    void (*m_check)(SqlData&);
  };
  // Several types share a holder: FLOAT and DOUBLE both use double, and the day, hour, minute,
  // month and year intervals share TDWSingleFieldInterval. The seconds interval has a holder of
  // its own.
  const Row rows[] = {
      {TDW_SQL_BIT, ExpectFixed<unsigned char>},
      {TDW_SQL_NUMERIC, ExpectFixed<TDWExactNumericType>},
      {TDW_SQL_DECIMAL, ExpectFixed<TDWExactNumericType>},
      {TDW_SQL_STINYINT, ExpectFixed<signed char>},
      {TDW_SQL_UTINYINT, ExpectFixed<unsigned char>},
      {TDW_SQL_SSMALLINT, ExpectFixed<short>},
      {TDW_SQL_USMALLINT, ExpectFixed<unsigned short>},
      {TDW_SQL_SINTEGER, ExpectFixed<int>},
      {TDW_SQL_UINTEGER, ExpectFixed<unsigned int>},
      {TDW_SQL_SBIGINT, ExpectFixed<long long>},
      {TDW_SQL_UBIGINT, ExpectFixed<unsigned long long>},
      {TDW_SQL_REAL, ExpectFixed<float>},
      {TDW_SQL_FLOAT, ExpectFixed<double>},
      {TDW_SQL_DOUBLE, ExpectFixed<double>},
      {TDW_SQL_TYPE_DATE, ExpectFixed<TDWDate>},
      {TDW_SQL_TYPE_TIME, ExpectFixed<TDWTime>},
      {TDW_SQL_TYPE_TIMESTAMP, ExpectFixed<TDWTimestamp>},
      {TDW_SQL_INTERVAL_DAY, ExpectFixed<TDWSingleFieldInterval>},
      {TDW_SQL_INTERVAL_DAY_TO_HOUR, ExpectFixed<TDWDayHourInterval>},
      {TDW_SQL_INTERVAL_DAY_TO_MINUTE, ExpectFixed<TDWDayMinuteInterval>},
      {TDW_SQL_INTERVAL_DAY_TO_SECOND, ExpectFixed<TDWDaySecondInterval>},
      {TDW_SQL_INTERVAL_HOUR, ExpectFixed<TDWSingleFieldInterval>},
      {TDW_SQL_INTERVAL_HOUR_TO_MINUTE, ExpectFixed<TDWHourMinuteInterval>},
      {TDW_SQL_INTERVAL_HOUR_TO_SECOND, ExpectFixed<TDWHourSecondInterval>},
      {TDW_SQL_INTERVAL_MINUTE, ExpectFixed<TDWSingleFieldInterval>},
      {TDW_SQL_INTERVAL_MINUTE_TO_SECOND, ExpectFixed<TDWMinuteSecondInterval>},
      {TDW_SQL_INTERVAL_MONTH, ExpectFixed<TDWSingleFieldInterval>},
      {TDW_SQL_INTERVAL_SECOND, ExpectFixed<TDWSecondInterval>},
      {TDW_SQL_INTERVAL_YEAR, ExpectFixed<TDWSingleFieldInterval>},
      {TDW_SQL_INTERVAL_YEAR_TO_MONTH, ExpectFixed<TDWYearMonthInterval>},
      {TDW_SQL_GUID, ExpectFixed<TDWGuid>},
  };
  AutoPtr<SqlTypeMetadata> metadata = Describe(SQL_INTEGER, TDW_BUFFER_OWNED, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.m_type);
    // Only the TDW type is overwritten while the description still stems from SQL_INTEGER, so the
    // holder must follow from the TDW type.
    metadata->SetTDWType(row.m_type);
    AutoPtr<SqlData> data = m_factory.CreateNewSqlData(metadata.Get());
    EXPECT_FALSE(data->IsNull());
    EXPECT_EQ(0u, data->GetConvertedLength());
    row.m_check(*data);
  }
}

TEST_F(SqlDataTest, TypesWithoutAValueClassFail) {
  AutoPtr<SqlTypeMetadata> metadata = Describe(SQL_INTEGER, TDW_BUFFER_OWNED, 0);
  // The C types are included because they belong to the same enum and can therefore reach this
  // factory.
  const TDWType types[] = {TDW_SQL_NOTYPE, TDW_SQL_CUSTOM, TDW_C_CHAR, TDW_C_NOTYPE};
  for (TDWType type : types) {
    metadata->SetTDWType(type);
    const auto error = CatchError([&] { m_factory.CreateNewSqlData(metadata.Get()); });
    EXPECT_EQ("SQLTDWTypeNotSupported", error.m_key);
    // The single parameter is the enum's number as text, not its name.
    EXPECT_EQ(std::vector<std::string>{std::to_string(type)}, error.m_params);
  }
}

class CustomSqlDataFactory : public SqlDataFactory {
public:
  // A null result means the hook declines; a non-null one is what CreateNewSqlData returns.
  AutoPtr<SqlData> CreateNewCustomSqlData(SqlTypeMetadata* in_metadata) override {
    if (TDW_SQL_CUSTOM != in_metadata->GetTDWType())
      return AutoPtr<SqlData>();
    return AutoPtr<SqlData>(new SqlFixedLengthType<double>(in_metadata));
  }
};

TEST_F(SqlDataTest, TheDriversHookAnswersFirst) {
  AutoPtr<SqlTypeMetadata> metadata = Describe(SQL_INTEGER, TDW_BUFFER_OWNED, 0);
  metadata->SetTDWType(TDW_SQL_CUSTOM);
  CustomSqlDataFactory factory;
  AutoPtr<SqlData> data = factory.CreateNewSqlData(metadata.Get());
  // 8 is the size of the hook's double. The plain factory throws SQLTDWTypeNotSupported for this
  // same type, so the value can only come from the hook.
  EXPECT_EQ(8u, data->GetLength());
  EXPECT_TRUE(m_factory.CreateNewCustomSqlData(metadata.Get()).IsNull());
}

TEST_F(SqlDataTest, WrongOwnershipStopsTheProcess) {
  AutoPtr<SqlTypeMetadata> attached = Describe(SQL_VARCHAR, TDW_BUFFER_ATTACHED, 10);
  AutoPtr<SqlTypeMetadata> owned = Describe(SQL_VARCHAR, TDW_BUFFER_OWNED, 10);
  // The constructors are called directly because the factory chooses the class by ownership and
  // would not produce this mismatch. EXPECT_DEATH runs the statement in a child process and
  // matches its error output against a regular expression, hence the escaped parentheses;
  // rewording the asserted condition breaks the match.
  EXPECT_DEATH(SqlVarLengthOwnedType{attached.Get()},
               "TDW_BUFFER_OWNED == in_metadata->GetBufferOwnership\\(\\)");
  EXPECT_DEATH(SqlVarLengthAttachedType{owned.Get()},
               "TDW_BUFFER_ATTACHED == in_metadata->GetBufferOwnership\\(\\)");
}

}  // namespace
