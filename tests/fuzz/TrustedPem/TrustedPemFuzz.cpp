// The PEM text of a file of trusted certificates, of the system's bundle and of a hashed folder's
// entry, read by the client's readers with the client log off and at its most detailed, and
// judged against the TLS library's own loaders reading the same bytes as a file: a bundle as
// X509_load_cert_crl_file loads it (all or none), an entry as the hashed-folder lookup loads it
// (X509_load_cert_file: certificates in turn, up to the first it cannot read, and whether the
// lookup goes on to the next index). The input's first four bytes are the hash the entry is read
// for; up to three subject hashes of the certificates the loaders read are tried too, so that an
// entry's matches are reached. What was read becomes a certificate set, and every certificate's
// subject is looked up in it. Nothing reaches protobuf's log handler, the application's.
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "CertificateSet.h"
#include "ClientLog.h"
#include "FuzzCheck.h"
#include "TlsLibraryGate.h"
#include "TrustedCertificates.h"

using namespace Raziv;

namespace {

using DerSet = std::set<std::string>;

struct StoreFree {
  void operator()(X509_STORE* in_store) const { X509_STORE_free(in_store); }
};
using OwnedStore = std::unique_ptr<X509_STORE, StoreFree>;

std::string derOf(X509* in_certificate) {
  unsigned char* der = nullptr;
  const int size = i2d_X509(in_certificate, &der);
  FUZZ_CHECK(size > 0);
  std::string out(reinterpret_cast<const char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  return out;
}

std::string derOf(X509_CRL* in_crl) {
  unsigned char* der = nullptr;
  const int size = i2d_X509_CRL(in_crl, &der);
  FUZZ_CHECK(size > 0);
  std::string out(reinterpret_cast<const char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  return out;
}

unsigned long subjectHash(X509* in_certificate, bool& out_isHashed) {
  int isHashed = 0;
  const unsigned long hash =
      X509_NAME_hash_ex(X509_get_subject_name(in_certificate), nullptr, nullptr, &isHashed);
  out_isHashed = isHashed == 1;
  return hash;
}

// The input as a file the TLS library's loaders open by name: a memory file, one for the run.
class InputFile {
 public:
  InputFile() : m_fd(memfd_create("trusted-pem-fuzz", MFD_CLOEXEC)) {
    FUZZ_CHECK(m_fd >= 0);
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
  }

  void write(const std::string& in_content) {
    FUZZ_CHECK(ftruncate(m_fd, 0) == 0);
    size_t done = 0;
    while (done < in_content.size()) {
      const ssize_t count = pwrite(m_fd, in_content.data() + done, in_content.size() - done,
                                   static_cast<off_t>(done));
      FUZZ_CHECK(count > 0);
      done += static_cast<size_t>(count);
    }
  }

  const std::string& path() const { return m_path; }

 private:
  int m_fd;
  std::string m_path;
};

// What the library's loader put in a fresh store from the file: its certificates with their
// subjects' hashes, its revocation lists, and the loader's count.
struct Loaded {
  struct Certificate {
    bool isHashed;
    unsigned long hash;
    std::string der;
  };
  int count = 0;
  std::vector<Certificate> certificates;
  DerSet crls;

  DerSet allCertificates() const {
    DerSet out;
    for (const Certificate& certificate : certificates) {
      out.insert(certificate.der);
    }
    return out;
  }
  /// Those a lookup of the hashed name in_hash finds.
  DerSet certificatesOf(unsigned long in_hash) const {
    DerSet out;
    for (const Certificate& certificate : certificates) {
      if (certificate.isHashed && certificate.hash == in_hash) {
        out.insert(certificate.der);
      }
    }
    return out;
  }
};

Loaded loadAsLibrary(const std::string& in_path, bool in_isEntry) {
  OwnedStore store(X509_STORE_new());
  FUZZ_CHECK(store != nullptr);
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store.get(), X509_LOOKUP_file());
  FUZZ_CHECK(lookup != nullptr);
  Loaded out;
  out.count = in_isEntry ? X509_load_cert_file(lookup, in_path.c_str(), X509_FILETYPE_PEM)
                         : X509_load_cert_crl_file(lookup, in_path.c_str(), X509_FILETYPE_PEM);
  ERR_clear_error();
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
    if (X509* certificate = X509_OBJECT_get0_X509(object)) {
      bool isHashed = false;
      const unsigned long hash = subjectHash(certificate, isHashed);
      out.certificates.push_back({isHashed, hash, derOf(certificate)});
    } else if (X509_CRL* crl = X509_OBJECT_get0_X509_CRL(object)) {
      out.crls.insert(derOf(crl));
    }
  }
  return out;
}

template <typename Owned>
DerSet dersOf(const std::vector<Owned>& in_objects) {
  DerSet out;
  for (const Owned& object : in_objects) {
    out.insert(derOf(object.get()));
  }
  return out;
}

// parseHashedEntry's result, whether it says nothing (void) or whether the folder's lookup goes
// on to the next index (bool): checked against the library's loader when it says.
template <typename Read>
void readEntry(Read&& in_read, const Loaded& in_entry) {
  if constexpr (std::is_same<decltype(in_read()), bool>::value) {
    const bool goesOn = in_read();
    FUZZ_CHECK(goesOn == (in_entry.count != 0));
  } else {
    in_read();
  }
}

void readAll(const std::string& in_content, const std::vector<unsigned long>& in_hashes,
             const Loaded& in_bundle, const Loaded& in_entry, FuzzTest::ClientLogLevel in_log) {
  const LogScope scope(&FuzzTest::clientLog(in_log));
  std::vector<OwnedX509> certificates;
  std::vector<OwnedX509Crl> crls;
  std::string error;
  const bool isParsed = TrustedCertificates::parseBundle(in_content, certificates, crls, error);
  FUZZ_CHECK(isParsed == (in_bundle.count > 0));
  FUZZ_CHECK(isParsed || (!error.empty() && certificates.empty() && crls.empty()));
  FUZZ_CHECK(dersOf(certificates) == in_bundle.allCertificates());
  FUZZ_CHECK(dersOf(crls) == in_bundle.crls);

  for (size_t i = 0; i < in_hashes.size(); ++i) {
    std::vector<OwnedX509> matches;
    readEntry(
        [&] { return TrustedCertificates::parseHashedEntry(in_content, in_hashes[i], matches); },
        in_entry);
    FUZZ_CHECK(dersOf(matches) == in_entry.certificatesOf(in_hashes[i]));
    for (OwnedX509& match : matches) {
      certificates.push_back(std::move(match));
    }
  }

  // Every certificate read is found by its subject, and adds itself to the store. The subjects
  // are copied: the set holds one certificate for equal ones, and frees the others.
  std::vector<std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)>> asked;
  for (const OwnedX509& certificate : certificates) {
    asked.emplace_back(X509_NAME_dup(X509_get_subject_name(certificate.get())), &X509_NAME_free);
    FUZZ_CHECK(asked.back() != nullptr);
  }
  const DerSet all = dersOf(certificates);
  try {
    const CertificateSet set(std::move(certificates), std::move(crls));
    std::vector<HeldX509> unkept;
    OwnedStore store(X509_STORE_new());
    FUZZ_CHECK(store != nullptr);
    for (const auto& name : asked) {
      const X509_NAME* subject = name.get();
      X509* first = nullptr;
      FUZZ_CHECK(set.addMatches(store.get(), subject, first, unkept));
      FUZZ_CHECK(first != nullptr && X509_NAME_cmp(X509_get_subject_name(first), subject) == 0);
    }
    DerSet added;
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      if (X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) {
        added.insert(derOf(certificate));
      }
    }
    FUZZ_CHECK(added == all);
  } catch (const std::bad_alloc&) {
    // The set is not kept when the library ran short of memory as it filled the fields (under
    // libFuzzer an allocation that fails ends the run instead).
  }
  ERR_clear_error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  FuzzTest::watchProtobufLog();
  const TlsLibraryGate::Pass pass;
  FUZZ_CHECK(pass);
  static InputFile& s_file = *new InputFile();
  FuzzTest::InputReader reader(in_data, in_size);
  const unsigned long inputHash = reader.take<uint32_t>();
  const std::string content = reader.rest();
  s_file.write(content);

  const Loaded bundle = loadAsLibrary(s_file.path(), false);
  const Loaded entry = loadAsLibrary(s_file.path(), true);
  // The input's hash, and a few of the subjects' own (the names a lookup asks for).
  std::vector<unsigned long> hashes{inputHash};
  for (const Loaded* loaded : {&entry, &bundle}) {
    for (const Loaded::Certificate& certificate : loaded->certificates) {
      if (certificate.isHashed && hashes.size() < 4 &&
          std::find(hashes.begin(), hashes.end(), certificate.hash) == hashes.end()) {
        hashes.push_back(certificate.hash);
      }
    }
  }
  for (const FuzzTest::ClientLogLevel log :
       {FuzzTest::ClientLogLevel::OFF, FuzzTest::ClientLogLevel::TRACE}) {
    readAll(content, hashes, bundle, entry, log);
  }
  return 0;
}
