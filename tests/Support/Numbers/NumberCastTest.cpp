// Narrowing casts from unsigned long to int, and the value texts of their failures.
#include <gtest/gtest.h>

#include "Support/Exceptions/ErrorException.h"
#include "Support/quarn_number_cast.h"

#include <climits>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Quarn::Support;

TEST(NumberCast, ValuesThatFitAreReturned)
{
    for (unsigned long value : {0UL, 1UL, 2147483647UL})
    {
        EXPECT_EQ(static_cast<int>(value),
                  (quarn_number_cast_throw<int, unsigned long>(value, "Fn", "file.cpp", 1)));
        EXPECT_EQ(static_cast<int>(value),
                  (quarn_number_cast_release<int, unsigned long>(value, "Fn", "file.cpp", 1)));
    }
}

TEST(NumberCast, FailuresNameTheValueTypesAndCheck)
{
    const std::string maximum = "due to being outside the maximum bound of the new type.";
    const std::string bound = "due to being outside the bound of the new type.";
    const struct {
        unsigned long m_value;
        std::string m_check;
    } cases[] = {
        {2147483648UL, maximum},
        {4294967295UL, maximum},
        {4294967296UL, bound},
        {4294967296UL + 5, bound},
        {6442450944UL, maximum}, // 2^32 + 2^31: the low half is negative as an int
        {ULONG_MAX, maximum},
    };
    for (const auto& c : cases)
    {
        try
        {
            quarn_number_cast_throw<int, unsigned long>(c.m_value, "CastFn", "cast.cpp", 42);
            ADD_FAILURE() << "no exception for " << c.m_value;
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ("NumberCastError", e.GetMessageKeyOrText().GetAsUTF8());
            std::vector<std::string> parameters;
            for (const quarn_wstring& p : e.GetMessageParams())
                parameters.push_back(p.GetAsUTF8());
            EXPECT_EQ((std::vector<std::string>{std::to_string(c.m_value),
                                                typeid(unsigned long).name(), typeid(int).name(),
                                                c.m_check, "CastFn", "42", "cast.cpp"}),
                      parameters);
        }
    }
}

TEST(NumberCastDeathTest, ReleaseFormStopsTheProcess)
{
    EXPECT_DEATH((quarn_number_cast_release<int, unsigned long>(4294967296UL, "Fn", "f.cpp", 7)),
                 "The cast failed: source value: \\(4294967296\\), source type: \\(.+\\), "
                 "destination type: \\(.+\\)\\. Failed Check: \\(due to being outside the bound "
                 "of the new type\\.\\)\\.");
}

TEST(SourceToStr, DecimalTextOfEachInstance)
{
    EXPECT_EQ("0", Impl::SourceToStr<long long>(0));
    EXPECT_EQ("-1", Impl::SourceToStr<long long>(-1));
    EXPECT_EQ("9223372036854775807", Impl::SourceToStr<long long>(LLONG_MAX));
    EXPECT_EQ("-9223372036854775808", Impl::SourceToStr<long long>(LLONG_MIN));
    EXPECT_EQ("18446744073709551615", Impl::SourceToStr<unsigned long>(ULONG_MAX));
    EXPECT_EQ("18446744073709551615", Impl::SourceToStr<unsigned long long>(ULLONG_MAX));
    EXPECT_EQ("-2147483648", Impl::SourceToStr<int>(INT_MIN));
    EXPECT_EQ("1234567", Impl::SourceToStr<int>(1234567)); // no grouping
}
