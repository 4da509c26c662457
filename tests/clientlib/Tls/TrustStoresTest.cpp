// The stores connections verify with hold what the TLS library's own default store holds, the
// trusted file loaded last, and are shared by the identity of their sources: equal sources share
// one store, a source changed gives another, and the default file's certificates are parsed once
// for every store.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TestCertificates.h"
#include "TlsLibraryGate.h"
#include "TrustStores.h"

namespace {

using Raziv::TrustStore;
using Raziv::TrustStores;
using StorePtr = std::shared_ptr<const TrustStore>;
using OwnedX509 = std::unique_ptr<X509, decltype(&X509_free)>;

OwnedX509 certificateOf(const std::string& in_path) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(in_path.c_str(), "r"), &std::fclose);
  return {file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free};
}

std::string textOf(const std::string& in_path) {
  std::ifstream in(in_path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces in_path with a new file of in_text, as a deployment does.
void writeFile(const std::string& in_path, const std::string& in_text) {
  const std::string staged = in_path + ".next";
  std::ofstream(staged) << in_text;
  ASSERT_EQ(std::rename(staged.c_str(), in_path.c_str()), 0);
}

// The name a hashed folder gives the certificate of in_path.
std::string hashedName(const std::string& in_path) {
  const OwnedX509 certificate = certificateOf(in_path);
  char name[32];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(certificate.get()));
  return name;
}

// Every certificate and revocation list of in_store, by its encoding, in the store's order.
std::vector<std::string> objectsOf(X509_STORE* in_store) {
  std::vector<std::string> ders;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(in_store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    unsigned char* der = nullptr;
    const X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
    const int size = X509_OBJECT_get0_X509(object) != nullptr
                         ? i2d_X509(X509_OBJECT_get0_X509(object), &der)
                         : i2d_X509_CRL(X509_OBJECT_get0_X509_CRL(object), &der);
    ders.emplace_back(reinterpret_cast<const char*>(der), static_cast<size_t>(size));
    OPENSSL_free(der);
  }
  return ders;
}

// The certificate in_store gives a verifier that asks for in_certificate's subject, through its
// lookups: null when none.
X509* lookedUp(X509_STORE* in_store, X509* in_certificate) {
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                          &X509_STORE_CTX_free);
  EXPECT_EQ(X509_STORE_CTX_init(context.get(), in_store, nullptr, nullptr), 1);
  std::unique_ptr<X509_OBJECT, decltype(&X509_OBJECT_free)> found(
      X509_STORE_CTX_get_obj_by_subject(context.get(), X509_LU_X509,
                                        X509_get_subject_name(in_certificate)),
      &X509_OBJECT_free);
  return found ? X509_OBJECT_get0_X509(found.get()) : nullptr;
}

// The PEM text of in_certificate with its key's algorithm made one the library does not know: it
// reads the certificate with no key, as a failed allocation in its key's decoding leaves one.
std::string withUnknownKey(X509* in_certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(in_certificate, &der);
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(std::max(length, 0)));
  OPENSSL_free(der);
  ASN1_OBJECT* algorithm = nullptr;
  X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr,
                         X509_get_X509_PUBKEY(in_certificate));
  unsigned char* oid = nullptr;
  const int oidLength = i2d_ASN1_OBJECT(algorithm, &oid);
  const std::string oidBytes(reinterpret_cast<char*>(oid), static_cast<size_t>(oidLength));
  OPENSSL_free(oid);
  unsigned char* key = nullptr;
  const int keyLength = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(in_certificate), &key);
  const size_t keyAt = bytes.find(std::string(reinterpret_cast<char*>(key), keyLength));
  OPENSSL_free(key);
  const size_t oidAt = bytes.find(oidBytes, keyAt);
  EXPECT_NE(oidAt, std::string::npos);
  bytes[oidAt + oidBytes.size() - 1] = 0x7f;
  std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio(text.get(), "CERTIFICATE", "", reinterpret_cast<unsigned char*>(&bytes[0]),
                static_cast<long>(bytes.size()));
  char* data = nullptr;
  const long size = BIO_get_mem_data(text.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// The default locations of the test's own: a default file and a folder list, named by the
// environment as a user names them. Its members are open to the tests' tables of changes.
class TrustStoresTest : public testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(m_pass);
    m_bundle = m_certificates.directory().Path() + "/bundle.pem";
    writeFile(m_bundle, textOf(m_certificates.caFile()));
    m_folder = m_certificates.directory().Path() + "/certs";
    ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
    setenv("SSL_CERT_FILE", m_bundle.c_str(), 1);
    setenv("SSL_CERT_DIR", m_folder.c_str(), 1);
  }

  StorePtr obtain(const std::string& in_trusted = std::string()) {
    std::string failedPath;
    std::string error;
    StorePtr store = TrustStores::obtain(!in_trusted.empty(), in_trusted, Raziv::ConnectDeadline(),
                                         failedPath, error);
    EXPECT_NE(store, nullptr) << failedPath << ": " << error;
    return store;
  }

  // A trusted file of its own holding in_path's certificates.
  std::string trustedFile(const std::string& in_name, const std::string& in_path) {
    const std::string path = m_certificates.directory().Path() + "/" + in_name;
    writeFile(path, textOf(in_path));
    return path;
  }

  const Raziv::TlsLibraryGate::Pass m_pass;
  QuarnTest::TestCertificates m_certificates;
  std::string m_bundle;
  std::string m_folder;
};

