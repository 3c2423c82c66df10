#include "TarvexPayment/Controller/Common/LoadSslConfigurations.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSslSocket>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tarvex {
namespace {

// Length of "-----BEGIN CERTIFICATE-----" and of "-----BEGIN PRIVATE KEY-----".
constexpr qsizetype headerLength = 27;
constexpr qsizetype lineWidth = 64;
constexpr char footerStart[] = "-----END ";

QMutex pathsMutex;
QString caFileOverride;
QString keyFileOverride;

QString configuredPath(const QString &override, const char *variable)
{
    return override.isEmpty() ? qEnvironmentVariable(variable) : override;
}

// Deployment material is accepted only from a file of the user running the program that nobody
// else can change (and, for the key, read).
bool acceptableFile(const QString &path, bool secret)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        qWarning().noquote() << "TLS deployment file cannot be read:" << path;
        return false;
    }
#ifdef Q_OS_UNIX
    if (info.ownerId() != static_cast<uint>(::geteuid())) {
        qWarning().noquote() << "TLS deployment file belongs to another user:" << path;
        return false;
    }
#endif
    const QFile::Permissions others = secret ? (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                                | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther)
                                             : (QFile::WriteGroup | QFile::WriteOther);
    if (info.permissions() & others) {
        qWarning().noquote() << "TLS deployment file is open to other users, not used:" << path;
        return false;
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

// A deployment file holds ordinary PEM or, as programs keep it, PEM on one line.
bool isOneLine(const QByteArray &pem)
{
    return !pem.contains('\n');
}

} // namespace

QByteArray LoadSslConfigurations::splitStringToPEMFormat(const QByteArray &pem)
{
    if (pem.size() <= headerLength)
        return {};
    QByteArray result = pem.left(headerLength);
    result += '\n';
    const QByteArray rest = pem.mid(headerLength);
    const qsizetype footerAt = rest.indexOf(footerStart);
    const qsizetype bodyLength = footerAt < 0 ? rest.size() : footerAt;
    qsizetype at = 0;
    while (bodyLength - at > lineWidth - 1) {
        result += rest.mid(at, lineWidth);
        result += '\n';
        at += lineWidth;
    }
    if (at < bodyLength) {
        result += rest.mid(at, bodyLength - at);
        result += '\n';
    }
    result += rest.mid(bodyLength);
    return result;
}

QSslCertificate LoadSslConfigurations::getCertificates(const QByteArray &pem)
{
    const QSslCertificate certificate(splitStringToPEMFormat(pem), QSsl::Pem);
    if (certificate.isNull())
        qDebug() << "Certificate is null";
    else if (certificate.isSelfSigned())
        qDebug() << "Certificate is self signed";
    return certificate;
}

QSslKey LoadSslConfigurations::getPrivateKeys(const QByteArray &pem)
{
    const QSslKey key(splitStringToPEMFormat(pem), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, QByteArray());
    if (key.isNull())
        qDebug() << "Cert key is null";
    return key;
}

QSslConfiguration LoadSslConfigurations::getSslServerConfigurations(const QSslCertificate &certificate,
                                                                     const QSslKey &key)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (certificate.isNull() || key.isNull()) {
        qDebug() << "Certificate or key is null";
        return configuration;
    }
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::AutoVerifyPeer);
    QList<QSslCertificate> chain = configuration.localCertificateChain();
    chain.append(certificate);
    configuration.setLocalCertificateChain(chain);
    configuration.setCaCertificates(configuration.caCertificates() << certificate);
    return configuration;
}

QSslConfiguration LoadSslConfigurations::getSslClientConfigurations(const QSslCertificate &certificate)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (certificate.isNull())
        return configuration;

    QString caFile;
    QString keyFile;
    {
        QMutexLocker lock(&pathsMutex);
        caFile = configuredPath(caFileOverride, clientCaFileVariable);
        keyFile = configuredPath(keyFileOverride, clientKeyFileVariable);
    }

    if (caFile.isEmpty()) {
        qWarning() << "No TLS client root CA configured; the configuration trusts the default CAs only";
    } else if (acceptableFile(caFile, false)) {
        const QByteArray pem = readFile(caFile);
        const QSslCertificate rootCa = isOneLine(pem) ? getCertificates(pem) : QSslCertificate(pem, QSsl::Pem);
        if (rootCa.isNull())
            qWarning().noquote() << "TLS client root CA file holds no certificate:" << caFile;
        else
            configuration.setCaCertificates(configuration.caCertificates() << rootCa);
    }

    configuration.setLocalCertificate(certificate);
    QList<QSslCertificate> chain = configuration.localCertificateChain();
    chain.append(certificate);
    configuration.setLocalCertificateChain(chain);
    configuration.setPeerVerifyMode(QSslSocket::AutoVerifyPeer);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);

    if (keyFile.isEmpty()) {
        qWarning() << "No TLS client private key configured; the configuration has no key";
    } else if (acceptableFile(keyFile, true)) {
        const QByteArray pem = readFile(keyFile);
        const QSslKey key = isOneLine(pem) ? getPrivateKeys(pem)
                                           : QSslKey(pem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, QByteArray());
        if (key.isNull())
            qWarning().noquote() << "TLS client key file holds no RSA private key:" << keyFile;
        else
            configuration.setPrivateKey(key);
    }
    return configuration;
}

void LoadSslConfigurations::setClientMaterialFiles(const QString &caFile, const QString &keyFile)
{
    QMutexLocker lock(&pathsMutex);
    caFileOverride = caFile;
    keyFileOverride = keyFile;
}

} // namespace tarvex
