#include "TestSupport/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <memory>

namespace tarvex::test {
namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// P-256 keys: generating them costs microseconds, where RSA keys would slow every test run.
PKey newKey()
{
    return PKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

// Builds an extension from its text form and appends it. The context names issuer and subject
// because values such as "hash" and "keyid:always" are computed from those certificates. Adding
// stores a copy, so the extension is freed here either way.
bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// Gives each certificate of the process its own number, even across threads, since one issuer must
// not use a serial twice.
long nextSerial()
{
    static std::atomic<long> serial{1};
    return serial++;
}

// Issues a certificate for `key`. A null issuer makes it self-signed.
Cert issue(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey, bool isCa,
           const char *subjectAltNames = "IP:127.0.0.1,DNS:localhost")
{
    Cert cert(X509_new(), X509_free);
    if (!cert)
        return cert;
    // The field counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), nextSerial());
    // Starts an hour in the past, so a clock that runs slightly behind still accepts the
    // certificate, and ends seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Tarvex test fixture"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // A self-signed certificate is its own signer, so its subject name must be complete before it
    // is copied as the issuer name.
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

    // Hashes the public key, which therefore has to be set before this point.
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer)
        ok = ok && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (isCa) {
        // Path length 0 lets this CA sign server certificates but no further CA.
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        ok = ok && addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        ok = ok && addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        ok = ok && addExtension(cert.get(), signer, NID_subject_alt_name, subjectAltNames);
    }
    // Signing comes last because the signature covers everything set above. It returns the
    // signature's size, so zero or less is a failure.
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return Cert(nullptr, X509_free);
    return cert;
}

// Runs an OpenSSL PEM writer, which returns 1 on success, against a memory buffer. The buffer owns
// the data, so the bytes are copied into the array before it is freed. A failure gives an empty
// array.
template<typename Write>
QByteArray toPem(Write write)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || write(bio.get()) != 1)
        return {};
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(len));
}

QSslCertificate toQt(X509 *cert)
{
    return QSslCertificate(toPem([cert](BIO *b) { return PEM_write_bio_X509(b, cert); }), QSsl::Pem);
}

QByteArray keyToPem(EVP_PKEY *key)
{
    return toPem([key](BIO *b) { return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

// The buffer reads the caller's bytes in place, so the array must outlive this call. Text that
// does not parse gives a null key.
PKey keyFromPem(const QByteArray &pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())),
                                                  BIO_free);
    return PKey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
}

Cert certificateFromPem(const QByteArray &pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())),
                                                  BIO_free);
    return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
}

} // namespace

TestCertificates TestCertificates::reissued(const QByteArray &subjectAltNames) const
{
    TestCertificates out;
    PKey caPrivate = keyFromPem(caKey.toPem());
    Cert ca = certificateFromPem(caCertificate.toPem());
    PKey serverPrivate = newKey();
    if (!caPrivate || !ca || !serverPrivate)
        return out;
    Cert server = issue(serverPrivate.get(), "reissued", ca.get(), caPrivate.get(), false, subjectAltNames.constData());
    if (!server)
        return out;
    out.caCertificate = caCertificate;
    out.caKey = caKey;
    out.serverCertificate = toQt(server.get());
    out.serverKey = QSslKey(keyToPem(serverPrivate.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    return out;
}

// Each call makes a new CA, so a client that trusts another chain rejects this one. The result is
// filled in only after both certificates exist.
TestCertificates TestCertificates::generate()
{
    TestCertificates out;
    PKey caKey = newKey();
    PKey serverKey = newKey();
    if (!caKey || !serverKey)
        return out;
    Cert ca = issue(caKey.get(), "Tarvex test CA", nullptr, nullptr, true);
    if (!ca)
        return out;
    Cert server = issue(serverKey.get(), "localhost", ca.get(), caKey.get(), false);
    if (!server)
        return out;
    out.caCertificate = toQt(ca.get());
    out.caKey = QSslKey(keyToPem(caKey.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    out.serverCertificate = toQt(server.get());
    out.serverKey = QSslKey(keyToPem(serverKey.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    return out;
}

const TestCertificates &TestCertificates::shared()
{
    // Initialised once, on first use, even when several threads ask together. A failed generation
    // would also be kept for the rest of the process.
    static const TestCertificates certificates = generate();
    return certificates;
}

} // namespace tarvex::test
