/*
 * Moves integers between values of different SQL widths and describes the replacement columns that
 * hold them. IntegerWidth picks the byte count for both ReadInteger, which widens a cell to 64
 * bits, and WriteInteger, which narrows it to the target's width, so source and target columns may
 * differ in type. MakeColumn builds a column from a fixed description, with a type factory that a
 * caller can get from TypeFactoryOf.
 */
#include "AdaptedValues.h"

#include "DSI/DSIColumn.h"
#include "DSI/DSIColumnMetadata.h"
#include "Support/AsciiWString.h"
#include "Support/NeverDestroyed.h"
#include "Support/QuarnAbort.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace Quarn {
namespace DSI {

using Support::AutoPtr;
using Support::SqlData;

// The byte width of an integer SQL type, 0 for any other type.
std::size_t IntegerWidth(const SqlData& in_data)
{
    switch (in_data.GetMetadata()->GetSqlType())
    {
    case SQL_BIT:
    case SQL_TINYINT:
        return 1;
    case SQL_SMALLINT:
        return 2;
    case SQL_INTEGER:
        return 4;
    case SQL_BIGINT:
        return 8;
    default:
        return 0;
    }
}

std::int64_t ReadInteger(SqlData& in_data)
{
    const std::size_t width = IntegerWidth(in_data);
    const bool isUnsigned = in_data.GetMetadata()->IsUnsigned();
    const unsigned char* bytes = in_data.GetBuffer();
    switch (width)
    {
    case 1:
        // The sign attribute decides how a byte widens: 0xFF is 255 when unsigned and -1 when
        // signed. The 2 and 4 byte cases follow the same rule.
        return isUnsigned ? std::int64_t(bytes[0]) : std::int64_t(std::int8_t(bytes[0]));
    case 2:
    {
        std::int16_t value;
        // Copied, since the byte buffer carries no promise of alignment for a wider type.
        std::memcpy(&value, bytes, sizeof(value));
        return isUnsigned ? std::int64_t(std::uint16_t(value)) : std::int64_t(value);
    }
    case 4:
    {
        std::int32_t value;
        std::memcpy(&value, bytes, sizeof(value));
        return isUnsigned ? std::int64_t(std::uint32_t(value)) : std::int64_t(value);
    }
    case 8:
    {
        std::int64_t value;
        std::memcpy(&value, bytes, sizeof(value));
        // Already 64 bits wide, so the bits go back unchanged whatever the sign attribute says.
        return value;
    }
    default:
        return 0;
    }
}

// Writes every byte of the caller's integer type, so no byte of an earlier row stays.
void WriteInteger(SqlData& io_data, std::int64_t in_value)
{
    io_data.SetNull(false);
    unsigned char* bytes = io_data.GetBuffer();
    switch (IntegerWidth(io_data))
    {
    case 1:
        bytes[0] = static_cast<unsigned char>(in_value);
        break;
    case 2:
    {
        // Keeps the low 16 bits: 70000 is stored as 4464. Signed and unsigned columns share the
        // same bytes, so 65535 is stored as FF FF.
        const std::int16_t value = static_cast<std::int16_t>(in_value);
        std::memcpy(bytes, &value, sizeof(value));
        break;
    }
    case 4:
    {
        const std::int32_t value = static_cast<std::int32_t>(in_value);
        std::memcpy(bytes, &value, sizeof(value));
        break;
    }
    case 8:
        std::memcpy(bytes, &in_value, sizeof(in_value));
        break;
    default:
        QUARN_ASSERT(!"an integer column");
    }
}

Support::SqlDataTypeUtilities& TypeUtilities()
{
    // Built once, on the first call, even when several threads arrive together.
    static Support::NeverDestroyed<Support::SqlDataTypeUtilities> s_utilities;
    return s_utilities.Get();
}

AutoPtr<IColumn> MakeColumn(const AdaptedColumn& in_column,
                            Support::SqlTypeMetadataFactory& in_factory)
{
    AutoPtr<Support::SqlTypeMetadata> type = in_factory.CreateNewSqlTypeMetadata(
        in_column.m_sqlType, in_column.m_isUnsigned, Support::TDW_BUFFER_OWNED);
    AutoPtr<DSIColumnMetadata> metadata(new DSIColumnMetadata());
    metadata->m_label = Support::MakeAsciiWString(in_column.m_name);
    metadata->m_name = metadata->m_label;
    metadata->m_nullable = in_column.m_isNullable ? SQL_NULLABLE : SQL_NO_NULLS;
    metadata->m_searchable = SQL_PRED_NONE;
    metadata->m_updatable = SQL_ATTR_READONLY;
    metadata->m_autoUnique = false;
    metadata->m_caseSensitive = false;
    metadata->m_unnamed = false;
    // The column takes over both objects, but they are detached only after its constructor
    // returns, so an exception in it leaves them with their AutoPtrs to be freed.
    AutoPtr<IColumn> column(new DSIResultSetColumn(type.Get(), metadata.Get()));
    type.Detach();
    metadata.Detach();
    return column;
}

Support::SqlTypeMetadataFactory& TypeFactoryOf(const IColumn& in_column)
{
    static Support::NeverDestroyed<Support::SqlTypeMetadataFactory> s_defaultFactory;
    Support::SqlTypeMetadataFactory* factory = in_column.GetMetadata()->GetMetadataFactory();
    // A wrapped column may name no factory; such columns share the default one.
    return factory ? *factory : s_defaultFactory.Get();
}

}
}
