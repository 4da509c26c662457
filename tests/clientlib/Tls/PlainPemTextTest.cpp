// The plain reading of a bundle's PEM text against OpenSSL's own PEM reader: every text it takes
// reads as the same blocks of "CERTIFICATE" with the same bytes, and the library's reader ends
// where it does; a bundle's certificates so read are the ones the library's file loader loads.
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CertificateSet.h"
#include "PlainPemText.h"
#include "TestCertificates.h"
#include "TrustedCertificates.h"

namespace {

using Raziv::PlainPemText;

std::string fileText(const std::string& in_path) {
  std::ifstream file(in_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The blocks OpenSSL's PEM reader reads from in_text, each as "<name>\n<bytes>"; false when it
// ends on anything but the end of the text, or a block has a header.
bool libraryBlocks(const std::string& in_text, std::vector<std::string>& out_blocks) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(in_text.data(), static_cast<int>(in_text.size())), &BIO_free);
  ERR_clear_error();
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
      const bool isEnd = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
      ERR_clear_error();
      return isEnd;
    }
    const bool hasHeader = header[0] != '\0';
    out_blocks.push_back(std::string(name) + "\n" +
                         std::string(reinterpret_cast<char*>(data), static_cast<size_t>(length)));
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    if (hasHeader) {
      return false;
    }
  }
}

// Whether in_text reads plainly; when it does, that its blocks are the library's.
bool readsAsTheLibrary(const std::string& in_text) {
  std::vector<PlainPemText::Block> blocks;
  if (!PlainPemText::blocksOf(in_text, blocks)) {
    return false;
  }
  std::vector<std::string> plain;
  for (const PlainPemText::Block& block : blocks) {
    std::string bytes;
    if (!PlainPemText::decode(in_text, block, bytes)) {
      ADD_FAILURE() << "refused by the decoder:\n" << in_text;
      return false;
    }
    plain.push_back("CERTIFICATE\n" + bytes);
  }
  std::vector<std::string> library;
  EXPECT_TRUE(libraryBlocks(in_text, library)) << in_text;
  EXPECT_EQ(plain, library) << in_text;
  return true;
}

// in_text with its lines of base64 wrapped at in_width characters.
std::string rewrapped(const std::string& in_text, size_t in_width) {
  std::string out;
  std::string digits;
  size_t at = 0;
  while (at < in_text.size()) {
    const size_t end = in_text.find('\n', at);
    const std::string line = in_text.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, 5, "-----") != 0) {
      digits += line;
      continue;
    }
    for (size_t i = 0; i < digits.size(); i += in_width) {
      out += digits.substr(i, in_width) + "\n";
    }
    digits.clear();
    out += line + "\n";
  }
  return out;
}

std::string replaced(std::string in_text, const std::string& in_from, const std::string& in_to) {
  for (size_t at = in_text.find(in_from); at != std::string::npos;
       at = in_text.find(in_from, at + in_to.size())) {
    in_text.replace(at, in_from.size(), in_to);
  }
  return in_text;
}

class PlainPemTextTest : public testing::Test {
 protected:
  PlainPemTextTest()
      : m_bundle(fileText(m_certificates.caFile()) +
                 fileText(m_certificates.intermediateFile()) +
                 fileText(m_certificates.server().certificate)) {}

  QuarnTest::TestCertificates m_certificates;
  const std::string m_bundle;
};

