/*
 * Gives start-up messages one of two outlets, chosen once by create: modal message boxes, or lines
 * on standard error. The console's critical and warning share toConsole, which also feeds the log.
 * In both reporters waitBeforeRetry blocks its caller but keeps events running, so that endWait,
 * called from a handler meanwhile, can cut the wait short.
 */
#include "TarvexZevoro/Main/StartupReporter.h"

#include "TarvexZevoro/AppsContainer.h"

#include "TarvexLog/Controller/Logger.h"

#include <QDebug>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace tarvex {

namespace {

void toConsole(const QString &title, const QString &text)
{
    const QByteArray line = (title.isEmpty() ? text : title + QStringLiteral(": ") + text).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    // Before the log runs, the line would go to standard error a second time.
    if (Logger::instance().isStarted())
        qWarning().noquote() << text;
}

} // namespace

StartupReporter::~StartupReporter() = default;

// With graphical true the application object must exist already: until then Qt's platform name is
// empty, which would choose boxes.
std::unique_ptr<StartupReporter> StartupReporter::create(bool graphical)
{
    // The offscreen and minimal platforms draw for nobody: a box there would wait for ever.
    if (graphical) {
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
            return std::make_unique<MessageBoxReporter>();
    }
    return std::make_unique<ConsoleReporter>();
}

void ConsoleReporter::critical(const QString &title, const QString &text)
{
    toConsole(title, text);
}

void ConsoleReporter::warning(const QString &title, const QString &text)
{
    toConsole(title, text);
}

void ConsoleReporter::waitBeforeRetry(const QString &title, const QString &text, std::chrono::milliseconds delay)
{
    toConsole(title, text);
    QEventLoop wait;
    // The loop is the timer's context, so a shot still pending when endWait ends the wait early is
    // dropped with it.
    QTimer::singleShot(delay, &wait, &QEventLoop::quit);
    m_wait = &wait;
    wait.exec();
    // The loop dies with this call; the null keeps a later endWait from touching it.
    m_wait = nullptr;
}

void ConsoleReporter::endWait()
{
    if (m_wait)
        m_wait->quit();
}

// Bypasses toConsole, so the line stays out of the log even once that runs.
void ConsoleReporter::notice(const QString &text)
{
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void MessageBoxReporter::critical(const QString &title, const QString &text)
{
    QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
}

void MessageBoxReporter::warning(const QString &title, const QString &text)
{
    QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
}

void MessageBoxReporter::waitBeforeRetry(const QString &title, const QString &text, std::chrono::milliseconds delay)
{
    // The dialog counts whole seconds: 2500 ms is cut to 2, and 400 ms, cut to 0, is raised to 1.
    const int seconds = int(std::max<qint64>(1, std::chrono::duration_cast<std::chrono::seconds>(delay).count()));
    // Up only during this call, so endWait leaves the boxes of critical and warning open.
    m_waiting = true;
    AppsContainer::showDialogWithTimeOut(nullptr, title, text, seconds);
    m_waiting = false;
}

void MessageBoxReporter::endWait()
{
    // The box of the wait is the modal window on top while it shows.
    if (auto *box = qobject_cast<QDialog *>(m_waiting ? QApplication::activeModalWidget() : nullptr))
        box->reject();
}

void MessageBoxReporter::notice(const QString &)
{
}

} // namespace tarvex
