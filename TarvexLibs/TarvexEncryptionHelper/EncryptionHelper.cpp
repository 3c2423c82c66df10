/*
 * Keeps one process-wide RSA key pair as hex texts and does the RSA, AES, CRC and hex work around
 * it. resetKeys takes a pair from RsaKeyPair and publishes n, e and d together under s_keyMutex; a
 * peer encrypts a session key under n and e. decryptPKCS copies the texts, rebuilds a libcrypto
 * key and returns 16 bytes that encryptAES128 and decryptAES128 can take as their key. The texts
 * must be in place, through resetKeys or the setters, before decryptPKCS runs. Failed libcrypto
 * steps end in fail, so callers handle one exception type.
 */
#include "TarvexEncryptionHelper/EncryptionHelper.h"

#include "TarvexEncryptionHelper/RsaKeyPair.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace tarvex {

std::string EncryptionHelper::s_rsaCommonModulus;
std::string EncryptionHelper::s_rsaPublicExp;
std::string EncryptionHelper::s_rsaPrivateExp;
std::mutex EncryptionHelper::s_keyMutex;

namespace {

// PKCS#1 v1.5 encryption needs at least 11 bytes of padding in a block, so a 256-byte key carries
// at most 245 bytes of data.
constexpr std::size_t kPkcs1Overhead = 11;
constexpr std::size_t kAesBlock = 16;
constexpr std::size_t kSessionKeySize = 16;
// Shared with the tool that produces administrative passwords; changing it breaks them.
constexpr std::uint32_t kScramblerMask = 0x5A3C96E1u;

struct PkeyFree { void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); } };
struct PkeyCtxFree { void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); } };
struct CipherCtxFree { void operator()(EVP_CIPHER_CTX *p) const { EVP_CIPHER_CTX_free(p); } };
struct BioFree { void operator()(BIO *p) const { BIO_free(p); } };
struct BnClearFree { void operator()(BIGNUM *p) const { BN_clear_free(p); } };
struct ParamBldFree { void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); } };
struct ParamFree { void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); } };

using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using BnPtr = std::unique_ptr<BIGNUM, BnClearFree>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, ParamFree>;

// Wipes a secret buffer before it is released.
struct Wiped
{
    // A reference, so the guard must be declared after the string it watches. The wipe covers
    // size() bytes as they stand at scope end; shortening the string earlier would leave its tail.
    std::string &text;
    ~Wiped() { OPENSSL_cleanse(text.data(), text.size()); }
};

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

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Big-endian bytes of a number as upper-case hex, two digits per byte, no leading zero byte.
std::string bnToUpperHex(const BIGNUM *bn)
{
    // BN_num_bytes gives the shortest length that holds the value: 65537 takes three bytes and
    // becomes "010001", while zero gives an empty text.
    std::string bin(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    Wiped wipe{bin};
    BN_bn2bin(bn, reinterpret_cast<unsigned char *>(bin.data()));
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bin.size() * 2);
    for (unsigned char b : bin) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0F]);
    }
    return hex;
}

BnPtr bnFromHex(const EncryptionHelper &helper, const std::string &hex)
{
    std::string bin = helper.fromHex(hex);
    Wiped wipe{bin};
    return BnPtr(BN_bin2bn(bytesOf(bin), static_cast<int>(bin.size()), nullptr));
}

std::string bnParamHex(const EVP_PKEY *key, const char *name)
{
    // Must start as null: libcrypto then allocates the number itself, and the BnPtr below takes
    // ownership. A failed read gives an empty text, which resetKeys refuses.
    BIGNUM *raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1)
        return {};
    BnPtr bn(raw);
    return bnToUpperHex(bn.get());
}

// Builds the private key from the three process texts alone (n, e, d); libcrypto then
// decrypts with d directly.
PkeyPtr privateKeyFromTexts(const EncryptionHelper &helper, const std::string &n,
                            const std::string &e, const std::string &d)
{
    // The builder keeps pointers to the pushed numbers and reads them in OSSL_PARAM_BLD_to_param,
    // so all three must stay alive until that call has returned.
    BnPtr bnN = bnFromHex(helper, n);
    BnPtr bnE = bnFromHex(helper, e);
    BnPtr bnD = bnFromHex(helper, d);
    if (!bnN || !bnE || !bnD)
        return {};
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bnN.get()) != 1
        || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bnE.get()) != 1
        || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, bnD.get()) != 1)
        return {};
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return {};
    EVP_PKEY *raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return {};
    return PkeyPtr(raw);
}

void aesCheckKey(const EncryptionHelper::Bytes &key, const char *setupFailure)
{
    // Reading 16 bytes out of a shorter key would read past its end.
    if (key.size() < kAesBlock)
        fail(setupFailure);
}

