// The parts of a connect string, "protocol=host:port[,host:port...][/path]", read as the whole
// string matches (.*)=(((.*):([0-9]+),?)+)(/.+)? with each group as greedy as the match allows:
// the protocol runs to the last "=" that still lets the rest match, and the host to the last ":"
// followed by digits that does. Read without a regular-expression library, whose process-wide
// state is destroyed at exit while a thread of the application may still connect.
#ifndef RAZIV_CONNECTSTRINGPARTS_H
#define RAZIV_CONNECTSTRINGPARTS_H

#include <string>

namespace Raziv {

struct ConnectStringParts {
  std::string protocol;   // before the "=", perhaps empty
  std::string hostPorts;  // from after the "=" to the path
  std::string host;       // of the last host:port, perhaps empty
  std::string port;       // of the last host:port: digits
  std::string path;       // a "/" and at least one more character, or empty when there is none

  /// The parts of in_text, or false when it is no connect string.
  static bool split(const std::string& in_text, ConnectStringParts& out_parts);
};

}  // namespace Raziv

#endif  // RAZIV_CONNECTSTRINGPARTS_H
