// The conversion-capability checks: whether the registry can convert between an ODBC C type
// and an ODBC SQL type, asked before a value is bound or transferred.
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/SingletonWrapperT.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "TypedDataWrapper/ConversionHelpers.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <vector>

namespace Quarn {
namespace Support {

namespace {

// Throws a SupportException whose message parameters are the type's name first and its numeric
// code, written out as decimal text, second. It is marked noreturn because both map lookups below
// rely on control not coming back with an unmapped type.
[[noreturn]] void ThrowTypeNotFound(SupportErrorType in_error, const quarn_wstring& in_name,
                                    std::int16_t in_code)
{
    QUARN_THROW(
        SupportException(SupportError(in_error),
                         std::vector<LocalizableString>{
                             LocalizableString(in_name),
                             LocalizableString(NumberConverter::ConvertInt32ToWString(in_code))}));
}

}

// Direction matters: each builder table is asked with the source first and the target second, and
// one entry in any of the three is enough. The tables are tried in turn and the search stops at
// the first hit.
bool TypeConversionInfo::CanConvert(TDWType in_sourceType, TDWType in_targetType) const
{
    // TDW_SQL_NOTYPE is the exclusive upper bound, so "no type" itself is not a legal argument.
    // The checks below meet this because their map lookups throw before passing it on.
    QUARN_ASSERT((0 <= in_sourceType) && (TDW_SQL_NOTYPE > in_sourceType));
    QUARN_ASSERT((0 <= in_targetType) && (TDW_SQL_NOTYPE > in_targetType));
    const SqlConverterFactory& factory = GetConverterFactory();
    return factory.m_sqlToCBuilders.Get(in_sourceType, in_targetType) ||
           factory.m_cToSqlBuilders.Get(in_sourceType, in_targetType) ||
           factory.m_sqlToSqlBuilders.Get(in_sourceType, in_targetType);
}

bool TypeConversionInfo::CanConvertSqlToC(std::int16_t in_sqlType, std::int16_t in_cType) const
{
    // Answered before the SQL type is looked at, so even an SQL code without a mapping gives true
    // here and does not throw.
    if (SQL_C_DEFAULT == in_cType)
        return true;
    // A SQL code beyond the map is a driver's own type, which it converts itself.
    if (!InMapRange(in_sqlType))
        return true;
    // An SQL code inside the map range but without a mapping throws here, even when the C type
    // would have led to a plain false further down.
    const TDWType sqlType = MapSqlTypeForCheck(in_sqlType);
    // Custom C types are passed on by their raw code, since every mapped one shares the single
    // value TDW_C_CUSTOM and could not be told apart by TDWType.
    if (SQL_DRIVER_C_TYPE_BASE <= in_cType)
        return GetConverterFactory().CanConvertSqlToCustomCType(sqlType, in_cType);
    // Callers validate C codes first; one that is neither mapped nor a driver's converts to
    // nothing.
    if (!InMapRange(in_cType))
        return false;
    // The range test above must come first, because this indexes the map directly. The code
    // C_TYPE_MIN is element 0.
    if (TDW_C_CUSTOM == m_cToTDWMap[in_cType - C_TYPE_MIN])
        return GetConverterFactory().CanConvertSqlToCustomCType(sqlType, in_cType);
    return CanConvert(sqlType, MapCTypeForCheck(in_cType));
}

bool TypeConversionInfo::CanConvertCToSql(std::int16_t in_cType, std::int16_t in_sqlType) const
{
    if (SQL_C_DEFAULT == in_cType)
        return true;
    // SQL_C_DEFAULT has no meaning as an SQL type and is refused. When both codes are
    // SQL_C_DEFAULT, the test above has already returned true.
    if (SQL_C_DEFAULT == in_sqlType)
        QUARN_THROW(SupportException(SupportError(SI_ERR_INVALID_PARAM_SQL_TYPE)));
    if (!InMapRange(in_sqlType))
        return true;
    const TDWType sqlType = MapSqlTypeForCheck(in_sqlType);
    // The InMapRange test guards the array access behind it through short-circuit evaluation; keep
    // the two in this order.
    if ((SQL_DRIVER_C_TYPE_BASE <= in_cType) ||
        (InMapRange(in_cType) && (TDW_C_CUSTOM == m_cToTDWMap[in_cType - C_TYPE_MIN])))
    {
        return GetConverterFactory().CanConvertCustomCTypeToSql(in_cType, sqlType);
    }
    if (!InMapRange(in_cType))
        return false;
    // The C type is the source here, so the arguments stand the other way round than in
    // CanConvertSqlToC.
    return CanConvert(MapCTypeForCheck(in_cType), sqlType);
}

// The caller must have checked InMapRange, since nothing here bounds the index. The result is
// never TDW_SQL_NOTYPE, which is what CanConvert requires.
TDWType TypeConversionInfo::MapSqlTypeForCheck(std::int16_t in_sqlType) const
{
    // Both maps start at C_TYPE_MIN, the SQL one included, so one range test serves them both.
    const TDWType sqlType = m_sqlToTDWMap[in_sqlType - C_TYPE_MIN];
    if (TDW_SQL_NOTYPE == sqlType)
    {
        ThrowTypeNotFound(SI_ERR_TDW_SQL_TYPE_NOT_FOUND,
                          GetSqlDataTypeUtilities().GetStringForSqlType(in_sqlType), in_sqlType);
    }
    return sqlType;
}

TDWType TypeConversionInfo::MapCTypeForCheck(std::int16_t in_cType) const
{
    const TDWType cType = m_cToTDWMap[in_cType - C_TYPE_MIN];
    if (TDW_SQL_NOTYPE == cType)
    {
        ThrowTypeNotFound(SI_ERR_TDW_C_TYPE_NOT_FOUND,
                          GetSqlCDataTypeUtilities().GetStringForCType(in_cType), in_cType);
    }
    return cType;
}

// A factory held by this object takes precedence; without one, the shared singleton answers.
SqlConverterFactory& TypeConversionInfo::GetConverterFactory() const
{
    if (m_sqlConverterFactory)
        return *m_sqlConverterFactory;
    return *SingletonWrapperT<SqlConverterFactory>::GetInstance();
}

}
}
