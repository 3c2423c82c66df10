/*
 * Logs the calls screens make on each mock and answers them from member state that a test sets
 * beforehand. The log lives in the base class; the clear overrides here empty it first, then
 * restore their own defaults and signal the change to QML bindings. The launcher mock also logs
 * some of its own signals, and its openApp blocks in a nested event loop until one of them, or a
 * timeout, ends the wait.
 */
#include "Mocks.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

namespace tarvex::qmltest {

void RecordingMock::record(const QString &call)
{
    m_calls << call;
    emit callsChanged();
}

void RecordingMock::clear()
{
    m_calls.clear();
    emit callsChanged();
}

QVariantMap MockZevoro::handleAdminReprintRequest()
{
    record(QStringLiteral("handleAdminReprintRequest"));
    return m_reprintAnswer;
}

MockAuthenticator::MockAuthenticator(QObject *parent) : RecordingMock(parent)
{
    // Supplies the starting password, which has no initial value in the class.
    clear();
}

// While locked, even the right password fails, and the attempt is not counted. With the defaults,
// the third wrong password brings the count to 3 and sets the lock to 180000 ms; a fourth call
// returns before comparing anything.
bool MockAuthenticator::checkPassword(const QString &password)
{
    record(QStringLiteral("checkPassword"));
    if (m_lockRemaining > 0)
        return false;
    if (m_passwordSet && password == m_password) {
        m_failed = 0;
        emit changed();
        return true;
    }
    ++m_failed;
    if (m_failed >= m_maxAttempts)
        m_lockRemaining = m_lockDurationMs;
    emit changed();
    return false;
}

// The old password matters only when one is set, so a first password can be stored with any old
// value.
bool MockAuthenticator::resetPassword(const QString &oldPassword, const QString &password)
{
    record(QStringLiteral("resetPassword"));
    if (m_passwordSet && oldPassword != m_password)
        return false;
    if (!m_acceptNewPassword)
        return false;
    m_password = password;
    m_lastNewPassword = password;
    m_passwordSet = true;
    m_resetFlag = false;
    emit changed();
    return true;
}

void MockAuthenticator::setFailedAttempts(int count)
{
    // Storing a count does not lock by itself: after a count of 3, the next wrong password makes
    // it 4 and locks, since the test is "at least" the maximum.
    m_failed = count;
    emit changed();
}

void MockAuthenticator::setLockRemaining(int ms)
{
    m_lockRemaining = qMax(0, ms);
    if (m_lockRemaining == 0)
        m_failed = 0;
    emit changed();
}

void MockAuthenticator::clear()
{
    RecordingMock::clear();
    m_password = QStringLiteral("582604");
    m_passwordSet = true;
    m_resetFlag = false;
    m_acceptNewPassword = true;
    m_maxAttempts = 3;
    m_lockDurationMs = 180000;
    m_failed = 0;
    m_lockRemaining = 0;
    m_lastNewPassword.clear();
    emit changed();
}

void MockPrinterProvider::print(const QImage &image, bool dither)
{
    record(QStringLiteral("print"));
    ++m_printCount;
    m_lastImage = image;
    m_lastDither = dither;
    emit changed();
    if (m_autoFinish) {
        // Copied now, so changing the next status before the timer fires does not alter this
        // print's answer.
        const int status = m_nextStatus;
        // The real printer answers from its worker thread, after `print` has returned.
        QTimer::singleShot(0, this, [this, status] { emit printFinished(status); });
    }
}

void MockPrinterProvider::clear()
{
    RecordingMock::clear();
    m_nextStatus = 0;
    m_autoFinish = true;
    m_printCount = 0;
    m_lastDither = false;
    m_lastImage = QImage();
    emit changed();
}

void MockPowerProvider::clear()
{
    RecordingMock::clear();
    m_status = 0;
    emit batteryStatusChanged(m_status);
}

void MockConnectionProvider::clear()
{
    RecordingMock::clear();
    m_status = 0;
    emit statusChanged();
}

void MockNetworkManager::clear()
{
    RecordingMock::clear();
    m_connected = true;
    emit connectedChanged();
}

void MockUpdaterProvider::clear()
{
    RecordingMock::clear();
    m_status = 0;
    emit statusChanged();
}

void MockTransactionalSettingsProvider::setShortReceipt(bool value)
{
    if (value == m_shortReceipt)
        return;
    m_shortReceipt = value;
    emit shortReceiptChanged();
}

void MockTransactionalSettingsProvider::clear()
{
    RecordingMock::clear();
    setShortReceipt(false);
}

MockLauncherApp::MockLauncherApp(QObject *parent) : RecordingMock(parent)
{
    // Connected before any openApp call adds its own handlers, so a signal is logged before it
    // ends the wait.
    connect(this, &MockLauncherApp::openAppFinished, this, [this] { record(QStringLiteral("openAppFinished")); });
    connect(this, &MockLauncherApp::appClosed, this,
            [this](int appId) { record(QStringLiteral("appClosed:%1").arg(appId)); });
    connect(this, &MockLauncherApp::abort, this, [this] { record(QStringLiteral("abort")); });
    connect(this, &MockLauncherApp::back, this, [this] { record(QStringLiteral("back")); });
}

bool MockLauncherApp::openApp(int appId, const QVariantMap &parameters, int timeoutMs)
{
    record(QStringLiteral("openApp:%1").arg(appId));
    bool opened = true;
    QEventLoop loop;
    const auto finished = connect(this, &MockLauncherApp::openAppFinished, &loop, &QEventLoop::quit);
    const auto aborted = connect(this, &MockLauncherApp::abort, &loop, [&] {
        opened = false;
        loop.quit();
    });
    const auto wentBack = connect(this, &MockLauncherApp::back, &loop, [&] {
        opened = false;
        loop.quit();
    });
    // Emitted from inside the running loop: a handler that answered at once would otherwise quit a
    // loop not yet started, which has no effect, and the call would wait for its timeout.
    QTimer::singleShot(0, &loop, [this, appId, parameters] { emit startOpenApp(appId, parameters); });
    // The loop is the timer's context, so returning early destroys the loop and drops the timer
    // along with its references to locals.
    QTimer::singleShot(timeoutMs, &loop, [&] {
        record(QStringLiteral("openApp timed out"));
        opened = false;
        loop.quit();
    });
    loop.exec();
    disconnect(finished);
    disconnect(aborted);
    disconnect(wentBack);
    return opened;
}

QVariantList MockLauncherApp::appsFromFolder(const QString &folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("apps.json")));
    // An empty folder would make QDir use the working directory and pick up an unrelated list.
    if (folder.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    QVariantList apps;
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue &entry : entries) {
        QVariantMap app = entry.toObject().toVariantMap();
        for (const QString key : {QStringLiteral("location"), QStringLiteral("zevoroLocation")}) {
            const QString location = app.value(key).toString();
            if (!location.isEmpty() && !location.contains(QLatin1Char(':')))
                app[key] = QUrl::fromLocalFile(QDir(folder).absoluteFilePath(location)).toString();
        }
        if (!app.contains(QStringLiteral("zevoroLocation")))
            app[QStringLiteral("zevoroLocation")] = QString();
        for (const QString key : {QStringLiteral("needAuthentication"), QStringLiteral("needNetwork"),
                                  QStringLiteral("zevoroOnly")}) {
            if (!app.contains(key))
                app[key] = false;
        }
        if (!app.contains(QStringLiteral("showInMenu")))
            app[QStringLiteral("showInMenu")] = true;
        // Gives QML a plain integer; a missing or non-numeric id becomes 0.
        app[QStringLiteral("id")] = app.value(QStringLiteral("id")).toInt();
        apps << app;
    }
    return apps;
}

} // namespace tarvex::qmltest
