#pragma once

// A throwaway RSA key pair made when the test runs, for the tests that check what was encrypted
// under a public key: the public half as PEM text, and decryption of PKCS#1 v1.5 ciphertexts
// (hex, one block per key size) with the private half.

#include <QByteArray>
#include <QString>

#include <memory>

namespace tarvex::test {

class TestRsaKeyPair
{
public:
    explicit TestRsaKeyPair(int bits = 2048);
    ~TestRsaKeyPair();

    TestRsaKeyPair(const TestRsaKeyPair &) = delete;
    TestRsaKeyPair &operator=(const TestRsaKeyPair &) = delete;

    // SubjectPublicKeyInfo PEM.
    QByteArray publicPem() const;
    // The private half as unencrypted PKCS#8 PEM ("BEGIN PRIVATE KEY").
    QByteArray privatePem() const;
    // The key size in bytes.
    int blockSize() const;
    // Decrypts consecutive blocks and joins their texts; a null array when anything fails.
    QByteArray decryptHex(const QString &hex) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tarvex::test
