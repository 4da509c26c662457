#include "CInterface/FPExceptionDisabler.h"

#include "Support/QuarnTrace.h"

#include <cerrno>

FPExceptionDisabler::FPExceptionDisabler() : m_isHeld(false)
{
    errno = 0;
    m_isHeld = (0 == feholdexcept(&m_savedEnvironment));
    if (!m_isHeld)
        QUARN_TRACE(1, "feholdexcept failed:");
}

FPExceptionDisabler::~FPExceptionDisabler()
{
    if (!m_isHeld)
        return;
    errno = 0;
    // The flags are cleared first, so that restoring does not raise them in the application.
    if (0 != feclearexcept(FE_ALL_EXCEPT))
        QUARN_TRACE(1, "feclearexcept(FE_ALL_EXCEPT) failed:");
    errno = 0;
    if (0 != feupdateenv(&m_savedEnvironment))
        QUARN_TRACE(1, "feupdateenv() failed:");
}
