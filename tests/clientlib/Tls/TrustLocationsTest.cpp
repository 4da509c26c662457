// The default locations of trusted certificates are resolved and identified at each connect, and
// only what was identified is loaded: a link re-pointed later, or a file rewritten after it was
// identified, never brings into a shared context what a fresh process would not trust. The sets
// of certificates are parsed once per identity and shared.
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "CertificatePool.h"
#include "DefaultTrustLocations.h"
#include "SSLChannelContext.h"
#include "SslSocket.h"
#include "TlsFixture.h"
#include "TrustedCertificateSets.h"

namespace TlsTest {
namespace {

using Raziv::DefaultTrust;
using Raziv::DefaultTrustLocations;
using Raziv::HashedFolder;

std::unique_ptr<X509, decltype(&X509_free)> pemCertificate(const std::string& in_path) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(in_path.c_str(), "r"),
                                                     &std::fclose);
  return {file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free};
}

// The name a hashed folder gives the certificate of in_path: "<subject hash>.<in_index>".
std::string hashedName(const std::string& in_path, int in_index = 0) {
  const auto certificate = pemCertificate(in_path);
  char name[32];
  std::snprintf(name, sizeof name, "%08lx.%d", X509_NAME_hash_ex(X509_get_subject_name(certificate.get()), nullptr, nullptr, nullptr), in_index);
  return name;
}

void copyFile(const std::string& in_from, const std::string& in_to) {
  std::ofstream(in_to) << std::ifstream(in_from).rdbuf();
}

// Points the link in_link at in_target, replacing it at once as a deployment does.
void pointLink(const std::string& in_link, const std::string& in_target) {
  const std::string fresh = in_link + ".new";
  ::unlink(fresh.c_str());
  ASSERT_EQ(::symlink(in_target.c_str(), fresh.c_str()), 0);
  ASSERT_EQ(::rename(fresh.c_str(), in_link.c_str()), 0);
}

// The environment names the default locations: a bundle file and the folders given.
class DefaultLocations {
 public:
  explicit DefaultLocations(const std::string& in_folders) {
    m_bundle = m_directory.Path() + "/bundle.pem";
    std::ofstream(m_bundle).flush();
    ::setenv(X509_get_default_cert_file_env(), m_bundle.c_str(), 1);
    ::setenv(X509_get_default_cert_dir_env(), in_folders.c_str(), 1);
  }
  const std::string& bundle() const { return m_bundle; }
  std::string path(const std::string& in_name) const { return m_directory.Path() + "/" + in_name; }

 private:
  QuarnTest::TempDirectory m_directory;
  std::string m_bundle;
};

// Two hashed folders, d1 trusting the first authority and d2 the second (of the same name,
// another key), and a link to d1.
class LinkedFolders {
 public:
  LinkedFolders()
      : m_d1(m_files.Path() + "/d1"), m_d2(m_files.Path() + "/d2"), m_link(m_files.Path() + "/certs") {
    EXPECT_EQ(::mkdir(m_d1.c_str(), 0700), 0);
    EXPECT_EQ(::mkdir(m_d2.c_str(), 0700), 0);
    copyFile(m_first.caFile(), m_d1 + "/" + hashedName(m_first.caFile()));
    copyFile(m_second.caFile(), m_d2 + "/" + hashedName(m_second.caFile()));
    pointLink(m_link, m_d1);
  }
  std::tuple<const QuarnTest::TestCertificates&, const QuarnTest::TestCertificates&,
             const std::string&, const std::string&, const std::string&>
  parts() const {
    return {m_first, m_second, m_d1, m_d2, m_link};
  }

 private:
  QuarnTest::TestCertificates m_first;
  QuarnTest::TestCertificates m_second;
  QuarnTest::TempDirectory m_files;
  std::string m_d1;
  std::string m_d2;
  std::string m_link;
};

