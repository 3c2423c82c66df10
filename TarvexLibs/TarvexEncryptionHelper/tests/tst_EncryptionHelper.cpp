/*
 * Checks EncryptionHelper against fixed vectors, boundary lengths and exact exception texts. The
 * helpers at the top play the other side of the channel: they encrypt, decrypt and build keys with
 * libcrypto directly, so the class is not used to confirm its own RSA results. The RSA tests share
 * the process-wide key texts; those that need the generated pair call resetKeys first, and the one
 * that replaces the texts restores them through KeyTextsGuard, so the tests do not depend on their
 * order.
 */
#include "TarvexEncryptionHelper/EncryptionHelper.h"
#include "ThrownMessage.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using tarvex::EncryptionHelper;
using Bytes = EncryptionHelper::Bytes;

using tarvex::test::thrownMessage;

namespace {

struct PkeyFree { void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); } };
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

Bytes bytes(const std::string &hex)
{
    const std::string raw = EncryptionHelper().fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

std::string str(const Bytes &b) { return std::string(b.begin(), b.end()); }

// Reference RSA operations done directly with libcrypto, independent of the helper.
std::string rsaEncrypt(EVP_PKEY *key, const std::string &data)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), EVP_PKEY_CTX_free);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot stand
    // in a function that returns a string.
    EXPECT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
    size_t len = 0;
    EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), nullptr, &len,
                               reinterpret_cast<const unsigned char *>(data.data()), data.size()), 1);
    std::string out(len, '\0');
    EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                               reinterpret_cast<const unsigned char *>(data.data()), data.size()), 1);
    out.resize(len);
    return out;
}

std::string rsaDecrypt(EVP_PKEY *key, const std::string &block)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), EVP_PKEY_CTX_free);
    EXPECT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
    size_t len = 0;
    EXPECT_EQ(EVP_PKEY_decrypt(ctx.get(), nullptr, &len,
                               reinterpret_cast<const unsigned char *>(block.data()), block.size()), 1);
    std::string out(len, '\0');
    EXPECT_EQ(EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                               reinterpret_cast<const unsigned char *>(block.data()), block.size()), 1);
    // The size query gives an upper bound, 256 bytes for a 2048-bit key, and the second call the
    // true length. Without the cut a one-byte chunk would come back with 255 more bytes behind it.
    out.resize(len);
    return out;
}

// The public half of the process key pair, rebuilt from the hex texts the PIN pad receives.
PkeyPtr publicKeyFromTexts(const std::string &nHex, const std::string &eHex)
{
    const std::string n = EncryptionHelper().fromHex(nHex);
    const std::string e = EncryptionHelper().fromHex(eHex);
    BIGNUM *bnN = BN_bin2bn(reinterpret_cast<const unsigned char *>(n.data()), int(n.size()), nullptr);
    BIGNUM *bnE = BN_bin2bn(reinterpret_cast<const unsigned char *>(e.data()), int(e.size()), nullptr);
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bnN);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, bnE);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    // Imports n and e alone, which is what the PIN pad has: the key can encrypt but not decrypt.
    // If the import fails, key stays null and the callers' ASSERT_TRUE stops the test.
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(bnN);
    BN_free(bnE);
    return PkeyPtr(key);
}

std::string pemOf(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own memory and has no terminating NUL, so the text is copied by
    // length before the BIO is freed.
    std::string pem(data, static_cast<size_t>(len));
    BIO_free(bio);
    return pem;
}

// One 2048-bit key shared by the tests that encrypt to a PEM key.
EVP_PKEY *recipientKey()
{
    // Generated on the first call and kept until the program ends, since making an RSA key is
    // slow. Callers borrow the pointer and must not free it.
    static PkeyPtr key(EVP_RSA_gen(2048));
    return key.get();
}

bool isUpperHex(const std::string &s)
{
    return s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Restores the process key texts after a test that replaces them.
struct KeyTextsGuard
{
    EncryptionHelper h;
    std::string n = h.rsaModulus(), e = h.rsaPublicExp(), d = h.rsaPrivateExp();
    ~KeyTextsGuard()
    {
        // Putting the texts back is needed because resetKeys does nothing once it has generated a
        // pair: with the texts left empty or foreign, a later resetKeys would return without
        // repairing them. The destructor also runs when an ASSERT leaves the test early.
        h.set_rsaCommonModulus(n);
        h.set_rsaPublicExp(e);
        h.set_rsaPrivateExp(d);
    }
};

} // namespace

