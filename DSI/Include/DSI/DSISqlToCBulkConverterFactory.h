// The connection's column-wise converter factory: a table of builders indexed by the column's
// SQL type and the buffer's C type, filled once by a policy and read-only afterwards.
#ifndef QUARN_DSI_DSISQLTOCBULKCONVERTERFACTORY_H
#define QUARN_DSI_DSISQLTOCBULKCONVERTERFACTORY_H

#include "DSI/IConnection.h"
#include "DSI/ISqlToCBulkConverterFactory.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TDWType.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

namespace Quarn {
namespace DSI {

/// Makes one converter for the pair of its cell.
typedef Support::AutoPtr<Support::ISqlToCBulkConverter> (*SqlToCBulkBuilder)(
    IConnection& in_connection, const Support::SqlTypeMetadata& in_sqlType,
    const Support::SqlCTypeMetadata& in_cType);

typedef SqlToCBulkBuilder SqlToCBulkBuilderTable[Support::TDW_TYPE_COUNT][Support::TDW_TYPE_COUNT];

namespace Impl {
/// Whether the connection converts the pair row by row with a converter of its own, which no
/// column-wise converter reproduces.
bool HasCustomSqlToCConverter(IConnection& in_connection,
                              const Support::SqlTypeMetadata& in_sqlType,
                              const Support::SqlCTypeMetadata& in_cType);
}

/// The builders of every pair that converts column-wise.
struct DefaultSqlToCBulkBuilderFuncGenerator {
    /// Writes the builder of every supported cell; leaves the others as they are.
    static void Initialize(SqlToCBulkBuilderTable& io_table);
};

template <typename Policy>
class DSISqlToCBulkConverterFactory : public ISqlToCBulkConverterFactory {
public:
    /// The connection is not owned and must outlive the factory.
    explicit DSISqlToCBulkConverterFactory(IConnection& in_connection)
        : m_connection(&in_connection)
    {
        for (auto& row : m_builders)
            for (auto& cell : row)
                cell = nullptr;
        Policy::Initialize(m_builders);
    }

    DSISqlToCBulkConverterFactory(const DSISqlToCBulkConverterFactory&) = delete;
    DSISqlToCBulkConverterFactory& operator=(const DSISqlToCBulkConverterFactory&) = delete;

    /// SQL_C_DEFAULT looks up the SQL type's default C type; the builder still receives the C
    /// description as it came. A pair outside the table, or without a builder, has none; nor
    /// has a pair the connection converts with its own row-by-row converter, so that both
    /// roads write the same values.
    Support::AutoPtr<Support::ISqlToCBulkConverter>
    Create(const Support::SqlTypeMetadata& in_sqlType, const Support::SqlCTypeMetadata& in_cType,
           Support::IWarningListener&) const override
    {
        using namespace Support;
        const TDWType sqlType = in_sqlType.GetTDWType();
        TDWType cType = in_cType.GetTDWType();
        if ((sqlType < TDW_SQL_CHAR) || (sqlType >= TDW_TYPE_COUNT))
            return AutoPtr<ISqlToCBulkConverter>();
        if (TDW_C_DEFAULT == cType)
            cType = m_connection->GetTypeConversionInfo()->GetCDefaultType(sqlType);
        if ((cType < TDW_C_CHAR) || (cType > TDW_C_CUSTOM))
            return AutoPtr<ISqlToCBulkConverter>();
        const SqlToCBulkBuilder builder = m_builders[sqlType][cType];
        if ((nullptr == builder) ||
            Impl::HasCustomSqlToCConverter(*m_connection, in_sqlType, in_cType))
            return AutoPtr<ISqlToCBulkConverter>();
        return builder(*m_connection, in_sqlType, in_cType);
    }

private:
    IConnection* m_connection;
    SqlToCBulkBuilderTable m_builders;
};

}
}

#endif
