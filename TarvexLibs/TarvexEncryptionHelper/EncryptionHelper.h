#pragma once

#include "TarvexEncryptionHelper/tarvexencryptionhelper_export.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// libcrypto's key type; declared here so that callers need no OpenSSL headers.
typedef struct evp_pkey_st EVP_PKEY;

namespace tarvex {

// Keys, ciphers and checksums of the PIN pad's secure channel and of card data.
// Holds no instance data: create one wherever it is needed. The RSA key pair of the
// secure channel is process-wide and lives only in memory, as upper-case hex texts.
// Every failure is a std::invalid_argument with a fixed English text.
class TARVEXENCRYPTIONHELPER_EXPORT EncryptionHelper
{
public:
    using Bytes = std::vector<unsigned char>;

    // Generates the process key pair (RSA-2048, public exponent 65537) on the first call;
    // later calls keep it. Callers that arrive while the first generation runs wait for it.
    // Throws when the key cannot be generated; the next call then tries again.
    void resetKeys() const;

    static std::string rsaModulus();
    static std::string rsaPublicExp();
    std::string get_rsaCommonModulus() const;
    std::string rsaPrivateExp() const;
    void set_rsaCommonModulus(std::string_view modulus) const;
    void set_rsaPublicExp(std::string_view exponent) const;
    void set_rsaPrivateExp(std::string_view exponent) const;

    // Decrypts the hex text of an RSA PKCS#1 v1.5 block with the process private key and
    // returns the 16-byte AES session key it carries.
    std::string decryptPKCS(std::string_view hexBlock) const;

    // RSA PKCS#1 v1.5 encryption under a PEM (SubjectPublicKeyInfo) public key; data longer
    // than one block are cut into chunks of (key size - 11) bytes, one block each.
    std::string encryptyPKCS1(std::string_view data, std::string_view pemPublicKey) const;
    // One block of exactly the key's size.
    std::string encryptyPKCS1ByRSAKey(std::string_view data, EVP_PKEY *key) const;

    // AES-128-CBC under the first 16 key bytes with an all-zero IV and no padding block.
    // Encryption zero-fills the input to a whole number of blocks; decryption keeps every
    // byte. The output's contents are replaced; input and output may be the same vector.
    void encryptAES128(const Bytes &input, Bytes &output, const Bytes &key) const;
    void decryptAES128(const Bytes &input, Bytes &output, const Bytes &key) const;

    // CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
    std::uint16_t CRC16(std::string_view data) const;

    std::string toHex(std::string_view data) const;   // lower-case, two digits per byte
    std::string fromHex(std::string_view hex) const;  // either case; odd length throws

    // 32-bit scrambler of the administrative password: (value + key) XOR mask, and back.
    std::uint32_t simpleNumberEncrypt(std::uint32_t value, std::uint32_t key) const;
    std::uint32_t simpleNumberDecrypt(std::uint32_t value, std::uint32_t key) const;

private:
    static std::string s_rsaCommonModulus;
    static std::string s_rsaPublicExp;
    static std::string s_rsaPrivateExp;
    // Guards the three texts: the PIN-pad link may read them on one thread while another
    // thread replaces them.
    static std::mutex s_keyMutex;
};

} // namespace tarvex
