// Exceptions of the DSI layer. They fix the diagnostic state or the constructor shape and add
// no data, so every catch site handles them as ErrorException.
#ifndef QUARN_SUPPORT_EXCEPTIONS_DSIEXCEPTIONS_H
#define QUARN_SUPPORT_EXCEPTIONS_DSIEXCEPTIONS_H

#include "Support/Exceptions/ErrorException.h"

#include <cstdint>
#include <vector>

namespace Quarn {
namespace DSI {

using Support::DiagState;
using Support::ErrorException;
using Support::LocalizableDiagnostic;
using Support::quarn_wstring;

// The constructors take no component id, unlike those of CallbackException and the other classes
// below that derive straight from ErrorException. A handler for DSIException therefore catches
// BadColumnException but none of those siblings; only a handler for ErrorException covers them
// all.
class DSIException : public ErrorException {
public:
    // Pre-formatted text and native code, state DIAG_GENERAL_ERROR; the flag only selects
    // this form.
    DSIException(bool in_isPreformatted, const quarn_wstring& in_messageText,
                 std::int32_t in_nativeErrorCode, std::int64_t in_rowNumber,
                 std::int32_t in_columnNumber);

    // Component DSI_ERROR.
    DSIException(DiagState in_diagState, const quarn_wstring& in_msgKey,
                 const std::vector<quarn_wstring>& in_msgParams, std::int64_t in_rowNumber = -1,
                 std::int32_t in_columnNumber = -1);

    // State DIAG_GENERAL_ERROR.
    explicit DSIException(const LocalizableDiagnostic& in_diagnostic,
                          std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);

    // For a diagnostic that needs a state other than the general one. The diagnostic brings its
    // own component and parameters, so neither is passed here.
    DSIException(DiagState in_diagState, const LocalizableDiagnostic& in_diagnostic,
                 std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);
};

// Adds only a type to catch by. That type is lost once GetCurrentExceptionAsErrorException has
// copied the exception, because the copy is a plain ErrorException.
class BadColumnException : public DSIException {
public:
    // A position left at -1 counts as unknown and can be filled in later: with row 7 and no column
    // given, SetColumnNumber(3) stores 3, while SetRowNumber(9) keeps 7 unless forced.
    explicit BadColumnException(const LocalizableDiagnostic& in_diagnostic,
                                std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);
};

// A failure reported back through a callback; state DIAG_GENERAL_ERROR.
class CallbackException : public ErrorException {
public:
    // This form has no room for message parameters; a message that needs them goes through the
    // diagnostic form below.
    CallbackException(std::int32_t in_componentId, const quarn_wstring& in_msgKey,
                      std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);
    explicit CallbackException(const LocalizableDiagnostic& in_diagnostic,
                               std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);
};

// A handler for this type must stand before one for CallbackException in the same try block, or
// the base handler takes the exception first. The same holds for the other types derived from
// CallbackException.
class BadStateException : public CallbackException {
public:
    BadStateException(std::int32_t in_componentId, const quarn_wstring& in_msgKey,
                      std::int64_t in_rowNumber = -1, std::int32_t in_columnNumber = -1);
};

class NoDataInputParamException : public CallbackException {
public:
    // Accepts no position, so a caller that knows the row or column sets it afterwards with
    // SetRowNumber or SetColumnNumber.
    NoDataInputParamException(std::int32_t in_componentId, const quarn_wstring& in_msgKey);
};

class ReadFromOutputParamException : public CallbackException {
public:
    // Both positions are required here, and -1 stands for an unknown one. The row is 32 bits wide,
    // although the base class stores 64.
    ReadFromOutputParamException(std::int32_t in_componentId, const quarn_wstring& in_msgKey,
                                 std::int32_t in_rowNumber, std::int32_t in_columnNumber);
};

class WriteToDefaultParamException : public CallbackException {
public:
    WriteToDefaultParamException(std::int32_t in_componentId, const quarn_wstring& in_msgKey,
                                 std::int32_t in_rowNumber, std::int32_t in_columnNumber);
};

class WriteToInputParamException : public CallbackException {
public:
    WriteToInputParamException(std::int32_t in_componentId, const quarn_wstring& in_msgKey,
                               std::int32_t in_rowNumber, std::int32_t in_columnNumber);
};

// State DIAG_INVALID_CATALOG_NAME (3D000).
class InvalidCatalogException : public ErrorException {
public:
    // The parameters fill the message in their order in the vector.
    InvalidCatalogException(std::int32_t in_componentId, const quarn_wstring& in_msgKey,
                            const std::vector<quarn_wstring>& in_msgParams);
};

// State DIAG_OPERATION_CANCELED (HY008).
class OperationCanceledException : public ErrorException {
public:
    OperationCanceledException(std::int32_t in_componentId, const quarn_wstring& in_msgKey);
    OperationCanceledException(std::int32_t in_componentId, const quarn_wstring& in_msgKey,
                               const std::vector<quarn_wstring>& in_msgParams);
};

}
}

#endif
