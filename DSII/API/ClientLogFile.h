// The Raziv client's log as one of the driver's own log files: written through the driver's
// file handler, so that it rotates at the log size the user set and keeps at most the count of
// files the user set, like the driver's and the connections' logs beside it.
#ifndef QUARN_DSII_CLIENTLOGFILE_H
#define QUARN_DSII_CLIENTLOGFILE_H

#include "Support/AutoPtr.h"
#include "Support/FileHandler.h"
#include "raziv/LogSink.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Quarn {
namespace Orvan {

class ClientLogFile : public Raziv::LogSink {
public:
    /// The sink on in_fileName (narrow, in the application's encoding), rotated at
    /// in_maxFileSize bytes (0: never) into at most in_maxFileCount files (at least 1); null
    /// when the file cannot be opened.
    static std::unique_ptr<Raziv::LogSink> Open(const std::string& in_fileName,
                                                std::uint64_t in_maxFileSize,
                                                std::uint32_t in_maxFileCount);

    /// The client log's name for in_prefix (folder and file prefix): in_prefix, in_stamp and
    /// ".log" at the first ask, the same name for every later one, so that the connections of
    /// a process that log into one folder share one client log.
    static std::string NameFor(const std::string& in_prefix, const std::string& in_stamp);

    /// A line the file cannot take is dropped: the client's log must never fail its caller.
    void writeLine(const std::string& in_line) override;

private:
    explicit ClientLogFile(Support::FileHandler* in_file);

    Support::AutoPtr<Support::FileHandler> m_file;
};

}
}

#endif
