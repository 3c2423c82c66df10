#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace tarvex::qmltest {

class MockAuthenticator;
class MockCardProvider;
class MockConnectionProvider;
class MockLauncherApp;
class MockNetworkManager;
class MockPowerProvider;
class MockPrinterProvider;
class MockSoundProvider;
class MockTransactionalSettingsProvider;
class MockUpdaterProvider;
class MockZevoro;

// What a QML test reaches as "TestHost": the host objects of one engine (recording mocks
// published as the program's context properties), switches to make each present or absent,
// and pictures of the screens for review.
class QmlTestHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *zevoro READ zevoro CONSTANT)
    Q_PROPERTY(QObject *authenticator READ authenticator CONSTANT)
    Q_PROPERTY(QObject *printer READ printer CONSTANT)
    Q_PROPERTY(QObject *sound READ sound CONSTANT)
    Q_PROPERTY(QObject *power READ power CONSTANT)
    Q_PROPERTY(QObject *gprs READ gprs CONSTANT)
    Q_PROPERTY(QObject *wifi READ wifi CONSTANT)
    Q_PROPERTY(QObject *card READ card CONSTANT)
    Q_PROPERTY(QObject *network READ network CONSTANT)
    Q_PROPERTY(QObject *updater READ updater CONSTANT)
    Q_PROPERTY(QObject *transactionalSettings READ transactionalSettings CONSTANT)
    Q_PROPERTY(QObject *launcherApp READ launcherApp NOTIFY launcherAppChanged)
    Q_PROPERTY(QString screenshotDir READ screenshotDir CONSTANT)

public:
    // Publishes the context properties on `engine`'s root context and itself as "TestHost".
    explicit QmlTestHost(QQmlEngine *engine);
    ~QmlTestHost() override;

    // The host of `engine`, if one was made for it.
    static QmlTestHost *forEngine(QQmlEngine *engine);

    QObject *zevoro() const;
    QObject *authenticator() const;
    QObject *printer() const;
    QObject *sound() const;
    QObject *power() const;
    QObject *gprs() const;
    QObject *wifi() const;
    QObject *card() const;
    QObject *network() const;
    QObject *updater() const;
    QObject *transactionalSettings() const;
    QObject *launcherApp() const;
    QString screenshotDir() const { return m_screenshotDir; }

    // The "LauncherApp" singleton made for this engine.
    void adoptLauncherApp(MockLauncherApp *app);

    // Makes a context property ("$Zevoro", "$PrinterProvider", ...) present or absent; an
    // absent one reads as undefined, as in the program.
    Q_INVOKABLE void setPresent(const QString &name, bool present);
    Q_INVOKABLE bool isPresent(const QString &name) const;
    // "$environment": a text, or undefined to make it absent.
    Q_INVOKABLE void setEnvironment(const QVariant &value);
    // Every mock back to its defaults: "$Authenticator" and "$environment" ("production")
    // present, the others absent, no calls recorded.
    Q_INVOKABLE void reset();

    // Lets the window that shows `target` lay out everything that waits for it (layouts,
    // positioners); returns false when that takes longer than `timeoutMs`.
    Q_INVOKABLE bool waitForPolish(QObject *target, int timeoutMs = 2000);

    // A click of the mouse on the middle of `item`, `afterMs` after the previous one of these
    // clicks (or of the taps below) ended (a click takes 80 ms). Its events enter where a window
    // system's do, the application's double-click detection included, stamped with a clock of
    // their own: the test case's mouse functions keep half a second between clicks, too long for
    // a double-click. The clock starts far beyond theirs, so mix the two only where that does not
    // matter.
    Q_INVOKABLE bool clickAfter(QQuickItem *item, int afterMs);
    // A tap of one finger on the middle of `item` (a touch begin, and its end 80 ms later),
    // `afterMs` after the previous click or tap of these ended: the touch points enter where a
    // window system's do, stamped with the clicks' clock.
    Q_INVOKABLE bool tapAfter(QQuickItem *item, int afterMs);

    // Saves a picture of the window that shows `target` (a window or an item in one) as
    // <screenshotDir>/<name>.png and returns the path; nothing without a screenshot folder.
    Q_INVOKABLE QString saveScreenshot(QObject *target, const QString &name);
    // Saves the last image the printer mock was given, the same way.
    Q_INVOKABLE QString savePrintedImage(const QString &name);

    // Records every message logged from now on (they still reach the output) ...
    Q_INVOKABLE void startLogCapture();
    // ... and returns them, ending the capture.
    Q_INVOKABLE QStringList takeLog();

signals:
    void launcherAppChanged();

private:
    static QQuickWindow *windowOf(QObject *target);
    QString picturePath(const QString &name) const;
    void publish(const QString &name);

    QQmlEngine *m_engine = nullptr;
    QHash<QString, QObject *> m_objects;
    QHash<QString, bool> m_present;
    QVariant m_environment;
    QPointer<MockLauncherApp> m_launcherApp;
    QString m_screenshotDir;
};

} // namespace tarvex::qmltest
