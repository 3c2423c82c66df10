/*
 * Makes, stores and reloads the key and certificate the local API uses for TLS. loadOrCreate
 * returns the stored pair when both files parse; otherwise it has generate build a new one with
 * OpenSSL and replaces both files. The pair passes from OpenSSL to Qt as PEM text in memory, and a
 * failed step yields no pair rather than half of one.
 */
#include "TarvexZevoro/HttpService/LocalApiCertificate.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tarvex {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The certificate is both issuer and subject in the context, as it signs itself. The "hash" value
// is computed from the subject's public key, so that key must be set before this is called.
bool addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        return false;
    // X509_add_ext stores a copy, so the extension is freed whether or not adding it worked.
    const bool ok = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    // The pointer belongs to the BIO; the QByteArray copies the bytes and may outlive it.
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<int>(length));
}

// Writes the file replacing any old one; `ownerOnly` keeps every other user out before the
// first byte is written.
bool store(const QString &path, const QByteArray &content, bool ownerOnly)
{
    QSaveFile file(path);
    const QFileDevice::Permissions permissions = ownerOnly
        ? (QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        : (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(permissions))
        return false;
    // The content goes to a temporary file that commit renames over the old one. A short write
    // skips the commit, so the old file stays as it was.
    return file.write(content) == content.size() && file.commit() && QFile::setPermissions(path, permissions);
}

} // namespace

std::optional<LocalApiCertificate> LocalApiCertificate::generate()
{
    PKey key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Cert cert(X509_new(), X509_free);
    if (!key || !cert)
        return std::nullopt;
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return std::nullopt;
    // Clearing the top bit, such as 0xC3 to 0x43, keeps the serial's DER integer within 16 bytes,
    // with no leading zero byte needed.
    serial[0] &= 0x7f;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())) != nullptr;
    BN_free(number);
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    // Starting an hour back lets a client whose clock lags by less than that accept a new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Tarvex TEF"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // before it.
    const bool ok = serialSet && addExtension(cert.get(), NID_subject_key_identifier, "hash")
                    && addExtension(cert.get(), NID_ext_key_usage, "serverAuth")
                    && addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")
                    && X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    if (!ok)
        return std::nullopt;

    Bio keyBio(BIO_new(BIO_s_mem()), BIO_free);
    Bio certBio(BIO_new(BIO_s_mem()), BIO_free);
    // No cipher is given, so the key's PEM text is unencrypted and QSslKey reads it without a
    // passphrase.
    if (!keyBio || !certBio || PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1
        || PEM_write_bio_X509(certBio.get(), cert.get()) != 1)
        return std::nullopt;
    LocalApiCertificate pair;
    pair.key = QSslKey(bioText(keyBio.get()), QSsl::Ec, QSsl::Pem);
    pair.certificate = QSslCertificate(bioText(certBio.get()), QSsl::Pem);
    if (pair.key.isNull() || pair.certificate.isNull())
        return std::nullopt;
    return pair;
}

std::optional<LocalApiCertificate> LocalApiCertificate::loadOrCreate(const QString &folder)
{
    const QDir dir(folder);
    const QString keyPath = dir.filePath(QLatin1String(kKeyFileName));
    const QString certificatePath = dir.filePath(QLatin1String(kCertificateFileName));
    QFile keyFile(keyPath);
    QFile certificateFile(certificatePath);
    if (keyFile.open(QIODevice::ReadOnly) && certificateFile.open(QIODevice::ReadOnly)) {
        LocalApiCertificate pair;
        pair.key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        pair.certificate = QSslCertificate(certificateFile.readAll(), QSsl::Pem);
        if (!pair.key.isNull() && !pair.certificate.isNull()) {
            // An older copy may have been left readable by others.
            keyFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return pair;
        }
        qWarning() << "The local API's key pair cannot be read; a new one is made";
    }
    // Both files are closed before store replaces them, since Windows can refuse to rename over an
    // open file.
    keyFile.close();
    certificateFile.close();
    std::optional<LocalApiCertificate> pair = generate();
    if (!pair || !QDir().mkpath(folder))
        return std::nullopt;
    // A pair that cannot be stored is not returned: the next start would make another, and a
    // pinned certificate would no longer match.
    if (!store(keyPath, pair->key.toPem(), true) || !store(certificatePath, pair->certificate.toPem(), false)) {
        qWarning() << "The local API's key pair cannot be stored in" << folder;
        return std::nullopt;
    }
    qInfo().noquote() << "A new key pair was made for the local API; its certificate is" << certificatePath;
    return pair;
}

} // namespace tarvex
