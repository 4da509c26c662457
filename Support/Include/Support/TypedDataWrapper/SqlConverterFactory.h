// The converter registry: hands out the SQL-to-C converter of a fetched column and the C-to-SQL
// converter of a parameter by the pair of their TDWTypes. A driver takes over single pairs, or
// pairs with its own C types, through the hooks, which are asked before the tables. One per
// connection, and one process-wide; all of them read the same standard tables, built once.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLCONVERTERFACTORY_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLCONVERTERFACTORY_H

#include "Support/TypedDataWrapper/ConverterTables.h"
#include "Support/TypedDataWrapper/SharedBuilderTable.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class IWarningListener;
class TypeConversionInfo;
class TypeMetadata;

class SqlConverterFactory {
public:
    /// Stands on the process's standard tables, which the first registry fills through the
    /// converter families' initialisers.
    SqlConverterFactory();
    virtual ~SqlConverterFactory() = default;

    /// Whether a driver-defined C type (16384 and above) converts to the SQL type; the base
    /// answers false.
    virtual bool CanConvertCustomCTypeToSql(std::int16_t in_cType, TDWType in_sqlType);

    /// Whether the SQL type converts to a driver-defined C type; the base answers false.
    virtual bool CanConvertSqlToCustomCType(TDWType in_sqlType, std::int16_t in_cType);

    /// The driver's own converter of a pair, or null; the base answers null.
    virtual AutoPtr<ISqlToCConverter>
    CreateNewCustomSqlToCConverter(const SqlData& in_source, const SqlCData& in_target,
                                   IWarningListener* in_warningListener);
    virtual AutoPtr<ICToSqlConverter>
    CreateNewCustomCToSqlConverter(const SqlCData& in_source, const SqlData& in_target,
                                   IWarningListener* in_warningListener);
    virtual AutoPtr<ISqlToSqlConverter>
    CreateNewCustomSqlToSqlConverter(const SqlData& in_source, const SqlData& in_target,
                                     IWarningListener* in_warningListener);

    /// The conversion information that names types in messages; borrowed.
    void AssociateTypeConversionInfo(TypeConversionInfo& in_typeConversionInfo)
    {
        m_typeConversionInfo = &in_typeConversionInfo;
    }

    /// The converter of the pair, owned by the caller: the hook's, else the table's. A target
    /// of SQL_C_DEFAULT means the default C type of the source. A pair without a converter
    /// throws InvalidTypeConversionException ("DataConvAlgorithmNotSupported", both names).
    AutoPtr<ISqlToCConverter> CreateNewSqlToCConverter(const SqlData& in_source,
                                                       const SqlCData& in_target,
                                                       IWarningListener* in_warningListener);

    /// The same for a parameter; a source of SQL_C_DEFAULT means the default C type of the
    /// target.
    AutoPtr<ICToSqlConverter> CreateNewCToSqlConverter(const SqlCData& in_source,
                                                       const SqlData& in_target,
                                                       IWarningListener* in_warningListener);

    /// Throws InvalidTypeConversionException (SI_ERR_DATA_CONV_ALG_NOT_SUPPORTED) with the
    /// printable names of both types.
    [[noreturn]] void ThrowUnsupportedConversionException(const TypeMetadata& in_source,
                                                          const TypeMetadata& in_target);

protected:
    // The conversion-capability checks read the tables directly.
    friend class TypeConversionInfo;

    // Writing a cell gives this registry its own copy of that table.
    SharedBuilderTable<SqlToCConverterBuilder> m_sqlToCBuilders;
    SharedBuilderTable<SqlToSqlConverterBuilder> m_sqlToSqlBuilders;
    SharedBuilderTable<CToSqlConverterBuilder> m_cToSqlBuilders;
    TypeConversionInfo* m_typeConversionInfo;

private:
    SqlConverterFactory(const SqlConverterFactory&) = delete;
    SqlConverterFactory& operator=(const SqlConverterFactory&) = delete;
};

}
}

#endif
