/*
 * Gives a QML engine a set of mock host objects as context properties, with helpers for timed
 * clicks and taps, pictures and log capture. The constructor registers the host under its engine,
 * builds the mocks and calls reset, which brings them to a known state; later changes of presence
 * go through setPresent, which records them and has publish update the context. The mocks belong
 * to one host, while the log capture, the input clock and the touch device are shared by the whole
 * process.
 */
#include "QmlTestHost.h"

#include "Mocks.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMutex>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QPointingDevice>
#include <QTest>
#include <QtQuickTest/quicktest.h>

namespace tarvex::qmltest {

namespace {

// Has no lock, so hosts must be created, looked up and destroyed on one thread.
QHash<QQmlEngine *, QmlTestHost *> &hosts()
{
    static QHash<QQmlEngine *, QmlTestHost *> map;
    return map;
}

// Messages recorded while a test captures the log; every message still goes to the handler
// that was there before (Qt Test's, which counts expected warnings).
struct LogCaptureState
{
    // Messages can arrive from any thread, so the fields below are read and written under this
    // lock.
    QMutex mutex;
    QStringList lines;
    bool capturing = false;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

LogCaptureState &logState()
{
    static LogCaptureState state;
    return state;
}

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    LogCaptureState &state = logState();
    // Copied under the lock but called after its release, so a slow handler does not hold up other
    // threads that log.
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&state.mutex);
        if (state.capturing)
            state.lines << text;
        previous = state.previous;
    }
    if (previous)
        previous(type, context, text);
}

// The names reset withdraws from QML. Each must also be a key of the host's object table, or
// setPresent refuses it with a warning.
const QStringList kOptionalProviders = {
    QStringLiteral("$Zevoro"),        QStringLiteral("$PrinterProvider"), QStringLiteral("$SoundProvider"),
    QStringLiteral("$PowerProvider"), QStringLiteral("$GprsProvider"),    QStringLiteral("$WifiProvider"),
    QStringLiteral("$CardProvider"),  QStringLiteral("$NetworkManager"),  QStringLiteral("$UpdaterProvider"),
    QStringLiteral("$TransactionalSettingsProvider"),
};

// The time of the test host's clicks and taps, far beyond the test case's own mouse functions.
qint64 &inputClock()
{
    // In milliseconds, and moved on only by clickAfter and tapAfter, never by real time. The
    // clicks pass it as an int, so the total must stay below 2147483647.
    static qint64 clock = 1000000000;
    return clock;
}

// While it lives, every input event a window receives carries the given time: the window system's
// way in for touch points stamps them with its own clock. Installed after every other filter of
// the application, it sees the events first.
class InputStamp : public QObject
{
public:
    explicit InputStamp(quint64 time) : m_time(time) { QCoreApplication::instance()->installEventFilter(this); }
    ~InputStamp() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Limited to windows, so that objects which are not windows keep the times of their
        // events.
        if (watched->isWindowType() && event->isInputEvent())
            static_cast<QInputEvent *>(event)->setTimestamp(m_time);
        // False lets the event travel on to its receiver.
        return false;
    }

private:
    const quint64 m_time;
};

} // namespace

// The host is a child of the engine and the mocks are children of the host, so they are all
// deleted with the engine.
QmlTestHost::QmlTestHost(QQmlEngine *engine) : QObject(engine), m_engine(engine)
{
    hosts().insert(engine, this);
    m_screenshotDir = qEnvironmentVariable("TARVEX_SCREENSHOT_DIR");
    // The keys serve both as the QML context property names and as the names setPresent accepts.
    m_objects = {
        {QStringLiteral("$Zevoro"), new MockZevoro(this)},
        {QStringLiteral("$Authenticator"), new MockAuthenticator(this)},
        {QStringLiteral("$PrinterProvider"), new MockPrinterProvider(this)},
        {QStringLiteral("$SoundProvider"), new MockSoundProvider(this)},
        {QStringLiteral("$PowerProvider"), new MockPowerProvider(this)},
        {QStringLiteral("$GprsProvider"), new MockConnectionProvider(this)},
        {QStringLiteral("$WifiProvider"), new MockConnectionProvider(this)},
        {QStringLiteral("$CardProvider"), new MockCardProvider(this)},
        {QStringLiteral("$NetworkManager"), new MockNetworkManager(this)},
        {QStringLiteral("$UpdaterProvider"), new MockUpdaterProvider(this)},
        {QStringLiteral("$TransactionalSettingsProvider"), new MockTransactionalSettingsProvider(this)},
    };
    engine->rootContext()->setContextProperty(QStringLiteral("TestHost"), this);
    // Comes last because it walks the object table and publishes through the engine's context.
    reset();
}