// The oracle is the library's own default store, made as a fresh process makes it, with the
// trusted file loaded after it: the same objects in the same order, and the same certificates
// found through the folder lookup.
TEST_F(TrustStoresTest, EachStoreHoldsWhatTheLibrarysDefaultStoreHolds) {
  const std::string intermediate = m_certificates.intermediateFile();
  writeFile(m_folder + "/" + hashedName(intermediate), textOf(intermediate));
  const OwnedX509 inFolder = certificateOf(intermediate);
  const OwnedX509 selfSigned = certificateOf(m_certificates.selfSigned().certificate);
  const std::string trusted =
      trustedFile("trusted.pem", m_certificates.selfSigned().certificate);
  for (const std::string& file : {std::string(), trusted}) {
    SCOPED_TRACE(file.empty() ? "the default locations" : "and a trusted file");
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> library(X509_STORE_new(),
                                                                    &X509_STORE_free);
    ASSERT_EQ(X509_STORE_set_default_paths_ex(library.get(), nullptr, nullptr), 1);
    if (!file.empty()) {
      ASSERT_EQ(X509_STORE_load_file_ex(library.get(), file.c_str(), nullptr, nullptr), 1);
    }
    const StorePtr store = obtain(file);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(objectsOf(store->get()), objectsOf(library.get()));
    X509* found = lookedUp(store->get(), inFolder.get());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(X509_cmp(found, inFolder.get()), 0);
    EXPECT_EQ(lookedUp(store->get(), selfSigned.get()) != nullptr,
              lookedUp(library.get(), selfSigned.get()) != nullptr);
  }
}

// Equal sources share one store; each source changed gives another; the default file's
// certificates are the same objects in every store that names it.
TEST_F(TrustStoresTest, EqualSourcesShareOneStoreAndAChangedSourceGivesAnother) {
  const std::string one = trustedFile("one.pem", m_certificates.selfSigned().certificate);
  const std::string two = trustedFile("two.pem", m_certificates.intermediateFile());
  const StorePtr first = obtain(one);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(obtain(one), first);
  const StorePtr other = obtain(two);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  const OwnedX509 ca = certificateOf(m_certificates.caFile());
  X509* caInFirst = lookedUp(first->get(), ca.get());
  ASSERT_NE(caInFirst, nullptr);
  EXPECT_EQ(lookedUp(other->get(), ca.get()), caInFirst) << "the default file parsed again";

  const struct {
    const char* name;
    void (*change)(TrustStoresTest&, const std::string&);
  } changes[] = {
      {"the trusted file replaced with the same text",
       [](TrustStoresTest&, const std::string& in_one) { writeFile(in_one, textOf(in_one)); }},
      {"the default file replaced",
       [](TrustStoresTest& io_test, const std::string&) {
         writeFile(io_test.m_bundle, textOf(io_test.m_bundle));
       }},
      {"an entry added to the default folder",
       [](TrustStoresTest& io_test, const std::string&) {
         const std::string& ca = io_test.m_certificates.caFile();
         writeFile(io_test.m_folder + "/" + hashedName(ca), textOf(ca));
       }},
      {"the folder list names another folder",
       [](TrustStoresTest& io_test, const std::string&) {
         const std::string elsewhere = io_test.m_certificates.directory().Path() + "/elsewhere";
         ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
         setenv("SSL_CERT_DIR", elsewhere.c_str(), 1);
       }},
  };
  StorePtr before = first;
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    change.change(*this, one);
    const StorePtr after = obtain(one);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(obtain(one), after);
    before = after;
  }
}

