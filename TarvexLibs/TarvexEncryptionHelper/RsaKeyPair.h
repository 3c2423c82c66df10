#pragma once

#include "TarvexEncryptionHelper/tarvexencryptionhelper_export.h"

#include <memory>
#include <string>
#include <string_view>

// libcrypto's key type; declared here so that callers need no OpenSSL headers.
typedef struct evp_pkey_st EVP_PKEY;

namespace tarvex {

// An RSA key pair of its own, for a key that outlives the process: made here (RSA-2048, public
// exponent 65537, from libcrypto's own random source) or read back from the PEM text of its
// private half; written out as PEM; and used to decrypt what was encrypted under its public half
// with RSA PKCS#1 v1.5, as EncryptionHelper::encryptyPKCS1 encrypts. Unlike the secure channel's
// key pair it is not process-wide. Every failure is a std::invalid_argument with a fixed English
// text. A pair may be used from several threads at once.
class TARVEXENCRYPTIONHELPER_EXPORT RsaKeyPair
{
public:
    // A new pair. Throws when no key can be generated.
    static RsaKeyPair generate();
    // The pair whose private half the PEM text holds (PKCS#8 or PKCS#1, unencrypted). Throws
    // when the text holds no RSA private key.
    static RsaKeyPair fromPrivatePem(std::string_view pem);

    ~RsaKeyPair();
    RsaKeyPair(RsaKeyPair &&other) noexcept;
    RsaKeyPair &operator=(RsaKeyPair &&other) noexcept;
    RsaKeyPair(const RsaKeyPair &) = delete;
    RsaKeyPair &operator=(const RsaKeyPair &) = delete;

    // The private half as unencrypted PKCS#8 PEM, for a file only its owner may read.
    std::string privatePem() const;
    // The public half as SubjectPublicKeyInfo PEM, the form encryptyPKCS1 takes.
    std::string publicPem() const;
    // Decrypts consecutive RSA PKCS#1 v1.5 blocks of the key's size and joins their texts.
    // Throws on an empty text, a partial block or a block that does not decrypt.
    std::string decryptPKCS1(std::string_view blocks) const;
    // The key itself, owned by the pair.
    EVP_PKEY *key() const;

private:
    struct KeyFree
    {
        void operator()(EVP_PKEY *key) const;
    };
    explicit RsaKeyPair(EVP_PKEY *key);

    std::unique_ptr<EVP_PKEY, KeyFree> m_key;
};

} // namespace tarvex
