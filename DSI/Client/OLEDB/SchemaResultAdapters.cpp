/*
 * Wraps a catalog result in the adapter that fits its table id. AdaptSchemaResult asks MakeAdapter
 * for an empty adapter, hands it the result through TakeResult and returns it as a plain IResult.
 * Ownership moves along this path, so the caller ends up holding one object that owns the other.
 */
#include "SchemaResultAdapters.h"

#include "MappedSchemaResultAdapter.h"
#include "ProviderTypesResultAdapter.h"

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::Variant;

namespace {

AutoPtr<SchemaResultAdapter> MakeAdapter(DSIMetadataTableID in_tableId,
                                         const std::vector<Variant>& in_arguments)
{
    switch (in_tableId)
    {
    case DSI_TABLE_PRIVILEGES_METADATA:
        return AutoPtr<SchemaResultAdapter>(new TablePrivilegesResultAdapter());
    case DSI_COLUMNS_METADATA:
        return AutoPtr<SchemaResultAdapter>(new ColumnsSchemaResultAdapter());
    case DSI_COLUMN_PRIVILEGES_METADATA:
        return AutoPtr<SchemaResultAdapter>(new ColumnPrivilegesResultAdapter());
    case DSI_FOREIGN_KEYS_METADATA:
        return AutoPtr<SchemaResultAdapter>(new ForeignKeysResultAdapter());
    case DSI_PRIMARY_KEYS_METADATA:
        return AutoPtr<SchemaResultAdapter>(new PrimaryKeysResultAdapter());
    case DSI_PROCEDURES_METADATA:
        return AutoPtr<SchemaResultAdapter>(new ProceduresResultAdapter());
    case DSI_PROCEDURE_COLUMNS_METADATA:
        return AutoPtr<SchemaResultAdapter>(new ProcedureColumnsResultAdapter());
    case DSI_TYPE_INFO_METADATA:
    {
        // The host's restrictions: a DBTYPE code and a best-match flag, each optional.
        const bool hasType =
            !in_arguments.empty() && (Variant::TYPE_NULL != in_arguments[0].GetValueType());
        const bool hasBestMatch =
            (in_arguments.size() > 1) && (Variant::TYPE_NULL != in_arguments[1].GetValueType());
        // The arguments are read once they are known to be present and not null. The 0 and false
        // passed otherwise have no effect, because the adapter checks the matching flag first.
        return AutoPtr<SchemaResultAdapter>(new ProviderTypesResultAdapter(
            hasType, hasType ? in_arguments[0].GetUInt16Value() : 0, hasBestMatch,
            hasBestMatch ? in_arguments[1].GetBoolValue() : false));
    }
    default:
        // A null adapter tells AdaptSchemaResult to hand the result back unchanged.
        return AutoPtr<SchemaResultAdapter>();
    }
}

}

AutoPtr<IResult> AdaptSchemaResult(DSIMetadataTableID in_tableId,
                                   const std::vector<Variant>& in_arguments,
                                   AutoPtr<IResult> in_result)
{
    AutoPtr<SchemaResultAdapter> adapter = MakeAdapter(in_tableId, in_arguments);
    if (adapter.IsNull())
        return in_result;
    // For type information this call already reads all rows, so a failure while fetching surfaces
    // here and not at the first Move.
    adapter->TakeResult(std::move(in_result));
    return AutoPtr<IResult>(std::move(adapter));
}

}
}