// A re-pointed link to the default folder gives the store of the folder it names now, and the
// store made through it before reads the folder it named then: trust found in one folder is
// never lent to a connect that names the other.
TEST_F(TrustStoresTest, AStoreReadsTheFolderItsConnectNamed) {
  const std::string base = m_certificates.directory().Path();
  const std::string withCa = base + "/with-ca";
  const std::string without = base + "/without";
  ASSERT_EQ(mkdir(withCa.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(without.c_str(), 0700), 0);
  const std::string& caFile = m_certificates.caFile();
  writeFile(withCa + "/" + hashedName(caFile), textOf(caFile));
  writeFile(m_bundle, "");
  const std::string link = base + "/link";
  ASSERT_EQ(symlink(without.c_str(), link.c_str()), 0);
  setenv("SSL_CERT_DIR", link.c_str(), 1);
  const OwnedX509 ca = certificateOf(caFile);

  const StorePtr empty = obtain();
  ASSERT_NE(empty, nullptr);
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink(withCa.c_str(), link.c_str()), 0);
  EXPECT_EQ(lookedUp(empty->get(), ca.get()), nullptr) << "read where the link points now";
  const StorePtr trusting = obtain();
  ASSERT_NE(trusting, nullptr);
  EXPECT_NE(trusting, empty);
  EXPECT_NE(lookedUp(trusting->get(), ca.get()), nullptr);

  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink(without.c_str(), link.c_str()), 0);
  const StorePtr again = obtain();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(lookedUp(again->get(), ca.get()), nullptr);
}

// At most STORE_CAPACITY stores are kept; one that left the cache lives as long as a connection
// holds it, and no longer.
TEST_F(TrustStoresTest, AtMostSixteenAreKeptAndOneNoOneHoldsIsFreed) {
  std::weak_ptr<const TrustStore> firstMade;
  StorePtr held;
  for (int i = 0; i < 20; ++i) {
    const std::string file = trustedFile("file" + std::to_string(i) + ".pem",
                                         m_certificates.selfSigned().certificate);
    StorePtr store = obtain(file);
    ASSERT_NE(store, nullptr);
    if (i == 0) {
      firstMade = store;
    }
    if (i == 1) {
      held = store;
    }
    EXPECT_LE(TrustStores::keptCount(), TrustStores::STORE_CAPACITY);
  }
  EXPECT_TRUE(firstMade.expired()) << "a store no connection uses outlived the cache";
  ASSERT_NE(held, nullptr);
  EXPECT_NE(lookedUp(held->get(), certificateOf(m_certificates.caFile()).get()), nullptr);
}

// A store that holds a certificate the library read without its key serves its connect and is
// never kept: each connect reads its files again, so that what a failed allocation left
// unfinished is never kept for the process.
TEST_F(TrustStoresTest, AStoreHoldingACertificateReadWithoutItsKeyIsNotKept) {
  const OwnedX509 selfSigned = certificateOf(m_certificates.selfSigned().certificate);
  const std::string keyless = m_certificates.directory().Path() + "/keyless.pem";
  writeFile(keyless, withUnknownKey(selfSigned.get()));
  const std::string whole = trustedFile("whole.pem", m_certificates.selfSigned().certificate);
  const StorePtr first = obtain(keyless);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->holdsUnfinishedCertificate());
  const StorePtr second = obtain(keyless);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  const StorePtr kept = obtain(whole);
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(kept->holdsUnfinishedCertificate());
  EXPECT_EQ(obtain(whole), kept);
}

// A trusted file the library cannot load, or none, refuses the connect in words that say why.
TEST_F(TrustStoresTest, AFileTheLibraryCannotLoadIsRefused) {
  const std::string notPem = m_certificates.directory().Path() + "/not.pem";
  writeFile(notPem, "these are not certificates\n");
  for (const std::string& path : {notPem, m_certificates.directory().Path() + "/missing.pem"}) {
    SCOPED_TRACE(path);
    std::string failedPath;
    std::string error;
    EXPECT_EQ(TrustStores::obtain(true, path, Raziv::ConnectDeadline(), failedPath, error),
              nullptr);
    EXPECT_EQ(failedPath, path);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
