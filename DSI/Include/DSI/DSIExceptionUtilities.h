// Throw sites shared by the DSI objects.
#ifndef QUARN_DSI_DSIEXCEPTIONUTILITIES_H
#define QUARN_DSI_DSIEXCEPTIONUTILITIES_H

#include "Support/quarn_wstring.h"

namespace Quarn {
namespace DSI {

class DSIExceptionUtilities {
public:
    // DSIException (28000, "DSIReqSettingNotFound") naming the missing connection setting.
    [[noreturn]] static void
    DSIThrowRequiredSettingNotFoundException(const Support::quarn_wstring& in_settingName);

    // DSIException (HY000, "FuncNotSupported") for an optional operation the object lacks.
    [[noreturn]] static void DSIThrowFunctionNotSupportedException();

    // InvalidOperationException (SI_ERR_INVALID_OPR) naming the operation, the source unit and
    // the line: an interface body that the object must override.
    [[noreturn]] static void ThrowInvalidOperation(const char* in_operation, const char* in_source,
                                                   int in_line);

private:
    DSIExceptionUtilities() = delete;
};

}
}

#endif
