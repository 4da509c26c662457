// Stopping the process on a broken invariant, and the system's error texts.
#include "Support/QuarnAbort.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Support/QuarnTrace.h"
#include "Support/Tools/buf.h"

namespace {

// A BUF that starts on the stack and releases any heap storage it moved to.
class ScratchBuf {
public:
    ScratchBuf() { buf_init(&m_buf, m_local, sizeof m_local, BUF_STACK); }
    ~ScratchBuf() { buf_free(&m_buf); }
    ScratchBuf(const ScratchBuf&) = delete;
    ScratchBuf& operator=(const ScratchBuf&) = delete;

    BUF* Get() { return &m_buf; }
    // The content as a C string (the terminator is written after put, not counted).
    const char* Text()
    {
        buf_fit(&m_buf, 1);
        m_buf.data[m_buf.put] = '\0';
        return reinterpret_cast<const char*>(buf_getp(&m_buf));
    }

private:
    unsigned char m_local[buf_local_max / 2];
    BUF m_buf;
};

}  // namespace

void quarn_abort(const char* in_function, const char* in_file, int in_line, const char* in_format,
                 ...)
{
    ScratchBuf reason;
    va_list args;
    va_start(args, in_format);
    buf_vprintf(reason.Get(), in_format, args);
    va_end(args);

    // The reason is appended rather than passed through the heading as a format, so that a '%'
    // in a function or file name cannot be read as a directive.
    ScratchBuf message;
    buf_printf(message.Get(), "quarn_abort() called from %s%s at %s:%d for reason: ",
               in_function ? in_function : "<UNKNOWN>", in_function ? "()" : "",
               in_file ? in_file : "<UNKNOWN>", in_line);
    buf_append(message.Get(), buf_getp(reason.Get()), buf_len(reason.Get()));

    quarn_trace(1, "quarn_abort_impl", __FILE__, __LINE__, "%s", message.Text());
    std::fprintf(stderr, "%s\n", message.Text());

    if (quarn_trace_mode)
        quarn_tstack(1, "quarn_abort_impl", __FILE__, __LINE__);
    quarn_stack(stderr);
    std::fflush(nullptr);
    std::abort();
}

std::string quarn_strerror(int in_errno)
{
    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    // The GNU form: the text may be a static one rather than the buffer.
    const char* text = strerror_r(in_errno, buffer, sizeof buffer);
    try
    {
        return std::string(text ? text : buffer);
    }
    catch (...)
    {
        return std::string();
    }
}

namespace Quarn {
namespace Support {
namespace Impl {

namespace {

[[noreturn]] void AbortAfterException(const char* in_function, const char* in_file, int in_line)
{
    // The copy is never released: the process ends here.
    const char* text = quarn_getCurrentExceptionMessageNoFail(nullptr);
    quarn_abort(in_function, in_file, in_line, "Exception occurred while calling quarn_abort(): %s",
                text ? text : "");
}

}  // namespace

void AbortNoThrow(const char* in_function, const char* in_file, int in_line, const char* in_format,
                  const char* in_text)
{
    try
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        quarn_abort(in_function, in_file, in_line, in_format, in_text);
#pragma GCC diagnostic pop
    }
    catch (...)
    {
        AbortAfterException(in_function, in_file, in_line);
    }
}

void AbortNoThrow(const char* in_function, const char* in_file, int in_line, const char* in_format,
                  long in_value)
{
    try
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        quarn_abort(in_function, in_file, in_line, in_format, in_value);
#pragma GCC diagnostic pop
    }
    catch (...)
    {
        AbortAfterException(in_function, in_file, in_line);
    }
}

}  // namespace Impl
}  // namespace Support
}  // namespace Quarn
