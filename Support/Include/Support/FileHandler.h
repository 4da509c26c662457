// The file behind a file log: opens it lazily in append mode, serialises the writers, and
// rotates it by size, keeping a bounded number of older files beside it (driver.log, then
// driver.1.log as the newest older file, driver.2.log, ...).
#ifndef QUARN_SUPPORT_FILEHANDLER_H
#define QUARN_SUPPORT_FILEHANDLER_H

#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"
#include "Support/ForkGuardedCriticalSection.h"
#include "Support/FileOpenMode.h"
#include "Support/TextFile.h"
#include "Support/ThreadSafeSharedObject.h"
#include "Support/quarn_wstring.h"

#include <cstdarg>
#include <cstdint>
#include <string>

namespace Quarn {
namespace Support {

class FileHandler : public ThreadSafeSharedObject {
public:
    /// in_maxFileSize 0 never rotates; in_maxFileCount counts the live file too and must be at
    /// least 1 (0 throws InvalidArgumentException). Opens nothing yet.
    FileHandler(const quarn_wstring& in_filePath, std::uint64_t in_maxFileSize,
                std::uint32_t in_maxFileCount);

    ~FileHandler() override;

    FileHandler(const FileHandler&) = delete;
    FileHandler& operator=(const FileHandler&) = delete;

    /// True when a line can go to the file now. Until a first open has succeeded every call
    /// tries to open it again; never throws.
    bool CanWrite();

    /// Writes one formatted line, flushes it and rotates when the file has reached its size
    /// limit. The file never grows past the process's file-size limit (RLIMIT_FSIZE): a line
    /// that would cross it starts a new file first, and a line longer than the limit is not
    /// written. False when no file can be written (then nothing was written). A failing write
    /// throws. in_args is consumed.
    [[gnu::format(printf, 2, 0)]] bool WriteFormattedLine(const char* in_format, va_list in_args,
                                                          bool in_throwOnError)
    {
        return WriteFormattedLine(std::string(), in_format, in_args, in_throwOnError);
    }

    /// The same, the line starting with in_prefix, which is written as it is (never read as a
    /// format).
    bool WriteFormattedLine(const std::string& in_prefix, const char* in_format, va_list in_args,
                            bool in_throwOnError) __attribute__((format(printf, 3, 0)));

    /// A size setting such as "20M", "1.5 GB", "512" or "10KB" in bytes; in_default for an
    /// empty, negative or unreadable text; 2^64 - 1 for anything larger.
    static std::uint64_t ConvertStringToMaxFileSize(const std::string& in_text,
                                                    std::uint64_t in_default);

    /// A count setting; in_default for an empty or unreadable text and for 0.
    static std::uint32_t ConvertStringToMaxFileCount(const std::string& in_text,
                                                     std::uint32_t in_default);

    /// The index that the rotated file in_entryName carries for a log of in_baseName and
    /// in_extension (driver.7.log gives 7 for driver and .log); 0 when it is not one of them.
    static std::uint32_t GetFileIndex(const quarn_wstring& in_entryName,
                                      const quarn_wstring& in_baseName,
                                      const quarn_wstring& in_extension);

    /// The process's file-size limit in bytes; 2^64 - 1 when there is none.
    static std::uint64_t GetFileSizeLimit();

private:
    static std::string FormatLine(const char* in_format, va_list in_args)
        __attribute__((format(printf, 1, 0)));
    bool OpenFile(FileOpenMode in_mode, bool in_throwOnError);
    void CloseFile();
    void RotateLogFiles();

    /// The highest index of a rotated file in in_directory (the current one when empty).
    std::uint32_t FindOldestExistingFile(const quarn_wstring& in_directory);

    /// The path of the file with index in_index (0 is the live file).
    static quarn_wstring GetIndexedPath(const quarn_wstring& in_stem,
                                        const quarn_wstring& in_extension, std::int64_t in_index);

    bool m_openCalled;
    std::uint64_t m_maxFileSize;
    std::uint32_t m_maxFileCount;
    std::int64_t m_currentFileIndex;
    ForkGuardedCriticalSection m_criticalSection{"FileHandler"};
    quarn_wstring m_filePath;
    AutoPtr<TextFile> m_textFile;
};

}  // namespace Support
}  // namespace Quarn

#endif
