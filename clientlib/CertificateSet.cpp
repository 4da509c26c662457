#include "CertificateSet.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <new>
#include <utility>

#include "TlsLibraryGate.h"
#include "TrustedCertificates.h"

namespace Raziv {

namespace {

bool subjectBefore(const OwnedX509& in_left, const OwnedX509& in_right) {
  return X509_NAME_cmp(X509_get_subject_name(in_left.get()),
                       X509_get_subject_name(in_right.get())) < 0;
}

}  // namespace

CertificateSet::CertificateSet(std::vector<OwnedX509> in_certificates,
                               std::vector<OwnedX509Crl> in_crls)
    : m_certificates(std::move(in_certificates)), m_crls(std::move(in_crls)) {
  ERR_clear_error();
  bool isSpoilt = false;
  for (const OwnedX509& certificate : m_certificates) {
    // Fills the extensions' cache (key identifiers, constraints, the fingerprint) that
    // verification and comparisons read; its outcome is the verifier's to judge.
    (void)X509_check_purpose(certificate.get(), -1, 0);
    isSpoilt = TrustedCertificates::hadShortage() || isSpoilt;
    // The parse keeps a certificate whose key it could not decode, silently; asked again, the
    // library decodes it anew and tells why it failed, or that it now succeeds (an internal
    // error), which only a shortage at the parse explains.
    if (X509_get0_pubkey(certificate.get()) == nullptr) {
      for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
        const int reason = ERR_GET_REASON(code);
        isSpoilt = isSpoilt || reason == ERR_R_MALLOC_FAILURE || reason == ERR_R_INTERNAL_ERROR;
      }
    }
  }
  // A field a shortage left unfilled would stay so in every connection that shares the set.
  if (isSpoilt) {
    throw std::bad_alloc();
  }
  std::stable_sort(m_certificates.begin(), m_certificates.end(), &subjectBefore);
}

CertificateSet::~CertificateSet() {
  const TlsLibraryGate::Pass pass;
  if (!pass) {
    for (OwnedX509& certificate : m_certificates) {
      (void)certificate.release();
    }
    for (OwnedX509Crl& crl : m_crls) {
      (void)crl.release();
    }
  }
  // Freed here, while the pass is held: the members go after it.
  m_certificates.clear();
  m_crls.clear();
}

bool CertificateSet::addMatches(X509_STORE* io_store, const X509_NAME* in_name,
                                X509*& out_first) const {
  out_first = nullptr;
  auto at = std::lower_bound(m_certificates.begin(), m_certificates.end(), in_name,
                             [](const OwnedX509& in_certificate, const X509_NAME* in_wanted) {
                               return X509_NAME_cmp(X509_get_subject_name(in_certificate.get()),
                                                    in_wanted) < 0;
                             });
  for (;
       at != m_certificates.end() && X509_NAME_cmp(X509_get_subject_name(at->get()), in_name) == 0;
       ++at) {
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

bool CertificateSet::addCrls(X509_STORE* io_store) const {
  for (const OwnedX509Crl& crl : m_crls) {
    if (X509_STORE_add_crl(io_store, crl.get()) != 1) {
      return false;
    }
  }
  return true;
}

}  // namespace Raziv