const HashedFolder* folderAt(const DefaultTrust& in_trust, const std::string& in_path) {
  char* real = ::realpath(in_path.c_str(), nullptr);
  const std::string wanted = real != nullptr ? real : in_path;
  std::free(real);
  for (const HashedFolder& folder : in_trust.folders) {
    if (folder.realPath == wanted) {
      return &folder;
    }
  }
  return nullptr;
}

// The certificate in_folder gives a verifier that asks for in_certificate's subject: null when
// none, or one of that subject which is not in_certificate.
X509* foundIn(const HashedFolder& in_folder, X509* in_certificate,
              const Raziv::ConnectDeadline& in_deadline = Raziv::ConnectDeadline(),
              HashedFolder::Lookup in_expected = HashedFolder::Lookup::DONE) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                &X509_STORE_free);
  X509* first = nullptr;
  const Raziv::TlsLibraryGate::Pass pass;
  EXPECT_EQ(in_folder.addMatches(store.get(), X509_get_subject_name(in_certificate), in_deadline,
                                 first),
            in_expected);
  return first != nullptr && X509_cmp(first, in_certificate) == 0 ? first : nullptr;
}

// Whether the library's own hashed-folder lookup, reading in_folder, finds in_certificate.
bool foundByLibrary(const std::string& in_folder, X509* in_certificate) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                &X509_STORE_free);
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir());
  EXPECT_EQ(X509_LOOKUP_add_dir(lookup, in_folder.c_str(), X509_FILETYPE_PEM), 1);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                          &X509_STORE_CTX_free);
  EXPECT_EQ(X509_STORE_CTX_init(context.get(), store.get(), nullptr, nullptr), 1);
  std::unique_ptr<X509_OBJECT, decltype(&X509_OBJECT_free)> found(
      X509_STORE_CTX_get_obj_by_subject(context.get(), X509_LU_X509,
                                        X509_get_subject_name(in_certificate)),
      &X509_OBJECT_free);
  return found && X509_cmp(X509_OBJECT_get0_X509(found.get()), in_certificate) == 0;
}

