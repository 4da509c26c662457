/*
 * Wraps a C stdio stream in a file object whose failures are either thrown or logged and returned,
 * as its error mode says. The constructor opens the stream, checks that it is not a directory, and
 * unlinks the name of a swap file at once; a null m_file is what marks the object as closed from
 * then on. Read, Write, Seek and Extend check their arguments and the open state before they touch
 * the stream. Length changes go to the descriptor under the stream, so buffered writes must be
 * flushed before them. GetFD, GetSize and Flush throw on failure in either error mode.
 */
#include "Support/BinaryFile.h"

#include "PlatformAbstraction/Files/FileReporting.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/FileSystemUtils.h"
#include "Support/ILogger.h"
#include "Support/NeverDestroyed.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/RegularFileOpener.h"

#include <cerrno>
#include <new>
#include <cinttypes>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Quarn {
namespace Support {

namespace {

// NS and CLS name the source in log lines and are also passed as parameters of some exceptions, so
// changing them changes the error texts.
const char* const NS = "Quarn::Support";
const char* const CLS = "BinaryFile";

// The text of the smallest 64-bit value, named when a backward seek cannot negate it; made on
// first use, so that loading the library allocates nothing that could fail it, and never
// destroyed, so that a file used at process exit can still name it.
const quarn_wstring& g_int64MinStr()
{
    // INT64_MIN has no positive counterpart in 64 bits: its text is -9223372036854775808, while
    // the largest value is 9223372036854775807.
    static const NeverDestroyed<quarn_wstring> s_value(std::to_string(INT64_MIN));
    return s_value.Get();
}

using Impl::FileException;
using Impl::FormatText;
using Impl::ReportFileError;
using Impl::ReportFileEvent;

quarn_wstring ErrText(int in_errno)
{
    return quarn_wstring(quarn_strerror(in_errno));
}

// Unlinks the name; a failure is reported and otherwise ignored.
void DoDelete(const quarn_wstring& in_name, ILogger* in_log)
{
    const std::string systemName = Impl::ToSystemFileName(in_name);
    if (0 != ::unlink(systemName.c_str()))
    {
        // errno is copied before the message is built, because the calls that format and log it
        // may overwrite errno. The other error paths here do the same.
        const int err = errno;
        ReportFileError(in_log, "", "", "DoDelete",
                        FormatText("unlink(\"%s\") failed: %s", in_name.GetAsUTF8().c_str(),
                                   quarn_strerror(err).c_str()));
    }
}

// Turns the stream into its descriptor for calls such as fstat and ftruncate. There is no
// error-mode parameter: a failure is both logged and thrown. The stream still owns the descriptor,
// so callers must not close it.
int DoGetFD(std::FILE* in_file, const quarn_wstring& in_name, ILogger* in_log)
{
    const int fd = ::fileno(in_file);
    if (fd < 0)
    {
        const int err = errno;
        const std::string text = quarn_strerror(err);
        ReportFileError(
            in_log, NS, CLS, "GetFD",
            FormatText("fileno() failed on \"%s\": %s", in_name.GetAsUTF8().c_str(), text.c_str()));
        QUARN_THROW(FileException("IOErrorWContext",
                                  {in_name, quarn_wstring("fileno"), quarn_wstring(text)}));
    }
    return fd;
}

const char* OriginName(int in_origin)
{
    switch (in_origin)
    {
    case SEEK_SET:
        return "SEEK_SET";
    case SEEK_CUR:
        return "SEEK_CUR";
    case SEEK_END:
        return "SEEK_END";
    }
    // The callers here pass only the three origins above, so any other value is a programming
    // error and ends the process instead of producing a misleading message.
    Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "Unexpected direction %d",
                       static_cast<long>(in_origin));
}

// Shared by Seek and Extend, which pass their own name so that the error names the operation the
// caller asked for. Returns true on success; on failure it throws or logs and returns false,
// depending on in_errorMode.
bool DoFSeekO(std::FILE* in_file, const quarn_wstring& in_name, std::int64_t in_position,
              int in_origin, ILogger* in_log, const char* in_callingMethod,
              IFile::ErrorMode in_errorMode)
{
    if (0 == ::fseeko(in_file, static_cast<off_t>(in_position), in_origin))
        return true;

    const int err = errno;
    // The error is reported right here, so the stream's indicators are reset; a stale one would
    // make a later ferror check in Read blame the wrong operation.
    std::clearerr(in_file);
    const char* origin = OriginName(in_origin);
    const std::string text = quarn_strerror(err);
    if (IFile::ERRORMODE_THROW == in_errorMode)
    {
        QUARN_THROW(FileException("BinaryFileSeekError",
                                  {quarn_wstring(in_callingMethod), in_name,
                                   NumberConverter::ConvertInt64ToWString(in_position),
                                   quarn_wstring(origin), quarn_wstring(text)}));
    }
    ReportFileError(in_log, NS, CLS, in_callingMethod,
                    FormatText("fseeko(% lld, %s) on \"%s\" failed: %s",
                               static_cast<long long>(in_position), origin,
                               in_name.GetAsUTF8().c_str(), text.c_str()));
    return false;
}

// The open(2) flags of a mode, as fopen would use them.
int OpenFlags(FileOpenMode in_mode)
{
    switch (in_mode)
    {
    case OPENMODE_READONLY:
        return O_RDONLY;
    case OPENMODE_WRITE_NEW:
        return O_WRONLY | O_CREAT | O_TRUNC;
    case OPENMODE_APPEND:
        return O_WRONLY | O_CREAT | O_APPEND;
    case OPENMODE_READWRITE:
        return O_RDWR;
    case OPENMODE_READWRITE_NEW:
    case OPENMODE_SWAP:
        return O_RDWR | O_CREAT | O_TRUNC;
    case OPENMODE_READAPPEND:
        return O_RDWR | O_CREAT | O_APPEND;
    }
    // Reached only for a value that is none of the cases above; plain read-only neither creates
    // nor truncates anything.
    return O_RDONLY;
}

// A stream on the file in_name that passes in_rule, or null with errno set and the reason in
// out_reason.
std::FILE* OpenRegularFile(const std::string& in_name, FileOpenMode in_mode,
                           const char* in_modeString, RegularFileRule in_rule,
                           std::string& out_reason)
{
    // The truncation and creation a mode asks for happen in this open, through the flags, since
    // fdopen does not truncate even when given a "w" mode.
    const int fd = RegularFileOpener::Open(in_name, OpenFlags(in_mode), in_rule, out_reason);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, in_modeString);
    if (nullptr == file)
    {
        // When fdopen fails, no stream owns the descriptor, so it has to be closed here. close may
        // change errno, hence the copy that is put back for the constructor to read.
        const int error = errno;
        out_reason = quarn_strerror(error);
        ::close(fd);
        errno = error;
    }
    return file;
}

