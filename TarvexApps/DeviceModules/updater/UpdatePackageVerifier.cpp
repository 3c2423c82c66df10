/*
 * Decides whether a package file was signed by the holder of the configured key, using OpenSSL.
 * The check loads the key, then looks at the signature, then maps the package, and stops at the
 * first step that fails with a reason for the caller. The hash function is independent of the key
 * and only identifies a file.
 */
#include "DeviceModules/updater/UpdatePackageVerifier.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace tarvex {

namespace {

// These deleters let unique_ptr release OpenSSL objects through their own free functions, also on
// the early returns of verify().
struct KeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
struct BioDeleter
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};

} // namespace

QString UpdatePackageVerifier::configuredKeyPath()
{
    return qEnvironmentVariable(publicKeyVariable);
}

UpdatePackageVerifier::UpdatePackageVerifier(QString publicKeyPath) : m_keyPath(std::move(publicKeyPath))
{
}

bool UpdatePackageVerifier::verify(const QString &filePath, const QByteArray &signature, QString *why) const
{
    // OpenSSL keeps its errors in a per-thread queue; clearing it stops a failure here from
    // showing up in later OpenSSL calls on this thread. `why` may be null.
    auto fail = [why](const QString &reason) {
        ERR_clear_error();
        if (why)
            *why = reason;
        return false;
    };
    QFile keyFile(m_keyPath);
    if (m_keyPath.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("the update public key cannot be read"));
    const QByteArray pem = keyFile.readAll();
    // The BIO reads straight from `pem` without a copy, so `pem` must outlive it.
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        return fail(QStringLiteral("the update public key is not a PEM public key"));
    if (signature.isEmpty())
        return fail(QStringLiteral("the signature is empty"));

    QFile file(filePath);
    // An empty file is turned down here because it has nothing to map.
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return fail(QStringLiteral("the package cannot be read"));
    // Mapped, not read: a package may be large and one-shot verification needs it whole.
    const uchar *data = file.map(0, file.size());
    if (!data)
        return fail(QStringLiteral("the package cannot be read"));

    const int type = EVP_PKEY_get_base_id(key.get());
    // The Ed25519 and Ed448 schemes hash internally and need a null digest; other key types use
    // SHA-256.
    const EVP_MD *digest = (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    // OpenSSL answers 1 for a match, 0 for a mismatch and may answer a negative value for an
    // error, so only a comparison with 1 is right.
    const bool ok = context && EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key.get()) == 1
                    && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                        static_cast<size_t>(signature.size()), data,
                                        static_cast<size_t>(file.size()))
                           == 1;
    // Only after verification, which reads through this mapping.
    file.unmap(const_cast<uchar *>(data));
    if (!ok)
        return fail(QStringLiteral("the signature does not match the package"));
    return true;
}

QByteArray UpdatePackageVerifier::sha256Hex(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Read through the device piece by piece. An empty file still gives 64 digits, unlike
    // verify(), which rejects it.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

} // namespace tarvex
