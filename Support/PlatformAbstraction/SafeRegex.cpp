#include "Support/SafeRegex.h"

#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/ICU/ICUStartup.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <unicode/uregex.h>

#include <new>

namespace Quarn {
namespace Support {

SafeRegex::SafeRegex(const char* in_pattern, unsigned int in_flags)
    : m_regex(nullptr)
{
    // ICU keeps a failure of its first compile, and crashes on some shortages at the start of
    // one: the compile runs only with its data built and memory at hand.
    if (!ICUStartup::IsReadyToCompile())
        QUARN_THROW(std::bad_alloc());
    UErrorCode status = U_ZERO_ERROR;
    m_regex = uregex_openC(in_pattern, in_flags, nullptr, &status);
    if (U_MEMORY_ALLOCATION_ERROR == status)
        QUARN_THROW(std::bad_alloc());
    if (U_FAILURE(status))
    {
        QUARN_THROW(
            SupportException(SupportError(SI_ERR_ICU), LocalizableStringVecBuilder(2)
                                                           .AddParameter("uregex_openC")
                                                           .AddParameter(u_errorName(status))
                                                           .GetParameters()));
    }
    if (U_ZERO_ERROR != status)
        QUARN_TRACE(3, "%s() => %s", "uregex_openC", u_errorName(status));
    QUARN_ASSERT(m_regex);
}

SafeRegex::~SafeRegex()
{
    uregex_close(m_regex);
    m_regex = nullptr;
}

}  // namespace Support
}  // namespace Quarn