void MarkCloseOnExec(int in_fd)
{
    // Reads the current flags first and adds one bit, so other descriptor flags survive. Failures
    // are ignored: the file remains usable without the mark.
    const int flags = ::fcntl(in_fd, F_GETFD);
    if (flags >= 0)
        (void)::fcntl(in_fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

// Opens without a RegularFileRule: the null pointer passed on selects plain fopen in the
// constructor that does the work.
BinaryFile::BinaryFile(const quarn_wstring& in_filename, FileOpenMode in_mode, ILogger* in_log,
                       bool in_throwOnError)
    : BinaryFile(in_filename, in_mode, in_log, in_throwOnError, nullptr)
{
}

// Passes the address of its own parameter, which stays valid because the target constructor
// finishes before this one returns and does not store the pointer.
BinaryFile::BinaryFile(const quarn_wstring& in_filename, FileOpenMode in_mode, ILogger* in_log,
                       bool in_throwOnError, RegularFileRule in_rule)
    : BinaryFile(in_filename, in_mode, in_log, in_throwOnError, &in_rule)
{
}

// Does the work for both public forms. in_throwOnError governs failures to open, while
// m_errorMode, which starts as ERRORMODE_RETURN, governs later operations. With in_throwOnError
// false a failed open leaves a constructed but closed object, so the caller must test IsOpen. An
// empty name throws regardless of in_throwOnError.
BinaryFile::BinaryFile(const quarn_wstring& in_filename, FileOpenMode in_mode, ILogger* in_log,
                       bool in_throwOnError, const RegularFileRule* in_rule)
    : m_isOpenedForWrite(IsOpenedForWrite(in_mode) ? 1 : 0),
      m_fileName(in_filename),
      m_file(nullptr),
      m_log(in_log),
      m_errorMode(ERRORMODE_RETURN),
      m_shouldDeleteOnClose(OPENMODE_SWAP == in_mode),
      m_suppressRoutineLogging(false)
{
    const std::string nameUtf8 = m_fileName.GetAsUTF8();
    ReportFileEvent(
        m_log, 3, LOG_DEBUG, NS, CLS, "BinaryFile",
        FormatText("opening file \"%s\" with openmode=%s", nameUtf8.c_str(), ToString(in_mode)));

    if (m_fileName.IsEmpty())
        QUARN_THROW(FileException("InvalidFileName", {}));

    char modeString[8];
    FileUtils::GetModeString(in_mode, modeString);
    if (OPENMODE_READONLY != in_mode)
        FileSystemUtils::CreateFileDirectory(m_fileName);

    // "e" opens with O_CLOEXEC, so no child started by another thread inherits the descriptor.
    const std::string systemMode = std::string(modeString) + "e";
    const std::string systemName = Impl::ToSystemFileName(m_fileName);
    std::string reason;
    // The rule path gets the mode string without "e", as its descriptor already exists by the time
    // fdopen sees it; MarkCloseOnExec below sets the flag for that path.
    m_file = (nullptr != in_rule)
                 ? OpenRegularFile(systemName, in_mode, modeString, *in_rule, reason)
                 : std::fopen(systemName.c_str(), systemMode.c_str());
    if (nullptr == m_file)
    {
        const int err = errno;
        // No memory for the stream (or the kernel's part of the open) says nothing of the file.
        if (in_throwOnError && (ENOMEM == err))
            QUARN_THROW(std::bad_alloc());
        // OpenRegularFile may supply a more precise reason than errno; after a plain fopen the
        // reason is empty and the errno text is used.
        const std::string text = reason.empty() ? quarn_strerror(err) : reason;
        if (in_throwOnError)
            QUARN_THROW(FileException("CannotOpenFile", {m_fileName, quarn_wstring(text)}));
        ReportFileError(
            m_log, NS, CLS, "BinaryFile",
            FormatText("Failed to open file \"%s\": %s", nameUtf8.c_str(), text.c_str()));
        return;
    }

    // An exception that leaves this constructor body does not run the destructor, so from here on
    // the stream must be closed by the handler below.
    try
    {
        // The checks use the open descriptor and not the name, so they describe the very file that
        // was opened even if the name has since been given to another one.
        const int fd = GetFD();
        struct stat status;
        if (0 != ::fstat(fd, &status))
        {
            const int err = errno;
            const std::string text = quarn_strerror(err);
            ReportFileError(m_log, "", "", "IsDirectory",
                            FormatText("fstat failed on fd %d (file \"%s\"): %s", fd,
                                       nameUtf8.c_str(), text.c_str()));
            QUARN_THROW(FileException("CannotOpenFile",
                                      {m_fileName, quarn_wstring("fstat() failed: " + text)}));
        }
        // On Linux, fopen in a read mode can succeed on a directory and only the later reads fail,
        // so directories are turned away here.
        if (S_ISDIR(status.st_mode))
            QUARN_THROW(FileException("CannotOpenFileIsDir", {m_fileName}));

        MarkCloseOnExec(fd);

        // The open stream keeps the data while the name vanishes, so nothing is left behind.
        if (m_shouldDeleteOnClose)
            DoDelete(m_fileName, m_log);
    }
    catch (...)
    {
        // Closes the stream on both outcomes. Setting m_file to null matters when the exception is
        // swallowed: the object lives on, and its destructor would otherwise close the same stream
        // again.
        std::fclose(m_file);
        m_file = nullptr;
        if (in_throwOnError)
            QUARN_RETHROW();
        const std::string text = ErrorException::GetCurrentExceptionMessage().GetAsUTF8();
        ReportFileError(
            m_log, NS, CLS, "BinaryFile",
            FormatText("Failed to open file \"%s\": %s", nameUtf8.c_str(), text.c_str()));
    }
}

BinaryFile::~BinaryFile()
{
    // Does nothing if the open failed or the file was closed earlier, since m_file is null then.
    Close();
}

// The result feeds m_isOpenedForWrite, which Flush consults. The switch has no default, so a new
// mode must be added here as well as in OpenFlags.
bool BinaryFile::IsOpenedForWrite(FileOpenMode in_mode)
{
    switch (in_mode)
    {
    case OPENMODE_READONLY:
        return false;
    case OPENMODE_WRITE_NEW:
    case OPENMODE_APPEND:
    case OPENMODE_READWRITE:
    case OPENMODE_READWRITE_NEW:
    case OPENMODE_READAPPEND:
    case OPENMODE_SWAP:
        return true;
    }
    QUARN_INVALID_ENUM(in_mode);
}

// Returns normally when the error mode is not ERRORMODE_THROW, so callers must still return their
// own failure value after it.
void BinaryFile::ReportNotOpen(const char* in_function)
{
    if (ERRORMODE_THROW == m_errorMode)
    {
        QUARN_THROW(FileException("BinaryFileNotOpen", {quarn_wstring(NS), quarn_wstring(CLS),
                                                        quarn_wstring(in_function), m_fileName}));
    }
    ReportFileError(m_log, NS, CLS, in_function,
                    FormatText("File \"%s\" is not open!", m_fileName.GetAsUTF8().c_str()));
}

// Decides whether a read or write may go ahead, using the error mode of in_file. The checks run in
// a fixed order: buffer, size, open state. A null buffer therefore fails even for size 0, while
// size 0 with a valid buffer passes even on a closed file. The class and namespace parameters name
// the caller in the messages.
bool BinaryFile::DoRWParamChecks(IFile& in_file, ILogger* in_log, const void* in_buffer,
                                 std::int64_t in_size, bool in_isForRead,
                                 bool in_suppressRoutineLogging, const char* in_nameSpace,
                                 const char* in_className)
{
    const char* function = in_isForRead ? "Read" : "Write";
    const quarn_wstring& name = in_file.GetName();
    const bool throws = (ERRORMODE_THROW == in_file.GetErrorMode());

    if (!in_suppressRoutineLogging)
    {
        if (quarn_trace_mode)
            quarn_trace(1, function, __FILE__, __LINE__, "Caller is %s::%s", in_nameSpace,
                        in_className);
        // The format spells the parameter name of the function in question: 'o' gives "io_buffer"
        // for Read, 'n' gives "in_buffer" for Write.
        ReportFileEvent(in_log, 4, LOG_TRACE, in_nameSpace, in_className, function,
                        FormatText("i%c_buffer=%p in_size=%lld on \"%s\"", in_isForRead ? 'o' : 'n',
                                   in_buffer, static_cast<long long>(in_size),
                                   name.GetAsUTF8().c_str()));
    }

    if (nullptr == in_buffer)
    {
        if (throws)
        {
            QUARN_THROW(FileException("BinaryFileRWNullBuffer",
                                      {quarn_wstring(in_nameSpace), quarn_wstring(in_className),
                                       quarn_wstring(function), name}));
        }
        ReportFileError(in_log, in_nameSpace, in_className, function,
                        FormatText("!in_buffer on \"%s\"", name.GetAsUTF8().c_str()));
        return false;
    }

    if (in_size < 1)
    {
        // Only a negative size throws. Size 0 is reported in the log in either error mode, yet
        // counts as success: -5 returns false or throws, 0 returns true.
        if (in_size < 0 && throws)
        {
            QUARN_THROW(FileException("BinaryFileNegSize",
                                      {quarn_wstring(in_nameSpace), quarn_wstring(in_className),
                                       quarn_wstring(function), name,
                                       NumberConverter::ConvertInt64ToWString(in_size)}));
        }
        ReportFileError(in_log, in_nameSpace, in_className, function,
                        FormatText("in_size(%lld) <= 0 on \"%s\"", static_cast<long long>(in_size),
                                   name.GetAsUTF8().c_str()));
        return 0 == in_size;
    }

    if (!in_file.IsOpen())
    {
        if (throws)
        {
            QUARN_THROW(FileException("BinaryFileNotOpen",
                                      {quarn_wstring(in_nameSpace), quarn_wstring(in_className),
                                       quarn_wstring(function), name}));
        }
        ReportFileError(in_log, in_nameSpace, in_className, function,
                        FormatText("File \"%s\" is not open!", name.GetAsUTF8().c_str()));
        return false;
    }
    return true;
}

// Returns the number of bytes read, which is smaller than in_size at the end of the file, or -1 if
// the arguments or the open state are bad. With 40 bytes left, Read(buffer, 100) returns 40 and
// the next call returns 0. A failing fread in return mode also yields the bytes it got, not -1, so
// a short count alone does not tell end of file from error.
std::int64_t BinaryFile::Read(void* io_buffer, std::int64_t in_size)
{
    if (!DoRWParamChecks(*this, m_log, io_buffer, in_size, true, m_suppressRoutineLogging, NS, CLS))
    {
        return -1;
    }
    // A zero-size read moves nothing and must not touch a stream that may not exist.
    if (0 == in_size)
        return 0;

    const std::size_t count = std::fread(io_buffer, 1, static_cast<std::size_t>(in_size), m_file);
    const std::int64_t n = static_cast<std::int64_t>(count);
    if (n != in_size)
    {
        // fread gives the same short count for an error and for end of file; only the stream's
        // indicators tell them apart, so they are tested before being cleared.
        if (std::ferror(m_file))
        {
            const int err = errno;
            std::clearerr(m_file);
            const std::string text = quarn_strerror(err);
            if (ERRORMODE_THROW == m_errorMode)
            {
                QUARN_THROW(FileException("BinaryFileRWError",
                                          {quarn_wstring("Read"),
                                           NumberConverter::ConvertInt64ToWString(in_size),
                                           m_fileName, quarn_wstring(text)}));
            }
            ReportFileError(m_log, NS, CLS, "Read",
                            FormatText("fread(%llu) returned %lld on \"%s\": %s",
                                       static_cast<unsigned long long>(in_size),
                                       static_cast<long long>(n), m_fileName.GetAsUTF8().c_str(),
                                       text.c_str()));
        }
        else
        {
            QUARN_ASSERT(std::feof(m_file));
            // Clears the end-of-file indicator so that a later Read asks the system again and can
            // see data appended in the meantime.
            std::clearerr(m_file);
            if (!m_suppressRoutineLogging)
                QUARN_TRACE(4, "EOF on \"%s\"", m_fileName.GetAsUTF8().c_str());
        }
    }
    if (!m_suppressRoutineLogging)
        QUARN_TRACE(3, "ret=%lld on \"%s\"", static_cast<long long>(n),
                    m_fileName.GetAsUTF8().c_str());
    return n;
}

// Returns in_size on success and -1 if the checks fail. If fwrite stops early in return mode, the
// short count comes back, so callers must compare the result with in_size and not just test for
// -1. Success means the stream took the bytes; they may remain in its buffer until Flush, a seek
// or Close.
std::int64_t BinaryFile::Write(const void* in_buffer, std::int64_t in_size)
{
    if (!DoRWParamChecks(*this, m_log, in_buffer, in_size, false, m_suppressRoutineLogging, NS,
                         CLS))
    {
        return -1;
    }
    if (0 == in_size)
        return 0;

    const std::size_t count = std::fwrite(in_buffer, 1, static_cast<std::size_t>(in_size), m_file);
    const std::int64_t n = static_cast<std::int64_t>(count);
    if (n != in_size)
    {
        QUARN_ASSERT(std::ferror(m_file));
        const int err = errno;
        std::clearerr(m_file);
        const std::string text = quarn_strerror(err);
        if (ERRORMODE_THROW == m_errorMode)
        {
            QUARN_THROW(
                FileException("BinaryFileRWError", {quarn_wstring("Write"),
                                                    NumberConverter::ConvertInt64ToWString(in_size),
                                                    m_fileName, quarn_wstring(text)}));
        }
        ReportFileError(m_log, NS, CLS, "Write",
                        FormatText("fwrite(%llu) returned %lld on \"%s\": %s",
                                   static_cast<unsigned long long>(in_size),
                                   static_cast<long long>(n), m_fileName.GetAsUTF8().c_str(),
                                   text.c_str()));
        return n;
    }
    if (!m_suppressRoutineLogging)
        QUARN_TRACE(3, "ret=%lld on \"%s\"", static_cast<long long>(n),
                    m_fileName.GetAsUTF8().c_str());
    return in_size;
}

// Converts the direction to an fseeko origin and a signed offset, then returns the new absolute
// position, or -1 in return mode. At position 50, Seek(10, DIRECTION_BACKWARD) becomes fseeko(-10,
// SEEK_CUR) and returns 40.
std::int64_t BinaryFile::Seek(std::int64_t in_offset, SeekDirection in_direction)
{
    if (!IsOpen())
    {
        ReportNotOpen("Seek");
        return -1;
    }

    std::int64_t offset = in_offset;
    int origin = SEEK_SET;
    switch (in_direction)
    {
    case DIRECTION_FORWARD:
        origin = SEEK_CUR;
        break;
    case DIRECTION_BACKWARD:
        origin = SEEK_CUR;
        // Checked before the negation below, as negating INT64_MIN overflows, which is undefined
        // behaviour for a signed integer.
        if (INT64_MIN == in_offset)
        {
            if (ERRORMODE_THROW == m_errorMode)
            {
                QUARN_THROW(
                    FileException("BinaryFileSeekCannotNegateINT64MIN",
                                  {quarn_wstring("Quarn::Support::BinaryFile"), g_int64MinStr()}));
            }
            ReportFileError(
                m_log, NS, CLS, "Seek",
                FormatText("BinaryFile::Seek( %lld, DIRECTION_BACKWARD) (called on file "
                           "\"%s\") is not supported, as the negation of %lld is not a "
                           "valid quarn_int64",
                           static_cast<long long>(in_offset), m_fileName.GetAsUTF8().c_str(),
                           static_cast<long long>(in_offset)));
            return -1;
        }
        offset = -in_offset;
        break;
    case DIRECTION_FROM_START:
        origin = SEEK_SET;
        break;
    case DIRECTION_FROM_END:
        // The offset keeps its sign here, so a place before the end needs a negative one: in a
        // file of 100 bytes, -10 leads to position 90.
        origin = SEEK_END;
        break;
    default:
        QUARN_INVALID_ENUM(in_direction);
    }

    if (!DoFSeekO(m_file, m_fileName, offset, origin, m_log, "Seek", m_errorMode))
        return -1;
    return GetPosition();
}

// The position is that of the stream, which accounts for buffered data, and not the raw offset of
// the descriptor. Returns -1 on failure in return mode.
std::int64_t BinaryFile::GetPosition()
{
    if (!IsOpen())
    {
        ReportNotOpen("GetPosition");
        return -1;
    }
    const off_t position = ::ftello(m_file);
    if (position < 0)
    {
        const int err = errno;
        std::clearerr(m_file);
        const std::string text = quarn_strerror(err);
        if (ERRORMODE_THROW == m_errorMode)
            QUARN_THROW(FileException("BinaryFileGetPosError", {m_fileName, quarn_wstring(text)}));
        ReportFileError(m_log, NS, CLS, "GetPosition",
                        FormatText("ftello() failed on \"%s\": %s", m_fileName.GetAsUTF8().c_str(),
                                   text.c_str()));
        return -1;
    }
    return static_cast<std::int64_t>(position);
}

// Grows the file to in_size bytes and rewinds it, returning in_size. It refuses to shrink: for a
// file of 100 bytes, 40 is an error, 100 only rewinds, and 4096 adds 3996 bytes that read as
// zeros.
std::int64_t BinaryFile::Extend(std::int64_t in_size)
{
    if (in_size < 0)
    {
        if (ERRORMODE_THROW == m_errorMode)
        {
            QUARN_THROW(
                FileException("BinaryFileNegSize",
                              {quarn_wstring(NS), quarn_wstring(CLS), quarn_wstring("Extend"),
                               m_fileName, NumberConverter::ConvertInt64ToWString(in_size)}));
        }
        ReportFileError(m_log, NS, CLS, "Extend",
                        FormatText("in_size = %lld < 0 on \"%s\"", static_cast<long long>(in_size),
                                   m_fileName.GetAsUTF8().c_str()));
        return -1;
    }
    if (!IsOpen())
    {
        ReportNotOpen("Extend");
        return -1;
    }

    // Buffered writes must reach the descriptor before its length is changed there. Flush throws
    // on failure even in return mode, so Extend can throw in that mode too.
    Flush();
    if (!DoFSeekO(m_file, m_fileName, 0, SEEK_END, m_log, "Extend", m_errorMode))
        return -1;
    // The position at the end of the file is its size. If the request turns out to be too small,
    // the stream is left here, at the end, and not where the caller had it.
    const std::int64_t size = GetPosition();
    if (size < 0)
        return -1;

    if (in_size < size)
    {
        if (ERRORMODE_THROW == m_errorMode)
        {
            QUARN_THROW(FileException("BinaryFileExtendTooSmall",
                                      {quarn_wstring("Quarn::Support::BinaryFile"),
                                       NumberConverter::ConvertInt64ToWString(in_size), m_fileName,
                                       NumberConverter::ConvertInt64ToWString(size)}));
        }
        ReportFileError(m_log, NS, CLS, "Extend",
                        FormatText("in_size(%lld) < size(%lld) for file \"%s\"",
                                   static_cast<long long>(in_size), static_cast<long long>(size),
                                   m_fileName.GetAsUTF8().c_str()));
        return -1;
    }

    // Rewinds before the file is lengthened, so a failed seek leaves the length unchanged. A
    // successful Extend leaves the position at 0, and callers must seek if they want to continue
    // elsewhere.
    if (!DoFSeekO(m_file, m_fileName, 0, SEEK_SET, m_log, "Extend", m_errorMode))
        return -1;
    if (in_size != size && !DoTruncate(in_size, "Extend"))
        return -1;
    return in_size;
}

// Sets the length through the descriptor, bypassing the stream, so callers flush beforehand. It
// does not move the position. in_callingMethod appears in the error to tell the operations that
// share this method apart.
bool BinaryFile::DoTruncate(std::int64_t in_length, const char* in_callingMethod)
{
    const int fd = GetFD();
    if (0 == ::ftruncate(fd, static_cast<off_t>(in_length)))
        return true;

    const int err = errno;
    const std::string text = quarn_strerror(err);
    if (ERRORMODE_THROW == m_errorMode)
    {
        QUARN_THROW(FileException("BinaryFileFTruncateError",
                                  {m_fileName, NumberConverter::ConvertInt64ToWString(in_length),
                                   quarn_wstring(in_callingMethod), quarn_wstring(text)}));
    }
    ReportFileError(m_log, NS, CLS, "DoTruncate",
                    FormatText("ftruncate(%lld) (called by %s) failed on \"%s\": %s",
                               static_cast<long long>(in_length), in_callingMethod,
                               m_fileName.GetAsUTF8().c_str(), text.c_str()));
    return false;
}

void BinaryFile::TruncateAtCurrent()
{
    QUARN_ASSERT(IsOpen());
    // Without this, bytes still in the stream's buffer could be written after the cut and lengthen
    // the file again.
    Flush();
    ExceptionEnabler enabler(*this);
    // The current position becomes the new length: at position 60 of a 100-byte file, the last 40
    // bytes go and the position stays at 60.
    DoTruncate(GetPosition(), "TruncateAtCurrent");
}

void BinaryFile::Clear()
{
    ExceptionEnabler enabler(*this);
    // Must come first, because TruncateAtCurrent cuts at the current position; from position 0 it
    // leaves an empty file, with the stream at its start.
    Seek(0, DIRECTION_FROM_START);
    TruncateAtCurrent();
}

// Hands buffered writes to the operating system; it does not force them to disk. A closed file or
// a failed fflush throws whatever the error mode is, and a file opened read-only returns without
// any call on the stream.
void BinaryFile::Flush()
{
    if (!IsOpen())
    {
        QUARN_THROW(FileException("BinaryFileNotOpen", {quarn_wstring(NS), quarn_wstring(CLS),
                                                        quarn_wstring("Flush"), m_fileName}));
    }
    if (!m_isOpenedForWrite)
    {
        QUARN_TRACE(2, "%s", "No need to flush read-only file...");
        return;
    }
    if (0 != std::fflush(m_file))
    {
        const int err = errno;
        std::clearerr(m_file);
        const std::string text = quarn_strerror(err);
        ReportFileError(m_log, NS, CLS, "Flush",
                        FormatText("fflush failed on \"%s\": %s", m_fileName.GetAsUTF8().c_str(),
                                   text.c_str()));
        QUARN_THROW(FileException("IOErrorWContext",
                                  {m_fileName, quarn_wstring("fflush"), quarn_wstring(text)}));
    }
}

// Opens the same name again in another mode, reusing the stream object. Wrong state is rejected
// before freopen, so the file remains as it was; once freopen itself fails, the file is closed.
// Flags of the old mode do not carry over, and a mode that truncates empties the file.
bool BinaryFile::ReOpen(FileOpenMode in_mode)
{
    if (!IsOpen())
    {
        ReportNotOpen("ReOpen");
        return false;
    }
    if (m_shouldDeleteOnClose)
    {
        // The name of a swap file is gone; reopening it would create a different file.
        if (ERRORMODE_THROW == m_errorMode)
            QUARN_THROW(FileException("BinaryFileReOpenSwapFile", {m_fileName}));
        ReportFileError(
            m_log, NS, CLS, "ReOpen",
            FormatText("m_shouldDeleteOnClose on \"%s\"", m_fileName.GetAsUTF8().c_str()));
        return false;
    }

    char modeString[8];
    FileUtils::GetModeString(in_mode, modeString);
    const bool isForWrite = IsOpenedForWrite(in_mode);
    const std::string systemName = Impl::ToSystemFileName(m_fileName);
    // "e": the new descriptor is close-on-exec from its creation, not only once marked below.
    const std::string systemMode = std::string(modeString) + "e";
    std::FILE* newHandle = std::freopen(systemName.c_str(), systemMode.c_str(), m_file);
    if (nullptr == newHandle)
    {
        // freopen has closed the stream already: from now on the object is closed. The stream
        // object itself is still allocated; glibc's fclose frees it without touching the
        // closed descriptor.
        const int err = errno;
        std::fclose(m_file);
        m_file = nullptr;
        const std::string text = quarn_strerror(err);
        if (ERRORMODE_THROW == m_errorMode)
        {
            QUARN_THROW(FileException(
                "FreopenFailed", {m_fileName, quarn_wstring(modeString), quarn_wstring(text)}));
        }
        ReportFileError(m_log, NS, CLS, "ReOpen",
                        FormatText("freopen(\"%s\", \"%s\") failed: %s",
                                   m_fileName.GetAsUTF8().c_str(), modeString, text.c_str()));
        return false;
    }
    // On success freopen returns the stream it was given, so m_file stays valid and needs no new
    // assignment.
    QUARN_ASSERT(newHandle == m_file);
    MarkCloseOnExec(GetFD());
    // Updated only after success, so that Flush follows the new mode; a file reopened from
    // read-only to writing would otherwise never be flushed by it.
    m_isOpenedForWrite = isForWrite ? 1 : 0;
    return true;
}

void BinaryFile::SetErrorMode(ErrorMode in_mode)
{
    // The cast to unsigned covers negative values with one comparison: -1 becomes a huge number
    // and is rejected, and only 0 and 1 pass.
    if (static_cast<unsigned int>(in_mode) > 1u)
    {
        QUARN_THROW(InvalidArgumentException(SupportError(SI_ERR_INVALID_ARG),
                                             LocalizableStringVecBuilder(2)
                                                 .AddParameter(__FILE__)
                                                 .AddParameter(std::to_string(__LINE__))
                                                 .GetParameters()));
    }
    m_errorMode = in_mode;
}

void BinaryFile::Close()
{
    if (!IsOpen())
        return;
    QUARN_TRACE(2, "Closing file \"%s\"", m_fileName.GetAsUTF8().c_str());
    std::fclose(m_file);
    // Null marks the file as closed, which makes a second Close, or the destructor after it, do
    // nothing.
    m_file = nullptr;
}

void BinaryFile::Delete()
{
    // A swap file lost its name in the constructor; unlinking it again could remove an unrelated
    // file that has since taken the name. For others the name goes first and the stream is closed
    // afterwards, which POSIX permits. A file already closed is still unlinked.
    if (!m_shouldDeleteOnClose)
        DoDelete(m_fileName, m_log);
    Close();
}

// Asks the system for the size, so the stream position is left alone, but bytes still in the
// stream's buffer are not counted; call Flush first if they matter. Failures throw in either error
// mode.
std::int64_t BinaryFile::GetSize()
{
    const int fd = GetFD();
    struct stat status;
    if (0 != ::fstat(fd, &status))
    {
        const int err = errno;
        QUARN_THROW(FileException("BinaryFileGetSizeError", {m_fileName, ErrText(err)}));
    }
    return static_cast<std::int64_t>(status.st_size);
}

// Throws for a closed file regardless of the error mode, so callers need no check for an invalid
// descriptor. The result is valid only until Close or ReOpen.
int BinaryFile::GetFD() const
{
    if (nullptr == m_file)
    {
        QUARN_THROW(FileException("BinaryFileNotOpen", {quarn_wstring(NS), quarn_wstring(CLS),
                                                        quarn_wstring("GetFD"), m_fileName}));
    }
    return DoGetFD(m_file, m_fileName, m_log);
}

}  // namespace Support
}  // namespace Quarn
