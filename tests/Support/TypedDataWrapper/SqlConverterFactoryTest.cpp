// The converter registry: table lookups, SQL_C_DEFAULT on either side, the hooks asked first,
// the names of an unsupported pair; and the conversion-capability checks that read its tables.
#include "RecordingWarningListener.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "ThrownError.h"
#include "TypedDataTestSupport.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

using namespace Quarn::Support;
using TypedDataTest::CatchError;

namespace {

// Converters that say which builder or hook made them.
template <typename Interface, typename Source, typename Target>
class MarkedConverter : public Interface {
public:
  explicit MarkedConverter(const char* in_mark) : m_mark(in_mark) {}
  AutoPtr<ConversionResult> Convert(Source&, Target&) override {
    return AutoPtr<ConversionResult>();
  }
  const char* m_mark;
};

using MarkedSqlToC = MarkedConverter<ISqlToCConverter, SqlData, SqlCData>;
using MarkedCToSql = MarkedConverter<ICToSqlConverter, SqlCData, SqlData>;

const char* MarkOf(ISqlToCConverter* in_converter) {
  return dynamic_cast<MarkedSqlToC&>(*in_converter).m_mark;
}
const char* MarkOf(ICToSqlConverter* in_converter) {
  return dynamic_cast<MarkedCToSql&>(*in_converter).m_mark;
}

AutoPtr<ISqlToCConverter> BuildIntegerToLong(const SqlTypeMetadata& in_source,
                                             const SqlCTypeMetadata& in_target) {
  EXPECT_EQ(TDW_SQL_SINTEGER, in_source.GetTDWType());
  // The builder sees the target as it was given, SQL_C_DEFAULT included.
  EXPECT_TRUE((TDW_C_SLONG == in_target.GetTDWType()) ||
              (TDW_C_DEFAULT == in_target.GetTDWType()));
  return AutoPtr<ISqlToCConverter>(new MarkedSqlToC("table"));
}

AutoPtr<ICToSqlConverter> BuildWCharToWVarchar(const SqlCTypeMetadata&,
                                               const SqlTypeMetadata& in_target) {
  EXPECT_EQ(TDW_SQL_WVARCHAR, in_target.GetTDWType());
  return AutoPtr<ICToSqlConverter>(new MarkedCToSql("table"));
}

AutoPtr<ISqlToSqlConverter> BuildVarcharToGuid(const SqlTypeMetadata&, const SqlTypeMetadata&) {
  return AutoPtr<ISqlToSqlConverter>();
}

// A registry with one cell in each table, as a converter family would fill them.
class OneCellFactory : public SqlConverterFactory {
public:
  OneCellFactory() {
    // Only the cells below: what the converter families registered is cleared first.
    for (int source = 0; source < TDW_TYPE_COUNT; ++source) {
      for (int target = 0; target < TDW_TYPE_COUNT; ++target) {
        m_sqlToCBuilders[source][target] = nullptr;
        m_cToSqlBuilders[source][target] = nullptr;
        m_sqlToSqlBuilders[source][target] = nullptr;
      }
    }
    m_sqlToCBuilders[TDW_SQL_SINTEGER][TDW_C_SLONG] = BuildIntegerToLong;
    m_cToSqlBuilders[TDW_C_WCHAR][TDW_SQL_WVARCHAR] = BuildWCharToWVarchar;
    m_sqlToSqlBuilders[TDW_SQL_VARCHAR][TDW_SQL_GUID] = BuildVarcharToGuid;
  }
};

// Takes over SQL_INTEGER to SQL_C_SLONG although the table has it.
class HookFactory : public OneCellFactory {
public:
  AutoPtr<ISqlToCConverter> CreateNewCustomSqlToCConverter(const SqlData& in_source,
                                                           const SqlCData&,
                                                           IWarningListener*) override {
    if (TDW_SQL_SINTEGER != in_source.GetMetadata()->GetTDWType())
      return AutoPtr<ISqlToCConverter>();
    return AutoPtr<ISqlToCConverter>(new MarkedSqlToC("hook"));
  }
  AutoPtr<ICToSqlConverter> CreateNewCustomCToSqlConverter(const SqlCData&, const SqlData&,
                                                           IWarningListener*) override {
    return AutoPtr<ICToSqlConverter>(new MarkedCToSql("hook"));
  }
};

// SqlCData cannot describe SQL_C_DEFAULT by itself; the C metadata factory's hook makes it.
class DefaultCTypeMetadataFactory : public SqlCTypeMetadataFactory {
public:
  bool ShouldCallCreateNewCustomSqlCTypeMetadata(std::int16_t in_sqlCType) override {
    return SQL_C_DEFAULT == in_sqlCType;
  }
  AutoPtr<SqlCTypeMetadata> CreateNewCustomSqlCTypeMetadata(std::int16_t in_sqlCType) override {
    AutoPtr<SqlCTypeMetadata> metadata(new SqlCTypeMetadata(in_sqlCType, false));
    metadata->SetTDWType(TDW_C_DEFAULT);
    return metadata;
  }
};

class ConverterRegistryTest : public QuarnTest::TypedDataTest {
protected:
  AutoPtr<SqlData> MakeSqlData(std::int16_t in_sqlType) {
    m_sqlMetadata.push_back(
        m_sqlMetadataFactory.CreateNewSqlTypeMetadata(in_sqlType, false, TDW_BUFFER_OWNED));
    return m_sqlDataFactory.CreateNewSqlData(m_sqlMetadata.back().Get());
  }

