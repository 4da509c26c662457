// What the OLE DB adapters share: integer cells in the width of their SQL type, the type
// utilities and the replacement columns they describe.
#ifndef QUARN_DSI_CLIENT_OLEDB_ADAPTEDVALUES_H
#define QUARN_DSI_CLIENT_OLEDB_ADAPTEDVALUES_H

#include "DSI/IColumn.h"
#include "Support/AutoPtr.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {
namespace Support {
class SqlData;
class SqlDataTypeUtilities;
class SqlTypeMetadataFactory;
}

namespace DSI {

// A replacement column of an adapter, at a 0-based position of the wrapped list.
struct AdaptedColumn {
    std::uint16_t m_position;
    const char* m_name;
    std::int16_t m_sqlType;
    bool m_isUnsigned;
    bool m_isNullable;
};

/// The byte width of the value's integer SQL type, 0 for any other type.
std::size_t IntegerWidth(const Support::SqlData& in_data);

/// The integer value, signed or not as its type says; 0 for a non-integer type.
std::int64_t ReadInteger(Support::SqlData& in_data);

/// Sets the value not NULL and writes every byte of its integer type.
void WriteInteger(Support::SqlData& io_data, std::int64_t in_value);

/// Read-only and shared.
Support::SqlDataTypeUtilities& TypeUtilities();

/// A read-only, unsearchable result-set column with the default collation.
Support::AutoPtr<IColumn> MakeColumn(const AdaptedColumn& in_column,
                                     Support::SqlTypeMetadataFactory& in_factory);

/// The factory of the wrapped column's type, or a process-wide default one.
Support::SqlTypeMetadataFactory& TypeFactoryOf(const IColumn& in_column);

}
}

#endif
