// Keeps the driver's floating-point exceptions away from the application for one call.
#ifndef QUARN_ODBC_FPEXCEPTIONDISABLER_H
#define QUARN_ODBC_FPEXCEPTIONDISABLER_H

#include <fenv.h>

// A local object of every export. Construction saves the calling thread's floating-point
// environment, clears its flags and stops traps; destruction discards the flags raised during
// the call and restores the saved environment, so the application's own modes and flags are as
// they were at entry. Failures are only traced.
class FPExceptionDisabler {
public:
    FPExceptionDisabler();

    ~FPExceptionDisabler();

    FPExceptionDisabler(const FPExceptionDisabler&) = delete;
    FPExceptionDisabler& operator=(const FPExceptionDisabler&) = delete;

private:
    fenv_t m_savedEnvironment;

    // True when the environment was saved; only then is it restored.
    bool m_isHeld;
};

#endif
