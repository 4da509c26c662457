// The most characters a C interval value can take as text, for sizing the output of the
// converters from C interval types to SQL character types.
#ifndef QUARN_SUPPORT_TYPEDDATAWRAPPER_COMPUTECINTERVALTOSQLCHARSIZE_H
#define QUARN_SUPPORT_TYPEDDATAWRAPPER_COMPUTECINTERVALTOSQLCHARSIZE_H

#include <cstdint>

namespace Quarn {
namespace Support {

namespace Impl {

/// Per C interval type, in the order of their type values from 21 (DAY) to 33 (YEAR TO MONTH):
/// the characters beyond the leading precision (a sign, the separators and two digits for each
/// later field, one more), and, for the types that end in seconds, beyond leading plus
/// fractional precision (the decimal point added); 0 for the other types.
struct CIntervalCharSize {
    std::uint64_t m_extra;
    std::uint64_t m_extraWithFraction;
};

constexpr CIntervalCharSize C_INTERVAL_CHAR_SIZES[] = {
    {2, 0},    // 21 DAY
    {5, 0},    // 22 DAY TO HOUR
    {8, 0},    // 23 DAY TO MINUTE
    {11, 12},  // 24 DAY TO SECOND
    {2, 0},    // 25 HOUR
    {5, 0},    // 26 HOUR TO MINUTE
    {8, 9},    // 27 HOUR TO SECOND
    {2, 0},    // 28 MINUTE
    {5, 6},    // 29 MINUTE TO SECOND
    {2, 0},    // 30 MONTH
    {2, 3},    // 31 SECOND
    {2, 0},    // 32 YEAR
    {5, 0},    // 33 YEAR TO MONTH
};

constexpr int FIRST_C_INTERVAL_TYPE = 21;
constexpr int LAST_C_INTERVAL_TYPE = 33;

constexpr std::uint64_t SaturatingAdd(std::uint64_t in_a, std::uint64_t in_b)
{
    return (in_a > UINT64_MAX - in_b) ? UINT64_MAX : in_a + in_b;
}

}

/// The largest number of characters a value of the C interval type C_INTERVAL_TYPE (its type
/// value, TDW_C_INTERVAL_DAY to TDW_C_INTERVAL_YEAR_TO_MONTH) can need, given its leading and
/// fractional-seconds precisions. Only the types with seconds look at the fractional precision.
/// A negative fractional precision cannot shorten the text, so it counts as none, and the sum
/// saturates rather than wrap to a size too small for the text.
template <int C_INTERVAL_TYPE>
constexpr std::uint64_t ComputeCIntervalToSqlCharSize(std::uint64_t in_leadingPrecision,
                                                      std::int16_t in_fractionalPrecision)
{
    static_assert((C_INTERVAL_TYPE >= Impl::FIRST_C_INTERVAL_TYPE) &&
                      (C_INTERVAL_TYPE <= Impl::LAST_C_INTERVAL_TYPE),
                  "not a C interval type");
    constexpr Impl::CIntervalCharSize size =
        Impl::C_INTERVAL_CHAR_SIZES[C_INTERVAL_TYPE - Impl::FIRST_C_INTERVAL_TYPE];
    if ((0 == size.m_extraWithFraction) || (in_fractionalPrecision <= 0))
        return Impl::SaturatingAdd(in_leadingPrecision, size.m_extra);
    return Impl::SaturatingAdd(
        Impl::SaturatingAdd(in_leadingPrecision,
                            static_cast<std::uint64_t>(in_fractionalPrecision)),
        size.m_extraWithFraction);
}

}
}

#endif
