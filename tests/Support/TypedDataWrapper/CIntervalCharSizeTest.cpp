#include "Support/TypedDataWrapper/ComputeCIntervalToSqlCharSize.h"

#include <gtest/gtest.h>

using Quarn::Support::ComputeCIntervalToSqlCharSize;

namespace {

struct Sizes
{
    uint64_t m_withoutFraction;
    uint64_t m_withFraction;
};

/// Sizes of one type at leading precision in_leading, fractional precisions 0 and in_fraction.
template <int TYPE>
Sizes SizesOf(uint64_t in_leading, int16_t in_fraction)
{
    return {ComputeCIntervalToSqlCharSize<TYPE>(in_leading, 0),
            ComputeCIntervalToSqlCharSize<TYPE>(in_leading, in_fraction)};
}

}

TEST(CIntervalCharSizeTest, LongestTextOfEachType)
{
    // Leading precision 9, fractional 6: the extras over the precisions of each type.
    struct Case
    {
        const char* m_name;
        Sizes m_sizes;
        uint64_t m_withoutFraction;
        uint64_t m_withFraction;
    };
    const Case cases[] = {
        {"DAY", SizesOf<21>(9, 6), 11, 11},
        {"DAY TO HOUR", SizesOf<22>(9, 6), 14, 14},
        {"DAY TO MINUTE", SizesOf<23>(9, 6), 17, 17},
        {"DAY TO SECOND", SizesOf<24>(9, 6), 20, 27},
        {"HOUR", SizesOf<25>(9, 6), 11, 11},
        {"HOUR TO MINUTE", SizesOf<26>(9, 6), 14, 14},
        {"HOUR TO SECOND", SizesOf<27>(9, 6), 17, 24},
        {"MINUTE", SizesOf<28>(9, 6), 11, 11},
        {"MINUTE TO SECOND", SizesOf<29>(9, 6), 14, 21},
        {"MONTH", SizesOf<30>(9, 6), 11, 11},
        {"SECOND", SizesOf<31>(9, 6), 11, 18},
        {"YEAR", SizesOf<32>(9, 6), 11, 11},
        {"YEAR TO MONTH", SizesOf<33>(9, 6), 14, 14},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_withoutFraction, c.m_sizes.m_withoutFraction) << c.m_name;
        EXPECT_EQ(c.m_withFraction, c.m_sizes.m_withFraction) << c.m_name;
    }

    EXPECT_EQ(13u, (ComputeCIntervalToSqlCharSize<24>(2, 0)));
    EXPECT_EQ(20u, (ComputeCIntervalToSqlCharSize<24>(2, 6)));
    EXPECT_EQ(21u, (ComputeCIntervalToSqlCharSize<31>(9, 9)));
    EXPECT_EQ(7u, (ComputeCIntervalToSqlCharSize<22>(2, 9)));
}

TEST(CIntervalCharSizeTest, OutOfRangePrecisionsNeverShrinkTheSize)
{
    // A negative fractional precision cannot make the text shorter than one without fraction,
    // so it must not make the buffer smaller (or wrap it to a huge size).
    EXPECT_EQ(13u, (ComputeCIntervalToSqlCharSize<24>(2, -5)));
    EXPECT_EQ(13u, (ComputeCIntervalToSqlCharSize<24>(2, INT16_MIN)));
    EXPECT_EQ(4u, (ComputeCIntervalToSqlCharSize<31>(2, -1)));

    // A leading precision near the top of its range saturates instead of wrapping to a few
    // characters.
    EXPECT_EQ(UINT64_MAX, (ComputeCIntervalToSqlCharSize<21>(UINT64_MAX - 1, 0)));
    EXPECT_EQ(UINT64_MAX, (ComputeCIntervalToSqlCharSize<24>(UINT64_MAX - 20, INT16_MAX)));
}
