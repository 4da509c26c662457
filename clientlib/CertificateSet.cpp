#include "CertificateSet.h"

#include <openssl/err.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "TlsLibraryGate.h"
#include "TrustedCertificates.h"
#include "raziv/ForkGuard.h"

namespace Raziv {

namespace {

const X509_NAME* subjectOf(const OwnedX509& in_certificate) {
  return X509_get_subject_name(in_certificate.get());
}

bool isSubject(const X509_NAME* in_subject, const X509_NAME* in_name) {
  return in_name != nullptr && X509_NAME_cmp(in_subject, in_name) == 0;
}

// Taken while a set's certificate is parsed and published, for every set: the sets are shared by
// connections on several threads. Never destroyed; a fork finds it free.
std::mutex& parseLock() {
  alignas(std::mutex) static unsigned char s_storage[sizeof(std::mutex)];
  static std::mutex& s_mutex = *new (s_storage) std::mutex;
  return s_mutex;
}

const bool s_isParseLockForkGuarded = ForkGuard::guard(parseLock(), nullptr, "CertificateSet");

}  // namespace

CertificateSet::CertificateSet(std::vector<OwnedX509> in_certificates,
                               std::vector<OwnedX509Crl> in_crls)
    : m_crls(std::move(in_crls)) {
  (void)s_isParseLockForkGuarded;
  m_entries.reserve(in_certificates.size());
  for (OwnedX509& certificate : in_certificates) {
    m_entries.push_back(Entry{std::move(certificate), nullptr});  // reserved: never throws
  }
  std::stable_sort(m_entries.begin(), m_entries.end(),
                   [](const Entry& in_left, const Entry& in_right) {
                     return X509_NAME_cmp(subjectOf(in_left.read), subjectOf(in_right.read)) < 0;
                   });
  // The same certificate twice in one source is kept once, the first time it is named: the store
  // would take it once. Equal ones have equal subjects, and the sort kept their order.
  std::vector<bool> isRepeated(m_entries.size(), false);
  for (size_t begin = 0, end = 0; begin < m_entries.size(); begin = end) {
    for (end = begin + 1;
         end < m_entries.size() &&
         X509_NAME_cmp(subjectOf(m_entries[begin].read), subjectOf(m_entries[end].read)) == 0;
         ++end) {
    }
    if (end - begin < 2) {
      continue;
    }
    std::vector<std::string> encodings;
    for (size_t at = begin; at < end; ++at) {
      encodings.push_back(CertificatePool::encodingOf(m_entries[at].read.get()));
      isRepeated[at] = std::find(encodings.begin(), encodings.end() - 1, encodings.back()) !=
                       encodings.end() - 1;
    }
  }
  size_t kept = 0;
  m_bytes = sizeof(*this) + m_crls.size() * 4096;
  for (size_t at = 0; at < m_entries.size(); ++at) {
    if (isRepeated[at]) {
      continue;
    }
    // As a parsed certificate is counted (about six times its encoding), with what was read kept
    // beside it.
    const int length = i2d_X509_AUX(m_entries[at].read.get(), nullptr);
    m_bytes += 12 * static_cast<size_t>(std::max(length, 0)) + 2048 + sizeof(Entry);
    std::swap(m_entries[kept++], m_entries[at]);
  }
  m_entries.resize(kept);
  ERR_clear_error();
}

CertificateSet::~CertificateSet() {
  const TlsLibraryGate::Pass pass;
  if (!pass) {
    for (OwnedX509Crl& crl : m_crls) {
      (void)crl.release();
    }
    for (Entry& entry : m_entries) {
      (void)entry.read.release();
    }
  }
  // Freed here, while the pass is held: the members go after it. The certificates' own release
  // takes a pass of its own.
  m_crls.clear();
  m_entries.clear();
}

HeldX509 CertificateSet::certificateOf(const Entry& in_entry, bool& out_isKept) const {
  std::lock_guard<std::mutex> lock(parseLock());
  out_isKept = true;
  if (in_entry.parsed) {
    return in_entry.parsed;
  }
  const std::string encoding = CertificatePool::encodingOf(in_entry.read.get());
  ERR_clear_error();
  const auto* cursor = reinterpret_cast<const unsigned char*>(encoding.data());
  OwnedX509 certificate(d2i_X509_AUX(nullptr, &cursor, static_cast<long>(encoding.size())));
  if (!certificate) {
    // Its encoding was read once: only a shortage fails it, but for an encoding the library
    // writes and cannot read again, which is passed over.
    if (TrustedCertificates::hadShortage()) {
      throw std::bad_alloc();
    }
    return nullptr;
  }
  CertificatePool::Held held = CertificatePool::hold(std::move(certificate));
  out_isKept = held.isShared;
  if (out_isKept) {
    in_entry.parsed = held.certificate;
  }
  return std::move(held.certificate);
}

bool CertificateSet::addMatches(X509_STORE* io_store, const X509_NAME* in_name, X509*& out_first,
                                std::vector<HeldX509>& io_unkept) const {
  out_first = nullptr;
  auto at = std::lower_bound(m_entries.begin(), m_entries.end(), in_name,
                             [](const Entry& in_entry, const X509_NAME* in_wanted) {
                               return X509_NAME_cmp(subjectOf(in_entry.read), in_wanted) < 0;
                             });
  for (; at != m_entries.end() && isSubject(subjectOf(at->read), in_name); ++at) {
    bool isKept = true;
    const HeldX509 certificate = certificateOf(*at, isKept);
    if (!certificate) {
      continue;
    }
    if (!isKept) {
      io_unkept.push_back(certificate);  // before the store may hand it out
    }
    // A certificate the store holds already counts as added.
    if (X509_STORE_add_cert(io_store, certificate.get()) != 1) {
      return false;
    }
    if (out_first == nullptr) {
      out_first = certificate.get();
    }
  }
  return true;
}

bool CertificateSet::addCrls(X509_STORE* io_store) const {
  for (const OwnedX509Crl& crl : m_crls) {
    if (X509_STORE_add_crl(io_store, crl.get()) != 1) {
      return false;
    }
  }
  return true;
}

}  // namespace Raziv
