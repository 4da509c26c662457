/*
 * Writes formatted lines to a log file and rotates it by size into a bounded set of numbered
 * files. The file is opened on the first write or the first query whether writing is possible;
 * those two entry points take the lock, and the open, close and rotate steps rely on the caller
 * holding it. A write formats its line, rotates beforehand if the process's file-size limit would
 * be crossed, and rotates afterwards once the configured size is reached. Two converters turn size
 * and count settings from text into numbers, falling back to a default for unusable input.
 */
#include "Support/FileHandler.h"

#include "Support/Exceptions/LocalizableDiagnosticBuilder.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/FileSystemUtils.h"
#include "Support/NumberConversionExceptions.h"
#include "Support/NumberConverter.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Quarn {
namespace Support {

namespace {

// Lists the characters itself, so the result does not depend on the locale.
bool IsTrailingSpace(char in_char)
{
    return (' ' == in_char) || ('\t' == in_char) || ('\n' == in_char) || ('\v' == in_char) ||
           ('\f' == in_char) || ('\r' == in_char);
}

void DropTrailingSpace(std::string& io_text)
{
    while (!io_text.empty() && IsTrailingSpace(io_text.back()))
        io_text.pop_back();
}

// Closes a directory stream on every road out of the scan.
class DirectoryCloser {
public:
    // in_dir must be an open stream; the destructor closes it without a check.
    explicit DirectoryCloser(DIR* in_dir)
        : m_dir(in_dir)
    {
    }
    ~DirectoryCloser() { closedir(m_dir); }
    // A copy would close the same stream a second time.
    DirectoryCloser(const DirectoryCloser&) = delete;
    DirectoryCloser& operator=(const DirectoryCloser&) = delete;

private:
    DIR* m_dir;
};

}

FileHandler::FileHandler(const quarn_wstring& in_filePath, std::uint64_t in_maxFileSize,
                         std::uint32_t in_maxFileCount)
    : m_openCalled(false),
      m_maxFileSize(in_maxFileSize),
      m_maxFileCount(in_maxFileCount),
      m_currentFileIndex(-1),
      m_filePath(in_filePath)
{
    // A count of zero would make the last index -1 during rotation; the live file itself counts as
    // one.
    if (0 == in_maxFileCount)
    {
        QUARN_THROW(InvalidArgumentException(
            SupportError(SI_ERR_INVALID_ARG),
            LocalizableStringVecBuilder(2).AddParameter(__FILE__).AddParameter(
                std::to_string(__LINE__))));
    }
}

FileHandler::~FileHandler()
{
    CloseFile();
}

// May open the file as a side effect. A failure to open is traced and answered with false, not
// thrown.
bool FileHandler::CanWrite()
{
    CriticalSectionGuard guard(m_criticalSection);
    if (!m_openCalled)
    {
        try
        {
            OpenFile(OPENMODE_APPEND, false);
        }
        catch (...)
        {
            QUARN_ERROR_TRACE();
        }
        if (!m_openCalled)
            return false;
    }
    // m_openCalled can be true without a file: a failed reopen after rotation leaves m_textFile
    // empty.
    return !m_textFile.IsNull() && m_textFile->IsOpen();
}

// Returns false when the line was not written. in_throwOnError governs the first open only.
// in_args is not consumed, since FormatLine works on copies.
bool FileHandler::WriteFormattedLine(const std::string& in_prefix, const char* in_format,
                                     va_list in_args, bool in_throwOnError)
{
    CriticalSectionGuard guard(m_criticalSection);
    if (!m_openCalled && !OpenFile(OPENMODE_APPEND, in_throwOnError))
        return false;

    // A reopen after rotation failed: the caller writes elsewhere.
    if (m_textFile.IsNull())
        return false;

    // Formatted first: a write past the process's file-size limit would get it killed
    // (SIGXFSZ), so a line that would cross it goes to a fresh file, and one that could never
    // fit below it is not written.
    std::string line = in_prefix;
    line += FormatLine(in_format, in_args);
    line += '\n';
    const std::uint64_t limit = GetFileSizeLimit();
    if (line.size() > limit)
        return false;
    // With a limit of 1000 bytes, a file of 950 and a line of 60, the sum of 1010 triggers a
    // rotation before the write.
    if (static_cast<std::uint64_t>(m_textFile->GetSize()) + line.size() > limit)
    {
        RotateLogFiles();
        if (m_textFile.IsNull())
            return false;
    }
    m_textFile->WriteString(line.data(), line.size());
    m_textFile->Flush();

    // Zero turns off rotation by configured size. The check follows the write, so a file may pass
    // the maximum by part of its last line.
    if ((0 != m_maxFileSize) &&
        (static_cast<std::uint64_t>(m_textFile->GetSize()) >= m_maxFileSize))
    {
        RotateLogFiles();
    }
    return true;
}

std::string FileHandler::FormatLine(const char* in_format, va_list in_args)
{
    va_list args;
    // vsnprintf uses up its argument list, and a long line needs two passes, so each pass gets a
    // copy of its own.
    va_copy(args, in_args);
    char small[512];
    const int length = std::vsnprintf(small, sizeof(small), in_format, args);
    va_end(args);
    // A formatting error gives an empty text; the caller then still writes the prefix and the
    // newline.
    if (length < 0)
        return std::string();
    // The length leaves out the terminating NUL, so 511 characters fit the buffer and 512 do not.
    if (static_cast<std::size_t>(length) < sizeof(small))
        return std::string(small, static_cast<std::size_t>(length));
    // Room for the NUL that vsnprintf writes: 600 characters need 601 bytes, and the resize below
    // takes the extra one off again.
    std::string line(static_cast<std::size_t>(length) + 1, '\0');
    va_copy(args, in_args);
    std::vsnprintf(&line[0], line.size(), in_format, args);
    va_end(args);
    line.resize(static_cast<std::size_t>(length));
    return line;
}

// Reads the soft limit afresh on each call, so a change made while the process runs is noticed. A
// failed query counts as no limit.
std::uint64_t FileHandler::GetFileSizeLimit()
{
    struct rlimit limit;
    if ((0 != ::getrlimit(RLIMIT_FSIZE, &limit)) || (RLIM_INFINITY == limit.rlim_cur))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

bool FileHandler::OpenFile(FileOpenMode in_mode, bool in_throwOnError)
{
    if (OPENMODE_READONLY == in_mode)
    {
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "Assertion Failed: %s",
                           "OPENMODE_READONLY != in_mode");
    }

    // The old file goes before the new one is tried, so after a failure m_textFile is empty.
    m_textFile.Clear();
    // Logs live in folders others may write to: a link or a FIFO planted at the name is
    // neither followed nor waited on, and the log is then not written.
    AutoPtr<TextFile> file(
        new TextFile(m_filePath, in_mode, nullptr, in_throwOnError, REGULAR_FILE_OWN_SINGLE_LINK));
    file->SetErrorMode(IFile::ERRORMODE_THROW);
    file->SuppressRoutineLogging();
    if (!in_throwOnError && !file->IsOpen())
        return false;

    QUARN_ASSERT(file->IsOpen());
    m_textFile = std::move(file);
    // Set on success only, and not reset by CloseFile. A failed first open is therefore tried
    // again on the next call, while a failed reopen after rotation is not.
    m_openCalled = true;
    return true;
}

void FileHandler::CloseFile()
{
    m_textFile.Clear();
}

// Index 0 is the live file, without a number. The extension brings its own dot: stem "log",
// extension ".txt" and index 2 give "log.2.txt".
quarn_wstring FileHandler::GetIndexedPath(const quarn_wstring& in_stem,
                                          const quarn_wstring& in_extension, std::int64_t in_index)
{
    quarn_wstring path(in_stem);
    if (0 != in_index)
    {
        path += quarn_wstring(".");
        path += quarn_wstring(std::to_string(in_index));
    }
    path += in_extension;
    return path;
}

// Higher numbers are older. With a count of 3 and log.txt and log.1.txt present, log.1.txt becomes
// log.2.txt, log.txt becomes log.1.txt and a new log.txt is opened. The next rotation removes
// log.2.txt first. With a count of 1 nothing is renamed.
void FileHandler::RotateLogFiles()
{
    QUARN_ASSERT(!m_textFile.IsNull());
    CloseFile();

    if (m_maxFileCount > 1)
    {
        quarn_wstring directory;
        quarn_wstring fileName;
        FileSystemUtils::SplitPath(m_filePath, directory, fileName);
        quarn_wstring baseName;
        quarn_wstring extension;
        FileSystemUtils::SplitFilenameExt(fileName, baseName, extension);
        const quarn_wstring stem = directory + baseName;

        const std::int64_t lastIndex = static_cast<std::int64_t>(m_maxFileCount) - 1;
        // A negative index means that the directory has not been scanned yet; later rotations keep
        // the count themselves.
        if (m_currentFileIndex < 0)
        {
            const std::int64_t oldest = FindOldestExistingFile(directory);
            // Files left from a larger count may have higher numbers. With a count of 3 and a
            // log.7.txt the index starts at 2, and log.7.txt is left alone.
            m_currentFileIndex = (oldest < lastIndex) ? oldest : lastIndex;
        }

        if (m_currentFileIndex == lastIndex)
            FileSystemUtils::RemoveFile(GetIndexedPath(stem, extension, m_currentFileIndex));
        else
            ++m_currentFileIndex;

        // Runs from the highest index down so that each target name has already been vacated;
        // going upwards would move a file onto one not yet moved.
        for (std::int64_t i = m_currentFileIndex; i >= 1; --i)
        {
            FileSystemUtils::RenameFile(GetIndexedPath(stem, extension, i - 1),
                                        GetIndexedPath(stem, extension, i));
        }
    }

    try
    {
        // A failure here leaves no open file, which WriteFormattedLine checks for after rotating
        // ahead of a write.
        OpenFile(OPENMODE_WRITE_NEW, false);
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
    }
}

// Returns the highest index in use, which belongs to the oldest file, or 0 when no numbered file
// exists.
std::uint32_t FileHandler::FindOldestExistingFile(const quarn_wstring& in_directory)
{
    QUARN_ASSERT(!m_filePath.IsEmpty());

    // A log path without a directory part lives in the current directory.
    const std::string directory =
        in_directory.IsEmpty() ? std::string(".")
                               : in_directory.GetAsAnsiString(quarn_wstring::s_appCharEncoding);
    DIR* dir = opendir(directory.c_str());
    if (nullptr == dir)
    {
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        QUARN_THROW(ProductException(TAV_LOCALIZABLE_DIAG2(SUPPORT_ERROR, L"GetFileErr", m_filePath,
                                                           quarn_strerror(error))));
    }
    DirectoryCloser closer(dir);

    quarn_wstring directoryPart;
    quarn_wstring fileName;
    FileSystemUtils::SplitPath(m_filePath, directoryPart, fileName);
    quarn_wstring baseName;
    quarn_wstring extension;
    FileSystemUtils::SplitFilenameExt(fileName, baseName, extension);

    std::uint32_t result = 0;
    for (;;)
    {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared in each round because the work on the previous entry may have set it.
        errno = 0;
        const struct dirent* entry = readdir(dir);
        if (nullptr == entry)
            break;
        const std::uint32_t index = GetFileIndex(quarn_wstring(entry->d_name), baseName, extension);
        if (index > result)
            result = index;
    }
    if (0 != errno)
    {
        const int error = errno;
        QUARN_THROW(ProductException(TAV_LOCALIZABLE_DIAG2(SUPPORT_ERROR, L"GetFileErr", m_filePath,
                                                           quarn_strerror(error))));
    }
    return result;
}

// Returns 0 for names that are not numbered files of this log, which leaves the caller's maximum
// unchanged. The live file gives 0 too, as its name has no dot once the extension is split off.
std::uint32_t FileHandler::GetFileIndex(const quarn_wstring& in_entryName,
                                        const quarn_wstring& in_baseName,
                                        const quarn_wstring& in_extension)
{
    // The name splitter refuses separators; such a name is no file of this log.
    if ((in_entryName.Find(quarn_wstring("/")) >= 0) ||
        (in_entryName.Find(quarn_wstring("\\")) >= 0))
        return 0;

    quarn_wstring entryName;
    quarn_wstring entryExtension;
    FileSystemUtils::SplitFilenameExt(in_entryName, entryName, entryExtension);

    const int lastDot = entryName.FindLast(quarn_wstring("."));
    if (lastDot < 0)
        return 0;
    const quarn_wstring entryBase = entryName.Substr(0, lastDot);

    const int entryLength = in_entryName.GetLength();
    const int extensionLength = entryExtension.GetLength();
    if ((extensionLength >= entryLength) || (in_baseName != entryBase) ||
        (in_extension != entryExtension))
    {
        return 0;
    }

    // The digits after the last dot of the name, up to and including the extension's dot,
    // where the reading stops.
    const int start = lastDot + 1;
    // For "log.12.txt" the start is 4 and the length 10 - 4 - 4 + 1 = 3, which gives "12.".
    const quarn_wstring indexText =
        in_entryName.Substr(start, entryLength - extensionLength - start + 1);
    try
    {
        return NumberConverter::ConvertWStringToUInt32(indexText, false);
    }
    catch (const NumberConversionException&)
    {
        // A sign or an index too large for the counter: not one of ours.
        return 0;
    }
}

// Accepts a number with an optional K, M or G and an optional B, in either case: "10 MB" loses the
// B, then the M, then the space, and gives 10 * 1048576 = 10485760. Fractions count, so "1.5K" is
// 1536. Text without a number, negative values and NaN give the default.
std::uint64_t FileHandler::ConvertStringToMaxFileSize(const std::string& in_text,
                                                      std::uint64_t in_default)
{
    if (in_text.empty())
        return in_default;

    std::string text(in_text);
    DropTrailingSpace(text);
    if (!text.empty() && (('B' == text.back()) || ('b' == text.back())))
        text.pop_back();

    std::uint64_t multiplier = 1;
    if (!text.empty())
    {
        switch (text.back())
        {
        case 'K':
        case 'k':
            multiplier = 1024ULL;
            break;
        case 'M':
        case 'm':
            multiplier = 1024ULL * 1024ULL;
            break;
        case 'G':
        case 'g':
            multiplier = 1024ULL * 1024ULL * 1024ULL;
            break;
        default:
            break;
        }
        if (1 != multiplier)
            text.pop_back();
    }
    DropTrailingSpace(text);
    if (text.empty())
        return in_default;

    double number = 0.0;
    try
    {
        number = NumberConverter::ConvertStringToFloatingPoint<double>(text.c_str(), text.size(),
                                                                       true, nullptr);
    }
    catch (const ErrorException&)
    {
        return in_default;
    }
    if (std::isnan(number) || (number < 0.0))
        return in_default;

    // The multipliers are powers of two, so 2^64 / multiplier is exact and the comparison
    // keeps every product that reaches 2^64 away from the integer conversion.
    const double limit = 18446744073709551616.0 / static_cast<double>(multiplier);
    // Saturates instead of overflowing: with G the limit is 2^34, so 17179869184G or more gives
    // the largest 64-bit value.
    if (!(number < limit))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(number * static_cast<double>(multiplier));
}

std::uint32_t FileHandler::ConvertStringToMaxFileCount(const std::string& in_text,
                                                       std::uint32_t in_default)
{
    if (in_text.empty())
        return in_default;
    try
    {
        const std::uint32_t count = NumberConverter::ConvertStringToUInt32(in_text, true);
        // Zero is replaced because the constructor rejects a count of zero.
        return (0 == count) ? in_default : count;
    }
    catch (const ErrorException&)
    {
        return in_default;
    }
}

}  // namespace Support
}  // namespace Quarn
