#include "CInterface/FPExceptionDisabler.h"

#include "Support/QuarnTrace.h"

#include <cerrno>

#if defined(__x86_64__)

namespace {

// The x87 environment as fnstenv stores it in 32-bit protected mode.
struct X87Environment {
    std::uint16_t m_control;
    std::uint16_t m_unused1;
    std::uint16_t m_status;
    std::uint16_t m_unused2;
    std::uint32_t m_rest[5];
};

}

void FPExceptionDisabler::RestoreX87(std::uint16_t in_control, std::uint16_t in_status)
{
    X87Environment environment;
    __asm__ __volatile__("fnstenv %0" : "=m"(environment));
    environment.m_control = in_control;
    environment.m_status = static_cast<std::uint16_t>(
        (environment.m_status & ~X87_EXCEPTION_STATE) | (in_status & X87_EXCEPTION_STATE));
    __asm__ __volatile__("fldenv %0" : : "m"(environment));
}

#endif

void FPExceptionDisabler::Hold()
{
    m_isHeld = (0 == feholdexcept(&m_savedEnvironment));
    if (!m_isHeld)
        QUARN_TRACE(1, "feholdexcept failed:");
}

void FPExceptionDisabler::Release()
{
    errno = 0;
    // The flags are cleared first, so that restoring does not raise them in the application.
    if (0 != feclearexcept(FE_ALL_EXCEPT))
        QUARN_TRACE(1, "feclearexcept(FE_ALL_EXCEPT) failed:");
    errno = 0;
    if (0 != feupdateenv(&m_savedEnvironment))
        QUARN_TRACE(1, "feupdateenv() failed:");
}
