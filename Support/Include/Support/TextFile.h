// A line-oriented file: reads lines ending in a line feed and writes printf-formatted text.
// It is a byte file: no encoding conversion and no line-ending translation. Everything that is
// not about lines is delegated to the BinaryFile it holds.
#ifndef QUARN_SUPPORT_TEXTFILE_H
#define QUARN_SUPPORT_TEXTFILE_H

#include "Support/BinaryFile.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Quarn {
namespace Support {

class TextFile : public IFile {
public:
    /// Opens the file exactly as BinaryFile does with the same arguments.
    TextFile(const quarn_wstring& in_filename, FileOpenMode in_mode, ILogger* in_log,
             bool in_throwOnError);
    TextFile(const quarn_wstring& in_filename, FileOpenMode in_mode, ILogger* in_log,
             bool in_throwOnError, RegularFileRule in_rule);

    ~TextFile() override;

    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool IsOpen() override { return m_file.IsOpen(); }
    void Flush() override { m_file.Flush(); }
    ErrorMode GetErrorMode() const override { return m_file.GetErrorMode(); }
    const quarn_wstring& GetName() const override { return m_file.GetName(); }
    std::int64_t GetPosition() override { return m_file.GetPosition(); }
    std::int64_t Read(void* io_buffer, std::int64_t in_size) override
    {
        return m_file.Read(io_buffer, in_size);
    }
    bool ReOpen(FileOpenMode in_mode) override { return m_file.ReOpen(in_mode); }
    std::int64_t Seek(std::int64_t in_offset, SeekDirection in_direction) override
    {
        return m_file.Seek(in_offset, in_direction);
    }
    void SetErrorMode(ErrorMode in_mode) override { m_file.SetErrorMode(in_mode); }
    std::int64_t Write(const void* in_buffer, std::int64_t in_size) override
    {
        return m_file.Write(in_buffer, in_size);
    }
    /// Text files are never extended: logs the refusal and returns -1 in every error mode.
    std::int64_t Extend(std::int64_t in_size) override;
    void Clear() override { m_file.Clear(); }
    void Close() override;

    std::int64_t GetSize() { return m_file.GetSize(); }

    /// Switches off the routine trace and log lines of Read and Write (see BinaryFile).
    void SuppressRoutineLogging() { m_file.SuppressRoutineLogging(); }

    /// Reads the next line into out_line without its line feed (a carriage return before it
    /// stays). True when a line was read, false at the end of the file with nothing read. A
    /// read error throws "IOErrorWContext" whatever the error mode; a NUL byte cuts the rest of
    /// its 4095-byte chunk. A closed file throws "BinaryFileNotOpen".
    bool ReadLine(std::string& out_line);

    /// Formats straight into the stream, adding no line end; in_varArgs is consumed. A write
    /// error throws "VFPrintFError" whatever the error mode, as does a closed file
    /// ("BinaryFileNotOpen").
    void WriteFormattedString(const char* in_format, va_list& in_varArgs)
        __attribute__((format(printf, 2, 0)));

    /// Writes exactly in_length bytes; any failure throws whatever the error mode.
    void WriteString(const char* in_string, std::size_t in_length);

    /// Writes one line feed.
    void WriteLine() { WriteString("\n", 1); }

private:
    BinaryFile m_file;
};

}  // namespace Support
}  // namespace Quarn

#endif
