/*
 * Carries the Raziv client's log lines into the driver's file handler. A caller first gets the
 * name that the whole process shares for a prefix, then opens a sink on it, which holds its own
 * handler. Exceptions raised while opening or writing end here in a trace.
 */
#include "API/ClientLogFile.h"

#include "Support/Exceptions/ErrorException.h"

#include "raziv/ForkGuard.h"

#include <cstdarg>
#include <map>
#include <mutex>

namespace Quarn {
namespace Orvan {

namespace {

// The handler takes its line as a format and its arguments.
void WriteFormatted(Support::FileHandler& io_file, const char* in_format, ...)
    __attribute__((format(printf, 2, 3)));

void WriteFormatted(Support::FileHandler& io_file, const char* in_format, ...)
{
    va_list args;
    va_start(args, in_format);
    try
    {
        io_file.WriteFormattedLine(in_format, args, false);
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
    }
    // Reached after a failed write too, because the handler above swallows the exception: a
    // va_start must be matched by va_end.
    va_end(args);
}

}

std::unique_ptr<Raziv::LogSink> ClientLogFile::Open(const std::string& in_fileName,
                                                    std::uint64_t in_maxFileSize,
                                                    std::uint32_t in_maxFileCount)
{
    try
    {
        std::unique_ptr<ClientLogFile> sink(new ClientLogFile(new Support::FileHandler(
            Support::quarn_wstring(in_fileName), in_maxFileSize, in_maxFileCount)));
        // A file that cannot be written need not throw: the sink is then destroyed on leaving this
        // block and the caller gets null.
        if (sink->m_file->CanWrite())
            return sink;
    }
    catch (...)
    {
        QUARN_ERROR_TRACE();
    }
    return nullptr;
}

std::string ClientLogFile::NameFor(const std::string& in_prefix, const std::string& in_stamp)
{
    static std::mutex s_lock;
    [[maybe_unused]] static const bool s_isLockGuarded = Raziv::ForkGuard::guard(s_lock);
    // Never destroyed: a connection may be made while the process exits.
    static auto* const s_names = new std::map<std::string, std::string>();
    std::lock_guard<std::mutex> guard(s_lock);
    // An existing entry wins over the new stamp: prefix "p" with stamp "1" and later with "2"
    // gives "p1.log" both times.
    return s_names->emplace(in_prefix, in_prefix + in_stamp + ".log").first->second;
}

ClientLogFile::ClientLogFile(Support::FileHandler* in_file)
    : m_file(in_file)
{
}

void ClientLogFile::writeLine(const std::string& in_line)
{
    // The fixed format keeps a percent sign in the line, as in "50% done", from being read as a
    // conversion.
    WriteFormatted(*m_file, "%s", in_line.c_str());
}

}
}
