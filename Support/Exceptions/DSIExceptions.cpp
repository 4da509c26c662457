/*
 * Maps each exception constructor of the DSI side onto one of ErrorException's. What varies is the
 * diagnostic state, the component that owns the message key, and whether a row and column are
 * known, with -1 for unknown. The classes form two families, one under DSIException and one under
 * CallbackException, so a handler for one does not catch the other. The catalog and cancel
 * exceptions derive from ErrorException directly and belong to neither.
 */
#include "Support/Exceptions/DSIExceptions.h"

namespace Quarn {
namespace DSI {

using Support::DIAG_GENERAL_ERROR;
using Support::DIAG_INVALID_CATALOG_NAME;
using Support::DIAG_OPERATION_CANCELED;
using Support::DSI_ERROR;

// The flag only selects the base constructor for ready text, which does not read its value. The
// text then needs no message source, and the native error code is kept as given.
DSIException::DSIException(bool in_isPreformatted, const quarn_wstring& in_messageText,
                           std::int32_t in_nativeErrorCode, std::int64_t in_rowNumber,
                           std::int32_t in_columnNumber)
    : ErrorException(in_isPreformatted, DIAG_GENERAL_ERROR, in_nativeErrorCode, in_messageText,
                     in_rowNumber, in_columnNumber)
{
}

// The key is looked up under DSI_ERROR, so it must belong to that component's messages; for a key
// of another component, pass a LocalizableDiagnostic instead.
DSIException::DSIException(DiagState in_diagState, const quarn_wstring& in_msgKey,
                           const std::vector<quarn_wstring>& in_msgParams,
                           std::int64_t in_rowNumber, std::int32_t in_columnNumber)
    : ErrorException(in_diagState, LocalizableDiagnostic(DSI_ERROR, in_msgKey, in_msgParams),
                     in_rowNumber, in_columnNumber)
{
}

// The component comes with the diagnostic here. When the diagnostic is preformatted, the base
// constructor also takes over its text and native error code.
DSIException::DSIException(const LocalizableDiagnostic& in_diagnostic, std::int64_t in_rowNumber,
                           std::int32_t in_columnNumber)
    : ErrorException(DIAG_GENERAL_ERROR, in_diagnostic, in_rowNumber, in_columnNumber)
{
}

DSIException::DSIException(DiagState in_diagState, const LocalizableDiagnostic& in_diagnostic,
                           std::int64_t in_rowNumber, std::int32_t in_columnNumber)
    : ErrorException(in_diagState, in_diagnostic, in_rowNumber, in_columnNumber)
{
}

// Goes through DSIException, so a handler for that class catches this one too.
BadColumnException::BadColumnException(const LocalizableDiagnostic& in_diagnostic,
                                       std::int64_t in_rowNumber, std::int32_t in_columnNumber)
    : DSIException(in_diagnostic, in_rowNumber, in_columnNumber)
{
}

// The caller names the component whose messages hold the key, where DSIException's key constructor
// fixes DSI_ERROR.
CallbackException::CallbackException(std::int32_t in_componentId, const quarn_wstring& in_msgKey,
                                     std::int64_t in_rowNumber, std::int32_t in_columnNumber)
    : ErrorException(DIAG_GENERAL_ERROR, LocalizableDiagnostic(in_componentId, in_msgKey),
                     in_rowNumber, in_columnNumber)
{
}

CallbackException::CallbackException(const LocalizableDiagnostic& in_diagnostic,
                                     std::int64_t in_rowNumber, std::int32_t in_columnNumber)
    : ErrorException(DIAG_GENERAL_ERROR, in_diagnostic, in_rowNumber, in_columnNumber)
{
}

BadStateException::BadStateException(std::int32_t in_componentId, const quarn_wstring& in_msgKey,
                                     std::int64_t in_rowNumber, std::int32_t in_columnNumber)
    : CallbackException(in_componentId, in_msgKey, in_rowNumber, in_columnNumber)
{
}

// Row and column are passed as unknown, so a later SetRowNumber or SetColumnNumber can fill them
// in without forcing.
NoDataInputParamException::NoDataInputParamException(std::int32_t in_componentId,
                                                     const quarn_wstring& in_msgKey)
    : CallbackException(in_componentId, in_msgKey, -1, -1)
{
}

// The row arrives as 32 bits and is widened with its sign, so -1 stays -1 and still means unknown.
ReadFromOutputParamException::ReadFromOutputParamException(std::int32_t in_componentId,
                                                           const quarn_wstring& in_msgKey,
                                                           std::int32_t in_rowNumber,
                                                           std::int32_t in_columnNumber)
    : CallbackException(in_componentId, in_msgKey, static_cast<std::int64_t>(in_rowNumber),
                        in_columnNumber)
{
}

WriteToDefaultParamException::WriteToDefaultParamException(std::int32_t in_componentId,
                                                           const quarn_wstring& in_msgKey,
                                                           std::int32_t in_rowNumber,
                                                           std::int32_t in_columnNumber)
    : CallbackException(in_componentId, in_msgKey, static_cast<std::int64_t>(in_rowNumber),
                        in_columnNumber)
{
}

WriteToInputParamException::WriteToInputParamException(std::int32_t in_componentId,
                                                       const quarn_wstring& in_msgKey,
                                                       std::int32_t in_rowNumber,
                                                       std::int32_t in_columnNumber)
    : CallbackException(in_componentId, in_msgKey, static_cast<std::int64_t>(in_rowNumber),
                        in_columnNumber)
{
}

// Sets the invalid catalog name state in place of the general one; no row or column is given, so
// both stay unknown.
InvalidCatalogException::InvalidCatalogException(std::int32_t in_componentId,
                                                 const quarn_wstring& in_msgKey,
                                                 const std::vector<quarn_wstring>& in_msgParams)
    : ErrorException(DIAG_INVALID_CATALOG_NAME, in_componentId, in_msgKey, in_msgParams, -1, -1)
{
}

// The state is what still marks a cancel once the exception has been copied into a plain
// ErrorException, as GetCurrentExceptionAsErrorException does.
OperationCanceledException::OperationCanceledException(std::int32_t in_componentId,
                                                       const quarn_wstring& in_msgKey)
    : ErrorException(DIAG_OPERATION_CANCELED, in_componentId, in_msgKey, -1, -1)
{
}

OperationCanceledException::OperationCanceledException(
    std::int32_t in_componentId, const quarn_wstring& in_msgKey,
    const std::vector<quarn_wstring>& in_msgParams)
    : ErrorException(DIAG_OPERATION_CANCELED, in_componentId, in_msgKey, in_msgParams, -1, -1)
{
}

}
}
