/*
 * Throws a few standard driver errors, so that call sites share the same diagnostic states and
 * message keys. None of the functions returns, which lets DSIEnvironment::CreateConnection end in
 * such a call without returning a value.
 */
#include "DSI/DSIExceptionUtilities.h"

#include "Support/Exceptions/DSIExceptions.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/QuarnThrow.h"

#include <string>

namespace Quarn {
namespace DSI {

void DSIExceptionUtilities::DSIThrowRequiredSettingNotFoundException(
    const Support::quarn_wstring& in_settingName)
{
    QUARN_THROW(
        DSIException(Support::DIAG_INVALID_AUTH_SPEC, L"DSIReqSettingNotFound", {in_settingName}));
}

void DSIExceptionUtilities::DSIThrowFunctionNotSupportedException()
{
    QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, L"FuncNotSupported",
                             std::vector<Support::quarn_wstring>()));
}

// The message parameters go in as operation, source and line, with the line number turned into
// text first. The 3 given to the builder matches their number and has to change with it.
void DSIExceptionUtilities::ThrowInvalidOperation(const char* in_operation, const char* in_source,
                                                  int in_line)
{
    QUARN_THROW(
        Support::InvalidOperationException(Support::SupportError(Support::SI_ERR_INVALID_OPR),
                                           Support::LocalizableStringVecBuilder(3)
                                               .AddParameter(in_operation)
                                               .AddParameter(in_source)
                                               .AddParameter(std::to_string(in_line))
                                               .GetParameters()));
}

}
}
