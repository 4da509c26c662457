/*
 * Fills the SQL-to-C builder table, indexed by source type and then by target C type, with
 * functions that create the converter of a pair. Character sources and targets share one builder,
 * which compares the two encodings when a converter is asked for; the other entries are left to
 * the register functions of the families. Converters are made from a context that joins both
 * metadata objects with the target's capacity in bytes.
 */
#include "Support/EncodingInfo.h"
#include "Support/TypedDataWrapper/ConverterTables.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlToCConversion/CharacterAlgorithms.h"
#include "Support/TypedDataWrapper/SqlToCConversion/TavSqlToCConverter.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace Support {

std::int64_t SqlToCCapacity(const SqlCTypeMetadata& in_target)
{
    // For a fixed-length target its own size counts, whatever octet length the metadata carries.
    const std::uint64_t capacity =
        in_target.IsFixedLength() ? in_target.GetFixedOctetLength() : in_target.GetOctetLength();
    // An octet length beyond the signed range is used as the largest signed length.
    return (capacity > static_cast<std::uint64_t>(INT64_MAX)) ? INT64_MAX
                                                              : static_cast<std::int64_t>(capacity);
}

SqlToCBuildContext MakeSqlToCBuildContext(const SqlTypeMetadata& in_source,
                                          const SqlCTypeMetadata& in_target)
{
    return SqlToCBuildContext{in_source, in_target, SqlToCCapacity(in_target),
                              quarn_wstring::s_driverManagerEncoding};
}

AutoPtr<ISqlToCConverter> SqlToCIdentCharCvtBuilder(const SqlTypeMetadata& in_source,
                                                    const SqlCTypeMetadata& in_target)
{
    const SqlToCBuildContext context = MakeSqlToCBuildContext(in_source, in_target);
    if (in_source.GetEncoding() != in_target.GetEncoding())
        return MakeSqlToCConverter<CharToFromWCharCvtFunctor>(context);
    // With equal encodings the code unit width alone selects the converter; a width other than 1
    // or 2 is handled as 4.
    switch (EncodingInfo::GetNumBytesInCodeUnit(in_source.GetEncoding()))
    {
    case 1:
        return MakeSqlToCConverter<CharToCharIdentEncCvtFunctor<1>>(context);
    case 2:
        return MakeSqlToCConverter<CharToCharIdentEncCvtFunctor<2>>(context);
    default:
        return MakeSqlToCConverter<CharToCharIdentEncCvtFunctor<4>>(context);
    }
}

void InitializeSqlToCConverterTable(SqlToCBuilderTable& io_table)
{
    // Relies on the character types having consecutive values. Narrow and wide targets get the
    // same builder.
    for (int source = TDW_SQL_CHAR; source <= TDW_SQL_WLONGVARCHAR; ++source)
    {
        io_table[source][TDW_C_CHAR] = &SqlToCIdentCharCvtBuilder;
        io_table[source][TDW_C_WCHAR] = &SqlToCIdentCharCvtBuilder;
    }
    RegisterBinaryAndGuidSqlToCConverters(io_table);
    RegisterCharacterSqlToCConverters(io_table);
    RegisterNumberSourceSqlToCConverters(io_table);
    RegisterIntegerSourceSqlToCConverters(io_table);
    RegisterDateTimeSqlToCConverters(io_table);
    RegisterApproxSourceSqlToCConverters(io_table);
    RegisterIntervalSqlToCConverters(io_table);
}

}
}
