#include "CInterface/FPExceptionDisabler.h"

#include "Support/QuarnTrace.h"

#include <cerrno>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

#if defined(__x86_64__)

// MXCSR: exception flags in bits 0-5, their masks in bits 7-12.
constexpr std::uint32_t SSE_MASKS = 0x3Fu << 7;
// x87 control word: exception masks in bits 0-5.
constexpr std::uint16_t X87_MASKS = 0x3F;
// x87 status word: the exception flags, stack fault and error summary (bits 0-7) and busy (15).
constexpr std::uint16_t X87_EXCEPTION_STATE = 0x80FF;

std::uint16_t ReadX87Control()
{
    std::uint16_t value;
    __asm__ __volatile__("fnstcw %0" : "=m"(value));
    return value;
}

std::uint16_t ReadX87Status()
{
    std::uint16_t value;
    __asm__ __volatile__("fnstsw %0" : "=m"(value));
    return value;
}

// The x87 environment as fnstenv stores it in 32-bit protected mode.
struct X87Environment
{
    std::uint16_t m_control;
    std::uint16_t m_unused1;
    std::uint16_t m_status;
    std::uint16_t m_unused2;
    std::uint32_t m_rest[5];
};

// Puts back the application's x87 control word and exception state; the rest of the
// environment (stack top, condition codes, tags) stays as it is now.
void RestoreX87(std::uint16_t in_control, std::uint16_t in_status)
{
    X87Environment environment;
    __asm__ __volatile__("fnstenv %0" : "=m"(environment));
    environment.m_control = in_control;
    environment.m_status = static_cast<std::uint16_t>((environment.m_status & ~X87_EXCEPTION_STATE) |
                                                      (in_status & X87_EXCEPTION_STATE));
    __asm__ __volatile__("fldenv %0" : : "m"(environment));
}

#endif

}

FPExceptionDisabler::FPExceptionDisabler() : m_isHeld(false)
{
    errno = 0;
#if defined(__x86_64__)
    m_sseState = _mm_getcsr();
    m_x87Control = ReadX87Control();
    m_x87Status = ReadX87Status();
    // With every trap masked nothing the driver does can trap: the registers are only compared
    // at the end.
    if ((SSE_MASKS == (m_sseState & SSE_MASKS)) && (X87_MASKS == (m_x87Control & X87_MASKS)))
        return;
#endif
    Hold();
}

FPExceptionDisabler::~FPExceptionDisabler()
{
    if (m_isHeld)
    {
        Release();
        return;
    }
#if defined(__x86_64__)
    // Loading the saved register costs a fraction of reading it back to compare.
    _mm_setcsr(m_sseState);
    if ((ReadX87Control() != m_x87Control) ||
        ((ReadX87Status() & X87_EXCEPTION_STATE) != (m_x87Status & X87_EXCEPTION_STATE)))
    {
        RestoreX87(m_x87Control, m_x87Status);
    }
#endif
}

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
