// The ODBC code maps, supported codes, default C types, ODBC codes and message names of the
// type enumeration, checked against rows made from the ODBC headers' own macros.
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "TypedDataTestSupport.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <map>
#include <set>
#include <string>

using namespace Quarn::Support;

namespace {

// A C type code and its header name; the code maps to the TDWType, whose ODBC code and message
// name are the code's own when in_isCanonical.
struct CCodeRow {
  // Held in 16 bits like the codes the lookups take, so a row passes it on without a cast.
  std::int16_t m_code;
  // Serves twice: as the label in a failure message and as the text the name operation must
  // return.
  const char* m_name;
  TDWType m_tdwType;
  // True for at most one row of a TDWType within a table, since the reverse lookup can report just
  // one code for it.
  bool m_isCanonical;
};

// The # operator takes the argument as it is spelled, so m_name becomes "SQL_C_CHAR" while m_code
// gets its number. Write the header's own macro name in a row; a number or another macro would
// change the expected name.
#define C_ROW(code, tdw, canonical) {code, #code, tdw, canonical}

// Must stay the full list of codes from -200 to 200 that the C side supports, because another test
// treats a code without a row here as unsupported.
const CCodeRow C_ROWS[] = {
    C_ROW(SQL_C_CHAR, TDW_C_CHAR, true),
    C_ROW(SQL_C_BIT, TDW_C_BIT, true),
    C_ROW(SQL_C_WCHAR, TDW_C_WCHAR, true),
    C_ROW(SQL_C_BINARY, TDW_C_BINARY, true),
    C_ROW(SQL_C_NUMERIC, TDW_C_NUMERIC, true),
    C_ROW(SQL_C_STINYINT, TDW_C_STINYINT, true),
    C_ROW(SQL_C_UTINYINT, TDW_C_UTINYINT, true),
    // The plain tiny integer code means the unsigned type here.
    C_ROW(SQL_C_TINYINT, TDW_C_UTINYINT, false),
    C_ROW(SQL_C_SBIGINT, TDW_C_SBIGINT, true),
    C_ROW(SQL_C_UBIGINT, TDW_C_UBIGINT, true),
    C_ROW(SQL_C_SSHORT, TDW_C_SSHORT, true),
    C_ROW(SQL_C_SHORT, TDW_C_SSHORT, false),
    C_ROW(SQL_C_USHORT, TDW_C_USHORT, true),
    C_ROW(SQL_C_SLONG, TDW_C_SLONG, true),
    C_ROW(SQL_C_LONG, TDW_C_SLONG, false),
    C_ROW(SQL_C_ULONG, TDW_C_ULONG, true),
    C_ROW(SQL_C_FLOAT, TDW_C_FLOAT, true),
    C_ROW(SQL_C_DOUBLE, TDW_C_DOUBLE, true),
    C_ROW(SQL_C_DATE, TDW_C_TYPE_DATE, false),
    C_ROW(SQL_C_TYPE_DATE, TDW_C_TYPE_DATE, true),
    C_ROW(SQL_C_TIME, TDW_C_TYPE_TIME, false),
    C_ROW(SQL_C_TYPE_TIME, TDW_C_TYPE_TIME, true),
    C_ROW(SQL_C_TIMESTAMP, TDW_C_TYPE_TIMESTAMP, false),
    C_ROW(SQL_C_TYPE_TIMESTAMP, TDW_C_TYPE_TIMESTAMP, true),
    C_ROW(SQL_C_INTERVAL_YEAR, TDW_C_INTERVAL_YEAR, true),
    C_ROW(SQL_C_INTERVAL_MONTH, TDW_C_INTERVAL_MONTH, true),
    C_ROW(SQL_C_INTERVAL_DAY, TDW_C_INTERVAL_DAY, true),
    C_ROW(SQL_C_INTERVAL_HOUR, TDW_C_INTERVAL_HOUR, true),
    C_ROW(SQL_C_INTERVAL_MINUTE, TDW_C_INTERVAL_MINUTE, true),
    C_ROW(SQL_C_INTERVAL_SECOND, TDW_C_INTERVAL_SECOND, true),
    C_ROW(SQL_C_INTERVAL_YEAR_TO_MONTH, TDW_C_INTERVAL_YEAR_TO_MONTH, true),
    C_ROW(SQL_C_INTERVAL_DAY_TO_HOUR, TDW_C_INTERVAL_DAY_TO_HOUR, true),
    C_ROW(SQL_C_INTERVAL_DAY_TO_MINUTE, TDW_C_INTERVAL_DAY_TO_MINUTE, true),
    C_ROW(SQL_C_INTERVAL_DAY_TO_SECOND, TDW_C_INTERVAL_DAY_TO_SECOND, true),
    C_ROW(SQL_C_INTERVAL_HOUR_TO_MINUTE, TDW_C_INTERVAL_HOUR_TO_MINUTE, true),
    C_ROW(SQL_C_INTERVAL_HOUR_TO_SECOND, TDW_C_INTERVAL_HOUR_TO_SECOND, true),
    C_ROW(SQL_C_INTERVAL_MINUTE_TO_SECOND, TDW_C_INTERVAL_MINUTE_TO_SECOND, true),
    C_ROW(SQL_C_GUID, TDW_C_GUID, true),
    C_ROW(SQL_C_DEFAULT, TDW_C_DEFAULT, true),
};

// The C values no code maps to, with the ODBC code and name they still report.
const CCodeRow UNMAPPED_C_VALUES[] = {
    C_ROW(SQL_C_TINYINT, TDW_C_TINYINT, true),
    C_ROW(SQL_C_SHORT, TDW_C_SHORT, true),
    C_ROW(SQL_C_LONG, TDW_C_LONG, true),
};
#undef C_ROW

// A SQL type code, its header name, its TDWType and the default C type of that TDWType; the
// ODBC code of the TDWType is the code itself when in_isCanonical.
struct SqlCodeRow {
  std::int16_t m_code;
  const char* m_name;
  TDWType m_tdwType;
  // Not always the type of the same name: SQL_FLOAT gets TDW_C_DOUBLE, SQL_REAL gets TDW_C_FLOAT,
  // and SQL_NUMERIC and SQL_DECIMAL are fetched as TDW_C_CHAR.
  TDWType m_defaultCType;
  // False for two reasons: the TDWType of SQL_DATE, SQL_TIME or SQL_TIMESTAMP reports the newer
  // SQL_TYPE_ code, and that of an interval reports 0. The test tells them apart by the range of
  // m_code.
  bool m_isCanonical;
};

#define SQL_ROW(code, tdw, cdefault, canonical) {code, #code, tdw, cdefault, canonical}

// As with the C rows, a newly supported code needs a row here, or the test of exactly the mapped
// codes fails.
const SqlCodeRow SQL_ROWS[] = {
    SQL_ROW(SQL_CHAR, TDW_SQL_CHAR, TDW_C_CHAR, true),
    SQL_ROW(SQL_VARCHAR, TDW_SQL_VARCHAR, TDW_C_CHAR, true),
    SQL_ROW(SQL_LONGVARCHAR, TDW_SQL_LONGVARCHAR, TDW_C_CHAR, true),
    SQL_ROW(SQL_WCHAR, TDW_SQL_WCHAR, TDW_C_WCHAR, true),
    SQL_ROW(SQL_WVARCHAR, TDW_SQL_WVARCHAR, TDW_C_WCHAR, true),
    SQL_ROW(SQL_WLONGVARCHAR, TDW_SQL_WLONGVARCHAR, TDW_C_WCHAR, true),
    SQL_ROW(SQL_BIT, TDW_SQL_BIT, TDW_C_BIT, true),
    SQL_ROW(SQL_BINARY, TDW_SQL_BINARY, TDW_C_BINARY, true),
    SQL_ROW(SQL_VARBINARY, TDW_SQL_VARBINARY, TDW_C_BINARY, true),
    SQL_ROW(SQL_LONGVARBINARY, TDW_SQL_LONGVARBINARY, TDW_C_BINARY, true),
    SQL_ROW(SQL_NUMERIC, TDW_SQL_NUMERIC, TDW_C_CHAR, true),
    SQL_ROW(SQL_DECIMAL, TDW_SQL_DECIMAL, TDW_C_CHAR, true),
    // The plain integer codes map to one sign each: unsigned for tiny, signed for the rest.
    SQL_ROW(SQL_TINYINT, TDW_SQL_UTINYINT, TDW_C_UTINYINT, true),
    SQL_ROW(SQL_SMALLINT, TDW_SQL_SSMALLINT, TDW_C_SSHORT, true),
    SQL_ROW(SQL_INTEGER, TDW_SQL_SINTEGER, TDW_C_SLONG, true),
    SQL_ROW(SQL_BIGINT, TDW_SQL_SBIGINT, TDW_C_SBIGINT, true),
    SQL_ROW(SQL_REAL, TDW_SQL_REAL, TDW_C_FLOAT, true),
    SQL_ROW(SQL_FLOAT, TDW_SQL_FLOAT, TDW_C_DOUBLE, true),
    SQL_ROW(SQL_DOUBLE, TDW_SQL_DOUBLE, TDW_C_DOUBLE, true),
    SQL_ROW(SQL_DATE, TDW_SQL_TYPE_DATE, TDW_C_TYPE_DATE, false),
    SQL_ROW(SQL_TYPE_DATE, TDW_SQL_TYPE_DATE, TDW_C_TYPE_DATE, true),
    SQL_ROW(SQL_TIME, TDW_SQL_TYPE_TIME, TDW_C_TYPE_TIME, false),
    SQL_ROW(SQL_TYPE_TIME, TDW_SQL_TYPE_TIME, TDW_C_TYPE_TIME, true),
    SQL_ROW(SQL_TIMESTAMP, TDW_SQL_TYPE_TIMESTAMP, TDW_C_TYPE_TIMESTAMP, false),
    SQL_ROW(SQL_TYPE_TIMESTAMP, TDW_SQL_TYPE_TIMESTAMP, TDW_C_TYPE_TIMESTAMP, true),
    // The interval SQL types have no ODBC code of their own here.
    SQL_ROW(SQL_INTERVAL_YEAR, TDW_SQL_INTERVAL_YEAR, TDW_C_INTERVAL_YEAR, false),
    SQL_ROW(SQL_INTERVAL_MONTH, TDW_SQL_INTERVAL_MONTH, TDW_C_INTERVAL_MONTH, false),
    SQL_ROW(SQL_INTERVAL_DAY, TDW_SQL_INTERVAL_DAY, TDW_C_INTERVAL_DAY, false),
    SQL_ROW(SQL_INTERVAL_HOUR, TDW_SQL_INTERVAL_HOUR, TDW_C_INTERVAL_HOUR, false),
    SQL_ROW(SQL_INTERVAL_MINUTE, TDW_SQL_INTERVAL_MINUTE, TDW_C_INTERVAL_MINUTE, false),
    SQL_ROW(SQL_INTERVAL_SECOND, TDW_SQL_INTERVAL_SECOND, TDW_C_INTERVAL_SECOND, false),
    SQL_ROW(SQL_INTERVAL_YEAR_TO_MONTH, TDW_SQL_INTERVAL_YEAR_TO_MONTH,
            TDW_C_INTERVAL_YEAR_TO_MONTH, false),
    SQL_ROW(SQL_INTERVAL_DAY_TO_HOUR, TDW_SQL_INTERVAL_DAY_TO_HOUR, TDW_C_INTERVAL_DAY_TO_HOUR,
            false),
    SQL_ROW(SQL_INTERVAL_DAY_TO_MINUTE, TDW_SQL_INTERVAL_DAY_TO_MINUTE,
            TDW_C_INTERVAL_DAY_TO_MINUTE, false),
    SQL_ROW(SQL_INTERVAL_DAY_TO_SECOND, TDW_SQL_INTERVAL_DAY_TO_SECOND,
            TDW_C_INTERVAL_DAY_TO_SECOND, false),
    SQL_ROW(SQL_INTERVAL_HOUR_TO_MINUTE, TDW_SQL_INTERVAL_HOUR_TO_MINUTE,
            TDW_C_INTERVAL_HOUR_TO_MINUTE, false),
    SQL_ROW(SQL_INTERVAL_HOUR_TO_SECOND, TDW_SQL_INTERVAL_HOUR_TO_SECOND,
            TDW_C_INTERVAL_HOUR_TO_SECOND, false),
    SQL_ROW(SQL_INTERVAL_MINUTE_TO_SECOND, TDW_SQL_INTERVAL_MINUTE_TO_SECOND,
            TDW_C_INTERVAL_MINUTE_TO_SECOND, false),
    SQL_ROW(SQL_GUID, TDW_SQL_GUID, TDW_C_GUID, true),
};

// The values no SQL code maps to, with the ODBC code and default C type they still have.
const SqlCodeRow UNMAPPED_SQL_VALUES[] = {
    SQL_ROW(SQL_TINYINT, TDW_SQL_STINYINT, TDW_C_STINYINT, true),
    SQL_ROW(SQL_SMALLINT, TDW_SQL_USMALLINT, TDW_C_USHORT, true),
    SQL_ROW(SQL_INTEGER, TDW_SQL_UINTEGER, TDW_C_ULONG, true),
    SQL_ROW(SQL_BIGINT, TDW_SQL_UBIGINT, TDW_C_UBIGINT, true),
};
#undef SQL_ROW

// Accepts one code and refuses its neighbours, so an answer of yes for 20000 can be traced to this
// hook.
class CustomCUtilities : public SqlCDataTypeUtilities {
public:
  bool IsSupportedCustomType(std::int16_t in_cType) override { return 20000 == in_cType; }
};

class CustomSqlUtilities : public SqlDataTypeUtilities {
public:
  bool IsSupportedCustomType(std::int16_t in_sqlType) override { return -150 == in_sqlType; }
};

// Both helpers put a chosen TDWType into fresh metadata and return its name as UTF-8. They set the
// TDWType directly because some values, such as TDW_C_SHORT, can't be reached from a code.
class TypeConversionInfoTest : public QuarnTest::TypedDataTest {
protected:
  // A C description of the value, as the name operation sees it.
  static std::string CName(const TypeConversionInfo& in_info, TDWType in_tdwType,
                           std::int16_t in_cType = 0) {
    // The code matters to the tests just for TDW_C_CUSTOM; with the default 0 the name has to come
    // from the TDWType alone.
    SqlCTypeMetadata metadata(in_cType, false);
    metadata.SetTDWType(in_tdwType);
    return in_info.GetNameStringForTypeMetadata(&metadata).GetAsUTF8();
  }

