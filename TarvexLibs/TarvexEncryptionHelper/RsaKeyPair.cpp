#include "TarvexEncryptionHelper/RsaKeyPair.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace tarvex {

namespace {

constexpr int kRsaBits = 2048;
// The PIN pad's open command has room for six hex digits of exponent; 65537 ("010001")
// fits and is the exponent every RSA implementation expects.
constexpr unsigned long kRsaPublicExponent = 65537;

struct PkeyCtxFree { void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); } };
struct BioFree { void operator()(BIO *p) const { BIO_free(p); } };
struct BnFree { void operator()(BIGNUM *p) const { BN_free(p); } };

using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

[[noreturn]] void fail(const char *message)
{
    // Leave no stale entries on this thread's OpenSSL error queue for the next caller.
    ERR_clear_error();
    throw std::invalid_argument(message);
}

const unsigned char *bytesOf(std::string_view s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

// The text a PEM writer put into a memory BIO.
template<typename Write>
std::string pemText(BIO *bio, Write write)
{
    if (!bio || write(bio) != 1)
        fail("Error on write RSA key");
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    if (size <= 0 || !data)
        fail("Error on write RSA key");
    return std::string(data, static_cast<std::size_t>(size));
}

} // namespace

void RsaKeyPair::KeyFree::operator()(EVP_PKEY *key) const
{
    EVP_PKEY_free(key);
}

RsaKeyPair::RsaKeyPair(EVP_PKEY *key) : m_key(key) {}

RsaKeyPair::~RsaKeyPair() = default;
RsaKeyPair::RsaKeyPair(RsaKeyPair &&other) noexcept = default;
RsaKeyPair &RsaKeyPair::operator=(RsaKeyPair &&other) noexcept = default;

RsaKeyPair RsaKeyPair::generate()
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    BnPtr exponent(BN_new());
    if (!ctx || !exponent || BN_set_word(exponent.get(), kRsaPublicExponent) != 1
        || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kRsaBits) != 1
        || EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1)
        fail("Error on generate RSA key");
    // libcrypto draws from its own seeded generator; nothing is added to its pool here.
    EVP_PKEY *raw = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        fail("Error on generate RSA key");
    return RsaKeyPair(raw);
}

RsaKeyPair RsaKeyPair::fromPrivatePem(std::string_view pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // No pass phrase: a key that asks for one is no key here, and nothing prompts on a terminal.
    EVP_PKEY *raw = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr,
                                                  [](char *, int, int, void *) { return 0; }, nullptr)
                        : nullptr;
    RsaKeyPair pair(raw);
    if (!raw || EVP_PKEY_is_a(raw, "RSA") != 1)
        fail("Invalid RSA from loaded key");
    return pair;
}

std::string RsaKeyPair::privatePem() const
{
    if (!m_key)
        fail("Error on write RSA key");
    // Memory of the secure kind is wiped when it is released.
    BioPtr bio(BIO_new(BIO_s_secmem()));
    return pemText(bio.get(), [this](BIO *out) {
        return PEM_write_bio_PrivateKey(out, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

std::string RsaKeyPair::publicPem() const
{
    if (!m_key)
        fail("Error on write RSA key");
    BioPtr bio(BIO_new(BIO_s_mem()));
    return pemText(bio.get(), [this](BIO *out) { return PEM_write_bio_PUBKEY(out, m_key.get()); });
}

std::string RsaKeyPair::decryptPKCS1(std::string_view blocks) const
{
    const int keySize = m_key ? EVP_PKEY_get_size(m_key.get()) : 0;
    if (keySize <= 0 || blocks.empty() || blocks.size() % static_cast<std::size_t>(keySize) != 0)
        fail("Error on decrypt data");
    const std::size_t blockSize = static_cast<std::size_t>(keySize);
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key.get(), nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        fail("Error on decrypt data");
    std::string text;
    std::string clear(blockSize, '\0');
    for (std::size_t at = 0; at < blocks.size(); at += blockSize) {
        std::size_t length = clear.size();
        if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char *>(clear.data()), &length,
                             bytesOf(blocks.substr(at, blockSize)), blockSize)
            != 1) {
            OPENSSL_cleanse(clear.data(), clear.size());
            OPENSSL_cleanse(text.data(), text.size());
            fail("Error on decrypt data");
        }
        text.append(clear, 0, length);
    }
    OPENSSL_cleanse(clear.data(), clear.size());
    return text;
}

EVP_PKEY *RsaKeyPair::key() const
{
    return m_key.get();
}

} // namespace tarvex
