/*
 * Throws argument and operation errors whose parameters name the culprit, the source and the line.
 */
#include "Exceptions/UsageErrors.h"

#include "Support/Exceptions/SupportException.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnThrow.h"

#include <vector>

namespace Quarn {
namespace Support {
namespace Impl {

namespace {

std::vector<quarn_wstring> MakeParameters(const char* in_name, const char* in_source, int in_line)
{
    return std::vector<quarn_wstring>{quarn_wstring(in_name), quarn_wstring(in_source),
                                      NumberConverter::ConvertIntNativeToWString(in_line)};
}

}

void ThrowInvalidArgumentParam(const char* in_argument, const char* in_source, int in_line)
{
    std::vector<LocalizableString> parameters;
    // The constructor used below takes LocalizableString parameters, so each text is wrapped. The
    // loop keeps the temporary vector alive until it ends.
    for (const quarn_wstring& text : MakeParameters(in_argument, in_source, in_line))
        parameters.push_back(LocalizableString(text));
    QUARN_THROW(InvalidArgumentException(SupportError(SI_ERR_INVALID_ARG_PARAM), parameters));
}

void ThrowInvalidOperation(const char* in_operation, const char* in_source, int in_line)
{
    QUARN_THROW(InvalidOperationException(SupportError(SI_ERR_INVALID_OPR),
                                          MakeParameters(in_operation, in_source, in_line)));
}

}
}
}
