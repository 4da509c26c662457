// Makes the SqlData of a SQL type description: the fixed-size class of the type, or an owned
// or attached character or binary value as the description's buffer ownership says. A driver
// takes over types through the hook, which is asked first.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLDATAFACTORY_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_SQLDATAFACTORY_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/SqlData.h"

namespace Quarn {
namespace Support {

class SqlDataFactory {
public:
    virtual ~SqlDataFactory() = default;

    /// The driver's own value for the description, or null; the base answers null.
    virtual AutoPtr<SqlData> CreateNewCustomSqlData(SqlTypeMetadata* in_metadata);

    /// A new value owned by the caller, borrowing in_metadata. A type outside TDW_SQL_CHAR to
    /// TDW_SQL_GUID that the hook does not take throws SupportException
    /// (SI_ERR_INVALID_SQL_TDW_TYPE, the TDWType as decimal text).
    AutoPtr<SqlData> CreateNewSqlData(SqlTypeMetadata* in_metadata);
};

}
}

#endif