TEST_F(PlainPemTextTest, PlainTextsReadAsTheLibraryReadsThemAndOthersAreLeftToIt) {
  const std::string& bundle = m_bundle;
  const size_t lastLine = bundle.rfind('\n', bundle.size() - 28);  // the last line of base64
  // The bundle with the last four characters of its base64 in_quartet.
  const auto endingIn = [&](const std::string& in_quartet) {
    std::string text = bundle;
    return text.replace(bundle.size() - 31, 4, in_quartet);
  };
  const struct {
    const char* what;
    std::string text;
    bool isPlain;
  } rows[] = {
      {"as OpenSSL writes it", bundle, true},
      {"empty lines around and between", "\n\n" + replaced(bundle, "-\n-", "-\n\n\n-") + "\n", true},
      {"lines of 76", rewrapped(bundle, 76), true},
      {"lines of 4", rewrapped(bundle, 4), true},
      {"lines of 80", rewrapped(bundle, 80), false},
      {"lines of 66", rewrapped(bundle, 66), false},
      {"no end of line at its end", bundle.substr(0, bundle.size() - 1), false},
      {"lines ended by CR LF", replaced(bundle, "\n", "\r\n"), false},
      {"a space ending a line", replaced(bundle, "-----\n", "----- \n"), false},
      {"a comment before", "# roots\n" + bundle, false},
      {"a byte order mark", "\xEF\xBB\xBF" + bundle, false},
      {"a header", replaced(bundle, "CERTIFICATE-----\nMII", "CERTIFICATE-----\nA: b\n\nMII"),
       false},
      {"trusted certificates", replaced(bundle, " CERTIFICATE-", " TRUSTED CERTIFICATE-"), false},
      {"an empty line in a block", replaced(bundle, "CERTIFICATE-----\nMII", "CERTIFICATE-----\n\nMII"),
       false},
      {"a block without its end", bundle.substr(0, bundle.size() - 26), false},
      {"padding before the last line", bundle.substr(0, lastLine - 2) + "==" + bundle.substr(lastLine),
       false},
      {"one padding character", endingIn("ABC="), true},
      {"two padding characters", endingIn("AB=="), true},
      {"three padding characters", endingIn("A==="), false},
      {"padding amid the last four", endingIn("AB=C"), false},
      {"a NUL", bundle.substr(0, 100) + std::string(1, '\0') + bundle.substr(101), false},
      {"nothing", "", false},
      {"empty lines alone", "\n\n", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(readsAsTheLibrary(row.text), row.isPlain) << row.what;
  }
}

// Every byte of a bundle changed, dropped or doubled in turn: each text still taken is read as
// the library reads it. Together they reach the edges of what is taken (padding, line lengths,
// the lines around a block).
TEST_F(PlainPemTextTest, EveryByteChangedReadsAsTheLibraryOrIsLeftToIt) {
  const std::string bundle = fileText(m_certificates.caFile()) + "\n" +
                             fileText(m_certificates.server().certificate);
  size_t taken = 0;
  for (size_t at = 0; at < bundle.size(); ++at) {
    std::vector<std::string> texts{bundle.substr(0, at) + bundle.substr(at + 1),
                                   bundle.substr(0, at + 1) + bundle.substr(at)};
    for (const char replacement : {'=', '\n', '-', 'A', '+', ' ', '\r', ':', '\0', '#'}) {
      texts.push_back(bundle);
      texts.back()[at] = replacement;
    }
    for (const std::string& text : texts) {
      taken += readsAsTheLibrary(text) ? 1 : 0;
    }
  }
  EXPECT_GT(taken, bundle.size());  // the digits' changes at least
}

std::set<std::string> dersOf(const std::vector<X509*>& in_certificates) {
  std::set<std::string> out;
  for (X509* certificate : in_certificates) {
    unsigned char* der = nullptr;
    const int size = i2d_X509(certificate, &der);
    out.insert(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(size)));
    OPENSSL_free(der);
  }
  return out;
}

// What the library's file loader trusts of the file in_path: its certificates, none when it
// refuses the file.
std::set<std::string> loadedByLibrary(const std::string& in_path) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                 &X509_STORE_free);
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store.get(), X509_LOOKUP_file());
  const bool isLoaded = X509_load_cert_crl_file(lookup, in_path.c_str(), X509_FILETYPE_PEM) > 0;
  ERR_clear_error();
  std::vector<X509*> certificates;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
  for (int i = 0; isLoaded && i < sk_X509_OBJECT_num(objects); ++i) {
    if (X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) {
      certificates.push_back(certificate);
    }
  }
  return dersOf(certificates);
}

// A plain bundle, and one whose certificate's encoding is damaged inside its base64 (the plain
// reading refuses it, and leaves the text to the library's reader): each gives what the library's
// loader loads of it.
TEST_F(PlainPemTextTest, APlainBundleGivesWhatTheLibrarysLoaderLoads) {
  // "MIIB" opens a certificate's encoding; the character after it is in the encoding's length.
  std::string damaged = fileText(m_certificates.server().certificate);
  char& length = damaged[damaged.find("MII") + 4];
  length = length == 'A' ? 'B' : 'A';
  damaged = fileText(m_certificates.caFile()) + damaged;
  ASSERT_TRUE(readsAsTheLibrary(damaged));
  const std::string rows[] = {m_bundle, damaged};
  for (const std::string& text : rows) {
    const std::string path = m_certificates.directory().Path() + "/bundle.pem";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    std::vector<Raziv::OwnedX509> certificates;
    std::vector<Raziv::OwnedX509Crl> crls;
    std::string error;
    const bool isParsed = Raziv::TrustedCertificates::parseBundle(text, certificates, crls, error);
    std::vector<X509*> parsed;
    for (const Raziv::OwnedX509& certificate : certificates) {
      parsed.push_back(certificate.get());
    }
    const std::set<std::string> loaded = loadedByLibrary(path);
    EXPECT_EQ(isParsed, !loaded.empty()) << error;
    EXPECT_EQ(dersOf(parsed), loaded);
    EXPECT_TRUE(crls.empty());
  }
}

}  // namespace
