// Certificates for TLS tests, made fresh in a temporary directory with OpenSSL: a CA, a server
// certificate it signed for DNS:localhost and IP:127.0.0.1, one for another name, an expired
// one, a self-signed one, and a server certificate issued through an intermediate CA. Every key
// is an EC P-256 key. Nothing is committed.
#ifndef QUARN_TESTS_COMMON_TESTCERTIFICATES_H
#define QUARN_TESTS_COMMON_TESTCERTIFICATES_H

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "TempDirectory.h"

namespace QuarnTest {

class TestCertificates {
public:
    // A certificate's PEM file and its key's PEM file.
    struct Pair {
        std::string certificate;
        std::string key;
    };

    TestCertificates()
    {
        const Key caKey = newKey();
        const Certificate ca = sign(caKey, "Quarn Test CA", "", caKey, nullptr, 0, 3650, true);
        m_caFile = write("ca.pem", ca.get());
        m_server = issue("server", "localhost", "DNS:localhost,IP:127.0.0.1", caKey, ca.get(), 0, 30);
        m_other = issue("other", "other.example", "DNS:other.example", caKey, ca.get(), 0, 30);
        m_expired = issue("expired", "localhost", "DNS:localhost,IP:127.0.0.1", caKey, ca.get(),
                          -30, -1);
        m_selfSigned = issue("selfsigned", "localhost", "DNS:localhost,IP:127.0.0.1", Key(),
                             nullptr, 0, 30);
        // Made last, so that the certificates above keep their serial numbers.
        const Key intermediateKey = newKey();
        const Certificate intermediate = sign(intermediateKey, "Quarn Test Intermediate CA", "",
                                              caKey, ca.get(), 0, 3650, true, true);
        m_intermediateFile = write("intermediate.pem", intermediate.get());
        m_chained = issue("chained", "localhost", "DNS:localhost,IP:127.0.0.1", intermediateKey,
                          intermediate.get(), 0, 30, true);
    }

    const std::string& caFile() const { return m_caFile; }
    const Pair& server() const { return m_server; }
    const Pair& otherName() const { return m_other; }
    const Pair& expired() const { return m_expired; }
    const Pair& selfSigned() const { return m_selfSigned; }
    // For DNS:localhost and IP:127.0.0.1, issued by the intermediate CA of intermediateFile(),
    // which the CA issued. Both name their issuer's key, as most CAs' certificates do, so a
    // verifier compares that with the key of each issuer it finds. The file holds the leaf alone.
    const Pair& chained() const { return m_chained; }
    const std::string& intermediateFile() const { return m_intermediateFile; }
    const TempDirectory& directory() const { return m_directory; }

private:
    using Key = std::shared_ptr<EVP_PKEY>;
    using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

    static void check(bool in_ok, const char* in_what)
    {
        if (!in_ok)
            throw std::runtime_error(std::string("making a test certificate failed: ") + in_what);
    }

    static Key newKey()
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        check(key != nullptr, "EC key");
        return Key(key, EVP_PKEY_free);
    }

    // Valid from in_fromDays to in_toDays after now. A null issuer makes it self-signed.
    static Certificate sign(const Key& in_key, const std::string& in_commonName,
                            const std::string& in_altNames, const Key& in_issuerKey,
                            X509* in_issuer, long in_fromDays, long in_toDays, bool in_ca,
                            bool in_namesIssuerKey = false)
    {
        static long serial = 1;
        Certificate cert(X509_new(), X509_free);
        check(cert != nullptr, "X509_new");
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), in_fromDays * 86400 - 3600);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), in_toDays * 86400);
        X509_set_pubkey(cert.get(), in_key.get());
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(in_commonName.c_str()),
                                   -1, -1, 0);
        X509* issuer = in_issuer != nullptr ? in_issuer : cert.get();
        X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer, cert.get(), nullptr, nullptr, 0);
        auto extend = [&](int in_nid, const std::string& in_value) {
            X509_EXTENSION* extension =
                X509V3_EXT_conf_nid(nullptr, &context, in_nid, in_value.c_str());
            check(extension != nullptr, in_value.c_str());
            X509_add_ext(cert.get(), extension, -1);
            X509_EXTENSION_free(extension);
        };
        extend(NID_basic_constraints, in_ca ? "critical,CA:TRUE" : "CA:FALSE");
        extend(NID_key_usage, in_ca ? "critical,keyCertSign,cRLSign" : "digitalSignature");
        extend(NID_subject_key_identifier, "hash");
        if (!in_ca)
            extend(NID_ext_key_usage, "serverAuth");
        if (!in_altNames.empty())
            extend(NID_subject_alt_name, in_altNames);
        if (in_namesIssuerKey)
            extend(NID_authority_key_identifier, "keyid:always");
        check(X509_sign(cert.get(), in_issuerKey.get(), EVP_sha256()) > 0, "X509_sign");
        return cert;
    }

    Pair issue(const std::string& in_name, const std::string& in_commonName,
               const std::string& in_altNames, const Key& in_caKey, X509* in_ca, long in_fromDays,
               long in_toDays, bool in_namesIssuerKey = false)
    {
        const Key key = newKey();
        const Certificate cert = sign(key, in_commonName, in_altNames,
                                      in_ca != nullptr ? in_caKey : key, in_ca, in_fromDays,
                                      in_toDays, false, in_namesIssuerKey);
        Pair pair;
        pair.certificate = write(in_name + ".pem", cert.get());
        pair.key = m_directory / (in_name + ".key");
        FILE* file = std::fopen(pair.key.c_str(), "w");
        check(file != nullptr, "key file");
        const bool written =
            PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        std::fclose(file);
        check(written, "PEM_write_PrivateKey");
        return pair;
    }

    std::string write(const std::string& in_name, X509* in_cert)
    {
        const std::string path = m_directory / in_name;
        FILE* file = std::fopen(path.c_str(), "w");
        check(file != nullptr, "certificate file");
        const bool written = PEM_write_X509(file, in_cert) == 1;
        std::fclose(file);
        check(written, "PEM_write_X509");
        return path;
    }

    TempDirectory m_directory;
    std::string m_caFile;
    Pair m_server;
    Pair m_other;
    Pair m_expired;
    Pair m_selfSigned;
    std::string m_intermediateFile;
    Pair m_chained;
};

} // namespace QuarnTest

#endif
