/*
 * Picks the converter for a pair of typed values, one on the SQL side and one on the C side, in
 * either direction. A request first goes to the matching CreateNewCustom method; if that yields an
 * empty pointer, the TDWType of each side is read from its metadata and used to index a table of
 * builder functions. The tables come from one shared set that is filled when first needed. A pair
 * with no builder ends in an InvalidTypeConversionException that names both types.
 */
#include "Support/TypedDataWrapper/SqlConverterFactory.h"

#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <vector>

namespace Quarn {
namespace Support {

namespace {

/// The tables every registry starts from: filled once, on first use, then only read.
struct StandardTables {
    SqlToCBuilderTable m_sqlToC = {};
    SqlToSqlBuilderTable m_sqlToSql = {};
    CToSqlBuilderTable m_cToSql = {};

    StandardTables()
    {
        InitializeSqlToCConverterTable(m_sqlToC);
        InitializeSqlToSqlConverterTable(m_sqlToSql);
        InitializeCToSqlConverterTable(m_cToSql);
    }
};

const StandardTables& GetStandardTables()
{
    // Initialization of a function-local static runs once even when several threads arrive
    // together, so no factory can see half-filled tables.
    static const StandardTables s_tables;
    return s_tables;
}

/// SQL_C_DEFAULT stands for the default C type of the SQL side of the pair.
TDWType ResolveCType(TDWType in_cType, TDWType in_sqlType)
{
    if (TDW_C_DEFAULT != in_cType)
        return in_cType;
    // The result is not range-checked here; both callers pass it through IsTableIndex before they
    // use it as an index.
    return TypeConversionInfo::s_instance.GetCDefaultType(in_sqlType);
}

/// A TDWType that can index the tables; anything else has no cell.
bool IsTableIndex(TDWType in_type)
{
    return (0 <= in_type) && (TDW_TYPE_COUNT > in_type);
}

}

// With m_typeConversionInfo left null, ThrowUnsupportedConversionException takes its type names
// from TypeConversionInfo::s_instance.
SqlConverterFactory::SqlConverterFactory()
    : m_sqlToCBuilders(GetStandardTables().m_sqlToC),
      m_sqlToSqlBuilders(GetStandardTables().m_sqlToSql),
      m_cToSqlBuilders(GetStandardTables().m_cToSql),
      m_typeConversionInfo(nullptr)
{
}

bool SqlConverterFactory::CanConvertCustomCTypeToSql(std::int16_t, TDWType)
{
    return false;
}

bool SqlConverterFactory::CanConvertSqlToCustomCType(TDWType, std::int16_t)
{
    return false;
}

// The empty pointer tells CreateNewSqlToCConverter that no custom converter applies, so it goes on
// to the builder table.
AutoPtr<ISqlToCConverter> SqlConverterFactory::CreateNewCustomSqlToCConverter(const SqlData&,
                                                                              const SqlCData&,
                                                                              IWarningListener*)
{
    return AutoPtr<ISqlToCConverter>();
}

AutoPtr<ICToSqlConverter> SqlConverterFactory::CreateNewCustomCToSqlConverter(const SqlCData&,
                                                                              const SqlData&,
                                                                              IWarningListener*)
{
    return AutoPtr<ICToSqlConverter>();
}

AutoPtr<ISqlToSqlConverter> SqlConverterFactory::CreateNewCustomSqlToSqlConverter(const SqlData&,
                                                                                  const SqlData&,
                                                                                  IWarningListener*)
{
    return AutoPtr<ISqlToSqlConverter>();
}

AutoPtr<ISqlToCConverter>
SqlConverterFactory::CreateNewSqlToCConverter(const SqlData& in_source, const SqlCData& in_target,
                                              IWarningListener* in_warningListener)
{
    QUARN_ASSERT(in_warningListener);
    AutoPtr<ISqlToCConverter> custom =
        CreateNewCustomSqlToCConverter(in_source, in_target, in_warningListener);
    if (!custom.IsNull())
        return custom;

    const SqlTypeMetadata* sourceMeta = in_source.GetMetadata();
    const SqlCTypeMetadata* targetMeta = in_target.GetMetadata();
    QUARN_ASSERT(sourceMeta);
    QUARN_ASSERT(targetMeta);

    const TDWType sqlType = sourceMeta->GetTDWType();
    // Only the table lookup uses the resolved type. The builder and the error path still get the
    // original metadata, which may say TDW_C_DEFAULT.
    const TDWType cType = ResolveCType(targetMeta->GetTDWType(), sqlType);
    SqlToCConverterBuilder builder = nullptr;
    if (IsTableIndex(sqlType) && IsTableIndex(cType))
        builder = m_sqlToCBuilders.Get(sqlType, cType);
    // A null builder covers both a type outside the table and an empty cell. The throw must not
    // return, because the next statement calls through the pointer.
    if (!builder)
        ThrowUnsupportedConversionException(*sourceMeta, *targetMeta);
    return builder(*sourceMeta, *targetMeta);
}

AutoPtr<ICToSqlConverter>
SqlConverterFactory::CreateNewCToSqlConverter(const SqlCData& in_source, const SqlData& in_target,
                                              IWarningListener* in_warningListener)
{
    QUARN_ASSERT(in_warningListener);
    AutoPtr<ICToSqlConverter> custom =
        CreateNewCustomCToSqlConverter(in_source, in_target, in_warningListener);
    if (!custom.IsNull())
        return custom;

    const SqlCTypeMetadata* sourceMeta = in_source.GetMetadata();
    const SqlTypeMetadata* targetMeta = in_target.GetMetadata();
    QUARN_ASSERT(sourceMeta);
    QUARN_ASSERT(targetMeta);

    const TDWType sqlType = targetMeta->GetTDWType();
    // A C source may also be TDW_C_DEFAULT; its type then follows from the target, which is the
    // SQL side of this pair.
    const TDWType cType = ResolveCType(sourceMeta->GetTDWType(), sqlType);
    CToSqlConverterBuilder builder = nullptr;
    // The source type is the first index in both tables, so here the C type leads, the reverse of
    // CreateNewSqlToCConverter.
    if (IsTableIndex(sqlType) && IsTableIndex(cType))
        builder = m_cToSqlBuilders.Get(cType, sqlType);
    if (!builder)
        ThrowUnsupportedConversionException(*sourceMeta, *targetMeta);
    return builder(*sourceMeta, *targetMeta);
}

void SqlConverterFactory::ThrowUnsupportedConversionException(const TypeMetadata& in_source,
                                                              const TypeMetadata& in_target)
{
    const TypeConversionInfo& info =
        m_typeConversionInfo ? *m_typeConversionInfo : TypeConversionInfo::s_instance;
    QUARN_THROW(InvalidTypeConversionException(
        SupportError(SI_ERR_DATA_CONV_ALG_NOT_SUPPORTED),
        std::vector<LocalizableString>{
            LocalizableString(info.GetNameStringForTypeMetadata(&in_source)),
            LocalizableString(info.GetNameStringForTypeMetadata(&in_target))}));
}

}
}
