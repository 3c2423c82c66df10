/*
 * Combines settings held in process-wide variables with environment variables into the TLS
 * configuration and the signing key that requests use. One mutex guards both variables; readers
 * copy the value under it and work on the copy, so reading the bundle file and decoding the key
 * never hold the lock. The environment is consulted at each call, so a changed variable counts
 * from the next call on.
 */
#include "TarvexNetwork/Controller/IntegrationService/NetworkSecuritySettings.h"

#include <QDebug>
#include <QMutex>
#include <QSslSocket>

namespace tarvex {
namespace {

// Placeholder shipped for development and tests; a deployment sets the key it shares with its
// servers through TARVEX_REQUEST_SIGNING_KEY.
constexpr char defaultSigningKeyHex[] =
    "34BB2D0428D6121A54C3060AA630E410DACD8961C00ACEF943BC8230359E3D6D"
    "6097B68C1B5145B9C920B140CF3D9D1B0971EE0438219D61ECBC3F0E6905EF0F"
    "4E9AE6AE2641D206B259098935AAD0ED7A4C0648E4FD0CAED9E186E692E3D803"
    "2C37A1FF8AE4C6A4FA6A1364CB1A36C705FFD66DD963A83957C8FC9722B63A4F";

QMutex settingsMutex;
QList<QSslCertificate> programCertificates;
QByteArray signingKeyOverride;

bool isHex(const QByteArray &text)
{
    for (char c : text) {
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit)
            return false;
    }
    return true;
}

} // namespace

void NetworkSecuritySettings::setAdditionalCaCertificates(const QList<QSslCertificate> &certificates)
{
    QMutexLocker lock(&settingsMutex);
    programCertificates = certificates;
}

QList<QSslCertificate> NetworkSecuritySettings::additionalCaCertificates()
{
    QList<QSslCertificate> result;
    {
        QMutexLocker lock(&settingsMutex);
        result = programCertificates;
    }
    // The lock is already released here, so a slow bundle file does not block threads that change
    // the settings.
    const QString bundle = qEnvironmentVariable(caBundleVariable);
    if (!bundle.isEmpty()) {
        const QList<QSslCertificate> fromFile = QSslCertificate::fromPath(bundle, QSsl::Pem);
        if (fromFile.isEmpty())
            qWarning().noquote() << "CA bundle holds no readable certificate:" << bundle;
        result += fromFile;
    }
    return result;
}

QSslConfiguration NetworkSecuritySettings::sslConfiguration()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    const QList<QSslCertificate> extra = additionalCaCertificates();
    // setCaCertificates replaces the whole list, so the system CAs are put back in front of the
    // added ones.
    if (!extra.isEmpty())
        conf.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    return conf;
}

void NetworkSecuritySettings::setSigningKeyHex(const QByteArray &hex)
{
    QMutexLocker lock(&settingsMutex);
    signingKeyOverride = hex;
}

QByteArray NetworkSecuritySettings::signingKey()
{
    QByteArray hex;
    {
        QMutexLocker lock(&settingsMutex);
        hex = signingKeyOverride;
    }
    // An empty override falls through to the environment, and an empty variable to the default.
    // Only the environment text is trimmed, so a trailing newline there does no harm.
    if (hex.isEmpty())
        hex = qgetenv(signingKeyVariable).trimmed();
    if (hex.isEmpty())
        hex = QByteArray(defaultSigningKeyHex);
    // fromHex skips characters that are not hexadecimal, so without this check a mistyped key
    // would decode to a shorter one. 255 characters, or 256 with one 'g', give an empty key.
    if (hex.size() != 2 * signingKeySize || !isHex(hex)) {
        qWarning() << "The request-signing key setting is not" << 2 * signingKeySize << "hexadecimal characters";
        return {};
    }
    return QByteArray::fromHex(hex);
}

} // namespace tarvex
