// The one interface through which the support library reads and writes files. A file object
// opens its file when it is made and closes it when it goes; every operation reports failure
// either by its result (after tracing and logging it) or by throwing, as the error mode says.
#ifndef QUARN_SUPPORT_IFILE_H
#define QUARN_SUPPORT_IFILE_H

#include "Support/FileOpenMode.h"
#include "Support/UnsafeSharedObject.h"
#include "Support/quarn_wstring.h"

#include <cstdint>

namespace Quarn {
namespace Support {

class IFile : public UnsafeSharedObject {
public:
    enum ErrorMode
    {
        // Trace, log at ERROR and answer -1 (sizes and positions) or false. The initial mode.
        ERRORMODE_RETURN = 0,
        // Throw a ProductException.
        ERRORMODE_THROW = 1
    };

    enum SeekDirection
    {
        DIRECTION_FORWARD = 1,     // from the current position
        DIRECTION_BACKWARD = 2,    // from the current position, offset negated
        DIRECTION_FROM_START = 3,  // from the start of the file
        DIRECTION_FROM_END = 4     // from the end of the file
    };

    /// Switches a file to ERRORMODE_THROW for the guard's scope and back to the mode it found.
    /// Operations that rely on exceptions for their own error handling hold one.
    class ExceptionEnabler {
    public:
        explicit ExceptionEnabler(IFile& io_file);
        ~ExceptionEnabler();

        ExceptionEnabler(const ExceptionEnabler&) = delete;
        ExceptionEnabler& operator=(const ExceptionEnabler&) = delete;

    private:
        IFile& m_file;
        ErrorMode m_savedMode;
    };

    ~IFile() override {}

    virtual bool IsOpen() = 0;

    /// Pushes buffered data to the system.
    virtual void Flush() = 0;

    virtual ErrorMode GetErrorMode() const = 0;

    /// The name exactly as the file was opened with.
    virtual const quarn_wstring& GetName() const = 0;

    /// The current position, or -1.
    virtual std::int64_t GetPosition() = 0;

    /// Reads up to in_size bytes; returns the count read (short at the end of the file), or -1.
    virtual std::int64_t Read(void* io_buffer, std::int64_t in_size) = 0;

    /// Reads exactly in_size bytes or throws "ReadFullyEOF", whatever the error mode.
    virtual void ReadFully(void* io_buffer, std::int64_t in_size);

    /// Reopens the same name in another mode; true on success.
    virtual bool ReOpen(FileOpenMode in_mode) = 0;

    /// Moves the position; returns the new one, or -1.
    virtual std::int64_t Seek(std::int64_t in_offset, SeekDirection in_direction) = 0;

    /// A mode other than the two above throws InvalidArgumentException.
    virtual void SetErrorMode(ErrorMode in_mode) = 0;

    /// Writes in_size bytes; returns the count written, or -1.
    virtual std::int64_t Write(const void* in_buffer, std::int64_t in_size) = 0;

    /// Grows the file to in_size bytes (the new bytes read as zero) and moves to its start;
    /// returns in_size, or -1. A file is never shrunk this way.
    virtual std::int64_t Extend(std::int64_t in_size) = 0;

    /// Empties the file; throws on failure whatever the error mode.
    virtual void Clear() = 0;

    /// Closes the file if it is open.
    virtual void Close() = 0;
};

}  // namespace Support
}  // namespace Quarn

#endif
