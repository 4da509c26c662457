// Keeps the driver's floating-point exceptions away from the application for one call.
#ifndef QUARN_ODBC_FPEXCEPTIONDISABLER_H
#define QUARN_ODBC_FPEXCEPTIONDISABLER_H

#include <fenv.h>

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
    FPExceptionDisabler();

    ~FPExceptionDisabler();

    FPExceptionDisabler(const FPExceptionDisabler&) = delete;
    FPExceptionDisabler& operator=(const FPExceptionDisabler&) = delete;

private:
    // Saves the whole environment and stops traps (feholdexcept).
    void Hold();
    // Drops the call's flags and restores the saved environment.
    void Release();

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
