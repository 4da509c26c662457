/*
 * Empties the calling thread's OpenSSL error queue into one report, noting the earliest error, the
 * earliest memory shortage and whether OpenSSL itself failed rather than judged its input. Reading
 * the queue removes its entries, so the throw and the wording work from the report afterwards.
 */
#include "TlsLibraryReport.h"

#include <openssl/err.h>

#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

#include <cstdio>

namespace Raziv {

TlsLibraryReport TlsLibraryReport::take() {
  TlsLibraryReport report;
  for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
    if (report.m_first == 0) {
      report.m_first = code;
    }
    // A shortage may be queued behind another error: for A, shortage, B, the first error is A and
    // the first shortage is the second entry.
    if (!report.m_isShortOfMemory && isMemoryError(code)) {
      report.m_isShortOfMemory = true;
      report.m_firstShortage = code;
    }
    report.m_hasLibraryFault = report.m_hasLibraryFault || isLibraryFault(code);
  }
  return report;
}

void TlsLibraryReport::throwIfShortOfMemory() const {
  if (m_isShortOfMemory) {
    throw boost::system::system_error(
        boost::system::error_code(static_cast<int>(m_firstShortage),
                                  boost::asio::error::get_ssl_category()),
        "this system's TLS library failed for want of memory");
  }
}

std::string TlsLibraryReport::words() const {
  return m_first == 0 ? std::string() : errorText(m_first);
}

std::string TlsLibraryReport::errorText(unsigned long in_code) {
  // Without a reason string OpenSSL's own text would give only numbers for the reason.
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

bool TlsLibraryReport::isLibraryFault(unsigned long in_code) {
  if (ERR_SYSTEM_ERROR(in_code)) {
    return false;  // the system's word on a file or the network
  }
  // A step passed up from another part of the library names that part (ERR_R_X509_LIB, ...).
  const int reason = ERR_GET_REASON(in_code);
  // Raised in the SSL part, ERR_R_EVP_LIB yields ERR_LIB_EVP, a fault, and ERR_R_X509_LIB yields
  // ERR_LIB_X509, a verdict. ERR_R_MALLOC_FAILURE matches no case below, so it is a fault
  // whichever part raised it.
  const int part = (reason & ERR_RFLAG_COMMON) != 0 ? reason & ~ERR_RFLAG_COMMON
                                                    : static_cast<int>(ERR_GET_LIB(in_code));
  // Only the parts that judge what was read or sent give verdicts.
  switch (part) {
    case ERR_LIB_SYS:
    case ERR_LIB_BIO:
    case ERR_LIB_PEM:
    case ERR_LIB_ASN1:
    case ERR_LIB_X509:
    case ERR_LIB_X509V3:
    case ERR_LIB_SSL:
      return false;
    default:
      return true;
  }
}

}  // namespace Raziv
