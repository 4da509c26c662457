#include "ConnectStringParts.h"

namespace Raziv {

namespace {

bool isDigit(char in_c) {
  return in_c >= '0' && in_c <= '9';
}

// Where the host:port list ends when its last port starts after the ":" at in_colon: past the
// port's digits and a "," after them, when what follows is nothing or a path. npos otherwise.
size_t endAfterPort(const std::string& in_text, size_t in_colon) {
  size_t end = in_colon + 1;
  while (end < in_text.size() && isDigit(in_text[end])) {
    ++end;
  }
  if (end == in_colon + 1) {
    return std::string::npos;
  }
  if (end < in_text.size() && in_text[end] == ',') {
    ++end;
  }
  const size_t rest = in_text.size() - end;
  return rest == 0 || (in_text[end] == '/' && rest >= 2) ? end : std::string::npos;
}

}  // namespace

bool ConnectStringParts::split(const std::string& in_text, ConnectStringParts& out_parts) {
  // Whether a ":" can end the list hangs on what follows it alone: the last that can is the
  // last host's, whatever "=" comes before it. Each digit is read for one ":" at most.
  size_t colon = in_text.rfind(':');
  size_t end = std::string::npos;
  while (colon != std::string::npos) {
    end = endAfterPort(in_text, colon);
    if (end != std::string::npos || colon == 0) {
      break;
    }
    colon = in_text.rfind(':', colon - 1);
  }
  if (end == std::string::npos || colon == 0) {
    return false;
  }
  const size_t equals = in_text.rfind('=', colon - 1);
  if (equals == std::string::npos) {
    return false;
  }
  out_parts.protocol = in_text.substr(0, equals);
  out_parts.hostPorts = in_text.substr(equals + 1, end - equals - 1);
  out_parts.host = in_text.substr(equals + 1, colon - equals - 1);
  size_t portEnd = colon + 1;
  while (portEnd < end && isDigit(in_text[portEnd])) {
    ++portEnd;
  }
  out_parts.port = in_text.substr(colon + 1, portEnd - colon - 1);
  out_parts.path = in_text.substr(end);
  return true;
}

}  // namespace Raziv