TEST(EncryptionHelperCrc, XmodemVectors)
{
    const EncryptionHelper h;
    struct Case { std::string data; std::uint16_t crc; };
    // The one-byte cases give their length explicitly, since a string built from a literal that
    // starts with a zero byte would otherwise be empty. A zero byte leaves the register at its
    // initial 0.
    const Case cases[] = {
        {"", 0x0000},
        {"123456789", 0x31C3},  // published check value of CRC-16/XMODEM
        {"A", 0x58E5},
        {std::string("\x00", 1), 0x0000},
        {std::string("\xFF", 1), 0x1EF0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(h.CRC16(c.data), c.crc) << "input size " << c.data.size();
}

TEST(EncryptionHelperHex, ToHexAndFromHex)
{
    const EncryptionHelper h;
    EXPECT_EQ(h.toHex(std::string("\x00\xAB", 2)), "00ab");
    EXPECT_EQ(h.toHex(""), "");
    EXPECT_EQ(h.toHex(std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8)), "0123456789abcdef");

    struct Case { std::string hex; std::string bytes; };
    const Case cases[] = {
        {"00AB", std::string("\x00\xAB", 2)},
        {"00ab", std::string("\x00\xAB", 2)},
        {"", ""},
        {"FfeE", "\xFF\xEE"},
        {"zz", std::string("\x00", 1)},  // a pair not starting with a digit reads as zero
        {"7z", "\x07"},                  // a bad second character leaves the first digit
        {"g1", std::string("\x00", 1)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(h.fromHex(c.hex), c.bytes) << c.hex;

    for (const char *odd : {"abc", "0", "00A"})
        EXPECT_EQ(thrownMessage([&] { h.fromHex(odd); }), "String is not valid length ...") << odd;

    // Covers all 256 byte values, among them 0x80 and above, where a signed char would index the
    // digit table wrongly.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    EXPECT_EQ(h.fromHex(h.toHex(all)), all);
}

TEST(EncryptionHelperScrambler, DecryptUndoesEncrypt)
{
    const EncryptionHelper h;
    // Pairs from this list include 0xFFFFFFFF + 1, which wraps to 0 and must still come back as
    // 0xFFFFFFFF.
    const std::uint32_t edges[] = {0u, 1u, 1234u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (std::uint32_t v : edges)
        for (std::uint32_t k : edges)  // includes sums that wrap past 2^32
            EXPECT_EQ(h.simpleNumberDecrypt(h.simpleNumberEncrypt(v, k), k), v) << v << " key " << k;

    std::mt19937 gen(20240601);
    for (int i = 0; i < 10000; ++i) {
        const std::uint32_t v = gen(), k = gen();
        ASSERT_EQ(h.simpleNumberDecrypt(h.simpleNumberEncrypt(v, k), k), v);
    }
    // The scrambled value really depends on the key (a client with another key is refused).
    EXPECT_NE(h.simpleNumberDecrypt(h.simpleNumberEncrypt(4321, 111), 112), 4321u);
}

TEST(EncryptionHelperScrambler, MaskIsStableForExistingClients)
{
    // Administrative passwords are scrambled outside this program with the same mask;
    // a changed mask would lock every administrator out.
    const EncryptionHelper h;
    // With value and key both zero the result is the mask itself, so this pins it. In the next
    // line the XOR gives 1000, and taking off the key 1 leaves 999.
    EXPECT_EQ(h.simpleNumberEncrypt(0, 0), 0x5A3C96E1u);
    EXPECT_EQ(h.simpleNumberDecrypt(0x5A3C96E1u ^ 1000u, 1), 999u);
}

TEST(EncryptionHelperAes, KnownAnswerAndChaining)
{
    const EncryptionHelper h;
    // One block under a zero IV is plain AES: FIPS-197 appendix C.1.
    Bytes out;
    h.encryptAES128(bytes("00112233445566778899aabbccddeeff"), out, bytes("000102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(out, bytes("69c4e0d86a7b0430d8cdb78070b4c55a"));

    // Two blocks: the second plaintext block is XORed with the first ciphertext block.
    // Built from the SP 800-38A ECB vectors so that the expected output is independent.
    const Bytes key = bytes("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes p1 = bytes("6bc1bee22e409f96e93d7e117393172a");
    const Bytes c1 = bytes("3ad77bb40d7a3660a89ecaf32466ef97");
    const Bytes e2 = bytes("ae2d8a571e03ac9c9eb76fac45af8e51");
    const Bytes c2 = bytes("f5d3d58503b9699de785895a96fdbaaf");
    Bytes plain = p1;
    // The first ciphertext block is mixed into the second plaintext block here, and chaining mixes
    // it in again: (e2 ^ c1) ^ c1 = e2. The cipher thus works on e2 and must give c2.
    for (size_t i = 0; i < 16; ++i)
        plain.push_back(e2[i] ^ c1[i]);
    Bytes cipher = c1;
    cipher.insert(cipher.end(), c2.begin(), c2.end());
    h.encryptAES128(plain, out, key);
    EXPECT_EQ(out, cipher);
    h.decryptAES128(cipher, out, key);
    EXPECT_EQ(out, plain);

    // Only the first 16 key bytes count.
    Bytes longKey = key;
    longKey.insert(longKey.end(), {1, 2, 3});
    h.encryptAES128(plain, out, longKey);
    EXPECT_EQ(out, cipher);
}

TEST(EncryptionHelperAes, LengthRules)
{
    const EncryptionHelper h;
    const Bytes key = bytes("000102030405060708090a0b0c0d0e0f");
    struct Case { size_t in; size_t out; };
    for (const Case c : {Case{0, 0}, Case{1, 16}, Case{15, 16}, Case{16, 16}, Case{17, 32}, Case{32, 32}, Case{33, 48}}) {
        Bytes input(c.in);
        // i * 7 + 1 runs from 1 to at most 225 for these lengths, so no data byte is zero and the
        // zero fill can be told apart.
        for (size_t i = 0; i < c.in; ++i)
            input[i] = static_cast<unsigned char>(i * 7 + 1);
        Bytes cipher{9, 9, 9};  // stale contents are replaced
        h.encryptAES128(input, cipher, key);
        ASSERT_EQ(cipher.size(), c.out) << c.in;
        Bytes back;
        h.decryptAES128(cipher, back, key);
        Bytes expected = input;
        expected.resize(c.out, 0);  // zero fill stays after decryption
        EXPECT_EQ(back, expected) << c.in;
    }

    Bytes out;
    // 17 bytes hold one whole block and a stray byte, 15 hold no whole block. The update step
    // accepts both, and the final step reports the remainder.
    EXPECT_EQ(thrownMessage([&] { h.decryptAES128(Bytes(17), out, key); }), "EVP_DecryptFinal_ex failed");
    EXPECT_EQ(thrownMessage([&] { h.decryptAES128(Bytes(15), out, key); }), "EVP_DecryptFinal_ex failed");
}

TEST(EncryptionHelperAes, ShortKeyIsRefusedAndInPlaceWorks)
{
    const EncryptionHelper h;
    Bytes out;
    // 15 bytes is one short of the limit, and the empty key has no bytes to point at. Both are
    // refused before libcrypto reads the key; the message names the direction.
    EXPECT_EQ(thrownMessage([&] { h.decryptAES128(Bytes(16), out, Bytes(15)); }), "EVP_DecryptInit_ex failed");
    EXPECT_EQ(thrownMessage([&] { h.decryptAES128(Bytes(16), out, Bytes()); }), "EVP_DecryptInit_ex failed");
    EXPECT_EQ(thrownMessage([&] { h.encryptAES128(Bytes(16), out, Bytes(8)); }), "EVP_EncryptInit_ex failed");

    const Bytes key = bytes("000102030405060708090a0b0c0d0e0f");
    Bytes data = bytes("00112233445566778899aabbccddeeff");
    h.encryptAES128(data, data, key);
    EXPECT_EQ(data, bytes("69c4e0d86a7b0430d8cdb78070b4c55a"));
    h.decryptAES128(data, data, key);
    EXPECT_EQ(data, bytes("00112233445566778899aabbccddeeff"));
}

TEST(EncryptionHelperRsa, KeyPairShapeAndStability)
{
    const EncryptionHelper h;
    h.resetKeys();
    const std::string n = EncryptionHelper::rsaModulus();
    // 2048 bits are 256 bytes or 512 hex digits. The modulus has its top bit set, so the first
    // pair is not 00 and no digits are lost.
    EXPECT_EQ(n.size(), 512u);
    EXPECT_TRUE(isUpperHex(n)) << n;
    EXPECT_NE(n.substr(0, 2), "00");
    EXPECT_EQ(h.get_rsaCommonModulus(), n);
    EXPECT_EQ(EncryptionHelper::rsaPublicExp(), "010001");  // fits the six-digit field
    const std::string d = h.rsaPrivateExp();
    // No fixed length is expected of d: it may be smaller than the modulus, and leading zero bytes
    // are left out of its text.
    EXPECT_FALSE(d.empty());
    EXPECT_TRUE(isUpperHex(d));

    h.resetKeys();
    EncryptionHelper().resetKeys();
    EXPECT_EQ(EncryptionHelper::rsaModulus(), n);
    EXPECT_EQ(EncryptionHelper::rsaPublicExp(), "010001");
    EXPECT_EQ(h.rsaPrivateExp(), d);
}

TEST(EncryptionHelperRsa, ConcurrentFirstCallersAllSeeTheKey)
{
    // Every caller must return with the pair in place, not only the one that generates it.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            // Each thread writes its own element of a vector that is already full size, so the
            // writes need no lock. The generation itself is raced when no earlier test in the
            // process has called resetKeys.
            EncryptionHelper().resetKeys();
            seen[i] = EncryptionHelper::rsaModulus();
        });
    for (auto &t : threads)
        t.join();
    for (const auto &n : seen) {
        // The length check is needed beside the comparison: eight empty texts would be equal to
        // one another and pass the comparison alone.
        EXPECT_EQ(n.size(), 512u);
        EXPECT_EQ(n, seen.front());
    }
}

TEST(EncryptionHelperRsa, DecryptsTheSessionKeySentByThePinPad)
{
    const EncryptionHelper h;
    h.resetKeys();
    PkeyPtr pub = publicKeyFromTexts(EncryptionHelper::rsaModulus(), EncryptionHelper::rsaPublicExp());
    ASSERT_TRUE(pub);
    // The key starts with a zero byte, so the length is given explicitly, and the test would
    // notice if leading zeros were lost on the way.
    const std::string sessionKey("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16);
    const std::string block = rsaEncrypt(pub.get(), sessionKey);
    ASSERT_EQ(block.size(), 256u);
    EXPECT_EQ(h.decryptPKCS(h.toHex(block)), sessionKey);

    std::string upper = h.toHex(block);
    for (char &c : upper)
        c = static_cast<char>(toupper(c));
    EXPECT_EQ(h.decryptPKCS(upper), sessionKey);
}

TEST(EncryptionHelperRsa, DecryptionFailuresAreErrorsNotZeroKeys)
{
    const EncryptionHelper h;
    h.resetKeys();
    PkeyPtr pub = publicKeyFromTexts(EncryptionHelper::rsaModulus(), EncryptionHelper::rsaPublicExp());
    ASSERT_TRUE(pub);

    EXPECT_EQ(thrownMessage([&] { h.decryptPKCS("abc"); }), "String is not valid length ...");
    // A block numerically above the modulus never decrypts.
    EXPECT_EQ(thrownMessage([&] { h.decryptPKCS(std::string(512, 'F')); }), "Error on decrypt data");
    // A block that is longer than the key.
    EXPECT_EQ(thrownMessage([&] { h.decryptPKCS(std::string(514, '1')); }), "Error on decrypt data");
    // Well-formed blocks carrying something other than a 16-byte key.
    for (size_t size : {0u, 15u, 17u, 32u}) {
        // PKCS#1 v1.5 can carry 0 to 245 bytes here, so decryption succeeds and the size check
        // must refuse the result: 15 bytes must not be zero-filled, and 17 not cut to 16.
        const std::string block = rsaEncrypt(pub.get(), std::string(size, 'k'));
        EXPECT_EQ(thrownMessage([&] { h.decryptPKCS(h.toHex(block)); }), "Invalid session key size") << size;
    }
}

TEST(EncryptionHelperRsa, DecryptWithoutKeyOrWithReplacedTexts)
{
    KeyTextsGuard guard;
    const EncryptionHelper h;
    h.set_rsaCommonModulus("");
    h.set_rsaPublicExp("");
    h.set_rsaPrivateExp("");
    // 512 digits is an even length, so the block parses and the missing key is what gets reported.
    EXPECT_EQ(thrownMessage([&] { h.decryptPKCS(std::string(512, '1')); }), "RSA key not generated");

    // The setters install a pair made elsewhere; decryption uses whatever the texts hold.
    PkeyPtr other(EVP_RSA_gen(2048));
    ASSERT_TRUE(other);
    auto param = [&](const char *name) {
        // Null makes libcrypto allocate the number. BN_bn2hex gives upper-case hex in a buffer of
        // its own, which must go back through OPENSSL_free once the string is copied.
        BIGNUM *bn = nullptr;
        EVP_PKEY_get_bn_param(other.get(), name, &bn);
        char *hex = BN_bn2hex(bn);
        std::string s(hex);
        OPENSSL_free(hex);
        BN_clear_free(bn);
        return s;
    };
    h.set_rsaCommonModulus(param(OSSL_PKEY_PARAM_RSA_N));
    h.set_rsaPublicExp(param(OSSL_PKEY_PARAM_RSA_E));
    h.set_rsaPrivateExp(param(OSSL_PKEY_PARAM_RSA_D));
    EXPECT_EQ(EncryptionHelper::rsaModulus(), param(OSSL_PKEY_PARAM_RSA_N));
    const std::string sessionKey = "0123456789abcdef";
    EXPECT_EQ(h.decryptPKCS(h.toHex(rsaEncrypt(other.get(), sessionKey))), sessionKey);
}

TEST(EncryptionHelperRsa, PemEncryptionChunking)
{
    const EncryptionHelper h;
    const std::string pem = pemOf(recipientKey());
    // A 256-byte block carries 245 bytes: 246 splits into 245 + 1, and 500 into 245 + 245 + 10,
    // three blocks or 768 bytes.
    struct Case { size_t in; size_t out; };
    for (const Case c : {Case{0, 0}, Case{1, 256}, Case{245, 256}, Case{246, 512}, Case{500, 768}}) {
        std::string data(c.in, '\0');
        // The pattern repeats after 251 bytes, not after 245, so the chunks differ and a swapped
        // or repeated chunk would show.
        for (size_t i = 0; i < c.in; ++i)
            data[i] = static_cast<char>(i % 251);
        const std::string cipher = h.encryptyPKCS1(data, pem);
        ASSERT_EQ(cipher.size(), c.out) << c.in;
        // Each 256-byte block decrypts to its chunk of at most 245 bytes, in order.
        std::string back;
        for (size_t pos = 0; pos < cipher.size(); pos += 256)
            back += rsaDecrypt(recipientKey(), cipher.substr(pos, 256));
        EXPECT_EQ(back, data) << c.in;
    }
    // PKCS#1 v1.5 padding is random: the same data never gives the same block twice.
    EXPECT_NE(h.encryptyPKCS1("same", pem), h.encryptyPKCS1("same", pem));
    // The text ends at a terminating NUL.
    EXPECT_EQ(h.encryptyPKCS1("x", pem + std::string("\0garbage", 8)).size(), 256u);
}

TEST(EncryptionHelperRsa, PemAndBlockErrors)
{
    const EncryptionHelper h;
    // A valid public key of another type parses as PEM, so it reaches the type check instead of
    // failing in the reader.
    PkeyPtr ec(EVP_EC_gen("P-256"));
    ASSERT_TRUE(ec);
    const std::string badKeys[] = {
        "",
        "not a key",
        "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
        pemOf(ec.get()),  // a public key, but not RSA
    };
    for (const auto &pem : badKeys)
        EXPECT_EQ(thrownMessage([&] { h.encryptyPKCS1("data", pem); }), "Invalid RSA from loaded key") << pem;

    // This method makes one block and does not split: 245 bytes fill it, 246 are refused.
    EXPECT_EQ(h.encryptyPKCS1ByRSAKey(std::string(245, 'a'), recipientKey()).size(), 256u);
    EXPECT_EQ(thrownMessage([&] { h.encryptyPKCS1ByRSAKey(std::string(246, 'a'), recipientKey()); }),
              "Error on encrypt data");
    EXPECT_EQ(thrownMessage([&] { h.encryptyPKCS1ByRSAKey("a", nullptr); }), "Error on encrypt data");
    EXPECT_EQ(thrownMessage([&] { h.encryptyPKCS1ByRSAKey("a", ec.get()); }), "Error on encrypt data");
}
