// A key pair of its own that outlives the process: made, written out and read back as PEM, and
// decrypting what EncryptionHelper::encryptyPKCS1 encrypted under its public half.

#include "TarvexEncryptionHelper/EncryptionHelper.h"
#include "ThrownMessage.h"
#include "TarvexEncryptionHelper/RsaKeyPair.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <string>

using tarvex::EncryptionHelper;
using tarvex::RsaKeyPair;

using tarvex::test::thrownMessage;

namespace {

std::string bnParamHex(EVP_PKEY *key, const char *name)
{
    BIGNUM *raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1)
        return {};
    char *hex = BN_bn2hex(raw);
    std::string text(hex);
    OPENSSL_free(hex);
    BN_free(raw);
    return text;
}

// A key written by libcrypto itself, in whatever form the writer gives.
template <typename Write>
std::string pemOf(Write write)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    EXPECT_EQ(write(bio.get()), 1);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

} // namespace

// A new pair is RSA-2048 with exponent 65537 and unlike the one before; its private half read back
// from its PEM is the same key; both decrypt a text encrypted in several blocks under the public
// PEM, as the terminal encrypts card data.
TEST(RsaKeyPair, MadeWrittenReadBackAndDecrypting)
{
    const RsaKeyPair pair = RsaKeyPair::generate();
    ASSERT_NE(pair.key(), nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(pair.key()), 2048);
    EXPECT_EQ(bnParamHex(pair.key(), OSSL_PKEY_PARAM_RSA_E), "010001");
    const std::string privatePem = pair.privatePem();
    const std::string publicPem = pair.publicPem();
    EXPECT_EQ(privatePem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u) << "PKCS#8";
    EXPECT_EQ(publicPem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
    EXPECT_EQ(publicPem.find("PRIVATE"), std::string::npos);
    EXPECT_NE(RsaKeyPair::generate().publicPem(), publicPem);

    const RsaKeyPair reread = RsaKeyPair::fromPrivatePem(privatePem);
    EXPECT_EQ(reread.publicPem(), publicPem);
    EXPECT_EQ(reread.privatePem(), privatePem);

    const EncryptionHelper helper;
    const std::string text = std::string(300, 'x') + "4111111111111111";
    const std::string blocks = helper.encryptyPKCS1(text, publicPem);
    ASSERT_EQ(blocks.size(), 2u * 256u);
    EXPECT_EQ(pair.decryptPKCS1(blocks), text);
    EXPECT_EQ(reread.decryptPKCS1(blocks), text);
    EXPECT_EQ(reread.decryptPKCS1(helper.encryptyPKCS1("5", publicPem)), "5");

    // A PKCS#1 ("BEGIN RSA PRIVATE KEY") text of the same key reads too.
    const std::string traditional = pemOf([&](BIO *bio) {
        return PEM_write_bio_PrivateKey_traditional(bio, pair.key(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    ASSERT_EQ(traditional.rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
    EXPECT_EQ(RsaKeyPair::fromPrivatePem(traditional).publicPem(), publicPem);

    // Moved, the key goes with it.
    RsaKeyPair moved = RsaKeyPair::fromPrivatePem(privatePem);
    const RsaKeyPair taken = std::move(moved);
    EXPECT_EQ(taken.decryptPKCS1(blocks), text);
}

// A text that holds no unencrypted RSA private key is refused, and so is a ciphertext that is not
// whole blocks under this key; nothing comes back as an empty or partial text.
TEST(RsaKeyPair, RefusesWhatIsNoKeyAndWhatIsNoBlockOfIt)
{
    const RsaKeyPair pair = RsaKeyPair::generate();
    const RsaKeyPair other = RsaKeyPair::generate();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ec(EVP_EC_gen("P-256"), EVP_PKEY_free);
    ASSERT_TRUE(ec);
    const std::string ecPem = pemOf([&](BIO *bio) {
        return PEM_write_bio_PrivateKey(bio, ec.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    const std::string sealedPem = pemOf([&](BIO *bio) {
        return PEM_write_bio_PrivateKey(bio, pair.key(), EVP_aes_128_cbc(), nullptr, 0, nullptr,
                                        const_cast<char *>("phrase"));
    });
    const std::string privatePem = pair.privatePem();
    const struct
    {
        const char *name;
        std::string pem;
    } keys[] = {
        {"empty", ""},
        {"not PEM", "no key here"},
        {"the public half", pair.publicPem()},
        {"an EC key", ecPem},
        {"a key under a pass phrase", sealedPem},
        {"cut short", privatePem.substr(0, 400) + "\n-----END PRIVATE KEY-----\n"},
    };
    for (const auto &row : keys)
        EXPECT_EQ(thrownMessage([&] { RsaKeyPair::fromPrivatePem(row.pem); }), "Invalid RSA from loaded key")
            << row.name;

    const EncryptionHelper helper;
    const std::string blocks = helper.encryptyPKCS1(std::string(300, 'y'), pair.publicPem());
    const struct
    {
        const char *name;
        std::string blocks;
    } ciphers[] = {
        {"empty", ""},
        {"a partial block", blocks.substr(0, 255)},
        {"one block and a bit", blocks.substr(0, 257)},
        {"under another key", helper.encryptyPKCS1("4111111111111111", other.publicPem())},
        {"a good block then a foreign one",
         blocks.substr(0, 256) + helper.encryptyPKCS1("4111111111111111", other.publicPem())},
    };
    for (const auto &row : ciphers)
        EXPECT_EQ(thrownMessage([&] { pair.decryptPKCS1(row.blocks); }), "Error on decrypt data") << row.name;
}
