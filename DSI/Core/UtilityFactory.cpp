/*
 * Creates the helpers for SQL and SQL C types, their data, metadata and conversion, on the heap.
 * Each call builds a new default-constructed object and hands it over in an AutoPtr; the factory
 * keeps no reference to it, so the methods can be called in any order.
 */
#include "DSI/UtilityFactory.h"

namespace Quarn {
namespace Support {

AutoPtr<SqlConverterFactory> UtilityFactory::CreateSqlConverterFactory()
{
    return AutoPtr<SqlConverterFactory>(new SqlConverterFactory());
}

AutoPtr<SqlDataFactory> UtilityFactory::CreateSqlDataFactory()
{
    return AutoPtr<SqlDataFactory>(new SqlDataFactory());
}

AutoPtr<SqlDataTypeUtilities> UtilityFactory::CreateSqlDataTypeUtilities()
{
    return AutoPtr<SqlDataTypeUtilities>(new SqlDataTypeUtilities());
}

AutoPtr<SqlTypeMetadataFactory> UtilityFactory::CreateSqlTypeMetadataFactory()
{
    return AutoPtr<SqlTypeMetadataFactory>(new SqlTypeMetadataFactory());
}

AutoPtr<SqlCDataTypeUtilities> UtilityFactory::CreateSqlCDataTypeUtilities()
{
    return AutoPtr<SqlCDataTypeUtilities>(new SqlCDataTypeUtilities());
}

AutoPtr<SqlCTypeMetadataFactory> UtilityFactory::CreateSqlCTypeMetadataFactory()
{
    return AutoPtr<SqlCTypeMetadataFactory>(new SqlCTypeMetadataFactory());
}

}
}
