/*
 * Generates an RSA key with OpenSSL, writes its halves as PEM through a memory BIO and decrypts
 * what was encrypted for it. The key is made once in the constructor and shared by the other
 * methods, which return an empty result or 0 if it could not be made.
 */
#include "TestRsaKeyPair.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace tarvex::test {

// Keeps the OpenSSL types out of the header.
struct TestRsaKeyPair::Private
{
    EVP_PKEY *key = nullptr;
};

TestRsaKeyPair::TestRsaKeyPair(int bits) : d(std::make_unique<Private>())
{
    d->key = EVP_RSA_gen(static_cast<unsigned int>(bits));
}

// Has to be defined here, where Private is complete, because the unique_ptr deletes it.
// EVP_PKEY_free accepts null, so a failed generation needs no check.
TestRsaKeyPair::~TestRsaKeyPair()
{
    EVP_PKEY_free(d->key);
}

namespace {

template<typename Write>
QByteArray writePem(Write write)
{
    BIO *bio = BIO_new(BIO_s_mem());
    QByteArray pem;
    if (bio && write(bio) == 1) {
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // The data pointer belongs to the BIO, so the bytes are copied before BIO_free.
        pem = QByteArray(data, int(size));
    }
    BIO_free(bio);
    return pem;
}

} // namespace

QByteArray TestRsaKeyPair::publicPem() const
{
    if (!d->key)
        return {};
    return writePem([this](BIO *bio) { return PEM_write_bio_PUBKEY(bio, d->key); });
}

QByteArray TestRsaKeyPair::privatePem() const
{
    if (!d->key)
        return {};
    return writePem([this](BIO *bio) {
        return PEM_write_bio_PrivateKey(bio, d->key, nullptr, nullptr, 0, nullptr, nullptr);
    });
}

int TestRsaKeyPair::blockSize() const
{
    return d->key ? EVP_PKEY_get_size(d->key) : 0;
}

QByteArray TestRsaKeyPair::decryptHex(const QString &hex) const
{
    const QByteArray cipher = QByteArray::fromHex(hex.toLatin1());
    const int block = blockSize();
    // A 2048-bit key has blocks of 256 bytes, so 1024 hex digits make two blocks, while 300 bytes
    // are refused.
    if (block == 0 || cipher.isEmpty() || cipher.size() % block != 0)
        return {};
    // Empty but not null, so blocks that decrypt to empty text differ from a failure.
    QByteArray plain("");
    for (int pos = 0; pos < cipher.size(); pos += block) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, d->key, nullptr);
        // Goes in as the buffer size and comes back as the length of the text.
        std::size_t length = std::size_t(block);
        QByteArray out(block, '\0');
        const bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1
                        && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1
                        && EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char *>(out.data()), &length,
                                            reinterpret_cast<const unsigned char *>(cipher.constData()) + pos,
                                            std::size_t(block))
                               == 1;
        EVP_PKEY_CTX_free(ctx);
        if (!ok)
            return {};
        plain += out.left(int(length));
    }
    return plain;
}

} // namespace tarvex::test