QmlTestHost::~QmlTestHost()
{
    // Without this, forEngine would go on returning a deleted host for the engine's address.
    hosts().remove(m_engine);
}

QmlTestHost *QmlTestHost::forEngine(QQmlEngine *engine)
{
    // Null for an engine that has no host.
    return hosts().value(engine);
}

// These getters return the mock even while it is withdrawn from QML, so a test can prepare it
// before making it present.
QObject *QmlTestHost::zevoro() const { return m_objects.value(QStringLiteral("$Zevoro")); }
QObject *QmlTestHost::authenticator() const { return m_objects.value(QStringLiteral("$Authenticator")); }
QObject *QmlTestHost::printer() const { return m_objects.value(QStringLiteral("$PrinterProvider")); }
QObject *QmlTestHost::sound() const { return m_objects.value(QStringLiteral("$SoundProvider")); }
QObject *QmlTestHost::power() const { return m_objects.value(QStringLiteral("$PowerProvider")); }
QObject *QmlTestHost::gprs() const { return m_objects.value(QStringLiteral("$GprsProvider")); }
QObject *QmlTestHost::wifi() const { return m_objects.value(QStringLiteral("$WifiProvider")); }
QObject *QmlTestHost::card() const { return m_objects.value(QStringLiteral("$CardProvider")); }
QObject *QmlTestHost::network() const { return m_objects.value(QStringLiteral("$NetworkManager")); }
QObject *QmlTestHost::updater() const { return m_objects.value(QStringLiteral("$UpdaterProvider")); }
QObject *QmlTestHost::transactionalSettings() const
{
    return m_objects.value(QStringLiteral("$TransactionalSettingsProvider"));
}
QObject *QmlTestHost::launcherApp() const { return m_launcherApp; }

void QmlTestHost::adoptLauncherApp(MockLauncherApp *app)
{
    m_launcherApp = app;
    emit launcherAppChanged();
}

void QmlTestHost::publish(const QString &name)
{
    const bool present = m_present.value(name);
    // Stays invalid for an absent object, which QML reads as undefined; the property itself
    // remains in the context.
    QVariant value;
    if (present)
        value = name == QStringLiteral("$environment") ? m_environment : QVariant::fromValue(m_objects.value(name));
    m_engine->rootContext()->setContextProperty(name, value);
}

void QmlTestHost::setPresent(const QString &name, bool present)
{
    // Stops a mistyped name from being recorded as present and published as a null object.
    if (name != QStringLiteral("$environment") && !m_objects.contains(name)) {
        qWarning("TestHost: no host object named %s", qPrintable(name));
        return;
    }
    m_present[name] = present;
    publish(name);
}

bool QmlTestHost::isPresent(const QString &name) const
{
    return m_present.value(name);
}

void QmlTestHost::setEnvironment(const QVariant &value)
{
    // QML's undefined arrives as an invalid value and null as a null one; both withdraw the
    // property. Anything else is stored as text, so 5 becomes "5".
    const bool present = value.isValid() && !value.isNull();
    m_environment = present ? QVariant(value.toString()) : QVariant();
    // Must follow the assignment above, because publish reads the stored environment.
    setPresent(QStringLiteral("$environment"), present);
}

void QmlTestHost::reset()
{
    // The table holds plain QObject pointers, so clear is invoked by name; being virtual, it runs
    // each mock's own override.
    for (QObject *object : std::as_const(m_objects))
        QMetaObject::invokeMethod(object, "clear");
    // Empties the call log alone: the app list and the license a test has set survive a reset.
    if (m_launcherApp)
        m_launcherApp->RecordingMock::clear();
    for (const QString &name : kOptionalProviders)
        setPresent(name, false);
    setPresent(QStringLiteral("$Authenticator"), true);
    setEnvironment(QStringLiteral("production"));
}

