#pragma once

// Recording stand-ins for the host objects the screens reach through context properties and
// the "Tarvex.Apps" singleton. Each records its calls by name (never a password or typed
// text) and exposes writable state so that a test can steer it.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace tarvex::qmltest {

class RecordingMock : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)

public:
    using QObject::QObject;

    QStringList calls() const { return m_calls; }
    // How many recorded calls are exactly `call`.
    Q_INVOKABLE int count(const QString &call) const { return int(m_calls.count(call)); }
    // Forgets the calls and restores the mock's defaults.
    Q_INVOKABLE virtual void clear();

signals:
    void callsChanged();

protected:
    void record(const QString &call);

private:
    QStringList m_calls;
};

// "$Zevoro": the POS-integration controller.
class MockZevoro : public RecordingMock
{
    Q_OBJECT
    // What handleAdminReprintRequest answers (the answer fields, "009" "0" when a receipt was
    // found); empty by default.
    Q_PROPERTY(QVariantMap reprintAnswer MEMBER m_reprintAnswer NOTIFY reprintAnswerChanged)
public:
    using RecordingMock::RecordingMock;
    void clear() override
    {
        RecordingMock::clear();
        m_reprintAnswer.clear();
    }
    Q_INVOKABLE void abort() { record(QStringLiteral("abort")); }
    Q_INVOKABLE void finalizeAdminMenu() { record(QStringLiteral("finalizeAdminMenu")); }
    Q_INVOKABLE void adminMenuPagesClosed(int menu) { record(QStringLiteral("adminMenuPagesClosed:%1").arg(menu)); }
    Q_INVOKABLE void pause() { record(QStringLiteral("pause")); }
    Q_INVOKABLE void resume() { record(QStringLiteral("resume")); }
    Q_INVOKABLE void handleAdminCancelRequest() { record(QStringLiteral("handleAdminCancelRequest")); }
    Q_INVOKABLE QVariantMap handleAdminReprintRequest();
signals:
    void initialized();
    void reprintAnswerChanged();
    void adminMenuUnavailable(const QString &reason);
    void firstPasswordDue();
private:
    QVariantMap m_reprintAnswer;
};

// "$Authenticator": the administrator password with its lockout. Three wrong passwords lock
// it for `lockDurationMs`; the lock lasts until a test lowers `lockRemaining` (no clock).
class MockAuthenticator : public RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(QString password MEMBER m_password NOTIFY changed)
    Q_PROPERTY(bool passwordSet MEMBER m_passwordSet NOTIFY changed)
    Q_PROPERTY(bool resetFlag MEMBER m_resetFlag NOTIFY changed)
    Q_PROPERTY(bool acceptNewPassword MEMBER m_acceptNewPassword NOTIFY changed)
    Q_PROPERTY(int maxAttempts MEMBER m_maxAttempts NOTIFY changed)
    Q_PROPERTY(int lockDurationMs MEMBER m_lockDurationMs NOTIFY changed)
    Q_PROPERTY(int failedAttemptCount READ failedAttempts WRITE setFailedAttempts NOTIFY changed)
    Q_PROPERTY(int lockRemaining READ lockRemainingMs WRITE setLockRemaining NOTIFY changed)
    Q_PROPERTY(QString lastNewPassword MEMBER m_lastNewPassword NOTIFY changed)

public:
    explicit MockAuthenticator(QObject *parent = nullptr);

    Q_INVOKABLE bool checkPassword(const QString &password);
    Q_INVOKABLE bool passwordIsSet() const { return m_passwordSet; }
    Q_INVOKABLE bool resetRequested() const { return m_resetFlag; }
    Q_INVOKABLE bool resetPassword(const QString &oldPassword, const QString &password);
    Q_INVOKABLE int failedAttempts() const { return m_failed; }
    Q_INVOKABLE int lockRemainingMs() const { return m_lockRemaining; }

    void setFailedAttempts(int count);
    // Lowering it to 0 ends the lock, which also clears the failed attempts.
    void setLockRemaining(int ms);
    void clear() override;

signals:
    void changed();

private:
    QString m_password;
    bool m_passwordSet = true;
    bool m_resetFlag = false;
    bool m_acceptNewPassword = true;
    int m_maxAttempts = 3;
    int m_lockDurationMs = 180000;
    int m_failed = 0;
    int m_lockRemaining = 0;
    QString m_lastNewPassword;
};

// "$PrinterProvider": answers each print with `nextStatus`, right after the call returns
// (or only through `finish` when `autoFinish` is false), and keeps the last image.
class MockPrinterProvider : public RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(int nextStatus MEMBER m_nextStatus NOTIFY changed)
    Q_PROPERTY(bool autoFinish MEMBER m_autoFinish NOTIFY changed)
    Q_PROPERTY(int printCount READ printCount NOTIFY changed)
    Q_PROPERTY(QSize lastImageSize READ lastImageSize NOTIFY changed)
    Q_PROPERTY(bool lastDither READ lastDither NOTIFY changed)

