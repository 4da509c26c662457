// Keeps the driver's floating-point exceptions away from the application for one call.
#ifndef QUARN_ODBC_FPEXCEPTIONDISABLER_H
#define QUARN_ODBC_FPEXCEPTIONDISABLER_H

#include <fenv.h>

#include <cerrno>
#include <cstdint>

// A local object of every export; it clears errno first. Whatever the driver does during the
// call raises no trap and leaves no flag behind: at destruction the calling thread's
// floating-point modes and flags are exactly those it had at construction. Failures are only
// traced.
//
// It runs on every call, so on x86-64 it reads the SSE control and status register and the x87
// control and status words (a few cycles), loads the saved SSE register back at the end and
// restores the x87 words only when the call changed them;
// the whole environment is saved and held, and traps stopped, only when the application has
// unmasked a trap. Elsewhere it always saves and holds the whole environment.
class FPExceptionDisabler {
public:
    // Inline, as are the register reads: every export runs both ends.
    [[gnu::always_inline]] FPExceptionDisabler()
        : m_isHeld(false)
    {
        errno = 0;
#if defined(__x86_64__)
        // Stored straight into the members, which the end reads back.
        __asm__ __volatile__("stmxcsr %0" : "=m"(m_sseState));
        __asm__ __volatile__("fnstcw %0" : "=m"(m_x87Control));
        __asm__ __volatile__("fnstsw %0" : "=m"(m_x87Status));
        // With every trap masked nothing the driver does can trap: the registers are only
        // compared at the end.
        if ((SSE_MASKS == (m_sseState & SSE_MASKS)) && (X87_MASKS == (m_x87Control & X87_MASKS)))
            return;
#endif
        Hold();
    }

    [[gnu::always_inline]] ~FPExceptionDisabler()
    {
        if (m_isHeld)
        {
            Release();
            return;
        }
#if defined(__x86_64__)
        // Loading the saved register costs a fraction of reading it back to compare.
        __asm__ __volatile__("ldmxcsr %0" : : "m"(m_sseState));
        if ((ReadX87Control() != m_x87Control) ||
            ((ReadX87Status() & X87_EXCEPTION_STATE) != (m_x87Status & X87_EXCEPTION_STATE)))
        {
            RestoreX87(m_x87Control, m_x87Status);
        }
#endif
    }

    FPExceptionDisabler(const FPExceptionDisabler&) = delete;
    FPExceptionDisabler& operator=(const FPExceptionDisabler&) = delete;

private:
    // Saves the whole environment and stops traps (feholdexcept).
    void Hold();
    // Drops the call's flags and restores the saved environment.
    void Release();

#if defined(__x86_64__)
    // MXCSR: exception flags in bits 0-5, their masks in bits 7-12.
    static constexpr std::uint32_t SSE_MASKS = 0x3Fu << 7;
    // x87 control word: exception masks in bits 0-5.
    static constexpr std::uint16_t X87_MASKS = 0x3F;
    // x87 status word: the exception flags, stack fault and error summary (bits 0-7) and busy
    // (15).
    static constexpr std::uint16_t X87_EXCEPTION_STATE = 0x80FF;

    static std::uint16_t ReadX87Control()
    {
        std::uint16_t value;
        __asm__ __volatile__("fnstcw %0" : "=m"(value));
        return value;
    }

    static std::uint16_t ReadX87Status()
    {
        std::uint16_t value;
        __asm__ __volatile__("fnstsw %0" : "=m"(value));
        return value;
    }

    // Puts back the application's x87 control word and exception state; the rest of the
    // environment (stack top, condition codes, tags) stays as it is now.
    static void RestoreX87(std::uint16_t in_control, std::uint16_t in_status);
#endif

    fenv_t m_savedEnvironment;

#if defined(__x86_64__)
    std::uint32_t m_sseState;
    std::uint16_t m_x87Control;
    std::uint16_t m_x87Status;
#endif

    // True when the whole environment was saved and held; only then is it restored whole.
    bool m_isHeld;
};

#endif