  static std::string SqlName(const TypeConversionInfo& in_info, TDWType in_tdwType,
                             std::int16_t in_sqlType = 0, std::uint16_t in_userType = 0) {
    SqlTypeMetadata metadata(nullptr);
    metadata.SetTDWType(in_tdwType);
    metadata.SetSqlType(in_sqlType);
    metadata.SetUserDataType(in_userType);
    // Set for each call, so the tests also show when the type's own name is ignored: it is
    // expected back for TDW_SQL_NOTYPE with a user type of 7, and not for a standard type.
    metadata.SetTypeName(quarn_wstring("MYTYPE"));
    return in_info.GetNameStringForTypeMetadata(&metadata).GetAsUTF8();
  }
};

}  // namespace

// Goes from code to TDWType for each row, and back from TDWType to code and name for the canonical
// ones.
TEST_F(TypeConversionInfoTest, CCodesMapToTheirValuesWhoseCodesAndNamesAreTheHeaders) {
  const TypeConversionInfo& info = TypeConversionInfo::s_instance;
  for (const CCodeRow& row : C_ROWS) {
    SCOPED_TRACE(row.m_name);
    EXPECT_TRUE(info.IsSupportedCType(row.m_code));
    EXPECT_EQ(row.m_tdwType, info.GetTDWTypeForCType(row.m_code));
    EXPECT_FALSE(TypeConversionInfo::IsSqlType(row.m_tdwType));
    // An alias can't make the round trip: SQL_C_LONG gives TDW_C_SLONG, which reports the code of
    // SQL_C_SLONG.
    if (row.m_isCanonical) {
      EXPECT_EQ(row.m_code, TypeConversionInfo::GetSqlTypeForTDWType(row.m_tdwType));
      // CName returns a std::string, so this compares the text and not the pointers.
      EXPECT_EQ(row.m_name, CName(info, row.m_tdwType));
    }
  }
  // The lookup by code is left out here, as it leads elsewhere: SQL_C_SHORT gives TDW_C_SSHORT,
  // though TDW_C_SHORT reports SQL_C_SHORT.
  for (const CCodeRow& row : UNMAPPED_C_VALUES) {
    SCOPED_TRACE(row.m_name);
    EXPECT_EQ(row.m_code, TypeConversionInfo::GetSqlTypeForTDWType(row.m_tdwType));
    EXPECT_EQ(row.m_name, CName(info, row.m_tdwType));
  }
  // 91, not 9: the date value reports the ODBC 3 code.
  EXPECT_EQ(SQL_C_TYPE_DATE, TypeConversionInfo::GetSqlTypeForTDWType(TDW_C_TYPE_DATE));
}

