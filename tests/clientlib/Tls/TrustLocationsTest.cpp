// The default locations of trusted certificates are resolved and identified at each connect, and
// only what was identified is loaded: a link re-pointed later, or a file rewritten after it was
// identified, never brings into a shared context what a fresh process would not trust. The sets
// of certificates are parsed once per identity and shared.
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DefaultTrustLocations.h"
#include "SSLChannelContext.h"
#include "SslSocket.h"
#include "TlsFixture.h"
#include "TrustedCertificateSets.h"

namespace TlsTest {
namespace {

using Raziv::DefaultTrustLocations;
using Raziv::TrustLocation;

std::unique_ptr<X509, decltype(&X509_free)> pemCertificate(const std::string& in_path) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(in_path.c_str(), "r"),
                                                     &std::fclose);
  return {file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free};
}

// The name a hashed folder gives the certificate of in_path: "<subject hash>.0".
std::string hashedName(const std::string& in_path) {
  const auto certificate = pemCertificate(in_path);
  char name[32];
  std::snprintf(name, sizeof name, "%08lx.0", X509_NAME_hash_ex(X509_get_subject_name(certificate.get()), nullptr, nullptr, nullptr));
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

std::vector<std::string> entryNames(const TrustLocation& in_location) {
  std::vector<std::string> names;
  for (const TrustLocation::Entry& entry : in_location.entries) {
    names.push_back(entry.name);
  }
  return names;
}

const TrustLocation* folderAt(const std::vector<TrustLocation>& in_locations,
                              const std::string& in_path) {
  char* real = ::realpath(in_path.c_str(), nullptr);
  const std::string wanted = real != nullptr ? real : in_path;
  std::free(real);
  for (const TrustLocation& location : in_locations) {
    if (location.isFolder && location.realPath == wanted) {
      return &location;
    }
  }
  return nullptr;
}

// A lone folder is read by the library's store lookup too, which takes any hashed name; in a list
// of folders only the exact names from index 0 up to the first missing one are asked for.
TEST(TrustLocations, HashedEntriesAreThoseTheLibraryWouldRead) {
  QuarnTest::TempDirectory files;
  const std::string folder = files.Path() + "/certs";
  const std::string other = files.Path() + "/other";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  for (const char* name : {"abcdef01.0", "abcdef01.1", "abcdef01.3", "ABCDEF02.0", "abcdef03.01",
                           "abcdef04.r0", "notahash.0", "abcdef06.x", "abcdef05.1"}) {
    std::ofstream(folder + "/" + name) << "x";
  }
  // A broken link still lets the library ask for the index after it.
  ASSERT_EQ(::symlink("missing", (folder + "/abcdef05.0").c_str()), 0);

  const struct {
    const char* name;
    std::string folders;
    std::vector<std::string> entries;
  } rows[] = {
      {"a lone folder", folder,
       {"abcdef01.0", "abcdef01.1", "abcdef01.3", "ABCDEF02.0", "abcdef03.01", "abcdef05.1"}},
      {"a folder of a list", folder + ":" + other, {"abcdef01.0", "abcdef01.1", "abcdef05.1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const DefaultLocations defaults(row.folders);
    const std::vector<TrustLocation> locations = DefaultTrustLocations::identify();
    const TrustLocation* found = folderAt(locations, folder);
    ASSERT_NE(found, nullptr);
    std::vector<std::string> names = entryNames(*found);
    std::vector<std::string> expected = row.entries;
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

// What was identified through a link is read from the folder the link named then, never from
// where it points by the time the certificates are read; a file rewritten after it was
// identified is not taken for it.
TEST(TrustLocations, WhatIsLoadedIsWhatWasIdentified) {
  QuarnTest::TestCertificates first;
  QuarnTest::TestCertificates second;
  QuarnTest::TempDirectory files;
  const std::string d1 = files.Path() + "/d1";
  const std::string d2 = files.Path() + "/d2";
  const std::string link = files.Path() + "/certs";
  ASSERT_EQ(::mkdir(d1.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(d2.c_str(), 0700), 0);
  copyFile(first.caFile(), d1 + "/" + hashedName(first.caFile()));
  copyFile(second.caFile(), d2 + "/" + hashedName(second.caFile()));
  pointLink(link, d1);
  const DefaultLocations defaults(link);

  const std::vector<TrustLocation> identified = DefaultTrustLocations::identify();
  const TrustLocation* folder = folderAt(identified, d1);
  ASSERT_NE(folder, nullptr);
  pointLink(link, d2);
  std::vector<Raziv::OwnedX509> certificates;
  std::vector<Raziv::OwnedX509Crl> crls;
  std::string error;
  {
    const Raziv::TlsLibraryGate::Pass pass;
    ASSERT_EQ(DefaultTrustLocations::load(*folder, Raziv::ConnectDeadline(), certificates, crls,
                                          error),
              DefaultTrustLocations::Loaded::DONE);
  }
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(X509_cmp(certificates[0].get(), pemCertificate(first.caFile()).get()), 0);
  // Identified again, the folder is the other one.
  EXPECT_EQ(folderAt(DefaultTrustLocations::identify(), d1), nullptr);

  // The entry rewritten in place after it was identified.
  const std::string entry = d1 + "/" + hashedName(first.caFile());
  copyFile(second.caFile(), entry);
  ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), nullptr, 0), 0);
  const Raziv::TlsLibraryGate::Pass pass;
  EXPECT_EQ(DefaultTrustLocations::load(*folder, Raziv::ConnectDeadline(), certificates, crls,
                                        error),
            DefaultTrustLocations::Loaded::CHANGED);
}

// Certificates are parsed once per identity: equal content shares one set, whatever the other
// settings, and a change makes another.
TEST(TrustLocations, SetsAreSharedByIdentity) {
  QuarnTest::TestCertificates certificates;
  QuarnTest::TempDirectory files;
  const std::string folder = files.Path() + "/certs";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  copyFile(certificates.caFile(), folder + "/" + hashedName(certificates.caFile()));
  const DefaultLocations defaults(folder);
  copyFile(certificates.selfSigned().certificate, defaults.bundle());
  const std::string trusted = files.Path() + "/trusted.pem";
  copyFile(certificates.caFile(), trusted);

  auto gather = [&](bool in_withFile, bool in_withDefaults) {
    Raziv::CertificateSets sets;
    std::string path;
    std::string error;
    const Raziv::TlsLibraryGate::Pass pass;
    EXPECT_TRUE(Raziv::TrustedCertificateSets::gather(in_withFile, trusted, in_withDefaults,
                                                      Raziv::ConnectDeadline(), sets, path, error))
        << path << ": " << error;
    std::vector<uint64_t> serials;
    for (const auto& set : sets) {
      serials.push_back(set->serial());
    }
    return serials;
  };
  const std::vector<uint64_t> all = gather(true, true);
  ASSERT_EQ(all.size(), 3u);  // the file, the bundle, the folder
  EXPECT_EQ(gather(true, true), all);
  EXPECT_EQ(gather(false, true), std::vector<uint64_t>(all.begin() + 1, all.end()));

  // The trusted file rewritten: a new set of it, the default ones kept.
  copyFile(certificates.selfSigned().certificate, trusted);
  const std::vector<uint64_t> rewritten = gather(true, true);
  ASSERT_EQ(rewritten.size(), 3u);
  EXPECT_NE(rewritten[0], all[0]);
  EXPECT_EQ(std::vector<uint64_t>(rewritten.begin() + 1, rewritten.end()),
            std::vector<uint64_t>(all.begin() + 1, all.end()));
  // The folder's entry touched: a new set of the folder.
  const std::string entry = folder + "/" + hashedName(certificates.caFile());
  ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), nullptr, 0), 0);
  EXPECT_NE(gather(true, true)[2], all[2]);
}

// A connect that began with the system's folder linked to one certificate authority's keeps to
// it; once the link is back, connects are judged by that folder alone, however a handshake went
// while it pointed elsewhere.
TEST(TrustLocations, ARepointedFolderLeavesNoTrustBehind) {
  Raziv::RazivClientConfig::setHandshakeTimeout(60);
  QuarnTest::TestCertificates first;
  QuarnTest::TestCertificates second;
  QuarnTest::TempDirectory files;
  const std::string d1 = files.Path() + "/d1";
  const std::string d2 = files.Path() + "/d2";
  const std::string link = files.Path() + "/certs";
  ASSERT_EQ(::mkdir(d1.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(d2.c_str(), 0700), 0);
  copyFile(first.caFile(), d1 + "/" + hashedName(first.caFile()));
  copyFile(second.caFile(), d2 + "/" + hashedName(second.caFile()));
  pointLink(link, d1);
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