std::string fileText(const std::string& in_path) {
  std::ifstream file(in_path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The entries of a subject's hash are read as the library's hashed-folder lookup reads them,
// which judges each row too: from index 0 up to the first entry that is missing (a broken link
// included) or gives no certificate, that entry's certificates before what could not be read
// taken. What the driver refuses where the library would not: a FIFO, which the library would wait
// on; a certificate of another hash taken for the name.
TEST(TrustLocations, AFolderIsReadAsTheLibraryReadsIt) {
  QuarnTest::TestCertificates certificates;
  const std::string ca = certificates.caFile();
  const auto authority = pemCertificate(ca);
  const std::string unrelated = certificates.server().certificate;
  const std::string name0 = hashedName(ca, 0);
  const std::string name1 = hashedName(ca, 1);
  std::string upper = name0;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  QuarnTest::TempDirectory texts;
  auto text = [&](const std::string& in_name, const std::string& in_content) {
    const std::string path = texts.Path() + "/" + in_name;
    std::ofstream(path) << in_content;
    return path;
  };
  const std::string damaged = "-----BEGIN CERTIFICATE-----\nnot base64 !\n-----END CERTIFICATE-----\n";
  const std::string caThenDamage = text("ca-damaged.pem", fileText(ca) + damaged);
  const std::string unrelatedThenDamage = text("other-damaged.pem", fileText(unrelated) + damaged);
  const std::string empty = text("empty.pem", "");
  const std::string notPem = text("not-pem.txt", "no certificate here\n");
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;  // name, content (a file's path,
                                                                // "link:" a target, "fifo", "dir")
    bool isFound;
    bool isLibraryOracle;
  } rows[] = {
      {"the first entry", {{name0, ca}}, true, true},
      {"after a missing first", {{name1, ca}}, false, true},
      {"after a broken link", {{name0, "link:missing"}, {name1, ca}}, false, true},
      {"after a folder", {{name0, "dir"}, {name1, ca}}, false, true},
      {"after an empty entry", {{name0, empty}, {name1, ca}}, false, true},
      {"after an entry with no PEM", {{name0, notPem}, {name1, ca}}, false, true},
      {"after a damaged block", {{name0, unrelatedThenDamage}, {name1, ca}}, false, true},
      {"before a damaged block", {{name0, caThenDamage}}, true, true},
      {"after a certificate of another hash", {{name0, unrelated}, {name1, ca}}, true, true},
      {"in upper case", {{upper, ca}}, false, true},
      {"after a FIFO", {{name0, "fifo"}, {name1, ca}}, false, false},
      {"the other hash's certificate taken for it", {{name0, unrelated}}, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QuarnTest::TempDirectory files;
    for (const auto& [name, content] : row.entries) {
      const std::string path = files.Path() + "/" + name;
      if (content.rfind("link:", 0) == 0) {
        ASSERT_EQ(::symlink(content.substr(5).c_str(), path.c_str()), 0);
      } else if (content == "fifo") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      } else if (content == "dir") {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
      } else {
        copyFile(content, path);
      }
    }
    const DefaultLocations defaults(files.Path());
    const DefaultTrust identified = DefaultTrustLocations::identify();
    const HashedFolder* folder = folderAt(identified, files.Path());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(foundIn(*folder, authority.get()) != nullptr, row.isFound);
    if (row.isLibraryOracle) {
      EXPECT_EQ(foundByLibrary(files.Path(), authority.get()), row.isFound);
    }
  }
}

// What was identified through a link is read from the folder the link named then, never from
// where it points by the time the verifier asks, nor from another folder put at its path; a
// bundle rewritten after it was identified is not taken for it.
TEST(TrustLocations, WhatIsReadIsWhatWasIdentified) {
  const LinkedFolders folders;
  const auto& [first, second, d1, d2, link] = folders.parts();
  const DefaultLocations defaults(link);
  copyFile(first.caFile(), defaults.bundle());
  const auto firstCa = pemCertificate(first.caFile());
  const auto secondCa = pemCertificate(second.caFile());

  const DefaultTrust identified = DefaultTrustLocations::identify();
  const HashedFolder* folder = folderAt(identified, d1);
  ASSERT_NE(folder, nullptr);
  pointLink(link, d2);
  EXPECT_NE(foundIn(*folder, firstCa.get()), nullptr);
  EXPECT_EQ(foundIn(*folder, secondCa.get()), nullptr);
  // Identified again, the folder is the other one.
  EXPECT_EQ(folderAt(DefaultTrustLocations::identify(), d1), nullptr);
  // Another folder at the identified one's path is not it.
  ASSERT_EQ(::rename(d1.c_str(), (d1 + ".old").c_str()), 0);
  ASSERT_EQ(::rename(d2.c_str(), d1.c_str()), 0);
  EXPECT_EQ(foundIn(*folder, secondCa.get()), nullptr);

  // The bundle rewritten in place after it was identified.
  copyFile(second.caFile(), defaults.bundle());
  std::vector<Raziv::OwnedX509> certificates;
  std::vector<Raziv::OwnedX509Crl> crls;
  std::string error;
  const Raziv::TlsLibraryGate::Pass pass;
  EXPECT_EQ(DefaultTrustLocations::loadBundle(identified, Raziv::ConnectDeadline(), certificates,
                                              crls, error),
            DefaultTrustLocations::Loaded::CHANGED);
}

// Certificates are parsed once per identity: equal content shares one set, and a change makes
// another.
TEST(TrustLocations, SetsAreSharedByIdentity) {
  QuarnTest::TestCertificates certificates;
  QuarnTest::TempDirectory files;
  const DefaultLocations defaults(files.Path());
  copyFile(certificates.selfSigned().certificate, defaults.bundle());
  const std::string trusted = files.Path() + "/trusted.pem";
  copyFile(certificates.caFile(), trusted);

  auto gather = [&](bool in_withFile) {
    Raziv::TrustSources sources;
    std::string path;
    std::string error;
    const Raziv::TlsLibraryGate::Pass pass;
    EXPECT_TRUE(Raziv::TrustedCertificateSets::gather(in_withFile, trusted, true,
                                                      Raziv::ConnectDeadline(), sources, path,
                                                      error))
        << path << ": " << error;
    std::vector<const Raziv::CertificateSet*> sets;
    for (const auto& set : sources.sets) {
      sets.push_back(set.get());
    }
    return sets;
  };
  const auto all = gather(true);
  ASSERT_EQ(all.size(), 2u);  // the file's, the bundle's
  EXPECT_EQ(gather(true), all);
  EXPECT_EQ(gather(false), decltype(all){all[1]});

  // The trusted file rewritten: a new set of it, the bundle's kept.
  copyFile(certificates.server().certificate, trusted);
  const auto rewritten = gather(true);
  ASSERT_EQ(rewritten.size(), 2u);
  EXPECT_NE(rewritten[0], all[0]);
  EXPECT_EQ(rewritten[1], all[1]);
  // The bundle touched: a new set of it.
  ASSERT_EQ(::utimensat(AT_FDCWD, defaults.bundle().c_str(), nullptr, 0), 0);
  EXPECT_NE(gather(true)[1], all[1]);

  // One certificate, named by the trusted file, the bundle and a folder's entry, is held once.
  copyFile(certificates.caFile(), trusted);
  copyFile(certificates.caFile() + "", defaults.bundle());
  std::ofstream(defaults.bundle(), std::ios::app) << "# the same authority\n";
  copyFile(certificates.caFile(), files.Path() + "/" + hashedName(certificates.caFile()));
  const auto authority = pemCertificate(certificates.caFile());
  Raziv::TrustSources sources;
  std::string path;
  std::string error;
  const Raziv::TlsLibraryGate::Pass pass;
  ASSERT_TRUE(Raziv::TrustedCertificateSets::gather(true, trusted, true, Raziv::ConnectDeadline(),
                                                    sources, path, error));
  ASSERT_EQ(sources.sets.size(), 2u);
  std::vector<X509*> held;
  for (const auto& set : sources.sets) {
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                  &X509_STORE_free);
    X509* first = nullptr;
    std::vector<Raziv::HeldX509> unkept;
    ASSERT_TRUE(
        set->addMatches(store.get(), X509_get_subject_name(authority.get()), first, unkept));
    held.push_back(first);
  }
  ASSERT_EQ(sources.folders.size(), 1u);
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                &X509_STORE_free);
  X509* first = nullptr;
  ASSERT_EQ(sources.folders[0].addMatches(store.get(), X509_get_subject_name(authority.get()),
                                          Raziv::ConnectDeadline(), first),
            HashedFolder::Lookup::DONE);
  held.push_back(first);
  ASSERT_NE(held[0], nullptr);
  EXPECT_EQ(held, std::vector<X509*>(3, held[0]));
}