TEST_F(TypeConversionInfoTest, SqlCodesMapToTheirValuesDefaultsCodesAndNames) {
  const TypeConversionInfo& info = TypeConversionInfo::s_instance;
  for (const SqlCodeRow& row : SQL_ROWS) {
    SCOPED_TRACE(row.m_name);
    EXPECT_TRUE(info.IsSupportedSQLType(row.m_code));
    EXPECT_EQ(row.m_tdwType, info.GetTDWTypeForSqlType(row.m_code));
    EXPECT_TRUE(TypeConversionInfo::IsSqlType(row.m_tdwType));
    EXPECT_EQ(row.m_defaultCType, info.GetCDefaultType(row.m_tdwType));
    if (row.m_isCanonical) {
      EXPECT_EQ(row.m_code, TypeConversionInfo::GetSqlTypeForTDWType(row.m_tdwType));
    }
    // The interval codes run from 101 to 113 and the highest other code in the table is 93, so one
    // comparison is enough. A new row with a code above 100 would be taken for an interval.
    const bool isInterval = (row.m_code >= SQL_INTERVAL_YEAR);
    if (isInterval) {
      EXPECT_EQ(0, TypeConversionInfo::GetSqlTypeForTDWType(row.m_tdwType));
    }
    // Intervals have a name even though their code is 0. The old date and time codes are skipped,
    // since their TDWType carries the name of the newer code.
    if (row.m_isCanonical || isInterval) {
      EXPECT_EQ(row.m_name, SqlName(info, row.m_tdwType));
    }
  }
  // The sign is lost on the way through the ODBC code: TDW_SQL_UINTEGER reports SQL_INTEGER, which
  // maps back to TDW_SQL_SINTEGER. The default C type keeps it, here TDW_C_ULONG.
  for (const SqlCodeRow& row : UNMAPPED_SQL_VALUES) {
    SCOPED_TRACE(row.m_name);
    EXPECT_EQ(row.m_code, TypeConversionInfo::GetSqlTypeForTDWType(row.m_tdwType));
    EXPECT_EQ(row.m_defaultCType, info.GetCDefaultType(row.m_tdwType));
    EXPECT_EQ(row.m_name, SqlName(info, row.m_tdwType));
  }
  // Has no row because no fixed code maps to the custom type.
  EXPECT_EQ(TDW_C_BINARY, info.GetCDefaultType(TDW_SQL_CUSTOM));
}

