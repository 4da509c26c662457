#include "Support/EncodingInfo.h"
#include "Support/TypedDataWrapper/CToSqlConversion/CharacterCopyFunctors.h"
#include "Support/TypedDataWrapper/CToSqlConversion/DateTimeSourceAlgorithms.h"
#include "Support/TypedDataWrapper/CToSqlConversion/TavCToSqlConverter.h"
#include "Support/TypedDataWrapper/ComputeCIntervalToSqlCharSize.h"
#include "Support/TypedDataWrapper/ConverterTables.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <algorithm>
#include <utility>

namespace Quarn {
namespace Support {

namespace {

constexpr std::uint64_t NO_TEXT_LENGTH = 0;

/// The longest text of a number of this C type; NO_TEXT_LENGTH for the other types.
constexpr std::uint64_t LongestNumberText(TDWType in_source)
{
    switch (in_source)
    {
    case TDW_C_UTINYINT:
        return 3;
    case TDW_C_STINYINT:
    case TDW_C_TINYINT:
        return 4;
    case TDW_C_USHORT:
        return 5;
    case TDW_C_SSHORT:
    case TDW_C_SHORT:
        return 6;
    case TDW_C_ULONG:
        return 10;
    case TDW_C_SLONG:
    case TDW_C_LONG:
        return 11;
    case TDW_C_SBIGINT:
    case TDW_C_UBIGINT:
        return 20;
    case TDW_C_NUMERIC:
        return 136;
    default:
        return NO_TEXT_LENGTH;
    }
}

/// The longest text of the C interval type in_source, from its two precisions.
template <std::size_t... I>
std::uint64_t LongestIntervalText(TDWType in_source, std::uint64_t in_leading,
                                  std::int16_t in_fraction, std::index_sequence<I...>)
{
    std::uint64_t characters = NO_TEXT_LENGTH;
    ((in_source == static_cast<TDWType>(TDW_C_INTERVAL_DAY + I)
          ? (characters =
                 ComputeCIntervalToSqlCharSize<TDW_C_INTERVAL_DAY + I>(in_leading, in_fraction))
          : 0),
     ...);
    return characters;
}

}

std::int64_t CToSqlTextTargetCapacity(TDWType in_source, const SqlCTypeMetadata& in_cType,
                                      const SqlTypeMetadata& in_sqlType)
{
    const std::uint64_t length = in_sqlType.GetLengthOrIntervalPrecision();
    const bool wide = in_sqlType.IsWideCharacterType();
    const std::uint64_t unit =
        wide ? EncodingInfo::GetNumBytesInCodeUnit(in_sqlType.GetEncoding()) : 1;
    // The characters of the longest text of a value of the C type.
    std::uint64_t longest = LongestNumberText(in_source);
    if (NO_TEXT_LENGTH != longest)
    {
        // A wide column gets one character more for a number.
        longest += wide ? 1 : 0;
    }
    else if (IsIntervalCType(in_source))
    {
        longest = LongestIntervalText(
            in_source, in_cType.GetLengthOrIntervalPrecision(), in_cType.GetPrecision(),
            std::make_index_sequence<TDW_C_INTERVAL_YEAR_TO_MONTH - TDW_C_INTERVAL_DAY + 1>());
    }
    else
    {
        switch (in_source)
        {
        case TDW_C_BIT:
            return static_cast<std::int64_t>(unit);
        case TDW_C_FLOAT:
            longest = 14;
            break;
        case TDW_C_DOUBLE:
            longest = 24;
            break;
        case TDW_C_TYPE_DATE:
            longest = 11;
            break;
        case TDW_C_GUID:
            // A wide column always gets the whole text.
            if (wide)
                return static_cast<std::int64_t>(36 * unit);
            longest = 36;
            break;
        // Fractions count nanoseconds: the texts show 0 to 9 digits, whatever precision
        // the application gave.
        case TDW_C_TYPE_TIME:
            longest = 9 + CTextPrecision<TDW_C_TYPE_TIME>(in_cType);
            break;
        case TDW_C_TYPE_TIMESTAMP:
            longest = 21 + CTextPrecision<TDW_C_TYPE_TIMESTAMP>(in_cType);
            break;
        default:
            return 0;
        }
    }
    // A column of no stated length bounds no text: a capacity of 0 would leave the value
    // unwritten, and the text lost without a word.
    return ToSignedLength(
        SaturatingProduct(unit, (0 == length) ? longest : std::min(longest, length)));
}

std::int64_t CToSqlByteCap(const SqlTypeMetadata& in_sqlType)
{
    const std::uint64_t length = in_sqlType.GetLengthOrIntervalPrecision();
    if (!in_sqlType.IsAnyCharacterType())
        return ToSignedLength(length);
    return ToSignedLength(
        SaturatingProduct(EncodingInfo::GetNumBytesInCodeUnit(in_sqlType.GetEncoding()), length));
}

void InitializeCToSqlConverterTable(CToSqlBuilderTable& io_table)
{
    for (int source : {TDW_C_CHAR, TDW_C_WCHAR})
    {
        for (int target = TDW_SQL_CHAR; target <= TDW_SQL_WLONGVARCHAR; ++target)
            io_table[source][target] = &CToSqlIdentCharCvtBuilder;
    }
    RegisterCharacterSourceCToSqlConverters(io_table);
    RegisterBytesBitGuidCToSqlConverters(io_table);
    RegisterApproxSourceCToSqlConverters(io_table);
    RegisterDateTimeSourceCToSqlConverters(io_table);
    RegisterExactSourceCToSqlConverters(io_table);
    RegisterIntervalSourceCToSqlConverters(io_table);
}

}
}
