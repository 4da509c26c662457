#include "CInterface/FPExceptionDisabler.h"

#include <gtest/gtest.h>

#include <fenv.h>

namespace {

// Divides at run time, out of the optimiser's sight.
double Divide(double in_numerator, double in_denominator)
{
    volatile double denominator = in_denominator;
    volatile double result = in_numerator / denominator;
    return result;
}

}

TEST(FPExceptionDisablerTest, ApplicationStateSurvivesAndTheCallsFlagsDoNot)
{
    feclearexcept(FE_ALL_EXCEPT);
    fesetround(FE_DOWNWARD);
    feraiseexcept(FE_INEXACT);
    {
        FPExceptionDisabler guard;
        EXPECT_EQ(0, fetestexcept(FE_ALL_EXCEPT)) << "the call starts without flags";
        fesetround(FE_UPWARD);
        Divide(1.0, 0.0);
        feraiseexcept(FE_OVERFLOW | FE_INVALID);
    }
    EXPECT_EQ(FE_INEXACT, fetestexcept(FE_ALL_EXCEPT));
    EXPECT_EQ(FE_DOWNWARD, fegetround());
    fesetround(FE_TONEAREST);
    feclearexcept(FE_ALL_EXCEPT);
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
    }
    EXPECT_EQ(FE_DIVBYZERO | FE_INVALID, fegetexcept() & (FE_DIVBYZERO | FE_INVALID));
    EXPECT_EQ(0, fetestexcept(FE_ALL_EXCEPT));
    fedisableexcept(FE_ALL_EXCEPT);
}
