// The identity headers and the request signature of HttpRequestBuilder.
#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"

#include "TarvexNetwork/Controller/IntegrationService/DeviceMacAddress.h"
#include "TarvexNetwork/Controller/IntegrationService/NetworkSecuritySettings.h"

#include "TarvexCommon/Controller/Common/LibraryVersion.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QReadWriteLock>
#include <QUuid>

namespace tarvex::HttpRequestHelper {
namespace {

// The values are written by the threads that learn them and read by every sending thread; the
// lock makes a reader see either the old or the new text, never a torn one.
struct Identity
{
    QString terminalSerialNumber;
    QString terminalModel;
    QString manufacturer;
    QString source;
    QString terminalMacAddress;
    QString checkoutId;
    QString posImei;
    QString simCcid;
    QString partnerAppToken;
    QString partnerAppVersion;
    QString partnerAppName;
    QString administrativePassword;
};

QReadWriteLock identityLock;
Identity identity;

// The member pointer picks the field, so the plain setters share this one place that takes the
// lock. The lock is not recursive: calling this or read() while already holding it would deadlock.
void write(QString Identity::*member, const QString &value)
{
    QWriteLocker lock(&identityLock);
    identity.*member = value;
}

QString read(QString Identity::*member)
{
    QReadLocker lock(&identityLock);
    return identity.*member;
}

// Copies all fields under one lock, so a request gets a set of values that existed together;
// separate read() calls could mix values from before and after a change.
Identity snapshot()
{
    QReadLocker lock(&identityLock);
    return identity;
}

// Declared here because setupHMAC() calls it ahead of its definition; both unnamed namespaces of a
// source file are the same one.
void storePartnerAppToken(const QString &token);

} // namespace

void HttpRequestBuilder::setHeaderTerminalSerialNumber(const QString &value) { write(&Identity::terminalSerialNumber, value); }
void HttpRequestBuilder::setHeaderTerminalModel(const QString &value) { write(&Identity::terminalModel, value); }
void HttpRequestBuilder::setHeaderManufacturer(const QString &value) { write(&Identity::manufacturer, value); }
void HttpRequestBuilder::setHeaderSource(const QString &value) { write(&Identity::source, value); }
void HttpRequestBuilder::setHeaderTerminalMacAddress(const QString &value) { write(&Identity::terminalMacAddress, value); }
void HttpRequestBuilder::setHeaderCheckoutId(const QString &value) { write(&Identity::checkoutId, value); }
void HttpRequestBuilder::setHeaderPosImei(const QString &value) { write(&Identity::posImei, value); }
void HttpRequestBuilder::setHeaderSimCcid(const QString &value) { write(&Identity::simCcid, value); }
void HttpRequestBuilder::setHeaderPartnerAppToken(const QString &value) { write(&Identity::partnerAppToken, value); }
void HttpRequestBuilder::setHeaderPartnerAppVersion(const QString &value) { write(&Identity::partnerAppVersion, value); }
void HttpRequestBuilder::setHeaderPartnerAppName(const QString &value) { write(&Identity::partnerAppName, value); }
void HttpRequestBuilder::setHeaderAdministrativePassword(const QString &value) { write(&Identity::administrativePassword, value); }
QString HttpRequestBuilder::getHeaderTerminalMacAddress() { return read(&Identity::terminalMacAddress); }
QString HttpRequestBuilder::getHeaderCheckoutId() { return read(&Identity::checkoutId); }
QString HttpRequestBuilder::getHeaderPartnerAppToken() { return read(&Identity::partnerAppToken); }

void HttpRequestBuilder::setupDeviceMacAddress()
{
    // The system is asked before the lock is taken, so a slow query does not hold up sending
    // threads.
    const QList<NetworkInterfaceEntry> interfaces = machineNetworkInterfaces();
    // One write lock spans reading the current value and storing the result; otherwise a value set
    // in between could be overwritten with the older one.
    QWriteLocker lock(&identityLock);
    identity.terminalMacAddress = pickDeviceMacAddress(interfaces, identity.terminalMacAddress);
}

void HttpRequestBuilder::setIdentityHeader(const QByteArray &name, const QString &value)
{
    if (value.isNull()) {
        m_request.setRawHeader(name, QByteArray());  // a value never set is not sent at all
        return;
    }
    // From here the value is empty or has text. An empty one must reach setRawHeader() as a
    // non-null array, because a null array means no header.
    QByteArray bytes = value.toUtf8();
    if (bytes.isNull())
        bytes = QByteArray("");
    m_request.setRawHeader(name, bytes);
}

void HttpRequestBuilder::addDefaultHeaders()
{
    // The checks and the headers below use this one copy, so a setter running meanwhile cannot
    // blank a value that has already passed its check.
    const Identity id = snapshot();
    const QString appVersion = QCoreApplication::applicationVersion();

    QStringList missing;
    if (id.terminalSerialNumber.isEmpty())
        missing << QStringLiteral("TerminalSerialNumber");
    if (id.manufacturer.isEmpty())
        missing << QStringLiteral("Manufacturer");
    if (id.source.isEmpty())
        missing << QStringLiteral("Source");
    if (id.terminalModel.isEmpty())
        missing << QStringLiteral("TerminalModel");
    if (appVersion.isEmpty())
        missing << QStringLiteral("TarvexAppVersion");
    // Names are collected first so that one exception reports them all: without a source and an
    // application version the text ends in "Source, TarvexAppVersion". It is thrown before any
    // identity header is written.
    if (!missing.isEmpty())
        throw Exception(Exception::CODE(-1969),
                        QStringLiteral("Http request missing attributes: %1").arg(missing.join(QStringLiteral(", "))));

    setIdentityHeader("x-tarvex-terminalserialnumber", id.terminalSerialNumber);
    setIdentityHeader("x-tarvex-terminalmodel", id.terminalModel);
    setIdentityHeader("x-tarvex-terminalmanufacturer", id.manufacturer);
    setIdentityHeader("x-tarvex-source", id.source);
    setIdentityHeader("x-tarvex-terminalmacaddress", id.terminalMacAddress);
    setIdentityHeader("x-tarvex-checkoutid", id.checkoutId);
    setIdentityHeader("x-tarvex-terminalimei", id.posImei);
    setIdentityHeader("x-tarvex-simcard", id.simCcid);
    // In send() this runs before setupHMAC(), so a signed request carries the token of an earlier
    // signature here and its own only in "Authorization".
    setIdentityHeader("x-tarvex-partnerapptoken", id.partnerAppToken);
    setIdentityHeader("x-tarvex-partnerappversion", id.partnerAppVersion);
    setIdentityHeader("x-tarvex-partnerappname", id.partnerAppName);
    setIdentityHeader("AdministrativePassword", id.administrativePassword);
    setIdentityHeader("x-tarvex-tarvexlibversion", LibraryVersion::text());
    setIdentityHeader("x-tarvex-tarvexappversion", appVersion);
    setIdentityHeader("x-tarvex-tarvexappname", QCoreApplication::applicationName());
}

// Needs the final URL and body, since both go into the signature; a change to either afterwards
// would make it invalid. An unmarked request keeps the "Authorization" header it already has.
void HttpRequestBuilder::setupHMAC()
{
    if (!m_hmac)
        return;
    // Without a key the exception leaves send() before dispatch(), so a marked request never goes
    // out unsigned.
    const QByteArray key = NetworkSecuritySettings::signingKey();
    if (key.isEmpty())
        throw Exception(Exception::CODE(-1969), QStringLiteral("Http request signing key setting is invalid"));

    const QByteArray version = LibraryVersion::text().toUtf8();
    // A fresh uuid makes two signatures differ even for the same request within the same second.
    const QByteArray uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
    const QByteArray epochSeconds = QByteArray::number(static_cast<quint64>(QDateTime::currentSecsSinceEpoch()));
    // The order and the '@' separators are part of what is signed. An empty body leaves its field
    // empty, as in version@uuid@seconds@@url@GET. Base64 keeps any '@' or binary byte of the body
    // out of the message.
    const QByteArray message = version + '@' + uuid + '@' + epochSeconds + '@' + m_body.toBase64() + '@'
                               + m_url.toString().toUtf8() + '@' + HttpMethod::toString(m_method);
    const QByteArray mac = QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha512).toHex();
    // Version, uuid and seconds are repeated in clear, because the MAC can be recomputed only with
    // the same values; that is why each is read once above. The MAC is 128 hex digits, from the 64
    // bytes of SHA-512.
    const QByteArray token = version + ':' + uuid + ':' + epochSeconds + ':' + mac;
    const QString authorization = QString::fromLatin1(token.toBase64());

    // Replaces a bearer token set earlier, as both use the same header. Base64 text is plain ASCII
    // without line breaks, so Latin-1 loses nothing and refuseLineBreaksInHeaders() accepts the
    // value.
    m_request.setRawHeader(QByteArrayLiteral("Authorization"), authorization.toLatin1());
    // The signature stands for the partner application from the next request on.
    setHeaderPartnerAppToken(authorization);
    // Called after the setter has released the identity lock, so storing the token does not block
    // other senders. It also comes before dispatch(): an exception from the store would end send()
    // with nothing sent.
    storePartnerAppToken(authorization);
}

namespace {

// Later runs of the program start from the last signature (read by the TMS client).
void storePartnerAppToken(const QString &token)
{
    const UnitOfWork unitOfWork;
    unitOfWork.configRepository()->setValue(QStringLiteral("partnerapptoken"), token);
}

} // namespace

} // namespace tarvex::HttpRequestHelper
