// A file of bytes over the platform's buffered stream. The file is opened by the constructor
// and closed by the destructor; no file is ever locked, and the object must not be used by two
// threads at once.
#ifndef QUARN_SUPPORT_BINARYFILE_H
#define QUARN_SUPPORT_BINARYFILE_H

#include "Support/IFile.h"
#include "Support/RegularFileOpener.h"

#include <cstdint>
#include <cstdio>

namespace Quarn {
namespace Support {

class ILogger;

class BinaryFile : public IFile {
public:
    /// Opens in_filename (a path, absolute or relative to the working directory) in in_mode.
    /// Every mode but OPENMODE_READONLY first creates the one directory level that would hold
    /// the file. An empty name, or a parent directory that cannot be created, throws whatever
    /// in_throwOnError says; any other failure to open throws only with in_throwOnError and
    /// otherwise leaves a closed object (IsOpen() false); with in_throwOnError, an open that
    /// fails for want of memory (ENOMEM) throws std::bad_alloc. in_log may be null.
    BinaryFile(const quarn_wstring& in_filename, FileOpenMode in_mode, ILogger* in_log,
               bool in_throwOnError);

    /// Opens as above, but only a regular file that passes in_rule, without ever waiting on a
    /// FIFO or a device at the name (RegularFileOpener). Anything else fails to open like a
    /// file that cannot be opened, with the reason in the report, and is left unchanged.
    BinaryFile(const quarn_wstring& in_filename, FileOpenMode in_mode, ILogger* in_log,
               bool in_throwOnError, RegularFileRule in_rule);

    /// Closes the file; never removes it (a swap file is already gone).
    ~BinaryFile() override;

    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    /// False for OPENMODE_READONLY, true for the others; an invalid mode stops the process.
    static bool IsOpenedForWrite(FileOpenMode in_mode);

    bool IsOpen() override { return nullptr != m_file; }
    void Flush() override;
    ErrorMode GetErrorMode() const override { return m_errorMode; }
    const quarn_wstring& GetName() const override { return m_fileName; }
    std::int64_t GetPosition() override;
    std::int64_t Read(void* io_buffer, std::int64_t in_size) override;
    bool ReOpen(FileOpenMode in_mode) override;
    std::int64_t Seek(std::int64_t in_offset, SeekDirection in_direction) override;
    void SetErrorMode(ErrorMode in_mode) override;
    std::int64_t Write(const void* in_buffer, std::int64_t in_size) override;
    std::int64_t Extend(std::int64_t in_size) override;
    void Clear() override;
    void Close() override;

    /// Removes the name from the file system (unless it is a swap file), then closes.
    virtual void Delete();

    /// The size the file system reports; bytes still in the stream's buffer are not counted.
    /// Throws "BinaryFileGetSizeError" on failure and "BinaryFileNotOpen" on a closed file.
    std::int64_t GetSize();

    /// The stream's descriptor; throws "IOErrorWContext" when there is none.
    int GetFD() const;

    /// Cuts the file at the current position; throws on failure whatever the error mode.
    void TruncateAtCurrent();

    /// From now on Read and Write write none of their routine trace and log lines; failures
    /// are still reported. For files written on every log line.
    void SuppressRoutineLogging() { m_suppressRoutineLogging = true; }

    /// The argument check shared by Read and Write; true when the transfer may go ahead. A
    /// zero size goes ahead (and moves nothing) although it is logged as an error.
    static bool DoRWParamChecks(IFile& in_file, ILogger* in_log, const void* in_buffer,
                                std::int64_t in_size, bool in_isForRead,
                                bool in_suppressRoutineLogging, const char* in_nameSpace,
                                const char* in_className);

private:
    friend class TextFile;

    // in_rule null opens whatever is at the name, as the platform's stream does.
    BinaryFile(const quarn_wstring& in_filename, FileOpenMode in_mode, ILogger* in_log,
               bool in_throwOnError, const RegularFileRule* in_rule);

    bool DoTruncate(std::int64_t in_length, const char* in_callingMethod);
    // Reports a closed file for in_function: throws in ERRORMODE_THROW, else traces and logs.
    void ReportNotOpen(const char* in_function);

    int m_isOpenedForWrite;
    quarn_wstring m_fileName;
    std::FILE* m_file;
    ILogger* m_log;
    ErrorMode m_errorMode;
    bool m_shouldDeleteOnClose;
    bool m_suppressRoutineLogging;
};

}  // namespace Support
}  // namespace Quarn

#endif
