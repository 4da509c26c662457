// Where the client log's lines go. By default the client appends them to its own file; a host
// that keeps its log files itself (rotating them by size, removing the oldest) hands the client
// a factory that opens one of its own files instead.
#ifndef RAZIV_LOGSINK_H
#define RAZIV_LOGSINK_H

#include <functional>
#include <memory>
#include <string>

namespace Raziv {

class LogSink {
 public:
  virtual ~LogSink() = default;

  /// Writes one whole line (its end of line is the sink's to add) and flushes it. Called under
  /// the log's lock, so never twice at once; must neither log nor throw.
  virtual void writeLine(const std::string& in_line) = 0;
};

/// Opens a sink on the file name the log chose; null when that file cannot be written. Must
/// not throw.
using LogSinkFactory = std::function<std::unique_ptr<LogSink>(const std::string& in_fileName)>;

}  // namespace Raziv

#endif  // RAZIV_LOGSINK_H
