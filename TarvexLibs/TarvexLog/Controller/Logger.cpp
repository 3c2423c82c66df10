#include "TarvexLog/Controller/Logger.h"

#include "TarvexLog/Controller/LogSettings.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSemaphore>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tarvex {

namespace {

// Debug and info output of every category is dropped before it reaches the handler.
const char *const kQuietRules = "qt.bluetooth.bluez=false \n *.debug=false \n *.info=false";
// Replaces the quiet rules with rules that match no category, so Qt's defaults apply again.
const char *const kDebugWindowRules = "*.Debug=true \n *.Info=true";

constexpr int kReadyWaitMs = 30000;

QtMessageHandler s_previousHandler = nullptr;
std::atomic<Logger *> s_installed{nullptr};

void shutdownProcessLogger()
{
    if (Logger *logger = s_installed.load())
        logger->shutdown();
}

} // namespace

Logger::Logger(QObject *parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
}

Logger::~Logger()
{
    shutdown();
    if (m_debugWindowTimer) {
        if (m_debugWindowTimer->thread() == QThread::currentThread())
            delete m_debugWindowTimer;
        else
            m_debugWindowTimer->deleteLater();
        m_debugWindowTimer = nullptr;
    }
    m_writer.reset();
}

Logger &Logger::instance()
{
    static Logger logger;
    return logger;
}

void Logger::init()
{
    Logger &log = instance();
    {
        QMutexLocker lock(&log.m_configureMutex);
        log.m_initialised = true;
    }
    log.configure();
    if (s_installed.exchange(&log) != &log) {
        s_previousHandler = qInstallMessageHandler(&Logger::logger);
        // The writing loop occupies a thread of Qt's global pool, which the application waits
        // for when it ends: stop it first, whether or not an application object exists.
        static std::once_flag hooks;
        std::call_once(hooks, [] {
            qAddPostRoutine(&shutdownProcessLogger);
            std::atexit(&shutdownProcessLogger);
        });
    }
}

void Logger::logger(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Logger &log = instance();
    if (type == QtFatalMsg) {
        // Queued lines and the fatal line reach the file before the process ends.
        if (LoggerWriter *writer = log.m_writer.get()) {
            writer->writeFatal(log.formatLine(type, context, message));
        } else {
            std::fputs(qPrintable(message + QLatin1Char('\n')), stderr);
        }
        std::abort();
    }
    log.formatLog(type, context, message);
}

void Logger::configure()
{
    QMutexLocker lock(&m_configureMutex);
    if (!m_initialised)
        return;
    applyLogSettings();
    if (m_started.load()) {
        m_writer->configure();
        return;
    }

    if (!m_writer)
        m_writer = LoggerWriter::getSharedPtr();
    m_thread = std::make_unique<QThread>();
    const std::shared_ptr<LoggerWriter> writer = m_writer;
    connect(
        m_thread.get(), &QThread::started, m_thread.get(),
        [this, writer] {
            m_started = true;
            writer->lastExecutionCounter();
            writer->configure();
            writer->setRun();
        },
        Qt::DirectConnection);
    // The day timer lives in the logger thread and is deleted there, before the thread ends.
    connect(
        m_thread.get(), &QThread::finished, m_thread.get(), [writer] { writer->stopDayTimer(); },
        Qt::DirectConnection);
    m_writer->moveToThread(m_thread.get());

    // Connected before the thread starts, and counted: a ready() that comes before the wait
    // begins is not lost.
    auto ready = std::make_shared<QSemaphore>();
    const QMetaObject::Connection readyConnection =
        connect(m_writer.get(), &LoggerWriter::ready, m_writer.get(), [ready] { ready->release(); },
                Qt::DirectConnection);
    m_thread->start(QThread::InheritPriority);
    // Lines queue up meanwhile, so a writer that is slow to start delays the files, not the program.
    if (!ready->tryAcquire(1, kReadyWaitMs))
        qWarning("Logger: the log writer is not ready yet; lines are kept until it is");
    disconnect(readyConnection);
}

QString Logger::levelName(QtMsgType type)
{
    switch (type) {
    case QtInfoMsg:
        return QStringLiteral("INFO");
    case QtWarningMsg:
        return QStringLiteral("WARNING");
    case QtCriticalMsg:
        return QStringLiteral("ERROR");
    case QtFatalMsg:
        return QStringLiteral("FATAL");
    case QtDebugMsg:
    default:
        return QStringLiteral("DEBUG");
    }
}

