#include "CertificateSet.h"

#include <openssl/err.h>

#include <algorithm>
#include <new>
#include <unordered_set>
#include <utility>

#include "TlsLibraryGate.h"
#include "TrustedCertificates.h"

namespace Raziv {

namespace {

bool heldSubjectBefore(const HeldX509& in_left, const HeldX509& in_right) {
  return X509_NAME_cmp(X509_get_subject_name(in_left.get()),
                       X509_get_subject_name(in_right.get())) < 0;
}

bool isSubject(X509* in_certificate, const X509_NAME* in_name) {
  return in_name != nullptr && X509_NAME_cmp(X509_get_subject_name(in_certificate), in_name) == 0;
}

}  // namespace

CertificateSet::CertificateSet(std::vector<OwnedX509> in_certificates,
                               std::vector<OwnedX509Crl> in_crls)
    : m_crls(std::move(in_crls)) {
  std::vector<CertificatePool::Held> held;
  held.reserve(in_certificates.size());
  for (OwnedX509& certificate : in_certificates) {
    held.push_back(CertificatePool::hold(std::move(certificate)));  // reserved: never throws
  }
  // The same certificate twice in one source is held once, the first time it is named: the
  // store would take it once.
  std::unordered_set<X509*> seen;
  seen.reserve(held.size());
  held.erase(std::remove_if(held.begin(), held.end(),
                            [&](const CertificatePool::Held& in_held) {
                              return !seen.insert(in_held.certificate.get()).second;
                            }),
             held.end());
  m_bytes = sizeof(*this) + m_crls.size() * 4096;
  m_certificates.reserve(held.size());
  for (CertificatePool::Held& certificate : held) {
    m_isKeepable = m_isKeepable && certificate.isShared;
    m_bytes += certificate.bytes + sizeof(HeldX509);
    m_certificates.push_back(std::move(certificate.certificate));  // reserved: never throws
  }
  std::stable_sort(m_certificates.begin(), m_certificates.end(), &heldSubjectBefore);
  ERR_clear_error();
}

CertificateSet::~CertificateSet() {
  const TlsLibraryGate::Pass pass;
  if (!pass) {
    for (OwnedX509Crl& crl : m_crls) {
      (void)crl.release();
    }
  }
  // Freed here, while the pass is held: the members go after it. The certificates' own release
  // takes a pass of its own.
  m_crls.clear();
  m_certificates.clear();
}

bool CertificateSet::addMatches(X509_STORE* io_store, const X509_NAME* in_name,
                                X509*& out_first) const {
  out_first = nullptr;
  auto at = std::lower_bound(m_certificates.begin(), m_certificates.end(), in_name,
                             [](const HeldX509& in_certificate, const X509_NAME* in_wanted) {
                               return X509_NAME_cmp(X509_get_subject_name(in_certificate.get()),
                                                    in_wanted) < 0;
                             });
  for (; at != m_certificates.end() && isSubject(at->get(), in_name); ++at) {
    // A certificate the store holds already counts as added.
    if (X509_STORE_add_cert(io_store, at->get()) != 1) {
      return false;
    }
    if (out_first == nullptr) {
      out_first = at->get();
    }
  }
  return true;
}

bool CertificateSet::addAll(X509_STORE* io_store, const X509_NAME* in_name,
                            X509*& out_first) const {
  out_first = nullptr;
  for (const HeldX509& certificate : m_certificates) {
    if (X509_STORE_add_cert(io_store, certificate.get()) != 1) {
      return false;
    }
    if (out_first == nullptr && isSubject(certificate.get(), in_name)) {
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