// The PEM text of in_certificate with its key's algorithm made one the library does not know: it
// reads the certificate with no key.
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

// A bundle's certificate is parsed when a verifier asks for its subject, and no other is: one
// whose key the library cannot decode, never asked for, leaves the bundle trusted as the library
// loads it; asked for, it is given with no key and kept for that verification alone.
TEST(TrustLocations, ABundlesCertificateIsParsedWhenAskedFor) {
  QuarnTest::TestCertificates certificates;
  QuarnTest::TempDirectory files;
  const DefaultLocations defaults(files.Path());
  const auto authority = pemCertificate(certificates.caFile());
  const auto other = pemCertificate(certificates.otherName().certificate);
  std::ofstream(defaults.bundle()) << fileText(certificates.caFile())
                                   << fileText(certificates.server().certificate)
                                   << withUnknownKey(other.get());
  {
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> oracle(X509_STORE_new(),
                                                                   &X509_STORE_free);
    ASSERT_EQ(X509_load_cert_crl_file(X509_STORE_add_lookup(oracle.get(), X509_LOOKUP_file()),
                                      defaults.bundle().c_str(), X509_FILETYPE_PEM),
              3);
  }

  const Raziv::TlsLibraryGate::Pass pass;
  const size_t held = Raziv::CertificatePool::count();
  Raziv::TrustSources sources;
  std::string path;
  std::string error;
  ASSERT_TRUE(Raziv::TrustedCertificateSets::gather(false, "", true, Raziv::ConnectDeadline(),
                                                    sources, path, error))
      << path << ": " << error;
  ASSERT_EQ(sources.sets.size(), 1u);
  EXPECT_EQ(sources.sets[0]->certificateCount(), 3u);
  EXPECT_EQ(Raziv::CertificatePool::count(), held);

  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                &X509_STORE_free);
  std::vector<Raziv::HeldX509> unkept;
  X509* first = nullptr;
  for (int ask = 0; ask < 2; ++ask) {
    ASSERT_TRUE(sources.sets[0]->addMatches(store.get(), X509_get_subject_name(authority.get()),
                                            first, unkept));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(X509_cmp(first, authority.get()), 0);
    EXPECT_NE(X509_get0_pubkey(first), nullptr);
    EXPECT_EQ(Raziv::CertificatePool::count(), held + 1);
  }
  ASSERT_TRUE(
      sources.sets[0]->addMatches(store.get(), X509_get_subject_name(other.get()), first, unkept));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(X509_get0_pubkey(first), nullptr);
  ASSERT_EQ(unkept.size(), 1u);
  EXPECT_EQ(unkept[0].get(), first);
  EXPECT_EQ(Raziv::CertificatePool::count(), held + 1);
}