QString Logger::formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message) const
{
    QString line = QStringLiteral("%1 | %2").arg(m_clock().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")),
                                                 levelName(type));
    LoggerWriter::Identity id;
    if (const LoggerWriter *writer = m_writer.get())
        id = writer->identity();
    if (!id.merchantId.isEmpty())
        line += QStringLiteral(" | ") + id.merchantId;
    line += QStringLiteral(" | ") + (id.serialNumber.isEmpty() ? QStringLiteral("NONE") : id.serialNumber);
    if (context.file && *context.file) {
        line += QStringLiteral(" | ") + QString::fromUtf8(context.file);
        if (context.line > 0)
            line += QLatin1Char(' ') + QString::number(context.line);
    }
    line += QStringLiteral(" | ") + message;
    return line;
}

void Logger::formatLog(QtMsgType type, const QMessageLogContext &context, const QString &message) const
{
    if (LoggerWriter *writer = m_writer.get())
        writer->enqueue(formatLine(type, context, message));
}

void Logger::enqueueMessage(const QString &line) const
{
    if (LoggerWriter *writer = m_writer.get())
        writer->enqueue(line);
}

void Logger::logSettings()
{
    QMutexLocker lock(&m_configureMutex);
    applyLogSettings();
}

void Logger::onDebugWindowTimeout()
{
    QMutexLocker lock(&m_configureMutex);
    m_inTimeout = true;
    applyLogSettings();
    m_inTimeout = false;
}

void Logger::applyLogSettings()
{
    QLoggingCategory::setFilterRules(QString::fromLatin1(kQuietRules));

    if (!m_configSet) {
        m_config = LogConfig::database();
        m_configSet = true;
    }
    LogSettings settings;
    try {
        nlohmann::json::parse(m_config.value(QStringLiteral("logging"), QStringLiteral("{}")).toStdString())
            .get_to(settings);
    } catch (const nlohmann::json::exception &) {
        settings.debugInfo.reset();  // an unreadable setting opens no debug window
    }

    // The window closes at enableEnd; without an end it stays open while the setting says so.
    const QDateTime now = m_clock();
    const std::shared_ptr<DebugInfo> &info = settings.debugInfo;
    const bool windowOpen = info && info->enable && !(info->enableEnd.isValid() && info->enableEnd <= now);

    if (windowOpen) {
        QLoggingCategory::setFilterRules(QString::fromLatin1(kDebugWindowRules));
        if (!m_debugWindowTimer) {
            m_debugWindowTimer = new QTimer();
            m_debugWindowTimer->setSingleShot(true);
            connect(m_debugWindowTimer, &QTimer::timeout, this, &Logger::onDebugWindowTimeout);
        }
        // A timer runs in the thread that armed it; only that thread can restart it.
        if (m_debugWindowTimer->thread() == QThread::currentThread() && !m_debugWindowTimer->isActive()
            && info->enableEnd.isValid()) {
            const qint64 interval = now.msecsTo(info->enableEnd);
            m_debugWindowTimer->start(int(std::clamp<qint64>(interval, 1, INT_MAX)));
        }
        return;
    }

    if (m_debugWindowTimer) {
        QTimer *timer = m_debugWindowTimer;
        m_debugWindowTimer = nullptr;
        // Never delete the timer inside its own timeout or from a thread it does not belong to.
        if (!m_inTimeout && timer->thread() == QThread::currentThread())
            delete timer;
        else
            timer->deleteLater();
    }
}

void Logger::shutdown()
{
    if (m_shutDown.exchange(true))
        return;
    Logger *self = this;
    if (s_installed.compare_exchange_strong(self, nullptr))
        qInstallMessageHandler(s_previousHandler);  // later messages go where they went before init

    if (m_writer)
        m_writer->stop(m_shutdownTimeout);
    if (m_thread && m_thread->isRunning()) {
        m_thread->quit();
        if (!m_thread->wait(QDeadlineTimer(m_shutdownTimeout.count()))) {
            // Destroying a running thread object aborts the process; leave it to the exit.
            (void)m_thread.release();
        }
    }
}

void Logger::setWriter(std::shared_ptr<LoggerWriter> writer)
{
    QMutexLocker lock(&m_configureMutex);
    m_writer = std::move(writer);
}

void Logger::setConfig(LogConfig config)
{
    QMutexLocker lock(&m_configureMutex);
    m_config = std::move(config);
    m_configSet = static_cast<bool>(m_config.value);
}

void Logger::setClock(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&m_configureMutex);
    m_clock = clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); };
}

void Logger::setShutdownTimeout(std::chrono::milliseconds timeout)
{
    m_shutdownTimeout = timeout;
}

} // namespace tarvex
