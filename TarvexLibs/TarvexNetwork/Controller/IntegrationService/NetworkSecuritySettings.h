#pragma once

#include "TarvexNetwork/tarvexnetwork_export.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace tarvex {

// Trust and signing settings of the outgoing requests.
//
// TLS: every request verifies the server's certificate chain and host name against the system
// CA store plus the CAs added here (a deployment with a private CA names a PEM bundle in the
// environment variable TARVEX_CA_BUNDLE; a program or a test may add certificates directly).
//
// Signing key: the 128-byte key shared with the servers, as 256 hexadecimal characters. It is
// read from TARVEX_REQUEST_SIGNING_KEY, or set by the program; without either, the built-in
// default applies. The key is never logged.
class TARVEXNETWORK_EXPORT NetworkSecuritySettings
{
public:
    static constexpr const char *caBundleVariable = "TARVEX_CA_BUNDLE";
    static constexpr const char *signingKeyVariable = "TARVEX_REQUEST_SIGNING_KEY";
    static constexpr int signingKeySize = 128;

    // Replaces the certificates added by the program (the bundle of the environment stays).
    static void setAdditionalCaCertificates(const QList<QSslCertificate> &certificates);
    // The program's certificates followed by those of the bundle file, if one is named.
    static QList<QSslCertificate> additionalCaCertificates();
    // Default configuration with peer verification on, TLS 1.2 or later and the added CAs.
    static QSslConfiguration sslConfiguration();

    // Overrides the environment and the default; an empty text removes the override.
    static void setSigningKeyHex(const QByteArray &hex);
    // The decoded key; empty when the configured text is not 256 hexadecimal characters.
    static QByteArray signingKey();
};

} // namespace tarvex