// The default bundle is read as the library reads it: whatever its size, and passed over when the
// process cannot open it (a user's connect then trusts its own file alone, and succeeds).
TEST(TrustLocations, ADefaultBundleIsReadAsTheLibraryReadsIt) {
  QuarnTest::TestCertificates certificates;
  QuarnTest::TempDirectory files;
  ASSERT_EQ(::chmod(files.Path().c_str(), 0755), 0);
  const DefaultLocations defaults(files.Path());
  const auto authority = pemCertificate(certificates.caFile());
  {
    // Over 4 MiB: comments before the certificate.
    std::ofstream bundle(defaults.bundle());
    const std::string comment(1023, '#');
    for (int line = 0; line < 4300; ++line) {
      bundle << comment << "\n";
    }
    bundle << fileText(certificates.caFile());
  }
  {
    const DefaultTrust identified = DefaultTrustLocations::identify();
    ASSERT_GT(identified.bundleStatus.st_size, 4 << 20);
    std::vector<Raziv::OwnedX509> parsed;
    std::vector<Raziv::OwnedX509Crl> crls;
    std::string error;
    const Raziv::TlsLibraryGate::Pass pass;
    ASSERT_EQ(DefaultTrustLocations::loadBundle(identified, Raziv::ConnectDeadline(), parsed, crls,
                                                error),
              DefaultTrustLocations::Loaded::DONE);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(X509_cmp(parsed[0].get(), authority.get()), 0);
  }

  // Unreadable to the user the connect runs as: a child that drops root's privileges.
  copyFile(certificates.caFile(), defaults.bundle());
  ASSERT_EQ(::chmod(defaults.bundle().c_str(), 0), 0);
  const std::string trusted = files.Path() + "/trusted.pem";
  copyFile(certificates.caFile(), trusted);
  ASSERT_EQ(::chmod(trusted.c_str(), 0644), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(10);
    }
    Raziv::TrustSources sources;
    std::string path;
    std::string error;
    const Raziv::TlsLibraryGate::Pass pass;
    if (!Raziv::TrustedCertificateSets::gather(true, trusted, true, Raziv::ConnectDeadline(),
                                               sources, path, error)) {
      code = 11;  // refused, naming path
    } else if (sources.sets.size() != 1) {
      code = 12;  // the unreadable bundle gave certificates
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A folder is read no longer than the connect may take; what a connect read before its time ran
// out is read on from by the next, which finds what lies past it.
TEST(TrustLocations, AFolderIsReadWithinTheConnectsTime) {
  QuarnTest::TestCertificates certificates;
  const std::string ca = certificates.caFile();
  const auto authority = pemCertificate(ca);
  QuarnTest::TempDirectory files;
  // Entries of the authority's hash that hold another subject's certificate, the authority last.
  constexpr int OTHERS = 300;
  for (int index = 0; index < OTHERS; ++index) {
    copyFile(certificates.server().certificate, files.Path() + "/" + hashedName(ca, index));
  }
  copyFile(ca, files.Path() + "/" + hashedName(ca, OTHERS));
  const DefaultLocations defaults(files.Path());
  const DefaultTrust identified = DefaultTrustLocations::identify();
  const HashedFolder* folder = folderAt(identified, files.Path());
  ASSERT_NE(folder, nullptr);

  const Raziv::ConnectDeadline passed = Raziv::ConnectDeadline::after(1);
  while (!passed.hasPassed()) {
    ::usleep(10 * 1000);
  }
  EXPECT_EQ(foundIn(*folder, authority.get(), passed, HashedFolder::Lookup::TIMED_OUT), nullptr);
  EXPECT_NE(foundIn(*folder, authority.get()), nullptr);
  // Kept, and checked again: the last entry replaced by another subject is no longer found.
  copyFile(certificates.server().certificate, files.Path() + "/" + hashedName(ca, OTHERS));
  EXPECT_EQ(foundIn(*folder, authority.get()), nullptr);
}

// A connect that began with the system's folder linked to one certificate authority's keeps to
// it; once the link is back, connects are judged by that folder alone, however a handshake went
// while it pointed elsewhere.
TEST(TrustLocations, ARepointedFolderLeavesNoTrustBehind) {
  Raziv::RazivClientConfig::setHandshakeTimeout(60);
  const LinkedFolders folders;
  const auto& [first, second, d1, d2, link] = folders.parts();
  const DefaultLocations defaults(link);

  auto serverOf = [](const QuarnTest::TestCertificates& in_certificates) {
    ts::TlsSettings settings;
    settings.certificateFile = in_certificates.server().certificate;
    settings.keyFile = in_certificates.server().key;
    auto server = std::make_unique<ts::TestServer>();
    server->setTls(settings);
    server->start();
    return server;
  };
  const auto firstServer = serverOf(first);
  const auto secondServer = serverOf(second);
  const Properties systemStore = {{"useSystemTrustStore", "true"}};

  boost::asio::io_context io;
  struct HeldChannel {
    Raziv::RazivUserProperties properties;
    std::unique_ptr<Raziv::Channel> channel;
  };
  auto initialised = [&](const ts::TestServer& in_server) {
    auto made = std::make_unique<HeldChannel>();
    made->properties = userProperties(systemStore);
    const std::string port = std::to_string(in_server.port());
    made->channel.reset(Raziv::ChannelFactory::getChannel(
        Raziv::CHANNEL_TYPE_SSLSTREAM, io, "localhost", port.c_str(), &made->properties));
    EXPECT_EQ(made->channel->init(Raziv::ConnectDeadline()), Raziv::CONN_SUCCESS);
    return made;
  };
  auto outcome = [](HeldChannel& io_channel) -> uint32_t {
    const Raziv::connectionStatus_t status =
        io_channel.channel->connect(Raziv::ConnectDeadline::after(60));
    const Raziv::RazivClientError* error = io_channel.channel->getError();
    return status == Raziv::CONN_SUCCESS ? 0 : error != nullptr ? messageIdOf(error->m_message) : 1;
  };

  // Begun on d1, its handshake runs with the link on d2: it trusts what it identified.
  const auto held = initialised(*secondServer);
  pointLink(link, d2);
  EXPECT_EQ(outcome(*held), 30028u);
  // Now on d2 the second authority is trusted.
  EXPECT_EQ(outcome(*initialised(*secondServer)), 0u);
  // Back on d1, as a fresh process would: the first authority alone.
  pointLink(link, d1);
  EXPECT_EQ(outcome(*initialised(*secondServer)), 30028u);
  EXPECT_EQ(outcome(*initialised(*firstServer)), 0u);
}

}  // namespace
}  // namespace TlsTest
