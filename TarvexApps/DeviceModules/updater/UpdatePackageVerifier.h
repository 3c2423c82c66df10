#pragma once

#include "DeviceModules/devicemodules_export.h"

#include <QByteArray>
#include <QString>

namespace tarvex {

// Checks a downloaded update package against its detached signature with the update public key
// (a PEM file named by the setting TARVEX_UPDATE_PUBLIC_KEY): RSA or ECDSA over SHA-256, or
// Ed25519, as made by `openssl dgst -sha256 -sign` or `openssl pkeyutl -sign -rawin`.
class DEVICEMODULES_EXPORT UpdatePackageVerifier
{
public:
    static constexpr const char *publicKeyVariable = "TARVEX_UPDATE_PUBLIC_KEY";

    // The key file the setting names; empty when none is configured.
    static QString configuredKeyPath();

    explicit UpdatePackageVerifier(QString publicKeyPath);

    // A key file is configured (readable or not): packages then need a valid signature.
    bool requiresSignature() const { return !m_keyPath.isEmpty(); }
    // True only when the key could be read and the signature matches the whole file; `why`
    // receives the reason otherwise.
    bool verify(const QString &file, const QByteArray &signature, QString *why) const;

    // The file's SHA-256 in lower-case hexadecimal; empty when it cannot be read.
    static QByteArray sha256Hex(const QString &file);

private:
    QString m_keyPath;
};

} // namespace tarvex