// An empty result means no picture is to be saved: either no folder is configured or it cannot be
// created.
QString QmlTestHost::picturePath(const QString &name) const
{
    if (m_screenshotDir.isEmpty())
        return {};
    QDir dir(m_screenshotDir);
    if (!dir.mkpath(QStringLiteral(".")))
        return {};
    // File names come from the tests; keep them to plain characters.
    QString safe = name;
    // "Menu / page 1" becomes "Menu___page_1". Names that differ only in replaced characters share
    // one file, and the later picture overwrites the earlier.
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    if (safe.isEmpty() || safe == QStringLiteral(".") || safe == QStringLiteral(".."))
        safe = QStringLiteral("screen");
    return dir.filePath(safe + QStringLiteral(".png"));
}

// Accepts a window or an item; an item that is not in a window gives null, as does any other
// object.
QQuickWindow *QmlTestHost::windowOf(QObject *target)
{
    if (auto *window = qobject_cast<QQuickWindow *>(target))
        return window;
    if (auto *item = qobject_cast<QQuickItem *>(target))
        return item->window();
    return nullptr;
}

bool QmlTestHost::waitForPolish(QObject *target, int timeoutMs)
{
    QQuickWindow *window = windowOf(target);
    return window && QQuickTest::qWaitForPolish(window, timeoutMs);
}

// Sends a click to the item's centre, timed from the previous release without really waiting. From
// a clock of 1000000000, a gap of 100 puts the press at 1000000100 and the release at 1000000180,
// so the next gap counts from there. Without a window it returns false and leaves the clock alone.
bool QmlTestHost::clickAfter(QQuickItem *item, int afterMs)
{
    qint64 &clock = inputClock();
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window)
        return false;
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF global = window->mapToGlobal(at);
    clock += afterMs;
    qt_handleMouseEvent(window, at, global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, Qt::NoModifier, int(clock));
    qt_handleMouseEvent(window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, Qt::NoModifier,
                        int(clock));
    clock += 80;
    qt_handleMouseEvent(window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, int(clock));
    return true;
}

bool QmlTestHost::tapAfter(QQuickItem *item, int afterMs)
{
    // Created once and reused, so repeated taps come from the same device.
    static QPointingDevice *const touchScreen = QTest::createTouchDevice();
    qint64 &clock = inputClock();
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window)
        return false;
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    clock += afterMs;
    {
        // The block keeps the stamp installed just while the press is committed; events outside it
        // keep their own times.
        const InputStamp stamp{quint64(clock)};
        QTest::touchEvent(window, touchScreen, false).press(0, at, window).commit();
    }
    clock += 80;
    {
        // A stamp's time is fixed, so the release needs a new one, 80 ms after the press.
        const InputStamp stamp{quint64(clock)};
        QTest::touchEvent(window, touchScreen, false).release(0, at, window).commit();
    }
    return true;
}

QString QmlTestHost::saveScreenshot(QObject *target, const QString &name)
{
    QQuickWindow *window = windowOf(target);
    if (!window) {
        qWarning("TestHost: no window to take a picture of for %s", qPrintable(name));
        return {};
    }
    const QString path = picturePath(name);
    // Returns without a warning, since running with no picture folder is a normal case.
    if (path.isEmpty())
        return {};
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(path)) {
        qWarning("TestHost: could not save %s", qPrintable(path));
        return {};
    }
    return path;
}

QString QmlTestHost::savePrintedImage(const QString &name)
{
    // The cast relies on the constructor storing a MockPrinterProvider under this name. Before any
    // print, or after a reset, the image is null and nothing is saved.
    const QImage image = static_cast<MockPrinterProvider *>(printer())->lastImage();
    const QString path = picturePath(name);
    if (path.isEmpty() || image.isNull() || !image.save(path))
        return {};
    return path;
}

void QmlTestHost::startLogCapture()
{
    LogCaptureState &state = logState();
    // Held across the installation, so a message from another thread waits in captureHandler until
    // the previous handler is stored.
    QMutexLocker lock(&state.mutex);
    // Installing twice would return captureHandler as its own predecessor, and it would then call
    // itself without end.
    if (!state.installed) {
        state.previous = qInstallMessageHandler(captureHandler);
        state.installed = true;
    }
    state.lines.clear();
    state.capturing = true;
}

// Ends the capture and hands over its lines, so a second call returns an empty list. The handler
// stays installed and just passes messages on.
QStringList QmlTestHost::takeLog()
{
    LogCaptureState &state = logState();
    QMutexLocker lock(&state.mutex);
    state.capturing = false;
    QStringList lines;
    lines.swap(state.lines);
    return lines;
}

} // namespace tarvex::qmltest
