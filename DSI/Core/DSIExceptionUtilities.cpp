#include "DSI/DSIExceptionUtilities.h"

#include "Support/Exceptions/DSIExceptions.h"
#include "Support/QuarnThrow.h"

namespace Quarn {
namespace DSI {

void DSIExceptionUtilities::DSIThrowRequiredSettingNotFoundException(
    const Support::quarn_wstring& in_settingName)
{
    QUARN_THROW(DSIException(Support::DIAG_INVALID_AUTH_SPEC, L"DSIReqSettingNotFound",
                             {in_settingName}));
}

void DSIExceptionUtilities::DSIThrowFunctionNotSupportedException()
{
    QUARN_THROW(DSIException(Support::DIAG_GENERAL_ERROR, L"FuncNotSupported",
                             std::vector<Support::quarn_wstring>()));
}

}
}
