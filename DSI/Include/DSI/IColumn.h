// What the ODBC layer reports about one result column.
#ifndef QUARN_DSI_ICOLUMN_H
#define QUARN_DSI_ICOLUMN_H

#include "DSI/ICollation.h"
#include "Support/AutoPtr.h"
#include "Support/IHasher.h"
#include "Support/ILogger.h"
#include "Support/SharedPtr.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace DSI {

class DSIColumnMetadata;

class IColumn {
public:
    virtual ~IColumn() {}

    virtual std::uint64_t GetColumnSize() const = 0;
    virtual int GetSearchable() const = 0;
    virtual void GetLabel(Support::quarn_wstring& out_label) const = 0;
    // The base name, or the name when no base name was set.
    virtual Support::quarn_wstring GetBaseName() const = 0;
    virtual void GetName(Support::quarn_wstring& out_name) const = 0;
    // The base table name, or the table name when no base table name was set.
    virtual Support::quarn_wstring GetBaseTableName() const = 0;
    virtual void GetTableName(Support::quarn_wstring& out_tableName) const = 0;
    virtual void GetCatalogName(Support::quarn_wstring& out_catalogName) const = 0;
    virtual void GetSchemaName(Support::quarn_wstring& out_schemaName) const = 0;
    // Lent.
    virtual Support::SqlTypeMetadata* GetMetadata() const = 0;
    // Lent.
    virtual DSIColumnMetadata* GetColumnMetadata() const = 0;
    virtual int GetUpdatable() const = 0;
    virtual void LogColumn(Support::ILogger* in_log) const = 0;
    virtual bool IsAutoUnique() const = 0;
    virtual bool IsCaseSensitive() const = 0;
    virtual int IsNullable() const = 0;
    virtual bool IsUnnamed() const = 0;
    virtual bool IsSortable() const = 0;
    virtual int GetCollatingCoercibility() const = 0;
    virtual Support::SharedPtr<ICollation> GetCollation() const = 0;
    // Null for a column of a custom type.
    virtual Support::AutoPtr<Support::IHasher> CreateHasher(std::uint32_t in_seed) const = 0;
};

}
}

#endif
