/*
 * Adds line reading and formatted or plain text writing to a binary file object, whose C stream it
 * uses directly for fgets and vfprintf. Both of those calls need an open file and throw otherwise.
 * Stream failures follow one path: save errno, clear the stream's error flag, report to trace and
 * logger, then throw. Plain strings go through the binary file's own Write.
 */
#include "Support/TextFile.h"

#include "PlatformAbstraction/Files/FileReporting.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"
#include "Support/StringUtilities.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Quarn {
namespace Support {

namespace {

const char* const TEXT_NS = "Quarn::Support";
const char* const TEXT_CLS = "TextFile";

// The platform's line read takes at most one byte less than this.
const int READ_CHUNK_SIZE = 4096;

using Impl::FileException;
using Impl::FormatText;
using Impl::ReportFileError;
using Impl::ReportFileEvent;

// Makes a text safe to quote in a message.
std::string Escape(std::string in_text)
{
    // Backslashes go first; otherwise the ones added for quotes and line breaks would be doubled
    // again. A quote becomes a backslash and a quote, not two backslashes and a quote.
    ReplaceAll(in_text, "\\", "\\\\");
    ReplaceAll(in_text, "\"", "\\\"");
    ReplaceAll(in_text, "\n", "\\n");
    ReplaceAll(in_text, "\r", "\\r");
    return in_text;
}

}  // namespace

TextFile::TextFile(const quarn_wstring& in_filename, FileOpenMode in_mode, ILogger* in_log,
                   bool in_throwOnError)
    : m_file(in_filename, in_mode, in_log, in_throwOnError)
{
}

TextFile::TextFile(const quarn_wstring& in_filename, FileOpenMode in_mode, ILogger* in_log,
                   bool in_throwOnError, RegularFileRule in_rule)
    : m_file(in_filename, in_mode, in_log, in_throwOnError, in_rule)
{
}

TextFile::~TextFile()
{
    Close();
}

void TextFile::Close()
{
    // Makes a second call harmless, as when the destructor runs after an explicit Close.
    if (m_file.IsOpen())
        m_file.Close();
}

// Reports the error and returns -1 without throwing, and leaves the file as it is.
std::int64_t TextFile::Extend(std::int64_t in_size)
{
    ReportFileError(m_file.m_log, TEXT_NS, TEXT_CLS, "Extend",
                    FormatText("Cannot extend text file \"%s\" to %lld bytes: not supported",
                               m_file.GetName().GetAsUTF8().c_str(),
                               static_cast<long long>(in_size)));
    return -1;
}

// Returns true with the line, without its line feed, or false at the end of the file. An empty
// line is true with empty text, so callers must test the result and not the text. A last line
// without a line feed still counts. A carriage return before the line feed stays in the text.
bool TextFile::ReadLine(std::string& out_line)
{
    out_line.clear();
    if (!m_file.IsOpen())
    {
        QUARN_THROW(
            FileException("BinaryFileNotOpen", {quarn_wstring(TEXT_NS), quarn_wstring(TEXT_CLS),
                                                quarn_wstring("ReadLine"), m_file.GetName()}));
    }

    std::FILE* stream = m_file.m_file;
    char buffer[READ_CHUNK_SIZE];
    // Each pass takes up to 4095 bytes. A line of 5000 bytes and its line feed takes two: 4095
    // bytes, then 905 and the line feed.
    for (;;)
    {
        // A byte other than a line feed everywhere: after the read, a line feed anywhere in the
        // buffer can only be the one that ended the line, even when a NUL cut the text short.
        std::memset(buffer, 'x', sizeof(buffer) - 1);
        buffer[0] = '\0';
        buffer[sizeof(buffer) - 1] = '\0';

        if (nullptr == std::fgets(buffer, READ_CHUNK_SIZE, stream))
        {
            // On failure the buffer's content may be indeterminate, so it is made empty before its
            // length is taken below.
            buffer[0] = '\0';
            if (std::ferror(stream))
            {
                // Saved before the calls below can overwrite it.
                const int err = errno;
                // The error flag is sticky: left set, it would make a later read that merely meets
                // the end of the file look like a failure.
                std::clearerr(stream);
                const std::string text = quarn_strerror(err);
                ReportFileError(m_file.m_log, TEXT_NS, TEXT_CLS, "ReadLine",
                                FormatText("fgets() failed on \"%s\": %s",
                                           m_file.GetName().GetAsUTF8().c_str(), text.c_str()));
                QUARN_THROW(
                    FileException("IOErrorWContext",
                                  {m_file.GetName(), quarn_wstring("fgets"), quarn_wstring(text)}));
            }
            ReportFileEvent(m_file.m_log, 3, LOG_DEBUG, TEXT_NS, TEXT_CLS, "ReadLine",
                            FormatText("Nothing was read on \"%s\", but no error.",
                                       m_file.GetName().GetAsUTF8().c_str()));
        }

        const std::size_t length = std::strlen(buffer);
        ReportFileEvent(m_file.m_log, 3, LOG_DEBUG, TEXT_NS, TEXT_CLS, "ReadLine",
                        FormatText("Read %zu bytes on \"%s\", but no error.", length,
                                   m_file.GetName().GetAsUTF8().c_str()));
        out_line.append(buffer, length);

        // If the file ends exactly at a full chunk, the flag is set only by the next fgets, which
        // reads nothing; the text gathered earlier still makes the result true.
        if (std::feof(stream))
            return !out_line.empty();

        // A NUL inside the line may hide its line feed from the text taken; the line still ends
        // here, so the next line is not glued onto this one.
        if (nullptr != std::memchr(buffer, '\n', sizeof(buffer) - 1))
        {
            // When a NUL cut the text short, the line feed was not appended and there is nothing
            // to remove.
            if (!out_line.empty() && '\n' == out_line.back())
                out_line.pop_back();
            return true;
        }
    }
}

// vfprintf consumes in_varArgs, so the caller must not read arguments from it again.
void TextFile::WriteFormattedString(const char* in_format, va_list& in_varArgs)
{
    QUARN_ASSERT(in_format);
    if (!m_file.IsOpen())
    {
        QUARN_THROW(FileException("BinaryFileNotOpen",
                                  {quarn_wstring(TEXT_NS), quarn_wstring(TEXT_CLS),
                                   quarn_wstring("WriteFormattedString"), m_file.GetName()}));
    }

    if (std::vfprintf(m_file.m_file, in_format, in_varArgs) >= 0)
        return;

    QUARN_ASSERT(std::ferror(m_file.m_file));
    const int err = errno;
    std::clearerr(m_file.m_file);

    const std::string errorText = Escape(quarn_strerror(err));
    const std::string name = Escape(m_file.GetName().GetAsUTF8());
    // Logs the format itself rather than the finished text, since the arguments are already used
    // up.
    ReportFileError(m_file.m_log, TEXT_NS, TEXT_CLS, "WriteFormattedString",
                    FormatText("vfprintf(\"%s\", \"%s\", in_varArgs) failed: %s", name.c_str(),
                               in_format, errorText.c_str()));
    // The name was taken as UTF-8 above, so it is converted back with that encoding named.
    QUARN_THROW(FileException("VFPrintFError",
                              {quarn_wstring(reinterpret_cast<const unsigned char*>(name.c_str()),
                                             static_cast<int>(name.size()), ENC_UTF8),
                               quarn_wstring(errorText)}));
}

void TextFile::WriteString(const char* in_string, std::size_t in_length)
{
    // Turns on throwing for this call only; the previous error mode returns when the guard leaves
    // scope.
    ExceptionEnabler enabler(*this);
    m_file.Write(in_string, static_cast<std::int64_t>(in_length));
}

}  // namespace Support
}  // namespace Quarn
