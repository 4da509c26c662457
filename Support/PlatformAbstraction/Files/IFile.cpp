/*
 * Gives every kind of file an all-or-nothing read on top of its own Read, and a scope guard that
 * makes a file throw on errors for a while. ReadFully uses the guard, so its callers get an
 * exception whatever error mode the file had.
 */
#include "Support/IFile.h"

#include "PlatformAbstraction/Files/FileReporting.h"
#include "Support/QuarnAbort.h"
#include "Support/QuarnThrow.h"

#include <string>

namespace Quarn {
namespace Support {

IFile::ExceptionEnabler::ExceptionEnabler(IFile& io_file)
    : m_file(io_file),
      m_savedMode(io_file.GetErrorMode())
{
    if (ERRORMODE_THROW != m_savedMode)
        m_file.SetErrorMode(ERRORMODE_THROW);
}

IFile::ExceptionEnabler::~ExceptionEnabler()
{
    // The cast turns negative values into huge ones, so one comparison admits just 0 and 1. A
    // destructor must not throw, hence the abort.
    if (static_cast<unsigned int>(m_savedMode) > 1u)
        Impl::AbortNoThrow(__func__, __FILE__, __LINE__, "Invalid error mode %d",
                           static_cast<long>(m_savedMode));
    if (ERRORMODE_THROW != m_savedMode)
        m_file.SetErrorMode(m_savedMode);
}

void IFile::ReadFully(void* io_buffer, std::int64_t in_size)
{
    QUARN_ASSERT(in_size >= 0);
    if (0 == in_size)
        return;

    ExceptionEnabler enabler(*this);
    // Taken before Read moves the position, for the message: 100 bytes wanted at 500 with 40 read
    // reports 100, 500 and 40.
    const std::int64_t start = GetPosition();
    const std::int64_t bytesRead = Read(io_buffer, in_size);
    QUARN_ASSERT(bytesRead >= 0);
    QUARN_ASSERT(bytesRead <= in_size);
    if (bytesRead < in_size)
    {
        QUARN_THROW(
            Impl::FileException("ReadFullyEOF", {quarn_wstring(std::to_string(in_size)), GetName(),
                                                 quarn_wstring(std::to_string(start)),
                                                 quarn_wstring(std::to_string(bytesRead))}));
    }
}

}  // namespace Support
}  // namespace Quarn
