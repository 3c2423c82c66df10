#pragma once

#include "TarvexLog/Controller/LogEnvironment.h"
#include "TarvexLog/Controller/LoggerWriter.h"
#include "TarvexLog/tarvexlog_export.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace tarvex {

// The single log sink of a process. After init every message of Qt's message functions, from
// any thread, becomes one line handed to the log writer; the writer lives in the logger's own
// thread. Debug and info output stays off unless the "logging" setting opens a debug window.
class TARVEXLOG_EXPORT Logger : public QObject
{
    Q_OBJECT

public:
    explicit Logger(QObject *parent = nullptr);
    ~Logger() override;

    static Logger &instance();
    // Configures the process logger, starts its writer and installs the message handler.
    static void init();
    // The message handler: formats the message; a fatal one is written at once, then the
    // process aborts.
    static void logger(QtMsgType type, const QMessageLogContext &context, const QString &message);

    // Re-applies the "logging" setting and follows a changed terminal or merchant. Ignored
    // until init has run, so libraries may call it in processes that never log to files.
    void configure();
    void formatLog(QtMsgType type, const QMessageLogContext &context, const QString &message) const;
    void enqueueMessage(const QString &line) const;
    // Applies the "logging" setting; also what the debug-window timer calls.
    void logSettings();

    // Ends the writing loop and the logger thread, each with a bounded wait, after writing
    // what is queued. Runs by itself when the application object goes away.
    void shutdown();

    // Seams, to be set before init: the writer to use instead of the program's, the
    // configuration store read for "logging", and the clock of the debug window.
    void setWriter(std::shared_ptr<LoggerWriter> writer);
    void setConfig(LogConfig config);
    void setClock(std::function<QDateTime()> clock);
    void setShutdownTimeout(std::chrono::milliseconds timeout);

    std::shared_ptr<LoggerWriter> writer() const { return m_writer; }
    bool isStarted() const { return m_started.load(); }
    // The armed debug window, or null.
    const QTimer *debugWindowTimer() const { return m_debugWindowTimer; }

    static QString levelName(QtMsgType type);

private:
    QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message) const;
    void applyLogSettings();
    void onDebugWindowTimeout();

    std::unique_ptr<QThread> m_thread;
    std::shared_ptr<LoggerWriter> m_writer;
    bool m_initialised = false;
    std::atomic<bool> m_started{false};
    QTimer *m_debugWindowTimer = nullptr;
    bool m_inTimeout = false;

    // One configuration at a time, whichever thread asks for it.
    QMutex m_configureMutex;
    LogConfig m_config;
    bool m_configSet = false;
    std::function<QDateTime()> m_clock;
    std::chrono::milliseconds m_shutdownTimeout{3000};
    std::atomic<bool> m_shutDown{false};
};

} // namespace tarvex
