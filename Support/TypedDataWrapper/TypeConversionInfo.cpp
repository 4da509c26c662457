/*
 * Translates between ODBC type codes, TDWType values and printable type names, and gives the
 * default C type of a SQL type. Both constructors call FillMaps, which spreads the two code tables
 * into arrays indexed by code, so a lookup is a range test and one read. The way back reads
 * ODBC_CODES by TDWType. Names come from two tables or, for custom types, from the utilities
 * objects: those given to the constructor, or else the shared singletons. TDW_SQL_NOTYPE marks a
 * code without a mapping in both arrays.
 */
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include "Exceptions/UsageErrors.h"
#include "Support/AsciiWString.h"
#include "Support/NeverDestroyed.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeNameConstants.h"
#include "TypedDataWrapper/ConversionHelpers.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace Quarn {
namespace Support {

namespace {

// Passed with the line number when GetCDefaultType rejects its argument.
const char CONVERSION_INFO_PATH[] = "TypedDataWrapper/TypeConversionInfo";

// One step from an ODBC code to a TDWType. Several codes may lead to the same type, as SQL_C_SHORT
// and SQL_C_SSHORT do, so these tables cannot simply be read backwards; ODBC_CODES holds the other
// direction.
struct CodeToType {
    std::int16_t m_code;
    TDWType m_tdwType;
};

// Plain SQL_C_TINYINT is unsigned here, while a C description made for it is signed; each side
// keeps the mapping its callers expect.
const CodeToType C_CODES[] = {
    {SQL_C_CHAR, TDW_C_CHAR},
    {SQL_C_BIT, TDW_C_BIT},
    {SQL_C_WCHAR, TDW_C_WCHAR},
    {SQL_C_BINARY, TDW_C_BINARY},
    {SQL_C_NUMERIC, TDW_C_NUMERIC},
    {SQL_C_STINYINT, TDW_C_STINYINT},
    {SQL_C_UTINYINT, TDW_C_UTINYINT},
    {SQL_C_TINYINT, TDW_C_UTINYINT},
    {SQL_C_SBIGINT, TDW_C_SBIGINT},
    {SQL_C_UBIGINT, TDW_C_UBIGINT},
    {SQL_C_SSHORT, TDW_C_SSHORT},
    {SQL_C_SHORT, TDW_C_SSHORT},
    {SQL_C_USHORT, TDW_C_USHORT},
    {SQL_C_SLONG, TDW_C_SLONG},
    {SQL_C_LONG, TDW_C_SLONG},
    {SQL_C_ULONG, TDW_C_ULONG},
    {SQL_C_FLOAT, TDW_C_FLOAT},
    {SQL_C_DOUBLE, TDW_C_DOUBLE},
    {SQL_C_DATE, TDW_C_TYPE_DATE},
    {SQL_C_TYPE_DATE, TDW_C_TYPE_DATE},
    {SQL_C_TIME, TDW_C_TYPE_TIME},
    {SQL_C_TYPE_TIME, TDW_C_TYPE_TIME},
    {SQL_C_TIMESTAMP, TDW_C_TYPE_TIMESTAMP},
    {SQL_C_TYPE_TIMESTAMP, TDW_C_TYPE_TIMESTAMP},
    {SQL_C_INTERVAL_DAY, TDW_C_INTERVAL_DAY},
    {SQL_C_INTERVAL_DAY_TO_HOUR, TDW_C_INTERVAL_DAY_TO_HOUR},
    {SQL_C_INTERVAL_DAY_TO_MINUTE, TDW_C_INTERVAL_DAY_TO_MINUTE},
    {SQL_C_INTERVAL_DAY_TO_SECOND, TDW_C_INTERVAL_DAY_TO_SECOND},
    {SQL_C_INTERVAL_HOUR, TDW_C_INTERVAL_HOUR},
    {SQL_C_INTERVAL_HOUR_TO_MINUTE, TDW_C_INTERVAL_HOUR_TO_MINUTE},
    {SQL_C_INTERVAL_HOUR_TO_SECOND, TDW_C_INTERVAL_HOUR_TO_SECOND},
    {SQL_C_INTERVAL_MINUTE, TDW_C_INTERVAL_MINUTE},
    {SQL_C_INTERVAL_MINUTE_TO_SECOND, TDW_C_INTERVAL_MINUTE_TO_SECOND},
    {SQL_C_INTERVAL_MONTH, TDW_C_INTERVAL_MONTH},
    {SQL_C_INTERVAL_SECOND, TDW_C_INTERVAL_SECOND},
    {SQL_C_INTERVAL_YEAR, TDW_C_INTERVAL_YEAR},
    {SQL_C_INTERVAL_YEAR_TO_MONTH, TDW_C_INTERVAL_YEAR_TO_MONTH},
    {SQL_C_GUID, TDW_C_GUID},
    {SQL_C_DEFAULT, TDW_C_DEFAULT},
};

// The plain integer codes map to one sign each; the other is reached through the signedness of
// a SQL description.
const CodeToType SQL_CODES[] = {
    {SQL_CHAR, TDW_SQL_CHAR},
    {SQL_VARCHAR, TDW_SQL_VARCHAR},
    {SQL_LONGVARCHAR, TDW_SQL_LONGVARCHAR},
    {SQL_WCHAR, TDW_SQL_WCHAR},
    {SQL_WVARCHAR, TDW_SQL_WVARCHAR},
    {SQL_WLONGVARCHAR, TDW_SQL_WLONGVARCHAR},
    {SQL_BIT, TDW_SQL_BIT},
    {SQL_BINARY, TDW_SQL_BINARY},
    {SQL_VARBINARY, TDW_SQL_VARBINARY},
    {SQL_LONGVARBINARY, TDW_SQL_LONGVARBINARY},
    {SQL_NUMERIC, TDW_SQL_NUMERIC},
    {SQL_DECIMAL, TDW_SQL_DECIMAL},
    {SQL_TINYINT, TDW_SQL_UTINYINT},
    {SQL_SMALLINT, TDW_SQL_SSMALLINT},
    {SQL_INTEGER, TDW_SQL_SINTEGER},
    {SQL_BIGINT, TDW_SQL_SBIGINT},
    {SQL_REAL, TDW_SQL_REAL},
    {SQL_FLOAT, TDW_SQL_FLOAT},
    {SQL_DOUBLE, TDW_SQL_DOUBLE},
    {SQL_DATE, TDW_SQL_TYPE_DATE},
    {SQL_TYPE_DATE, TDW_SQL_TYPE_DATE},
    {SQL_TIME, TDW_SQL_TYPE_TIME},
    {SQL_TYPE_TIME, TDW_SQL_TYPE_TIME},
    {SQL_TIMESTAMP, TDW_SQL_TYPE_TIMESTAMP},
    {SQL_TYPE_TIMESTAMP, TDW_SQL_TYPE_TIMESTAMP},
    {SQL_INTERVAL_DAY, TDW_SQL_INTERVAL_DAY},
    {SQL_INTERVAL_DAY_TO_HOUR, TDW_SQL_INTERVAL_DAY_TO_HOUR},
    {SQL_INTERVAL_DAY_TO_MINUTE, TDW_SQL_INTERVAL_DAY_TO_MINUTE},
    {SQL_INTERVAL_DAY_TO_SECOND, TDW_SQL_INTERVAL_DAY_TO_SECOND},
    {SQL_INTERVAL_HOUR, TDW_SQL_INTERVAL_HOUR},
    {SQL_INTERVAL_HOUR_TO_MINUTE, TDW_SQL_INTERVAL_HOUR_TO_MINUTE},
    {SQL_INTERVAL_HOUR_TO_SECOND, TDW_SQL_INTERVAL_HOUR_TO_SECOND},
    {SQL_INTERVAL_MINUTE, TDW_SQL_INTERVAL_MINUTE},
    {SQL_INTERVAL_MINUTE_TO_SECOND, TDW_SQL_INTERVAL_MINUTE_TO_SECOND},
    {SQL_INTERVAL_MONTH, TDW_SQL_INTERVAL_MONTH},
    {SQL_INTERVAL_SECOND, TDW_SQL_INTERVAL_SECOND},
    {SQL_INTERVAL_YEAR, TDW_SQL_INTERVAL_YEAR},
    {SQL_INTERVAL_YEAR_TO_MONTH, TDW_SQL_INTERVAL_YEAR_TO_MONTH},
    {SQL_GUID, TDW_SQL_GUID},
};

// The ODBC code of each value from 0 to 79, in TDWType order. The C types without an ODBC code
// of their own give 0, and so do the interval SQL types, whose callers always pass C types.
const std::int16_t ODBC_CODES[] = {SQL_C_CHAR,
                                   SQL_C_BIT,
                                   SQL_C_WCHAR,
                                   SQL_C_BINARY,
                                   SQL_C_NUMERIC,
                                   SQL_C_STINYINT,
                                   SQL_C_UTINYINT,
                                   SQL_C_TINYINT,
                                   SQL_C_SBIGINT,
                                   SQL_C_UBIGINT,
                                   SQL_C_SSHORT,
                                   SQL_C_USHORT,
                                   SQL_C_SHORT,
                                   SQL_C_SLONG,
                                   SQL_C_ULONG,
                                   SQL_C_LONG,
                                   SQL_C_FLOAT,
                                   SQL_C_DOUBLE,
                                   SQL_C_TYPE_DATE,
                                   SQL_C_TYPE_TIME,
                                   SQL_C_TYPE_TIMESTAMP,
                                   SQL_C_INTERVAL_DAY,
                                   SQL_C_INTERVAL_DAY_TO_HOUR,
                                   SQL_C_INTERVAL_DAY_TO_MINUTE,
                                   SQL_C_INTERVAL_DAY_TO_SECOND,
                                   SQL_C_INTERVAL_HOUR,
                                   SQL_C_INTERVAL_HOUR_TO_MINUTE,
                                   SQL_C_INTERVAL_HOUR_TO_SECOND,
                                   SQL_C_INTERVAL_MINUTE,
                                   SQL_C_INTERVAL_MINUTE_TO_SECOND,
                                   SQL_C_INTERVAL_MONTH,
                                   SQL_C_INTERVAL_SECOND,
                                   SQL_C_INTERVAL_YEAR,
                                   SQL_C_INTERVAL_YEAR_TO_MONTH,
                                   SQL_C_GUID,
                                   SQL_C_DEFAULT,
                                   0,
                                   0,
                                   0,
                                   SQL_CHAR,
                                   SQL_VARCHAR,
                                   SQL_LONGVARCHAR,
                                   SQL_WCHAR,
                                   SQL_WVARCHAR,
                                   SQL_WLONGVARCHAR,
                                   SQL_BIT,
                                   SQL_BINARY,
                                   SQL_VARBINARY,
                                   SQL_LONGVARBINARY,
                                   SQL_NUMERIC,
                                   SQL_DECIMAL,
                                   SQL_TINYINT,
                                   SQL_TINYINT,
                                   SQL_SMALLINT,
                                   SQL_SMALLINT,
                                   SQL_INTEGER,
                                   SQL_INTEGER,
                                   SQL_BIGINT,
                                   SQL_BIGINT,
                                   SQL_REAL,
                                   SQL_FLOAT,
                                   SQL_DOUBLE,
                                   SQL_TYPE_DATE,
                                   SQL_TYPE_TIME,
                                   SQL_TYPE_TIMESTAMP,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   SQL_GUID,
                                   0};

// GetSqlTypeForTDWType uses the enum value itself as the index. The check covers the number of
// entries but not their order: a value inserted in the middle of TDWType needs its code at the
// same place in the table, or the types after it get their neighbour's code.
static_assert(sizeof(ODBC_CODES) / sizeof(ODBC_CODES[0]) == TDW_SQL_NOTYPE + 1,
              "one code per value up to TDW_SQL_NOTYPE");

// The message names of the C-side values up to TDW_C_XML.
const char* const C_TYPE_NAMES[] = {"SQL_C_CHAR",
                                    "SQL_C_BIT",
                                    "SQL_C_WCHAR",
                                    "SQL_C_BINARY",
                                    "SQL_C_NUMERIC",
                                    "SQL_C_STINYINT",
                                    "SQL_C_UTINYINT",
                                    "SQL_C_TINYINT",
                                    "SQL_C_SBIGINT",
                                    "SQL_C_UBIGINT",
                                    "SQL_C_SSHORT",
                                    "SQL_C_USHORT",
                                    "SQL_C_SHORT",
                                    "SQL_C_SLONG",
                                    "SQL_C_ULONG",
                                    "SQL_C_LONG",
                                    "SQL_C_FLOAT",
                                    "SQL_C_DOUBLE",
                                    "SQL_C_TYPE_DATE",
                                    "SQL_C_TYPE_TIME",
                                    "SQL_C_TYPE_TIMESTAMP",
                                    "SQL_C_INTERVAL_DAY",
                                    "SQL_C_INTERVAL_DAY_TO_HOUR",
                                    "SQL_C_INTERVAL_DAY_TO_MINUTE",
                                    "SQL_C_INTERVAL_DAY_TO_SECOND",
                                    "SQL_C_INTERVAL_HOUR",
                                    "SQL_C_INTERVAL_HOUR_TO_MINUTE",
                                    "SQL_C_INTERVAL_HOUR_TO_SECOND",
                                    "SQL_C_INTERVAL_MINUTE",
                                    "SQL_C_INTERVAL_MINUTE_TO_SECOND",
                                    "SQL_C_INTERVAL_MONTH",
                                    "SQL_C_INTERVAL_SECOND",
                                    "SQL_C_INTERVAL_YEAR",
                                    "SQL_C_INTERVAL_YEAR_TO_MONTH",
                                    "SQL_C_GUID",
                                    "SQL_C_DEFAULT",
                                    "SQL_C_XML"};

// Also indexed by the enum value itself, with TDW_C_CHAR at 0. As above, only the count is
// checked, so names must be kept in enum order by hand.
static_assert(sizeof(C_TYPE_NAMES) / sizeof(C_TYPE_NAMES[0]) == TDW_C_XML + 1,
              "one name per C value up to TDW_C_XML");

// The type-name constants of the SQL-side values from TDW_SQL_CHAR to TDW_SQL_GUID.
// Functions, so that no name is made before it is asked for.
const quarn_wstring& (*const SQL_TYPE_NAMES[])() = {&TN_CHAR,
                                                    &TN_VARCHAR,
                                                    &TN_LONGVARCHAR,
                                                    &TN_WCHAR,
                                                    &TN_WVARCHAR,
                                                    &TN_WLONGVARCHAR,
                                                    &TN_BIT,
                                                    &TN_BINARY,
                                                    &TN_VARBINARY,
                                                    &TN_LONGVARBINARY,
                                                    &TN_NUMERIC,
                                                    &TN_DECIMAL,
                                                    &TN_TINYINT,
                                                    &TN_TINYINT,
                                                    &TN_SMALLINT,
                                                    &TN_SMALLINT,
                                                    &TN_INTEGER,
                                                    &TN_INTEGER,
                                                    &TN_BIGINT,
                                                    &TN_BIGINT,
                                                    &TN_REAL,
                                                    &TN_FLOAT,
                                                    &TN_DOUBLE,
                                                    &TN_TYPE_DATE,
                                                    &TN_TYPE_TIME,
                                                    &TN_TYPE_TIMESTAMP,
                                                    &TN_INTERVAL_DAY,
                                                    &TN_INTERVAL_DAY_TO_HOUR,
                                                    &TN_INTERVAL_DAY_TO_MINUTE,
                                                    &TN_INTERVAL_DAY_TO_SECOND,
                                                    &TN_INTERVAL_HOUR,
                                                    &TN_INTERVAL_HOUR_TO_MINUTE,
                                                    &TN_INTERVAL_HOUR_TO_SECOND,
                                                    &TN_INTERVAL_MINUTE,
                                                    &TN_INTERVAL_MINUTE_TO_SECOND,
                                                    &TN_INTERVAL_MONTH,
                                                    &TN_INTERVAL_SECOND,
                                                    &TN_INTERVAL_YEAR,
                                                    &TN_INTERVAL_YEAR_TO_MONTH,
                                                    &TN_GUID};

// The index is the value minus TDW_SQL_CHAR, so TDW_SQL_CHAR reads entry 0. The signed and
// unsigned forms of an integer type have separate slots with the same function, which is why
// TN_TINYINT, TN_SMALLINT, TN_INTEGER and TN_BIGINT appear twice; dropping one would shift the
// names after it.
static_assert(sizeof(SQL_TYPE_NAMES) / sizeof(SQL_TYPE_NAMES[0]) == TDW_SQL_GUID - TDW_SQL_CHAR + 1,
              "one name per SQL value");

}

// The default C type for each SQL type that has one. C types and TDW_SQL_NOTYPE are not keys, so
// GetCDefaultType throws for them. A new SQL type needs an entry here as well as in the code and
// name tables.
const std::map<TDWType, TDWType>& TypeConversionInfo::DefaultTypes()
{
    // Made on first use: the library's loading allocates nothing that could fail it.
    static const NeverDestroyed<std::map<TDWType, TDWType>> s_defaultTypes(MADE_BY, [] {
        // Exact numerics default to text, as in ODBC, which keeps their digits. TDW_SQL_FLOAT goes
        // to the C double and only TDW_SQL_REAL to the C float, because SQL_FLOAT is a
        // double-precision type in ODBC. Custom types are handed over as raw bytes.
        return std::map<TDWType, TDWType>{
            {TDW_SQL_CHAR, TDW_C_CHAR},
            {TDW_SQL_VARCHAR, TDW_C_CHAR},
            {TDW_SQL_LONGVARCHAR, TDW_C_CHAR},
            {TDW_SQL_WCHAR, TDW_C_WCHAR},
            {TDW_SQL_WVARCHAR, TDW_C_WCHAR},
            {TDW_SQL_WLONGVARCHAR, TDW_C_WCHAR},
            {TDW_SQL_BIT, TDW_C_BIT},
            {TDW_SQL_BINARY, TDW_C_BINARY},
            {TDW_SQL_VARBINARY, TDW_C_BINARY},
            {TDW_SQL_LONGVARBINARY, TDW_C_BINARY},
            {TDW_SQL_NUMERIC, TDW_C_CHAR},
            {TDW_SQL_DECIMAL, TDW_C_CHAR},
            {TDW_SQL_STINYINT, TDW_C_STINYINT},
            {TDW_SQL_UTINYINT, TDW_C_UTINYINT},
            {TDW_SQL_SSMALLINT, TDW_C_SSHORT},
            {TDW_SQL_USMALLINT, TDW_C_USHORT},
            {TDW_SQL_SINTEGER, TDW_C_SLONG},
            {TDW_SQL_UINTEGER, TDW_C_ULONG},
            {TDW_SQL_SBIGINT, TDW_C_SBIGINT},
            {TDW_SQL_UBIGINT, TDW_C_UBIGINT},
            {TDW_SQL_REAL, TDW_C_FLOAT},
            {TDW_SQL_FLOAT, TDW_C_DOUBLE},
            {TDW_SQL_DOUBLE, TDW_C_DOUBLE},
            {TDW_SQL_TYPE_DATE, TDW_C_TYPE_DATE},
            {TDW_SQL_TYPE_TIME, TDW_C_TYPE_TIME},
            {TDW_SQL_TYPE_TIMESTAMP, TDW_C_TYPE_TIMESTAMP},
            {TDW_SQL_INTERVAL_DAY, TDW_C_INTERVAL_DAY},
            {TDW_SQL_INTERVAL_DAY_TO_HOUR, TDW_C_INTERVAL_DAY_TO_HOUR},
            {TDW_SQL_INTERVAL_DAY_TO_MINUTE, TDW_C_INTERVAL_DAY_TO_MINUTE},
            {TDW_SQL_INTERVAL_DAY_TO_SECOND, TDW_C_INTERVAL_DAY_TO_SECOND},
            {TDW_SQL_INTERVAL_HOUR, TDW_C_INTERVAL_HOUR},
            {TDW_SQL_INTERVAL_HOUR_TO_MINUTE, TDW_C_INTERVAL_HOUR_TO_MINUTE},
            {TDW_SQL_INTERVAL_HOUR_TO_SECOND, TDW_C_INTERVAL_HOUR_TO_SECOND},
            {TDW_SQL_INTERVAL_MINUTE, TDW_C_INTERVAL_MINUTE},
            {TDW_SQL_INTERVAL_MINUTE_TO_SECOND, TDW_C_INTERVAL_MINUTE_TO_SECOND},
            {TDW_SQL_INTERVAL_MONTH, TDW_C_INTERVAL_MONTH},
            {TDW_SQL_INTERVAL_SECOND, TDW_C_INTERVAL_SECOND},
            {TDW_SQL_INTERVAL_YEAR, TDW_C_INTERVAL_YEAR},
            {TDW_SQL_INTERVAL_YEAR_TO_MONTH, TDW_C_INTERVAL_YEAR_TO_MONTH},
            {TDW_SQL_GUID, TDW_C_GUID},
            {TDW_SQL_CUSTOM, TDW_C_BINARY},
        };
    });
    return s_defaultTypes.Get();
}

// Built while the library loads, through the default constructor. That is possible in any order of
// static initialisation, because FillMaps reads only constant tables and the singletons are not
// touched until a lookup needs them.
TypeConversionInfo TypeConversionInfo::s_instance;

// Lets a caller supply its own helper objects. A null for either utilities object is accepted and
// selects the singleton at the time of the lookup.
TypeConversionInfo::TypeConversionInfo(SqlCDataTypeUtilities* in_sqlCDataTypeUtilities,
                                       SqlDataTypeUtilities* in_sqlDataTypeUtilities,
                                       SqlConverterFactory* in_sqlConverterFactory)
    : m_sqlConverterFactory(in_sqlConverterFactory),
      m_sqlCDataTypeUtilities(in_sqlCDataTypeUtilities),
      m_sqlDataTypeUtilities(in_sqlDataTypeUtilities)
{
    FillMaps();
}

// Leaves the helpers null instead of fetching the singletons here, so that building the object
// does not create them.
TypeConversionInfo::TypeConversionInfo()
    : m_sqlConverterFactory(nullptr),
      m_sqlCDataTypeUtilities(nullptr),
      m_sqlDataTypeUtilities(nullptr)
{
    FillMaps();
}

// Has to run in each constructor before a lookup, since the arrays get their contents nowhere else
// here.
void TypeConversionInfo::FillMaps()
{
    // Every slot starts without a mapping, so the gaps between known codes read as unsupported.
    // The C array uses TDW_SQL_NOTYPE for this too, although it is a SQL-side value.
    for (int i = 0; i < MAP_SIZE; ++i)
    {
        m_sqlToTDWMap[i] = TDW_SQL_NOTYPE;
        m_cToTDWMap[i] = TDW_SQL_NOTYPE;
    }
    // ODBC codes may be negative, SQL_WCHAR being -8, so subtracting C_TYPE_MIN moves the lowest
    // code to index 0. The index is not checked: a code added to either table must lie between
    // C_TYPE_MIN and C_TYPE_MIN + MAP_SIZE - 1. If a code is listed twice, the later entry wins.
    for (const CodeToType& entry : SQL_CODES)
        m_sqlToTDWMap[entry.m_code - C_TYPE_MIN] = entry.m_tdwType;
    for (const CodeToType& entry : C_CODES)
        m_cToTDWMap[entry.m_code - C_TYPE_MIN] = entry.m_tdwType;
}

// Codes from SQL_GUID to C_TYPE_MAX are answered by the array alone, so an unlisted code in that
// range is refused without asking the utilities object. A code outside it is treated as a possible
// custom type.
bool TypeConversionInfo::IsSupportedSQLType(std::int16_t in_sqlType) const
{
    // The lower bound is SQL_GUID and not C_TYPE_MIN, because the codes below it, such as
    // SQL_C_UBIGINT, exist only on the C side.
    if ((SQL_GUID <= in_sqlType) && (C_TYPE_MAX >= in_sqlType))
        return TDW_SQL_NOTYPE != m_sqlToTDWMap[in_sqlType - C_TYPE_MIN];
    return GetSqlDataTypeUtilities().IsSupportedCustomType(in_sqlType);
}

// Unlike the SQL side, custom C codes have a fixed start, SQL_DRIVER_C_TYPE_BASE. Those from there
// up go to the utilities object, lower ones to the array, and a code that fits neither is refused.
bool TypeConversionInfo::IsSupportedCType(std::int16_t in_cType) const
{
    if (SQL_DRIVER_C_TYPE_BASE <= in_cType)
        return GetSqlCDataTypeUtilities().IsSupportedCustomType(in_cType);
    // The range test has to come before the read, as any 16-bit code may arrive here.
    if (InMapRange(in_cType))
        return TDW_SQL_NOTYPE != m_cToTDWMap[in_cType - C_TYPE_MIN];
    return false;
}

// Expects a SQL-side type and throws an invalid-argument error for one without a default.
TDWType TypeConversionInfo::GetCDefaultType(TDWType in_srcTDWType) const
{
    const std::map<TDWType, TDWType>& defaultTypes = DefaultTypes();
    const auto found = defaultTypes.find(in_srcTDWType);
    // This call must not return: the next statement dereferences found, which is the end iterator
    // in this case.
    if (defaultTypes.end() == found)
        Impl::ThrowInvalidArgumentParam("in_srcTDWType", CONVERSION_INFO_PATH, __LINE__);
    return found->second;
}

// The way back loses detail where types share a code: TDW_SQL_USMALLINT gives SQL_SMALLINT, which
// GetTDWTypeForSqlType turns into TDW_SQL_SSMALLINT. A caller that needs the sign must carry it
// separately.
std::int16_t TypeConversionInfo::GetSqlTypeForTDWType(TDWType in_tdwType)
{
    // Keeps the index inside the table. The result 0 is the same as for a listed type without a
    // code, so a caller cannot tell the two cases apart.
    if ((in_tdwType < TDW_C_CHAR) || (in_tdwType > TDW_SQL_NOTYPE))
        return 0;
    return ODBC_CODES[in_tdwType];
}

// Older and newer date codes meet here: SQL_DATE and SQL_TYPE_DATE both give TDW_SQL_TYPE_DATE. A
// code outside the array gives TDW_SQL_NOTYPE even if IsSupportedSQLType accepts it as custom, so
// a caller has to recognise custom types itself.
TDWType TypeConversionInfo::GetTDWTypeForSqlType(std::int16_t in_sqlType) const
{
    return InMapRange(in_sqlType) ? m_sqlToTDWMap[in_sqlType - C_TYPE_MIN] : TDW_SQL_NOTYPE;
}

// The same lookup in the C array, with the same answer for a miss. The two arrays are not
// interchangeable: SQL_CHAR and SQL_C_CHAR are the same number in ODBC but give TDW_SQL_CHAR here
// on the SQL side and TDW_C_CHAR on this one.
TDWType TypeConversionInfo::GetTDWTypeForCType(std::int16_t in_cType) const
{
    return InMapRange(in_cType) ? m_cToTDWMap[in_cType - C_TYPE_MIN] : TDW_SQL_NOTYPE;
}

// Tries the two name tables first and looks at the class of the metadata only for the values they
// do not cover. in_metadata must not be null.
quarn_wstring
TypeConversionInfo::GetNameStringForTypeMetadata(const TypeMetadata* in_metadata) const
{
    const TDWType tdwType = in_metadata->GetTDWType();
    // The bounds match the table: TDW_C_XML is its last entry. C values above it fall through to
    // the tests below.
    if ((TDW_C_CHAR <= tdwType) && (TDW_C_XML >= tdwType))
        return MakeAsciiWString(C_TYPE_NAMES[tdwType]);
    if ((TDW_SQL_CHAR <= tdwType) && (TDW_SQL_GUID >= tdwType))
        return SQL_TYPE_NAMES[tdwType - TDW_SQL_CHAR]();

    // Each cast gives null when the metadata is of another class. The tests below therefore ask
    // for both the right value and the right class, and a pair that does not match, such as
    // TDW_C_CUSTOM on SQL metadata, ends as TN_UNKNOWN.
    const SqlTypeMetadata* sqlMetadata = dynamic_cast<const SqlTypeMetadata*>(in_metadata);
    const SqlCTypeMetadata* cMetadata = dynamic_cast<const SqlCTypeMetadata*>(in_metadata);
    // The TDWType is the same for all custom C types, so the name is looked up by the ODBC code in
    // the metadata.
    if ((TDW_C_CUSTOM == tdwType) && cMetadata)
        return GetSqlCDataTypeUtilities().GetStringForCType(cMetadata->GetSqlCType());
    if ((TDW_SQL_NOTYPE == tdwType) && sqlMetadata)
    {
        // A non-zero user data type means that the metadata brings its own type name; with zero
        // the fixed name is used.
        if (0 != sqlMetadata->GetUserDataType())
            return sqlMetadata->GetTypeName();
        return MakeAsciiWString("SQL_NOTYPE");
    }
    // As for custom C types, the SQL code and not the TDWType tells one custom type from another.
    if ((TDW_SQL_CUSTOM == tdwType) && sqlMetadata)
        return GetSqlDataTypeUtilities().GetStringForSqlType(sqlMetadata->GetSqlType());
    return TN_UNKNOWN();
}

// An object given to the constructor takes precedence. The singleton is fetched on each call and
// not stored, so the member stays null and this method can be const.
SqlCDataTypeUtilities& TypeConversionInfo::GetSqlCDataTypeUtilities() const
{
    if (m_sqlCDataTypeUtilities)
        return *m_sqlCDataTypeUtilities;
    return *SingletonWrapperT<SqlCDataTypeUtilities>::GetInstance();
}

// Follows the same rule for the SQL side. The two are decided separately, so one may be supplied
// while the other falls back to its singleton.
SqlDataTypeUtilities& TypeConversionInfo::GetSqlDataTypeUtilities() const
{
    if (m_sqlDataTypeUtilities)
        return *m_sqlDataTypeUtilities;
    return *SingletonWrapperT<SqlDataTypeUtilities>::GetInstance();
}

}
}
