/*
 * Builds and resets the metadata that describes a C type, taking the values from one static table
 * keyed by type code. A create call first tries the custom route, then makes the object and fills
 * it; a reset fills an existing object in place. Both standard paths end in
 * SetupStandardTypeDefaults unless ResetCustomTypeDefaults reports that it did the work. A code
 * without a table row ends in an invalid argument error.
 */
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"

#include "Exceptions/UsageErrors.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/quarn_wstring.h"
#include "TypedDataWrapper/TypeFlags.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace Quarn {
namespace Support {

namespace {

const char C_FACTORY_PATH[] = "TypedDataWrapper/SqlCTypeMetadataFactory";

using namespace TypeFlags;

// The defaults of one C type. The fixed sizes are those of the ODBC C structures (numeric 19,
// date and time 6, timestamp 16, interval 28, GUID 16): ODBC ignores the buffer length bound
// for them.
struct CTypeDefaults {
    std::int16_t m_sqlCType;
    // Need not mirror the type code: SQL_C_LONG maps to TDW_C_SLONG, for instance.
    TDWType m_tdwType;
    bool m_isFixedLength;
    std::uint64_t m_fixedOctetLength;
    // For intervals this is the leading field precision, not a length.
    std::uint64_t m_length;
    std::int16_t m_precision;
    std::int16_t m_scale;
    // Base in which the precision counts: 10 for numeric, 2 for float and double, 0 for the other
    // types.
    std::int32_t m_radix;
    unsigned m_flags;
};

// Expands to a full row. The length column holds 2, the default leading precision, and the
// argument fills both precision and scale: INTERVAL_SECOND with 6 gives 28 bytes, length 2,
// precision 6 and scale 6.
#define INTERVAL_DEFAULTS(word, precision)                                                         \
    {                                                                                              \
        SQL_C_##word, TDW_C_##word, true, 28, 2, precision, precision, 0, F_INTERVAL               \
    }

const CTypeDefaults C_TYPE_DEFAULTS[] = {
    {SQL_C_CHAR, TDW_C_CHAR, false, 0, 1, 1, 0, 0, F_CHARACTER},
    {SQL_C_WCHAR, TDW_C_WCHAR, false, 0, 0, 0, 0, 0, F_WIDE},
    {SQL_C_BINARY, TDW_C_BINARY, false, 0, 1, 1, 0, 0, F_BINARY},
    {SQL_C_BIT, TDW_C_BIT, true, 1, 0, 0, 0, 0, F_NONE},
    {SQL_C_NUMERIC, TDW_C_NUMERIC, true, 19, 38, 38, 0, 10, F_EXACT},
    // The plain SQL_C_TINYINT, SQL_C_SHORT and SQL_C_LONG describe signed buffers.
    {SQL_C_STINYINT, TDW_C_STINYINT, true, 1, 0, 0, 0, 0, F_INTEGER},
    {SQL_C_TINYINT, TDW_C_STINYINT, true, 1, 0, 0, 0, 0, F_INTEGER},
    {SQL_C_UTINYINT, TDW_C_UTINYINT, true, 1, 0, 0, 0, 0, F_INTEGER},
    {SQL_C_SSHORT, TDW_C_SSHORT, true, 2, 0, 0, 0, 0, F_INTEGER},
    {SQL_C_SHORT, TDW_C_SSHORT, true, 2, 0, 0, 0, 0, F_INTEGER},
    {SQL_C_USHORT, TDW_C_USHORT, true, 2, 0, 0, 0, 0, F_INTEGER},
    {SQL_C_SLONG, TDW_C_SLONG, true, 4, 0, 0, 0, 0, F_INTEGER},
    {SQL_C_LONG, TDW_C_SLONG, true, 4, 0, 0, 0, 0, F_INTEGER},
    {SQL_C_ULONG, TDW_C_ULONG, true, 4, 0, 0, 0, 0, F_INTEGER},
    {SQL_C_SBIGINT, TDW_C_SBIGINT, true, 8, 0, 0, 0, 0, F_INTEGER},
    {SQL_C_UBIGINT, TDW_C_UBIGINT, true, 8, 0, 0, 0, 0, F_INTEGER},
    {SQL_C_FLOAT, TDW_C_FLOAT, true, 4, 24, 24, 0, 2, F_APPROXIMATE},
    {SQL_C_DOUBLE, TDW_C_DOUBLE, true, 8, 53, 53, 0, 2, F_APPROXIMATE},
    {SQL_C_TYPE_DATE, TDW_C_TYPE_DATE, true, 6, 0, 0, 0, 0, F_DATETIME},
    {SQL_C_DATE, TDW_C_TYPE_DATE, true, 6, 0, 0, 0, 0, F_DATETIME},
    {SQL_C_TYPE_TIME, TDW_C_TYPE_TIME, true, 6, 0, 0, 0, 0, F_DATETIME | F_TIME},
    {SQL_C_TIME, TDW_C_TYPE_TIME, true, 6, 0, 0, 0, 0, F_DATETIME | F_TIME},
    {SQL_C_TYPE_TIMESTAMP, TDW_C_TYPE_TIMESTAMP, true, 16, 0, 6, 6, 0, F_DATETIME | F_TIME},
    {SQL_C_TIMESTAMP, TDW_C_TYPE_TIMESTAMP, true, 16, 0, 6, 6, 0, F_DATETIME | F_TIME},
    INTERVAL_DEFAULTS(INTERVAL_YEAR, 0),
    INTERVAL_DEFAULTS(INTERVAL_MONTH, 0),
    INTERVAL_DEFAULTS(INTERVAL_DAY, 0),
    INTERVAL_DEFAULTS(INTERVAL_HOUR, 0),
    INTERVAL_DEFAULTS(INTERVAL_MINUTE, 0),
    INTERVAL_DEFAULTS(INTERVAL_SECOND, 6),
    INTERVAL_DEFAULTS(INTERVAL_YEAR_TO_MONTH, 0),
    INTERVAL_DEFAULTS(INTERVAL_DAY_TO_HOUR, 0),
    INTERVAL_DEFAULTS(INTERVAL_DAY_TO_MINUTE, 0),
    INTERVAL_DEFAULTS(INTERVAL_DAY_TO_SECOND, 6),
    INTERVAL_DEFAULTS(INTERVAL_HOUR_TO_MINUTE, 0),
    INTERVAL_DEFAULTS(INTERVAL_HOUR_TO_SECOND, 6),
    INTERVAL_DEFAULTS(INTERVAL_MINUTE_TO_SECOND, 6),
    {SQL_C_GUID, TDW_C_GUID, true, 16, 16, 16, 0, 0, F_NONE},
    {SQL_C_DEFAULT, TDW_C_DEFAULT, false, 0, 0, 0, 0, 0, F_NONE},
};

#undef INTERVAL_DEFAULTS

// Returns a pointer into the static table, so the caller must not free it; null means the code has
// no row. If a code appeared twice, the first row would win.
const CTypeDefaults* FindDefaults(std::int16_t in_sqlCType)
{
    for (const CTypeDefaults& row : C_TYPE_DEFAULTS)
    {
        if (row.m_sqlCType == in_sqlCType)
            return &row;
    }
    return nullptr;
}

}

SqlCTypeMetadataFactory::SqlCTypeMetadataFactory()
    : m_cCharEncoding(quarn_wstring::s_appCharEncoding),
      m_sqlCDataTypeUtilities(nullptr)
{
}

// Codes below 0x4000, the start of the driver-specific range, are turned away before the utilities
// are asked.
bool SqlCTypeMetadataFactory::ShouldCallCreateNewCustomSqlCTypeMetadata(std::int16_t in_sqlCType)
{
    if (in_sqlCType < SQL_DRIVER_C_TYPE_BASE)
        return false;
    return GetUtilities().IsSupportedCustomType(in_sqlCType);
}

bool SqlCTypeMetadataFactory::ResetCustomTypeDefaults(SqlCTypeMetadata*)
{
    // False tells the callers that nothing was set, so they apply the standard defaults.
    return false;
}

AutoPtr<SqlCTypeMetadata> SqlCTypeMetadataFactory::CreateNewCustomSqlCTypeMetadata(std::int16_t)
{
    // No return follows this call, so it has to throw. CreateNewSqlCTypeMetadata comes here only
    // if the utilities accept a custom type.
    Impl::ThrowInvalidOperation("SqlCTypeMetadataFactory::CreateNewCustomSqlCTypeMetadata",
                                C_FACTORY_PATH, __LINE__);
}

AutoPtr<SqlCTypeMetadata>
SqlCTypeMetadataFactory::CreateNewSqlCTypeMetadata(std::int16_t in_sqlCType)
{
    if (ShouldCallCreateNewCustomSqlCTypeMetadata(in_sqlCType))
        return CreateNewCustomSqlCTypeMetadata(in_sqlCType);

    // AutoPtr owns the object before the defaults are set, so an exception for an unknown code
    // does not leak it.
    AutoPtr<SqlCTypeMetadata> metadata(
        new SqlCTypeMetadata(in_sqlCType, GetUtilities().RequiresPrecision(in_sqlCType)));
    metadata->ClearTypeFlags();
    if (!ResetCustomTypeDefaults(metadata.Get()))
        SetupStandardTypeDefaults(*metadata);
    return metadata;
}

// The type code and the precision requirement stay as they were, since both depend on the code
// alone. Flags are cleared first so that none survive from earlier use.
void SqlCTypeMetadataFactory::ResetTypeDefaults(SqlCTypeMetadata* io_metadata)
{
    io_metadata->ClearTypeFlags();
    if (!ResetCustomTypeDefaults(io_metadata))
        SetupStandardTypeDefaults(*io_metadata);
}

void SqlCTypeMetadataFactory::SetupStandardTypeDefaults(SqlCTypeMetadata& io_typeMetadata)
{
    const std::int16_t sqlCType = io_typeMetadata.GetSqlCType();
    // Only SQL_C_CHAR takes the factory's own encoding; other types, numeric ones included, get
    // the driver manager's. This runs before the lookup, so the encoding is already set when an
    // unknown code throws.
    io_typeMetadata.SetEncoding((SQL_C_CHAR == sqlCType) ? m_cCharEncoding
                                                         : quarn_wstring::s_driverManagerEncoding);

    const CTypeDefaults* row = FindDefaults(sqlCType);
    if (!row)
        Impl::ThrowInvalidArgumentParam("io_typeMetadata", C_FACTORY_PATH, __LINE__);

    // SQL_C_DOUBLE, for example, gets 8 bytes, length and precision 53, scale 0 and radix 2.
    io_typeMetadata.SetTDWType(row->m_tdwType);
    io_typeMetadata.SetIsFixedLength(row->m_isFixedLength);
    io_typeMetadata.SetFixedOctetLength(row->m_fixedOctetLength);
    io_typeMetadata.SetLengthOrIntervalPrecision(row->m_length);
    io_typeMetadata.SetPrecision(row->m_precision);
    io_typeMetadata.SetScale(row->m_scale);
    io_typeMetadata.SetNumPrecRadix(row->m_radix);
    TypeFlags::Apply(io_typeMetadata, row->m_flags);
}

SqlCDataTypeUtilities& SqlCTypeMetadataFactory::GetUtilities() const
{
    if (m_sqlCDataTypeUtilities)
        return *m_sqlCDataTypeUtilities;
    return *SingletonWrapperT<SqlCDataTypeUtilities>::GetInstance();
}

}
}
