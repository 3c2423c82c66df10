#pragma once

// Recording stand-ins for the application objects the program publishes to its screens
// ("$ActivationApp", "$PaymentApp", "$CancelationApp", "$MerchantSettings"), steered by the
// QML tests through "ZevoroHost". The payment prompts ("$PPComp") are the real object.

#include "Mocks.h"

#include <QDateTime>
#include <QJsonObject>
#include <QVariantList>
#include <QVariantMap>

namespace zevoroqml {

class MockActivationApp : public tarvex::qmltest::RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(bool initialized MEMBER m_initialized NOTIFY changed)
    Q_PROPERTY(bool activated MEMBER m_activated NOTIFY changed)
    Q_PROPERTY(bool deviceConnected MEMBER m_deviceConnected NOTIFY changed)
    Q_PROPERTY(QString lastActivationCode MEMBER m_code NOTIFY changed)
    Q_PROPERTY(QString lastMfaToken MEMBER m_token NOTIFY changed)
    Q_PROPERTY(QString lastDocument MEMBER m_document NOTIFY changed)

public:
    using RecordingMock::RecordingMock;
    Q_INVOKABLE void init() { record(QStringLiteral("init")); }
    Q_INVOKABLE void connectDevice() { record(QStringLiteral("connectDevice")); }
    Q_INVOKABLE void createMfa(const QString &document, const QString &)
    {
        m_document = document;
        record(QStringLiteral("createMfa"));
    }
    Q_INVOKABLE void activate(const QString &code, const QString &token = QString())
    {
        m_code = code;
        m_token = token;
        record(QStringLiteral("activate"));
    }
    Q_INVOKABLE void deactivate() { record(QStringLiteral("deactivate")); }
    Q_INVOKABLE void clearLastTableLoadDatetime() { record(QStringLiteral("clearLastTableLoadDatetime")); }
    Q_INVOKABLE bool isActivated() const { return m_activated; }
    Q_INVOKABLE bool isDeviceConnected() const { return m_deviceConnected; }
    void clear() override
    {
        RecordingMock::clear();
        m_initialized = false;
        m_activated = true;
        m_deviceConnected = true;
        m_code.clear();
        m_token.clear();
        m_document.clear();
        emit changed();
    }

signals:
    void connectDeviceFinished(const QString &errorMessage);
    void createMfaFinished(const QString &errorMessage, const QString &mfaToken = QString(),
                           const QDateTime &mfaExpiration = QDateTime());
    void activationFinished(const QString &errorMessage);
    void deactivationFinished(const QString &errorMessage);
    void deactivated(const QString &errorMessage);
    void changed();

private:
    bool m_initialized = false;
    bool m_activated = true;
    bool m_deviceConnected = true;
    QString m_code;
    QString m_token;
    QString m_document;
};

class MockPaymentApp : public tarvex::qmltest::RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(bool inProgress MEMBER m_inProgress NOTIFY changed)
    Q_PROPERTY(QVariantMap payRequestProvider MEMBER m_request NOTIFY changed)
public:
    using RecordingMock::RecordingMock;
    Q_INVOKABLE bool paymentInProgress() const { return m_inProgress; }
    Q_INVOKABLE void testPay() { record(QStringLiteral("testPay")); }
    void clear() override
    {
        RecordingMock::clear();
        m_inProgress = false;
        m_request = {{QStringLiteral("currency"), 986}, {QStringLiteral("amount"), 1234}};
        emit changed();
    }
signals:
    void payStarted();
    void paymentFinished(const QString &errorMessage);
    void testPayFinished(bool success, const QString &transactionId);
    void changed();
private:
    bool m_inProgress = false;
    QVariantMap m_request{{QStringLiteral("currency"), 986}, {QStringLiteral("amount"), 1234}};
};

class MockCancelationApp : public tarvex::qmltest::RecordingMock
{
    Q_OBJECT
public:
    using RecordingMock::RecordingMock;
    Q_INVOKABLE void testCancel(const QString &transactionId) { record(QStringLiteral("testCancel:") + transactionId); }
signals:
    void testCancelFinished(bool success);
};

class MockMerchantSettings : public tarvex::qmltest::RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(QString fantasyName MEMBER m_fantasyName NOTIFY merchantSettingsChanged)
    Q_PROPERTY(QVariantMap customization MEMBER m_customization NOTIFY merchantSettingsChanged)
    Q_PROPERTY(QVariantList cardBrandList MEMBER m_brands NOTIFY merchantSettingsChanged)
    Q_PROPERTY(bool preAuthorization MEMBER m_preAuthorization NOTIFY merchantSettingsChanged)
    Q_PROPERTY(bool typedPan MEMBER m_typedPan NOTIFY merchantSettingsChanged)
public:
    using RecordingMock::RecordingMock;
    Q_INVOKABLE QString getFantasyName() const { return m_fantasyName; }
    Q_INVOKABLE QString getCustomLogoPath() const { return QStringLiteral("qrc:/Tarvex/Controls/assets/messages/approved.png"); }
    Q_INVOKABLE bool preAuthorizationSupported() const { return m_preAuthorization; }
    Q_INVOKABLE bool typedPanSupported() const { return m_typedPan; }
    void clear() override
    {
        RecordingMock::clear();
        m_fantasyName = QStringLiteral("PADARIA MODELO");
        m_customization = {{QStringLiteral("primaryColor"), QStringLiteral("#48297c")},
                           {QStringLiteral("secondaryColor"), QStringLiteral("#9b2671")}};
        m_preAuthorization = false;
        m_typedPan = false;
        emit merchantSettingsChanged();
    }
signals:
    void merchantSettingsChanged();
private:
    QString m_fantasyName = QStringLiteral("PADARIA MODELO");
    QVariantMap m_customization;
    QVariantList m_brands{1, 2, 4};
    bool m_preAuthorization = false;
    bool m_typedPan = false;
};

// "ZevoroHost": the stand-ins above and the real prompts object of one engine.
class ZevoroHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *activation MEMBER m_activation CONSTANT)
    Q_PROPERTY(QObject *payment MEMBER m_payment CONSTANT)
    Q_PROPERTY(QObject *cancelation MEMBER m_cancelation CONSTANT)
    Q_PROPERTY(QObject *merchant MEMBER m_merchant CONSTANT)
    Q_PROPERTY(QObject *ppcomp MEMBER m_ppcomp CONSTANT)
public:
    ZevoroHost(QObject *activation, QObject *payment, QObject *cancelation, QObject *merchant, QObject *ppcomp,
               QObject *parent)
        : QObject(parent), m_activation(activation), m_payment(payment), m_cancelation(cancelation),
          m_merchant(merchant), m_ppcomp(ppcomp)
    {
    }
    Q_INVOKABLE void reset()
    {
        for (QObject *mock : {m_activation, m_payment, m_cancelation, m_merchant})
            QMetaObject::invokeMethod(mock, "clear");
    }
private:
    QObject *m_activation;
    QObject *m_payment;
    QObject *m_cancelation;
    QObject *m_merchant;
    QObject *m_ppcomp;
};

} // namespace zevoroqml
