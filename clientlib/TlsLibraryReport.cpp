#include "TlsLibraryReport.h"

#include <openssl/err.h>

#include <cstdio>
#include <functional>

namespace Raziv {

TlsLibraryReport TlsLibraryReport::take() {
  TlsLibraryReport report;
  const char* file = nullptr;
  int line = 0;
  for (unsigned long code = ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr); code != 0;
       code = ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr)) {
    if (report.m_first == 0) {
      report.m_first = code;
    }
    report.m_isShortOfMemory = report.m_isShortOfMemory || isMemoryError(code);
    char place[32];
    std::snprintf(place, sizeof place, "%lx:%d;", code, line);
    report.m_places += place;
    report.m_places += file != nullptr ? file : "";
  }
  return report;
}

size_t TlsLibraryReport::fingerprint() const {
  const size_t hashed = std::hash<std::string>()(m_places);
  return hashed != 0 ? hashed : 1;
}

std::string TlsLibraryReport::words() const {
  return m_first == 0 ? std::string() : errorText(m_first);
}

std::string TlsLibraryReport::errorText(unsigned long in_code) {
  if (ERR_reason_error_string(in_code) != nullptr) {
    char text[256] = {};
    ERR_error_string_n(in_code, text, sizeof text);
    return text;
  }
  char text[96];
  std::snprintf(
      text, sizeof text, "error:%08lX (%s)", in_code,
      isMemoryError(in_code) ? "a failed allocation" : "the TLS library has no words for it");
  return text;
}

bool TlsLibraryReport::isMemoryError(unsigned long in_code) {
  return ERR_GET_REASON(in_code) == ERR_R_MALLOC_FAILURE;
}

}  // namespace Raziv