// One AES-128-CBC pass over whole blocks, zero IV, no padding, in the direction `encrypt` gives.
// The failure texts name the step of that direction.
EncryptionHelper::Bytes aes128Cbc(const EncryptionHelper::Bytes &input, const EncryptionHelper::Bytes &key,
                                  bool encrypt)
{
    const char *const initFailure = encrypt ? "EVP_EncryptInit_ex failed" : "EVP_DecryptInit_ex failed";
    aesCheckKey(key, initFailure);
    // One spare block as room for the update step. The surplus is cut off at the end: 16 bytes in
    // use a 32-byte buffer and leave 16.
    EncryptionHelper::Bytes result(input.size() + kAesBlock);
    const unsigned char iv[kAesBlock] = {};
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // Padding is switched off once the init call has set up the context. Left on, encryption would
    // add a block to input that is already whole, and decryption would look for padding bytes.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        fail(initFailure);
    int len1 = 0;
    int len2 = 0;
    if (EVP_CipherUpdate(ctx.get(), result.data(), &len1, input.data(), static_cast<int>(input.size())) != 1)
        fail(encrypt ? "EVP_EncryptUpdate failed" : "EVP_DecryptUpdate failed");
    // Without padding, the final step fails exactly when a partial block is left over.
    if (EVP_CipherFinal_ex(ctx.get(), result.data() + len1, &len2) != 1)
        fail(encrypt ? "EVP_EncryptFinal_ex failed" : "EVP_DecryptFinal_ex failed");
    result.resize(static_cast<std::size_t>(len1 + len2));
    return result;
}

} // namespace

void EncryptionHelper::resetKeys() const
{
    // Both statics belong to the process, not to an object. The flag records generation alone:
    // texts installed by the setters before the first resetKeys are overwritten, and those
    // installed after it stay.
    static std::atomic<bool> keys_set{false};
    static std::mutex generationMutex;
    // Pairs with the release store at the end: a thread that reads true here also sees the
    // finished texts.
    if (keys_set.load(std::memory_order_acquire))
        return;
    // Late arrivals wait here for the one generation instead of reading empty texts.
    std::lock_guard generationLock(generationMutex);
    if (keys_set.load(std::memory_order_relaxed))
        return;

    const RsaKeyPair key = RsaKeyPair::generate();

    std::string n = bnParamHex(key.key(), OSSL_PKEY_PARAM_RSA_N);
    std::string e = bnParamHex(key.key(), OSSL_PKEY_PARAM_RSA_E);
    std::string d = bnParamHex(key.key(), OSSL_PKEY_PARAM_RSA_D);
    if (n.empty() || e.empty() || d.empty()) {
        // d may have been read although n or e was not, so it is wiped before the throw. The flag
        // stays false, which lets the next call generate again.
        OPENSSL_cleanse(d.data(), d.size());
        fail("Error on generate RSA key");
    }
    {
        std::lock_guard keyLock(s_keyMutex);
        s_rsaCommonModulus = std::move(n);
        s_rsaPublicExp = std::move(e);
        s_rsaPrivateExp = std::move(d);
    }
    keys_set.store(true, std::memory_order_release);
}

std::string EncryptionHelper::rsaModulus()
{
    // The returned copy is made before the lock is released. Modulus and exponent are read under
    // separate locks, so a matching pair needs both calls made while nothing replaces the texts.
    std::lock_guard lock(s_keyMutex);
    return s_rsaCommonModulus;
}

std::string EncryptionHelper::rsaPublicExp()
{
    std::lock_guard lock(s_keyMutex);
    return s_rsaPublicExp;
}

std::string EncryptionHelper::get_rsaCommonModulus() const
{
    return rsaModulus();
}

std::string EncryptionHelper::rsaPrivateExp() const
{
    std::lock_guard lock(s_keyMutex);
    return s_rsaPrivateExp;
}

void EncryptionHelper::set_rsaCommonModulus(std::string_view modulus) const
{
    // Stored as given, without a check; decryptPKCS parses the text when it uses it. Replacing a
    // pair takes three setter calls, which should be complete before the next decryption.
    std::lock_guard lock(s_keyMutex);
    s_rsaCommonModulus = modulus;
}

void EncryptionHelper::set_rsaPublicExp(std::string_view exponent) const
{
    std::lock_guard lock(s_keyMutex);
    s_rsaPublicExp = exponent;
}

void EncryptionHelper::set_rsaPrivateExp(std::string_view exponent) const
{
    std::lock_guard lock(s_keyMutex);
    s_rsaPrivateExp = exponent;
}

std::string EncryptionHelper::decryptPKCS(std::string_view hexBlock) const
{
    std::string n, e, d;
    {
        // All three copies are made under one lock, so resetKeys cannot change them halfway, and
        // the lock is gone before the slow RSA work starts.
        std::lock_guard lock(s_keyMutex);
        n = s_rsaCommonModulus;
        e = s_rsaPublicExp;
        d = s_rsaPrivateExp;
    }
    Wiped wipeD{d};
    const std::string block = fromHex(hexBlock);
    if (n.empty() || e.empty() || d.empty())
        fail("RSA key not generated");

    PkeyPtr key = privateKeyFromTexts(*this, n, e, d);
    if (!key)
        fail("Error on decrypt data");
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        fail("Error on decrypt data");
    std::size_t outLen = 0;
    // With a null output the call reports the room needed, 256 bytes for a 2048-bit key. The
    // second call sets outLen to the true length; plain keeps its full size so that wipePlain
    // clears the whole buffer.
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen, bytesOf(block), block.size()) != 1)
        fail("Error on decrypt data");
    std::string plain(outLen, '\0');
    Wiped wipePlain{plain};
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &outLen,
                         bytesOf(block), block.size())
        != 1)
        fail("Error on decrypt data");
    // The PIN pad sends exactly one AES-128 key; anything else is not a session key, and
    // padding it with zeros would open a channel under a key nobody else holds.
    if (outLen != kSessionKeySize)
        fail("Invalid session key size");
    return plain.substr(0, kSessionKeySize);
}

