/*
 * Supplies the logging, error raising and cleanup that the GSS-API credentials and contexts share.
 * Log calls go through LogSafely, which absorbs exceptions from the logger, and a failure is
 * usually reported first and then thrown with the same text. The holders and DeleteContextNoThrow
 * return library resources without letting exceptions out, so they can run during stack unwinding.
 * DisplayName combines these pieces: a held buffer, a conversion, a report and a throw.
 */
#include "SecuritySupport.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/ILogger.h"
#include "Support/ImplTrace.h"
#include "Support/QuarnThrow.h"

#include <climits>
#include <cstring>

namespace Quarn {
namespace Support {
namespace Security {

const char* const LOG_NAMESPACE = "Quarn::Support";

namespace {

// A failing logger must not turn a security event into a failure of its own.
template <typename TLog>
void LogSafely(ILogger* in_logger, LogLevel in_minimumLevel, TLog in_log)
{
    // A null logger is valid and means that nothing is logged.
    if (nullptr == in_logger)
        return;
    try
    {
        // A logger set exactly to in_minimumLevel is admitted. The level query is inside the try
        // block as well, so an exception from it is absorbed too.
        if (in_logger->GetLogLevel() >= in_minimumLevel)
            in_log(*in_logger);
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
    }
}

}  // namespace

void LogEntrance(ILogger* in_logger, const char* in_class, const char* in_function)
{
    // Capturing by reference is sound because LogSafely runs the lambda before it returns and does
    // not keep it.
    LogSafely(in_logger, LOG_TRACE, [&](ILogger& io_logger) {
        io_logger.LogFunctionEntrance(LOG_NAMESPACE, in_class, in_function);
    });
}

void LogInfo(ILogger* in_logger, const char* in_class, const char* in_function,
             const std::string& in_text)
{
    LogSafely(in_logger, LOG_INFO, [&](ILogger& io_logger) {
        // The text is passed as an argument to "%s", so a percent sign in it is printed and not
        // read as a format directive.
        io_logger.LogInfo(LOG_NAMESPACE, in_class, in_function, "%s", in_text.c_str());
    });
}

void LogDebug(ILogger* in_logger, const char* in_class, const char* in_function,
              const std::string& in_text)
{
    LogSafely(in_logger, LOG_DEBUG, [&](ILogger& io_logger) {
        io_logger.LogDebug(LOG_NAMESPACE, in_class, in_function, "%s", in_text.c_str());
    });
}

// in_class and in_function label the log entry, while in_traceFunction, in_file and in_line place
// the trace at the failing call; QUARN_SECURITY_FAILURE fills these in at the point of use.
void ReportFailure(ILogger* in_logger, const char* in_class, const char* in_function,
                   const char* in_traceFunction, const char* in_file, int in_line,
                   const char* in_prefix, const quarn_wstring& in_detail)
{
    const std::string text = std::string(in_prefix) + in_detail.GetAsUTF8();
    if (quarn_trace_mode)
        Impl::TraceError(in_traceFunction, in_file, in_line, "%s", text.c_str());
    LogSafely(in_logger, LOG_ERROR, [&](ILogger& io_logger) {
        io_logger.LogError(LOG_NAMESPACE, in_class, in_function, "%s", text.c_str());
    });
}

void ThrowSupportError(SupportErrorType in_error, const quarn_wstring& in_detail)
{
    QUARN_THROW(SupportException(SupportError(in_error),
                                 LocalizableStringVecBuilder(1).AddParameter(in_detail)));
}

bool BufferToWString(const gss_buffer_desc& in_buffer, EncodingType in_encoding,
                     quarn_wstring& out_text)
{
    // The string constructor takes its length as an int, so a longer buffer cannot be passed on;
    // out_text is left untouched in that case.
    if (in_buffer.length > static_cast<std::size_t>(INT_MAX))
        return false;
    // Handled apart so that the value pointer, which may be null for an empty buffer, is not read.
    if (0 == in_buffer.length)
    {
        out_text = quarn_wstring("");
        return true;
    }
    out_text = quarn_wstring(static_cast<const unsigned char*>(in_buffer.value),
                             static_cast<int>(in_buffer.length), in_encoding);
    return true;
}

// Copies the bytes because the callers' GssBufferHolder releases the library's memory when they
// return. An empty buffer gives an empty token, without a call to memcpy.
AutoArrayPtr<unsigned char> BufferToToken(const gss_buffer_desc& in_buffer)
{
    AutoArrayPtr<unsigned char> token;
    if (0 == in_buffer.length || nullptr == in_buffer.value)
        return token;
    token.Reallocate(in_buffer.length);
    std::memcpy(token.Get(), in_buffer.value, in_buffer.length);
    return token;
}

GssBufferHolder::~GssBufferHolder()
{
    // Still in its initial zeroed state, so the library handed out nothing that needs releasing.
    if (nullptr == m_buffer.value && 0 == m_buffer.length)
        return;
    try
    {
        OM_uint32 minorStatus = 0;
        m_gssapi.gss_release_buffer(&minorStatus, &m_buffer);
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
    }
}

GssNameHolder::~GssNameHolder()
{
    if (GSS_C_NO_NAME == m_name)
        return;
    try
    {
        OM_uint32 minorStatus = 0;
        m_gssapi.gss_release_name(&minorStatus, &m_name);
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
    }
}

quarn_wstring DisplayName(GSSAPIWrapper& in_gssapi, gss_name_t in_name, ILogger* in_logger,
                          const char* in_class, const char* in_function, SupportErrorType in_error)
{
    GssBufferHolder display(in_gssapi);
    OM_uint32 minorStatus = 0;
    OM_uint32 majorStatus =
        in_gssapi.gss_display_name(&minorStatus, in_name, display.Get(), nullptr);
    quarn_wstring displayName;
    // Conversion is tried only after the library call succeeded. A name too long for a string is
    // turned into GSS_S_BAD_NAME, with no minor code, so that both kinds of failure share the
    // reporting and throwing below.
    if (!GSSAPIWrapper::IsFailure(majorStatus) &&
        !BufferToWString(*display, ENC_LATIN1, displayName))
    {
        majorStatus = GSS_S_BAD_NAME;
        minorStatus = 0;
    }
    if (GSSAPIWrapper::IsFailure(majorStatus))
    {
        const quarn_wstring text = in_gssapi.GetErrorMessage(majorStatus, minorStatus);
        QUARN_SECURITY_FAILURE(in_logger, in_class, in_function,
                               "Failed to get display name: ", text);
        ThrowSupportError(in_error, text);
    }
    return displayName;
}

// Takes the handle by reference so that the owner's variable is cleared along with the deletion.
void DeleteContextNoThrow(GSSAPIWrapper& in_gssapi, gss_ctx_id_t& io_context)
{
    if (GSS_C_NO_CONTEXT == io_context)
        return;
    try
    {
        OM_uint32 minorStatus = 0;
        in_gssapi.gss_delete_sec_context(&minorStatus, &io_context, GSS_C_NO_BUFFER);
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
    }
    // Reset even when the deletion threw, so a second call on the same variable does nothing and
    // does not delete the context again.
    io_context = GSS_C_NO_CONTEXT;
}

}  // namespace Security
}  // namespace Support
}  // namespace Quarn
