// What OpenSSL said while it did a step: the calling thread's error queue, taken whole. OpenSSL 3
// keeps some failures for the process (a fetch that one failed allocation spoilt is not tried
// again), and its later calls fail in the words of other causes, or in none: what it queued is
// the one account of them. Read under a pass of the TLS library's gate.
#ifndef RAZIV_TLSLIBRARYREPORT_H
#define RAZIV_TLSLIBRARYREPORT_H

#include <string>

namespace Raziv {

class TlsLibraryReport {
 public:
  /// Takes the calling thread's error queue, leaving it empty.
  static TlsLibraryReport take();

  /// Whether the library queued any error.
  bool hasFailed() const { return m_first != 0; }
  /// Whether an allocation failed among them.
  bool isShortOfMemory() const { return m_isShortOfMemory; }
  /// Whether any of them is the library's own fault (isLibraryFault).
  bool hasLibraryFault() const { return m_hasLibraryFault; }
  /// The error that tells the failure: the first failed allocation, else the first error.
  unsigned long cause() const { return m_isShortOfMemory ? m_firstShortage : m_first; }
  /// The first error in the library's words (errorText); empty when nothing was queued.
  std::string words() const;

  /// Throws, when an allocation failed, boost::system::system_error with that error, told as
  /// the library's failure for want of memory (answered HY001).
  void throwIfShortOfMemory() const;

  /// One error in the library's words ("error:0A0C0100:SSL routines::malloc failure"), or by its
  /// number and kind where the library has no text for it (its strings may be what failed).
  static std::string errorText(unsigned long in_code);
  /// Whether in_code is a failed allocation.
  static bool isMemoryError(unsigned long in_code);
  /// Whether in_code tells of the library failing itself (an allocation, a fetch, an internal
  /// step, its algorithms) rather than of a file, a certificate, the system or the peer.
  static bool isLibraryFault(unsigned long in_code);

 private:
  unsigned long m_first = 0;
  unsigned long m_firstShortage = 0;
  bool m_isShortOfMemory = false;
  bool m_hasLibraryFault = false;
};

}  // namespace Raziv

#endif  // RAZIV_TLSLIBRARYREPORT_H
