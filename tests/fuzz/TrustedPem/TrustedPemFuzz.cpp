// The bytes of a file of trusted certificates (TrustedCerts), made into a connection's store with
// the client log off and at its most detailed, and judged against the TLS library's own loader
// reading the same file into a store of its own: the file is refused just when the loader fails,
// and the store holds just the certificates and revocation lists the loader's store holds. The
// default locations are an empty file and an empty folder, so that the file alone fills it.
// Nothing reaches protobuf's log handler, the application's.
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <fstream>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "ClientLog.h"
#include "FuzzCheck.h"
#include "TlsLibraryGate.h"
#include "TrustStores.h"

using namespace Raziv;

namespace {

using DerSet = std::set<std::string>;

template <typename T, int (*ToDer)(const T*, unsigned char**)>
std::string derOf(const T* in_object) {
  unsigned char* der = nullptr;
  const int size = ToDer(in_object, &der);
  FUZZ_CHECK(size > 0);
  std::string out(reinterpret_cast<const char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  return out;
}

// Every object of in_store, each kind by its encoding.
DerSet dersOf(X509_STORE* in_store) {
  DerSet ders;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(in_store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    const X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
    if (const X509* certificate = X509_OBJECT_get0_X509(object)) {
      ders.insert("certificate " + derOf<X509, i2d_X509>(certificate));
    } else if (const X509_CRL* crl = X509_OBJECT_get0_X509_CRL(object)) {
      ders.insert("crl " + derOf<X509_CRL, i2d_X509_CRL>(crl));
    }
  }
  return ders;
}

// A folder of the run's own, holding the trusted file, an empty default file and an empty
// default folder, named by the environment before the first input; removed as the run exits.
class Locations {
 public:
  Locations() {
    char folder[] = "/tmp/trusted-pem-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(folder) != nullptr);
    m_folder = folder;
    const std::string empty = m_folder + "/empty.pem";
    std::ofstream(empty).flush();
    const std::string certs = m_folder + "/certs";
    FUZZ_CHECK(mkdir(certs.c_str(), 0700) == 0);
    FUZZ_CHECK(setenv("SSL_CERT_FILE", empty.c_str(), 1) == 0);
    FUZZ_CHECK(setenv("SSL_CERT_DIR", certs.c_str(), 1) == 0);
    s_folder = new std::string(m_folder);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*s_folder, ignored);
    });
  }

  // Writes in_content as the trusted file: a new file each time, so that each input has an
  // identity of its own.
  const std::string& write(const std::string& in_content) {
    m_path = m_folder + "/trusted-" + std::to_string(++m_count % 4) + ".pem";
    const std::string staged = m_path + ".next";
    {
      std::ofstream out(staged, std::ios::binary | std::ios::trunc);
      out.write(in_content.data(), static_cast<std::streamsize>(in_content.size()));
      FUZZ_CHECK(out.good());
    }
    FUZZ_CHECK(rename(staged.c_str(), m_path.c_str()) == 0);
    return m_path;
  }

 private:
  static std::string* s_folder;  // never freed: read as the run exits
  std::string m_folder;
  std::string m_path;
  unsigned m_count = 0;
};

std::string* Locations::s_folder = nullptr;

void judge(const std::string& in_path, FuzzTest::ClientLogLevel in_log) {
  const LogScope scope(&FuzzTest::clientLog(in_log));
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> oracle(X509_STORE_new(),
                                                                 &X509_STORE_free);
  FUZZ_CHECK(oracle != nullptr);
  const bool isLoaded = X509_STORE_load_file_ex(oracle.get(), in_path.c_str(), nullptr, nullptr) == 1;
  ERR_clear_error();
  std::string failedPath;
  std::string error;
  try {
    const std::shared_ptr<const TrustStore> store =
        TrustStores::obtain(true, in_path, ConnectDeadline(), failedPath, error);
    FUZZ_CHECK((store != nullptr) == isLoaded);
    FUZZ_CHECK(store != nullptr || (failedPath == in_path && !error.empty()));
    if (store) {
      FUZZ_CHECK(dersOf(store->get()) == dersOf(oracle.get()));
    }
  } catch (const std::bad_alloc&) {
    // A shortage refuses the connect (under libFuzzer a failed allocation ends the run instead).
  }
  ERR_clear_error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in_data, size_t in_size) {
  FuzzTest::watchProtobufLog();
  const TlsLibraryGate::Pass pass;
  FUZZ_CHECK(pass);
  static Locations& s_locations = *new Locations();
  const std::string& path =
      s_locations.write(std::string(reinterpret_cast<const char*>(in_data), in_size));
  for (const FuzzTest::ClientLogLevel log :
       {FuzzTest::ClientLogLevel::OFF, FuzzTest::ClientLogLevel::TRACE}) {
    judge(path, log);
  }
  return 0;
}