TEST_F(TypeConversionInfoTest, SupportedCodesAreExactlyTheMappedOnes) {
  std::set<int> sqlCodes;
  std::set<int> cCodes;
  for (const SqlCodeRow& row : SQL_ROWS) {
    sqlCodes.insert(row.m_code);
  }
  for (const CCodeRow& row : C_ROWS) {
    cCodes.insert(row.m_code);
  }
  const TypeConversionInfo& info = TypeConversionInfo::s_instance;
  // The range takes in all codes of both tables, which lie between -28 and 113, with room on each
  // side to catch a code that is supported by mistake.
  for (int code = -200; code <= 200; ++code) {
    SCOPED_TRACE(code);
    const std::int16_t code16 = static_cast<std::int16_t>(code);
    // The two sides are checked apart because one number can differ between them: -25 is
    // SQL_C_SBIGINT, yet no SQL type.
    EXPECT_EQ(sqlCodes.count(code) == 1, info.IsSupportedSQLType(code16));
    EXPECT_EQ(cCodes.count(code) == 1, info.IsSupportedCType(code16));
    // An unsupported SQL code must give TDW_SQL_NOTYPE and not throw; an exception here would end
    // the test.
    if (0 == sqlCodes.count(code)) {
      EXPECT_EQ(TDW_SQL_NOTYPE, info.GetTDWTypeForSqlType(code16));
    }
  }
  EXPECT_FALSE(info.IsSupportedCType(16384));
  // 16384 + 3616 is 20000, the code the custom hook of these tests accepts; without that hook it
  // is refused.
  EXPECT_FALSE(info.IsSupportedCType(SQL_DRIVER_C_TYPE_BASE + 3616));
}

