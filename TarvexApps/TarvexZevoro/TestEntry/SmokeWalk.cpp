/*
 * Drives the QML screens through a fixed list of steps, looked at from a 50 ms timer. Each step
 * pairs a test that recognises its page with an action to run there; poll() tries the current step
 * and, once its page has come, takes the picture, advances and acts. The engine and the restart
 * action are held by reference and must outlive the walk.
 */
#include "SmokeWalk.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

QString titleOf(QQuickItem *page)
{
    return page ? page->property("title").toString() : QString();
}

} // namespace

SmokeWalk::SmokeWalk(QQmlApplicationEngine &engine, QAction &restart, const QString &screenshotDir)
    : m_engine(engine), m_restart(restart), m_screenshotDir(screenshotDir)
{
    // Run in this order, each with its own time limit in milliseconds. The tests must accept a
    // null page, since currentPage() gives one until the window and its stack exist.
    m_steps = {
        {QStringLiteral("01_welcome"),
         [](QQuickItem *page) {
             // Compared by prefix because the QML engine adds a generated suffix to the class
             // names of types written in QML.
             return page && QString::fromLatin1(page->metaObject()->className()).startsWith(QLatin1String("WelcomePage"));
         },
         [this](QQuickItem *) { QTest::keyClick(window(), Qt::Key_Return); }, 10000},
        {QStringLiteral("02_document"),
         [](QQuickItem *page) { return page && page->property("label").toString() == QStringLiteral("CPF/CNPJ do estabelecimento:"); },
         [](QQuickItem *page) {
             // "Já possuo código".
             QQmlExpression push(qmlContext(page), page, QStringLiteral("Tarvex.Launcher.push(folder + \"ActivationCodePage.qml\", {})"));
             // Evaluated in the page's own context, where the name "folder" is looked up.
             push.evaluate();
         }, 5000},
        {QStringLiteral("03_activation_code"),
         [](QQuickItem *page) { return page && page->property("maxSize").toInt() == 9; },
         [this](QQuickItem *) {
             // Nine digits, matching the maxSize of 9 by which this step knows its page.
             for (const QChar digit : QStringLiteral("777777777"))
                 QTest::keyClick(window(), digit.toLatin1());
             QTest::keyClick(window(), Qt::Key_Return);
         }, 5000},
        {QStringLiteral("04_activated"),
         [](QQuickItem *page) { return page && page->property("successMessage").toString() == QStringLiteral("TERMINAL\nATIVADO")
                                       && page->property("state").toString() == QStringLiteral("1"); },
         [](QQuickItem *) {}, 30000},
        {QStringLiteral("05_password"),
         [](QQuickItem *page) { return titleOf(page) == QStringLiteral("Senha Administrativa"); },
         [this](QQuickItem *) { m_restart.trigger(); }, 15000},
    };
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &SmokeWalk::poll);
}

void SmokeWalk::start()
{
    m_timer.start();
}

QQuickWindow *SmokeWalk::window() const
{
    // Null until the engine has loaded a root object, or when the first one is not a window;
    // callers check for it.
    const auto roots = m_engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.front());
}

QQuickItem *SmokeWalk::currentPage() const
{
    QQuickWindow *main = window();
    QObject *stack = main ? main->findChild<QObject *>(QStringLiteral("stack")) : nullptr;
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

void SmokeWalk::screenshot(const QString &name)
{
    // An empty folder name turns the pictures off while the walk goes on.
    if (m_screenshotDir.isEmpty() || !window())
        return;
    QDir().mkpath(m_screenshotDir);
    window()->grabWindow().save(QDir(m_screenshotDir).filePath(name + QStringLiteral(".png")));
}

void SmokeWalk::poll()
{
    // Reached on the tick after the last step has acted.
    if (m_step >= m_steps.size()) {
        m_timer.stop();
        return;
    }
    const Step &step = m_steps[m_step];
    QQuickItem *page = currentPage();
    if (!step.ready(page)) {
        // Counts ticks, not clock time: with a limit of 5000 the hundredth failed look makes
        // exactly 5000 and still passes, and the next one, at 5050, ends the program.
        m_waitedMs += m_timer.interval();
        if (m_waitedMs > step.timeoutMs) {
            qCritical().noquote() << "Smoke walk: step" << step.name << "did not come; the page is" << titleOf(page);
            m_timer.stop();
            QCoreApplication::exit(1);
        }
        return;
    }
    // The next step starts with its whole time limit.
    m_waitedMs = 0;
    // Let the page lay itself out before the picture.
    QTest::qWait(100);
    screenshot(step.name);
    qInfo().noquote() << "Smoke walk:" << step.name;
    // Advanced before acting, so whatever the action sets off already finds the next step current.
    ++m_step;
    step.act(page);
}
