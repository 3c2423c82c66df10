#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <QByteArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

namespace tarvex {

// Turns PEM text kept on one line (header, base64 body and footer run together, as programs keep
// it in their data) into Qt TLS objects, and builds TLS configurations from them. None of these
// functions throws; key material is never logged.
//
// The client configuration's root CA and private key belong to the deployment, not to the
// program: they are read from files that the environment variables below name (PEM, normal or on
// one line). Each file must belong to the user running the program; the key file must give no
// access to anyone else, the CA file must not be writable by anyone else. A program may set the
// paths directly instead.
class TARVEXPAYMENT_EXPORT LoadSslConfigurations
{
public:
    static constexpr const char *clientCaFileVariable = "TARVEX_TLS_CLIENT_CA_FILE";
    static constexpr const char *clientKeyFileVariable = "TARVEX_TLS_CLIENT_KEY_FILE";

    // PEM with line breaks: the 27-character header, the body in lines of 64 characters, the
    // footer as it came. Empty when the input has 27 characters or fewer.
    static QByteArray splitStringToPEMFormat(const QByteArray &pem);
    // The certificate of a one-line PEM text (null when it is not one).
    static QSslCertificate getCertificates(const QByteArray &pem);
    // The RSA private key (no pass phrase) of a one-line PEM text (null when it is not one).
    static QSslKey getPrivateKeys(const QByteArray &pem);

    // A server configuration presenting the certificate and key; the default configuration when
    // either is null.
    static QSslConfiguration getSslServerConfigurations(const QSslCertificate &certificate, const QSslKey &key);
    // A client configuration presenting the certificate, trusting the deployment's root CA and
    // signing with the deployment's private key. Without a certificate, the default configuration.
    // When the deployment files are not set or not acceptable, the configuration is returned
    // without them and a warning is logged.
    static QSslConfiguration getSslClientConfigurations(const QSslCertificate &certificate);

    // Overrides the environment's file paths; an empty path removes the override.
    static void setClientMaterialFiles(const QString &caFile, const QString &keyFile);
};

} // namespace tarvex