  SqlCData MakeCData(std::int16_t in_cType) {
    return SqlCData(m_cMetadataFactory, in_cType);
  }

  SqlTypeMetadataFactory m_sqlMetadataFactory;
  DefaultCTypeMetadataFactory m_cMetadataFactory;
  SqlDataFactory m_sqlDataFactory;
  std::vector<AutoPtr<SqlTypeMetadata>> m_sqlMetadata;
  QuarnTest::RecordingWarningListener m_listener;
};

TEST_F(ConverterRegistryTest, FreshFactoryHasNoConverterAndDeclinesEveryHook) {
  SqlConverterFactory factory;
  AutoPtr<SqlData> integer = MakeSqlData(SQL_INTEGER);
  SqlCData slong(m_cMetadataFactory, SQL_C_SLONG);
  EXPECT_TRUE(factory.CreateNewCustomSqlToCConverter(*integer, slong, &m_listener).IsNull());
  EXPECT_TRUE(factory.CreateNewCustomCToSqlConverter(slong, *integer, &m_listener).IsNull());
  EXPECT_TRUE(factory.CreateNewCustomSqlToSqlConverter(*integer, *integer, &m_listener).IsNull());
  EXPECT_FALSE(factory.CanConvertCustomCTypeToSql(SQL_DRIVER_C_TYPE_BASE, TDW_SQL_SINTEGER));
  EXPECT_FALSE(factory.CanConvertSqlToCustomCType(TDW_SQL_SINTEGER, SQL_DRIVER_C_TYPE_BASE));

  // The same-representation cells are filled now; a pair no table holds is refused naming
  // both types.
  SqlCData guid(m_cMetadataFactory, SQL_C_GUID);
  const auto toC = CatchError([&] { factory.CreateNewSqlToCConverter(*integer, guid, &m_listener); });
  EXPECT_EQ("DataConvAlgorithmNotSupported", toC.m_key);
  EXPECT_EQ((std::vector<std::string>{"SQL_INTEGER", "SQL_C_GUID"}), toC.m_params);
  const auto toSql = CatchError([&] { factory.CreateNewCToSqlConverter(guid, *integer, &m_listener); });
  EXPECT_EQ("DataConvAlgorithmNotSupported", toSql.m_key);
  EXPECT_EQ((std::vector<std::string>{"SQL_C_GUID", "SQL_INTEGER"}), toSql.m_params);
}

TEST_F(ConverterRegistryTest, DefaultCTypeResolvesOnEitherSide) {
  OneCellFactory factory;
  AutoPtr<SqlData> integer = MakeSqlData(SQL_INTEGER);
  AutoPtr<SqlData> wvarchar = MakeSqlData(SQL_WVARCHAR);
  SqlCData slong(m_cMetadataFactory, SQL_C_SLONG);
  SqlCData byDefault(m_cMetadataFactory, SQL_C_DEFAULT);
  SqlCData wchar(m_cMetadataFactory, SQL_C_WCHAR);

  EXPECT_STREQ("table",
               MarkOf(factory.CreateNewSqlToCConverter(*integer, slong, &m_listener).Get()));
  EXPECT_STREQ("table",
               MarkOf(factory.CreateNewSqlToCConverter(*integer, byDefault, &m_listener).Get()));
  EXPECT_STREQ("table",
               MarkOf(factory.CreateNewCToSqlConverter(wchar, *wvarchar, &m_listener).Get()));
  EXPECT_STREQ("table",
               MarkOf(factory.CreateNewCToSqlConverter(byDefault, *wvarchar, &m_listener).Get()));

  // An unsupported pair names the type it was given, not the default it stands for.
  const auto error = CatchError(
      [&] { factory.CreateNewSqlToCConverter(*wvarchar, byDefault, &m_listener); });
  EXPECT_EQ("DataConvAlgorithmNotSupported", error.m_key);
  EXPECT_EQ((std::vector<std::string>{"SQL_WVARCHAR", "SQL_C_DEFAULT"}), error.m_params);
}

TEST_F(ConverterRegistryTest, HooksAreAskedBeforeTheTables) {
  HookFactory factory;
  AutoPtr<SqlData> integer = MakeSqlData(SQL_INTEGER);
  AutoPtr<SqlData> wvarchar = MakeSqlData(SQL_WVARCHAR);
  SqlCData slong(m_cMetadataFactory, SQL_C_SLONG);
  SqlCData wchar(m_cMetadataFactory, SQL_C_WCHAR);
  EXPECT_STREQ("hook",
               MarkOf(factory.CreateNewSqlToCConverter(*integer, slong, &m_listener).Get()));
  EXPECT_STREQ("hook",
               MarkOf(factory.CreateNewCToSqlConverter(wchar, *wvarchar, &m_listener).Get()));
  // A pair the hook declines still reaches the table, which has no cell for it.
  EXPECT_EQ("DataConvAlgorithmNotSupported",
            CatchError([&] { factory.CreateNewSqlToCConverter(*wvarchar, wchar, &m_listener); })
                .m_key);
}

TEST_F(ConverterRegistryTest, BrokenPreconditionsStopTheProcess) {
  OneCellFactory factory;
  AutoPtr<SqlData> integer = MakeSqlData(SQL_INTEGER);
  SqlCData slong(m_cMetadataFactory, SQL_C_SLONG);
  EXPECT_DEATH(factory.CreateNewSqlToCConverter(*integer, slong, nullptr), "in_warningListener");
  EXPECT_DEATH(factory.CreateNewCToSqlConverter(slong, *integer, nullptr), "in_warningListener");
}

// The capability checks over the one-cell registry, given to the conversion information or
// found as the process-wide registry.
class CapabilityTest : public ConverterRegistryTest {
protected:
  CapabilityTest() : m_info(nullptr, nullptr, &m_factory) {}
  OneCellFactory m_factory;
  TypeConversionInfo m_info;
};

TEST_F(CapabilityTest, AnswersFromTheTableOfThePairsDirection) {
  struct Case {
    std::int16_t m_sqlType;
    std::int16_t m_cType;
    bool m_sqlToC;
    bool m_cToSql;
  };
  const Case cases[] = {
      {SQL_INTEGER, SQL_C_SLONG, true, false},
      {SQL_INTEGER, SQL_C_LONG, true, false},
      {SQL_INTEGER, SQL_C_CHAR, false, false},
      {SQL_WVARCHAR, SQL_C_WCHAR, false, true},
      // SQL_C_DEFAULT is convertible before any lookup, even with no type behind the code.
      {SQL_WCHAR, SQL_C_DEFAULT, true, true},
      {99, SQL_C_DEFAULT, true, true},
      // Codes beyond the map are a driver's own SQL types.
      {200, SQL_C_CHAR, true, true},
      {-50, SQL_C_CHAR, true, true},
      // Driver C types go to the registry's hooks, which decline.
      {SQL_INTEGER, SQL_DRIVER_C_TYPE_BASE, false, false},
      {SQL_WVARCHAR, SQL_DRIVER_C_TYPE_BASE + 7, false, false},
      // A C code the callers would have refused converts to nothing.
      {SQL_INTEGER, -100, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_sqlType << " / " << c.m_cType);
    EXPECT_EQ(c.m_sqlToC, m_info.CanConvertSqlToC(c.m_sqlType, c.m_cType));
    EXPECT_EQ(c.m_cToSql, m_info.CanConvertCToSql(c.m_cType, c.m_sqlType));
  }
}

TEST_F(CapabilityTest, AliasCodesAnswerAsTheirTypes) {
  const std::pair<std::int16_t, std::int16_t> sqlAliases[] = {
      {SQL_DATE, SQL_TYPE_DATE}, {SQL_TIME, SQL_TYPE_TIME}, {SQL_TIMESTAMP, SQL_TYPE_TIMESTAMP}};
  const std::pair<std::int16_t, std::int16_t> cAliases[] = {
      {SQL_C_DATE, SQL_C_TYPE_DATE}, {SQL_C_TIME, SQL_C_TYPE_TIME},
      {SQL_C_TIMESTAMP, SQL_C_TYPE_TIMESTAMP}, {SQL_C_TINYINT, SQL_C_UTINYINT}};
  EXPECT_EQ(m_info.GetTDWTypeForSqlType(SQL_TINYINT), TDW_SQL_UTINYINT);
  for (const auto& alias : sqlAliases) {
    EXPECT_EQ(m_info.GetTDWTypeForSqlType(alias.second), m_info.GetTDWTypeForSqlType(alias.first));
    for (std::int16_t cType : {SQL_C_CHAR, SQL_C_TYPE_DATE, SQL_C_TYPE_TIMESTAMP}) {
      EXPECT_EQ(m_info.CanConvertSqlToC(alias.second, cType),
                m_info.CanConvertSqlToC(alias.first, cType));
    }
  }
  for (const auto& alias : cAliases)
    EXPECT_EQ(m_info.GetTDWTypeForCType(alias.second), m_info.GetTDWTypeForCType(alias.first));
}

TEST_F(CapabilityTest, UnknownCodesInsideTheMapsThrow) {
  const auto sqlUnknown = CatchError([&] { m_info.CanConvertSqlToC(99, SQL_C_CHAR); });
  EXPECT_EQ("TDWTypeNotFoundForSqlType", sqlUnknown.m_key);
  ASSERT_EQ(2u, sqlUnknown.m_params.size());
  EXPECT_EQ("99", sqlUnknown.m_params[1]);

  // The SQL type is looked up before the C type is examined.
  EXPECT_EQ("TDWTypeNotFoundForSqlType",
            CatchError([&] { m_info.CanConvertSqlToC(50, 50); }).m_key);

  const auto cUnknown = CatchError([&] { m_info.CanConvertSqlToC(SQL_INTEGER, 50); });
  EXPECT_EQ("TDWTypeNotFoundForCType", cUnknown.m_key);
  ASSERT_EQ(2u, cUnknown.m_params.size());
  EXPECT_EQ("50", cUnknown.m_params[1]);
  EXPECT_EQ("TDWTypeNotFoundForCType",
            CatchError([&] { m_info.CanConvertCToSql(50, SQL_INTEGER); }).m_key);

  const auto defaultAsSql = CatchError([&] { m_info.CanConvertCToSql(SQL_C_CHAR, SQL_C_DEFAULT); });
  EXPECT_EQ("InvalidParamSqlDataType", defaultAsSql.m_key);
  EXPECT_TRUE(defaultAsSql.m_params.empty());
}

// A pair of SQL types answers from the SQL-to-SQL table (checked cell by cell with the
// converters), and a pair of C types never converts.
TEST_F(CapabilityTest, PairsOfCTypesNeverConvert) {
  EXPECT_TRUE(m_info.CanConvert(TDW_SQL_VARCHAR, TDW_SQL_GUID));
  EXPECT_FALSE(m_info.CanConvert(TDW_SQL_TYPE_DATE, TDW_SQL_TYPE_TIME));
  EXPECT_TRUE(m_info.CanConvert(TDW_SQL_SINTEGER, TDW_C_SLONG));
  EXPECT_TRUE(m_info.CanConvert(TDW_C_WCHAR, TDW_SQL_WVARCHAR));
  EXPECT_FALSE(m_info.CanConvert(TDW_C_SLONG, TDW_SQL_SINTEGER));
  for (int source = TDW_C_CHAR; source <= TDW_C_NOTYPE; ++source) {
    for (int target = TDW_C_CHAR; target <= TDW_C_NOTYPE; ++target)
      ASSERT_FALSE(m_info.CanConvert(TDWType(source), TDWType(target)));
  }
}

TEST_F(CapabilityTest, WithoutARegistryTheProcessWideOneAnswers) {
  SingletonWrapperT<SqlConverterFactory>::SetInstance(new OneCellFactory());
  EXPECT_TRUE(TypeConversionInfo::s_instance.CanConvertSqlToC(SQL_INTEGER, SQL_C_SLONG));
  EXPECT_FALSE(TypeConversionInfo::s_instance.CanConvertSqlToC(SQL_INTEGER, SQL_C_CHAR));
  SingletonWrapperT<SqlConverterFactory>::DestroyInstance();
}

}  // namespace
