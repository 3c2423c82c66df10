#pragma once

#include "TarvexLog/Controller/LogEnvironment.h"
#include "TarvexLog/Controller/StorageInfoWrapper.h"
#include "TarvexLog/tarvexlog_export.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QTimer;

namespace tarvex {

// Turns the stream of formatted log lines into log files. Any thread appends lines; a loop on
// a thread of its own writes them in batches every 5 ms, rotating the file by size and
// by day, deleting the oldest files when the volume runs short of space, and falling back to an
// emergency file when the log file cannot be written.
//
// Locks: the queue mutex is held only to append or to take the queue, so a caller never waits
// for the disk; the file mutex serialises everything that touches the files and their names.
// Nothing that runs under either mutex may log.
//
// The loop works only on the files, the queue and the volume check, which it shares with the
// writer: a loop that outlasts stop()'s bound (a stalled disk) is let go with what it still
// touches, so the writer may be destroyed while the loop is inside a write.
class TARVEXLOG_EXPORT LoggerWriter : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 DefaultMaxFileSize = 10485760;  // 10 MiB

    struct Identity
    {
        QString merchantId;
        QString serialNumber;
    };

    // A writer of the program: 10 MiB files in the program's log folder, configuration from
    // the database, free space watched on the log folder's volume.
    static std::shared_ptr<LoggerWriter> getSharedPtr();

    // Folders from the program's settings and configuration from the database.
    LoggerWriter(qint64 maxFileSize, std::shared_ptr<StorageInfoWrapper> storageInfo, QObject *parent = nullptr);
    LoggerWriter(qint64 maxFileSize, std::shared_ptr<StorageInfoWrapper> storageInfo, LogPaths paths,
                 LogConfig config, QObject *parent = nullptr);
    ~LoggerWriter() override;

    virtual void enqueue(const QString &line);
    virtual void run();
    virtual void write();
    virtual void checkLogDir();
    virtual bool logFileGreaterThanOrEqualsMaxLogSize();
    virtual void rotateBySize();
    virtual void rotateByDay();
    virtual bool removeOldLogs();
    virtual void lastExecutionCounter();
    virtual void getFileNameParts();
    virtual void generateLogFileName();
    virtual bool keepRunning();
    virtual void exitFatalError(const QString &message) const;

    // First call (in the logger thread): folder, name parts, day timer and file name.
    // Later calls follow a changed terminal or merchant.
    void configure();
    // Starts the writing loop once, then emits ready().
    void setRun();

    // Writes the queued lines and this line now, in the calling thread; for a fatal message,
    // which must reach the file before the process aborts.
    void writeFatal(const QString &line);
    // Ends the writing loop (waiting at most the given time), then writes what is still
    // queued. Returns false when the loop did not end in time.
    bool stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // Stops and deletes the day timer; must run in the thread the writer lives in.
    void stopDayTimer();

    Identity identity() const;
    QString merchantId() const;
    QString serialNumber() const;
    int executionCounter() const;
    QString logFileName() const;
    qint64 maxFileSize() const;
    QDir logDir() const;
    int dayTimerInterval() const;

    // Replaces the clock (local time) used for dates in file names and emergency lines.
    void setClock(std::function<QDateTime()> clock);

    // A name part from outside (merchant id, serial number) made safe for a file name:
    // characters outside [A-Za-z0-9._-] become '_'; "." and ".." give an empty text.
    static QString safeFileNamePart(const QString &part);

signals:
    void ready();

private:
    // What the writing loop touches; the loop's thread keeps its own reference.
    struct Shared;

    QDateTime now() const;

    std::shared_ptr<Shared> m_shared;
    LogPaths m_paths;
    LogConfig m_config;
    int m_executionCounter = 0;

    mutable std::mutex m_identityMutex;
    QString m_merchantId;
    QString m_serialNumber;

    QString m_fileName;
    QTimer *m_dayTimer = nullptr;

    // The writing loop runs for the life of the process: on a pool that requests share it would
    // hold one of their threads for good (on a one-CPU machine the only one).
    std::thread m_loop;
    bool m_running = false;
    // The loop outlasted a stop and was let go: later stops do not wait for it again.
    bool m_loopLetGo = false;
};

} // namespace tarvex
