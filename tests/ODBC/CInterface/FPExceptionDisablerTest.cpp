#include "CInterface/FPExceptionDisabler.h"

#include <gtest/gtest.h>

#include <fenv.h>

#include <cstring>

namespace {

// Operations out of the optimiser's sight, on the SSE unit and on the x87 unit.
double Divide(double in_numerator, double in_denominator)
{
    volatile double denominator = in_denominator;
    volatile double result = in_numerator / denominator;
    return result;
}

long double DivideLong(long double in_numerator, long double in_denominator)
{
    volatile long double denominator = in_denominator;
    volatile long double result = in_numerator / denominator;
    return result;
}

struct Environment
{
    int m_flags;
    int m_traps;
    int m_rounding;
};

Environment Current()
{
    return {fetestexcept(FE_ALL_EXCEPT), fegetexcept(), fegetround()};
}

void Set(const Environment& in_environment)
{
    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);
    fesetround(in_environment.m_rounding);
    feraiseexcept(in_environment.m_flags);
    feenableexcept(in_environment.m_traps);
}

}

// Whatever the application's flags, traps and rounding, and whatever the call does on either
// unit (NaN, infinities, overflow, a changed rounding mode), the application finds its
// environment exactly as it left it, and no trap fires inside the call.
TEST(FPExceptionDisablerTest, TheApplicationsEnvironmentSurvivesEveryCall)
{
    const Environment applications[] = {
        {0, 0, FE_TONEAREST},
        {FE_INEXACT, 0, FE_DOWNWARD},
        {FE_DIVBYZERO | FE_UNDERFLOW, 0, FE_TOWARDZERO},
        {0, FE_DIVBYZERO | FE_INVALID, FE_TONEAREST},
        {FE_INEXACT, FE_OVERFLOW, FE_UPWARD},
        {0, FE_ALL_EXCEPT & ~FE_INEXACT, FE_TONEAREST},
    };
    struct Call
    {
        const char* m_name;
        void (*m_run)();
    };
    const Call calls[] = {
        {"nothing", [] {}},
        {"1/0 and 0/0", [] { Divide(1.0, 0.0); Divide(0.0, 0.0); }},
        {"overflow", [] { Divide(1e308, 1e-308); }},
        {"x87 1/0 and 0/0", [] { DivideLong(1.0L, 0.0L); DivideLong(0.0L, 0.0L); }},
        {"rounding changed", [] { fesetround(FE_UPWARD); Divide(1.0, 3.0); }},
        {"flags raised", [] { feraiseexcept(FE_ALL_EXCEPT); }},
    };
    for (const Environment& application : applications)
    {
        for (const Call& call : calls)
        {
            Set(application);
            {
                FPExceptionDisabler guard;
                call.m_run();
            }
            const Environment after = Current();
            Set({0, 0, FE_TONEAREST});
            EXPECT_EQ(application.m_flags, after.m_flags) << call.m_name;
            EXPECT_EQ(application.m_traps, after.m_traps) << call.m_name;
            EXPECT_EQ(application.m_rounding, after.m_rounding) << call.m_name;
        }
    }
}

TEST(FPExceptionDisablerTest, ATrapTheApplicationEnabledNeitherFiresInsideNorLeaks)
{
    feclearexcept(FE_ALL_EXCEPT);
    ASSERT_NE(-1, feenableexcept(FE_DIVBYZERO | FE_INVALID));
    {
        FPExceptionDisabler guard;
        // Without the guard this division stops the process with SIGFPE.
        EXPECT_TRUE(Divide(1.0, 0.0) > 1.0);
        Divide(0.0, 0.0);
        DivideLong(1.0L, 0.0L);
    }
    EXPECT_EQ(FE_DIVBYZERO | FE_INVALID, fegetexcept() & (FE_DIVBYZERO | FE_INVALID));
    EXPECT_EQ(0, fetestexcept(FE_ALL_EXCEPT));
    fedisableexcept(FE_ALL_EXCEPT);
}