TEST_F(TypeConversionInfoTest, CodesOutsideTheStandardRangesGoToTheCustomHooks) {
  // Both hooks are declared before info, which is given their addresses. Locals are destroyed in
  // reverse order, so the hooks outlive it.
  CustomCUtilities cUtilities;
  CustomSqlUtilities sqlUtilities;
  const TypeConversionInfo info(&cUtilities, &sqlUtilities, nullptr);
  EXPECT_TRUE(info.IsSupportedCType(20000));
  EXPECT_FALSE(info.IsSupportedCType(20001));
  EXPECT_TRUE(info.IsSupportedSQLType(-150));
  EXPECT_FALSE(info.IsSupportedSQLType(-151));
  // Between -28 and -12 the SQL side has no codes and asks the hook; its answer is no.
  EXPECT_FALSE(info.IsSupportedSQLType(-25));
  // The process-wide utilities decline custom codes.
  EXPECT_FALSE(TypeConversionInfo::s_instance.IsSupportedSQLType(-150));
}

TEST_F(TypeConversionInfoTest, OnlySqlValuesHaveADefaultCType) {
  const TypeConversionInfo& info = TypeConversionInfo::s_instance;
  // Stops one short of TDW_TYPE_COUNT, so a value added before the count is tested without a
  // change here.
  for (int value = TDW_C_CHAR; value < TDW_TYPE_COUNT; ++value) {
    SCOPED_TRACE(value);
    const TDWType type = static_cast<TDWType>(value);
    // TDW_SQL_NOTYPE is named apart because it has no default either and must throw like the C
    // values.
    if (TypeConversionInfo::IsSqlType(type) && (TDW_SQL_NOTYPE != type)) {
      EXPECT_FALSE(TypeConversionInfo::IsSqlType(info.GetCDefaultType(type)));
      continue;
    }
    // Caught by hand because EXPECT_THROW would check the exception's type but not its key and
    // parameters.
    try {
      info.GetCDefaultType(type);
      // Reached when the call above returns normally; it records the failure and lets the loop go
      // on.
      ADD_FAILURE() << "no error";
    } catch (const ErrorException& e) {
      EXPECT_EQ("InvalidArgumentParam", e.GetMessageKeyOrText().GetAsUTF8());
      // Fatal, unlike the other checks, because the next line reads element 0 and must not do so
      // on an empty list.
      ASSERT_EQ(3u, e.GetMessageParams().size());
      EXPECT_EQ("in_srcTDWType", e.GetMessageParams()[0].GetAsUTF8());
    }
  }
}