std::string EncryptionHelper::encryptyPKCS1(std::string_view data, std::string_view pemPublicKey) const
{
    // The key text ends at its terminating NUL when the caller passes a C buffer.
    const std::size_t nul = pemPublicKey.find('\0');
    if (nul != std::string_view::npos)
        pemPublicKey = pemPublicKey.substr(0, nul);
    BioPtr bio(BIO_new_mem_buf(pemPublicKey.data(), static_cast<int>(pemPublicKey.size())));
    PkeyPtr key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_is_a(key.get(), "RSA") != 1)
        fail("Invalid RSA from loaded key");

    const int keySize = EVP_PKEY_get_size(key.get());
    // Keeps the subtraction below positive. A chunk of zero would divide by zero in the reserve
    // and leave the loop standing still.
    if (keySize <= static_cast<int>(kPkcs1Overhead))
        fail("Invalid RSA from loaded key");
    const std::size_t chunk = static_cast<std::size_t>(keySize) - kPkcs1Overhead;
    std::string out;
    // Rounds the chunk count up: 246 bytes with a chunk of 245 give (246 + 244) / 245 = 2 blocks,
    // 512 bytes. Empty data give no block and an empty result.
    out.reserve((data.size() + chunk - 1) / chunk * static_cast<std::size_t>(keySize));
    for (std::size_t pos = 0; pos < data.size(); pos += chunk)
        out += encryptyPKCS1ByRSAKey(data.substr(pos, chunk), key.get());
    return out;
}

std::string EncryptionHelper::encryptyPKCS1ByRSAKey(std::string_view data, EVP_PKEY *key) const
{
    if (!key || EVP_PKEY_is_a(key, "RSA") != 1)
        fail("Error on encrypt data");
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        fail("Error on encrypt data");
    std::size_t outLen = 0;
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, bytesOf(data), data.size()) != 1)
        fail("Error on encrypt data");
    std::string out(outLen, '\0');
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLen,
                         bytesOf(data), data.size())
        != 1)
        fail("Error on encrypt data");
    out.resize(outLen);
    return out;
}

void EncryptionHelper::encryptAES128(const Bytes &input, Bytes &output, const Bytes &key) const
{
    Bytes padded(input);
    // Rounds up to whole blocks: 17 becomes (17 + 15) / 16 * 16 = 32, while 16 and 0 stay as they
    // are. The true length is not recorded.
    padded.resize((input.size() + kAesBlock - 1) / kAesBlock * kAesBlock, 0);
    output = aes128Cbc(padded, key, true);
}

void EncryptionHelper::decryptAES128(const Bytes &input, Bytes &output, const Bytes &key) const
{
    // The result is complete before it is assigned, so output may be the same vector as input, and
    // it keeps its old contents when the call throws.
    output = aes128Cbc(input, key, false);
}

std::uint16_t EncryptionHelper::CRC16(std::string_view data) const
{
    std::uint16_t crc = 0;
    for (unsigned char byte : data) {
        // The byte enters at the top and is shifted out bit by bit. As the first byte, 0x01 sets
        // the register to 0x0100; seven shifts bring it to 0x8000, and the eighth drops that bit
        // and XORs in 0x1021, leaving 0x1021.
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

std::string EncryptionHelper::toHex(std::string_view data) const
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(data.size() * 2);
    for (unsigned char b : data) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0F]);
    }
    return hex;
}

std::string EncryptionHelper::fromHex(std::string_view hex) const
{
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("String is not valid length ...");
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        // A pair is read like a number: it stops at the first character that is not a digit.
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        // "7F" gives 7 * 16 + 15 = 127, "7z" gives 7 and "z7" gives 0, so bad characters do not
        // throw. The even length checked above keeps i + 1 in range.
        int value = 0;
        if (high >= 0)
            value = low >= 0 ? high * 16 + low : high;
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

std::uint32_t EncryptionHelper::simpleNumberEncrypt(std::uint32_t value, std::uint32_t key) const
{
    return (value + key) ^ kScramblerMask;
}

std::uint32_t EncryptionHelper::simpleNumberDecrypt(std::uint32_t value, std::uint32_t key) const
{
    // Undoes the steps in reverse order. For 999 under key 1, encryption gives 1000 XOR mask; the
    // XOR here restores 1000 and the subtraction 999.
    return (value ^ kScramblerMask) - key;
}

} // namespace tarvex