public:
    using RecordingMock::RecordingMock;

    Q_INVOKABLE void print(const QImage &image, bool dither);
    Q_INVOKABLE void finish(int status) { emit printFinished(status); }

    int printCount() const { return m_printCount; }
    QSize lastImageSize() const { return m_lastImage.size(); }
    bool lastDither() const { return m_lastDither; }
    QImage lastImage() const { return m_lastImage; }
    void clear() override;

signals:
    void printFinished(int printResult);
    void changed();

private:
    int m_nextStatus = 0;
    bool m_autoFinish = true;
    int m_printCount = 0;
    bool m_lastDither = false;
    QImage m_lastImage;
};

// "$SoundProvider".
class MockSoundProvider : public RecordingMock
{
    Q_OBJECT
public:
    using RecordingMock::RecordingMock;
    Q_INVOKABLE void beep() { record(QStringLiteral("beep")); }
};

// "$PowerProvider".
class MockPowerProvider : public RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(int status MEMBER m_status NOTIFY batteryStatusChanged)
public:
    using RecordingMock::RecordingMock;
    Q_INVOKABLE void switchSleep(bool enable)
    {
        record(enable ? QStringLiteral("switchSleep(true)") : QStringLiteral("switchSleep(false)"));
    }
    void clear() override;
signals:
    void batteryStatusChanged(int status);
private:
    int m_status = 0;
};

// "$GprsProvider" and "$WifiProvider": a writable connection status.
class MockConnectionProvider : public RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(int status MEMBER m_status NOTIFY statusChanged)
public:
    using RecordingMock::RecordingMock;
    void clear() override;
signals:
    void statusChanged();
private:
    int m_status = 0;
};

// "$CardProvider".
class MockCardProvider : public RecordingMock
{
    Q_OBJECT
public:
    using RecordingMock::RecordingMock;
    Q_INVOKABLE void startCheckCardEvent() { record(QStringLiteral("startCheckCardEvent")); }
    Q_INVOKABLE void stopCheckCardEvent() { record(QStringLiteral("stopCheckCardEvent")); }
signals:
    void cardEvent(int cardType);
};

// "$NetworkManager".
class MockNetworkManager : public RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(bool connected MEMBER m_connected NOTIFY connectedChanged)
public:
    using RecordingMock::RecordingMock;
    void clear() override;
signals:
    void connectedChanged();
    void bootConnected();
private:
    bool m_connected = true;
};

// "$UpdaterProvider".
class MockUpdaterProvider : public RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(int status MEMBER m_status NOTIFY statusChanged)
public:
    using RecordingMock::RecordingMock;
    Q_INVOKABLE void init() { record(QStringLiteral("init")); }
    Q_INVOKABLE void checkForNewVersion() { record(QStringLiteral("checkForNewVersion")); }
    void clear() override;
signals:
    void statusChanged();
    void checkForNewVersionFinished(const QString &error);
private:
    int m_status = 0;
};

// "$TransactionalSettingsProvider".
class MockTransactionalSettingsProvider : public RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(bool shortReceipt READ shortReceipt WRITE setShortReceipt NOTIFY shortReceiptChanged)
public:
    using RecordingMock::RecordingMock;
    bool shortReceipt() const { return m_shortReceipt; }
    void setShortReceipt(bool value);
    void clear() override;
signals:
    void shortReceiptChanged();
private:
    bool m_shortReceipt = false;
};

// The "LauncherApp" singleton of "Tarvex.Apps": the native launcher. Its app list comes from
// the suite's "apps.json" (locations relative to the suite's folder) or from `appList`.
// `openApp` waits, like the native one, until the QML side opens the app or gives up.
class MockLauncherApp : public RecordingMock
{
    Q_OBJECT
    Q_PROPERTY(QVariantList appList MEMBER m_appList NOTIFY changed)
    Q_PROPERTY(QString license MEMBER m_license NOTIFY changed)

public:
    explicit MockLauncherApp(QObject *parent = nullptr);

    Q_INVOKABLE QVariantList getAppList() const { return m_appList; }
    Q_INVOKABLE QString readLicense() const { return m_license; }
    // Returns true once the app is open, false when the user went back or aborted, and false
    // after `timeoutMs` (a bound for tests; the native one has none).
    Q_INVOKABLE bool openApp(int appId, const QVariantMap &parameters = {}, int timeoutMs = 5000);

    // Reads an app list in the manifests' JSON form from `folder`/apps.json, if present.
    static QVariantList appsFromFolder(const QString &folder);

signals:
    void changed();
    void appClosed(int appId);
    void startOpenApp(int appId, const QVariantMap &params);
    void openAppFinished();
    void closeApp();
    void openNotificationPage();
    void closeNotificationPage();
    void show();
    void hide();
    void abort();
    void back();

private:
    QVariantList m_appList;
    QString m_license = QStringLiteral("Termos e condições de uso");
};

} // namespace tarvex::qmltest