TEST_F(TypeConversionInfoTest, ValuesWithoutOdbcCodesAndNames) {
  const TypeConversionInfo& info = TypeConversionInfo::s_instance;
  // The two cast numbers have to give 0 as well, so a lookup by value must check its lower end for
  // -1 and its upper end for 81.
  for (TDWType type : {TDW_C_XML, TDW_C_CUSTOM, TDW_C_NOTYPE, TDW_SQL_NOTYPE, TDW_SQL_CUSTOM,
                       static_cast<TDWType>(81), static_cast<TDWType>(-1)}) {
    EXPECT_EQ(0, TypeConversionInfo::GetSqlTypeForTDWType(type)) << type;
  }
  // A value without an ODBC code can still have a name: TDW_C_XML reports 0 above but is named
  // here.
  EXPECT_EQ("SQL_C_XML", CName(info, TDW_C_XML));
  EXPECT_EQ("UNKNOWN", CName(info, TDW_C_NOTYPE));
  EXPECT_EQ("UNKNOWN", CName(info, static_cast<TDWType>(81)));
  // A driver C type is named by the C utilities: the code in decimal.
  EXPECT_EQ("20000", CName(info, TDW_C_CUSTOM, 20000));
  EXPECT_EQ("SQL_NOTYPE", SqlName(info, TDW_SQL_NOTYPE));
  // Differs from the call before just in the user type: 0 gives the fixed name, 7 gives the name
  // set in the metadata.
  EXPECT_EQ("MYTYPE", SqlName(info, TDW_SQL_NOTYPE, 0, 7));
  // A custom SQL type is named by its SQL code. With 3000, which has no standard name, the result
  // is UNKNOWN and not the type name in the metadata.
  EXPECT_EQ("SQL_INTEGER", SqlName(info, TDW_SQL_CUSTOM, SQL_INTEGER));
  EXPECT_EQ("UNKNOWN", SqlName(info, TDW_SQL_CUSTOM, 3000));
}
