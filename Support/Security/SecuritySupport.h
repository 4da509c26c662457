// Helpers shared by the GSS-API credentials and contexts: entrance and event logging, failure
// reports, and holders that give GSS buffers and names back to the library.
#ifndef QUARN_SUPPORT_SECURITY_SECURITYSUPPORT_H
#define QUARN_SUPPORT_SECURITY_SECURITYSUPPORT_H

#include "Support/AutoArrayPtr.h"
#include "Support/EncodingType.h"
#include "Support/Exceptions/SupportError.h"
#include "Support/QuarnTrace.h"
#include "Support/Security/GSSAPIWrapper.h"
#include "Support/quarn_wstring.h"

#include <string>

namespace Quarn {
namespace Support {

class ILogger;

namespace Security {

extern const char* const LOG_NAMESPACE;

/// Logs the entrance of in_class::in_function when the logger admits TRACE.
void LogEntrance(ILogger* in_logger, const char* in_class, const char* in_function);

/// Logs at INFO or DEBUG when the logger admits it; logging never fails the caller.
void LogInfo(ILogger* in_logger, const char* in_class, const char* in_function,
             const std::string& in_text);
void LogDebug(ILogger* in_logger, const char* in_class, const char* in_function,
              const std::string& in_text);

/// Traces (while tracing is on) and logs at ERROR the text in_prefix + in_detail.
void ReportFailure(ILogger* in_logger, const char* in_class, const char* in_function,
                   const char* in_traceFunction, const char* in_file, int in_line,
                   const char* in_prefix, const quarn_wstring& in_detail);

/// Throws SupportException in_error whose one parameter is in_detail.
[[noreturn]] void ThrowSupportError(SupportErrorType in_error, const quarn_wstring& in_detail);

/// The bytes of in_buffer as a string in in_encoding. A buffer too large for a string is
/// reported as false.
bool BufferToWString(const gss_buffer_desc& in_buffer, EncodingType in_encoding,
                     quarn_wstring& out_text);

/// A copy of the buffer's bytes as a token.
AutoArrayPtr<unsigned char> BufferToToken(const gss_buffer_desc& in_buffer);

/// A GSS buffer filled by the library and released through it when the holder goes.
class GssBufferHolder {
public:
    explicit GssBufferHolder(GSSAPIWrapper& in_gssapi)
        : m_gssapi(in_gssapi),
          m_buffer()
    {
    }
    ~GssBufferHolder();

    GssBufferHolder(const GssBufferHolder&) = delete;
    GssBufferHolder& operator=(const GssBufferHolder&) = delete;

    gss_buffer_t Get() { return &m_buffer; }
    const gss_buffer_desc& operator*() const { return m_buffer; }

private:
    GSSAPIWrapper& m_gssapi;
    gss_buffer_desc m_buffer;
};

/// A GSS name made by the library and released through it when the holder goes.
class GssNameHolder {
public:
    explicit GssNameHolder(GSSAPIWrapper& in_gssapi)
        : m_gssapi(in_gssapi),
          m_name(GSS_C_NO_NAME)
    {
    }
    ~GssNameHolder();

    GssNameHolder(const GssNameHolder&) = delete;
    GssNameHolder& operator=(const GssNameHolder&) = delete;

    gss_name_t* GetAddress() { return &m_name; }
    gss_name_t Get() const { return m_name; }

    /// Gives up ownership.
    gss_name_t Detach()
    {
        gss_name_t name = m_name;
        m_name = GSS_C_NO_NAME;
        return name;
    }

private:
    GSSAPIWrapper& m_gssapi;
    gss_name_t m_name;
};

/// The library's display form of in_name, decoded as Latin-1. A failure is reported as
/// "Failed to get display name: " for in_class::in_function and thrown as in_error.
quarn_wstring DisplayName(GSSAPIWrapper& in_gssapi, gss_name_t in_name, ILogger* in_logger,
                          const char* in_class, const char* in_function, SupportErrorType in_error);

/// Deletes a security context; failures are traced, never thrown (used by destructors).
void DeleteContextNoThrow(GSSAPIWrapper& in_gssapi, gss_ctx_id_t& io_context);

}  // namespace Security
}  // namespace Support
}  // namespace Quarn

// Traces "Entering function" and logs the entrance of in_class::in_function.
#define QUARN_SECURITY_ENTER(logger, cls, function)                                                \
    do                                                                                             \
    {                                                                                              \
        QUARN_TRACE(4, "%s", "Entering function");                                                 \
        ::Quarn::Support::Security::LogEntrance((logger), (cls), (function));                      \
    } while (0)

// Traces and logs a failure of in_class::in_function: prefix followed by the detail text.
#define QUARN_SECURITY_FAILURE(logger, cls, function, prefix, detail)                              \
    ::Quarn::Support::Security::ReportFailure((logger), (cls), (function), __func__, __FILE__,     \
                                              __LINE__, (prefix), (detail))

#endif
