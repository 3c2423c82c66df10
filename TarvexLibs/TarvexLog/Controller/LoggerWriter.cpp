/*
 * Queues formatted log lines in memory and moves them in batches to a log file that is opened and
 * closed around each batch. One pass, under the file mutex, frees space if needed, renames a full
 * file, then takes the queue and writes it; the loop thread, stop() and a direct write() share
 * that pass. The expected order is lastExecutionCounter(), because the counter is part of the file
 * name, then configure() to name the file, setRun() to start the loop, and stop() at the end.
 */
#include "TarvexLog/Controller/LoggerWriter.h"

#include <QCoreApplication>
#include <QException>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>

namespace tarvex {

namespace {

constexpr int kLoopPeriodMs = 5;
// How long a fatal message waits for a batch that another thread is writing.
constexpr int kFatalLockWaitMs = 2000;

// With exceptions off, bad text gives a discarded value, for which is_object() is false, so
// callers test that instead of catching.
nlohmann::json parseConfigJson(const QString &text)
{
    return nlohmann::json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
}

// The number after the last ".log.": "a.log.12" gives 12, while "a.log" and "a.log.old" give 0 and
// so sort behind the numbered files.
int rotationNumber(const QString &fileName)
{
    const qsizetype at = fileName.lastIndexOf(QLatin1String(".log."));
    if (at < 0)
        return 0;
    bool ok = false;
    const int number = fileName.mid(at + 5).toInt(&ok);
    return ok ? number : 0;
}

} // namespace

// The files, the queue and the volume check, with the loop that writes them. Nothing here
// refers back to the writer, so a loop let go by stop() may outlive it.
struct LoggerWriter::Shared
{
    using Batch = std::list<QString>;

    Shared(qint64 maxFileSize, const QString &logDir, const QString &emergencyFile,
           std::shared_ptr<StorageInfoWrapper> storageInfo)
        : maxFileSize(maxFileSize)
        , logDir(logDir)
        , emergencyFile(emergencyFile)
        , storageInfo(std::move(storageInfo))
        , clock([] { return QDateTime::currentDateTime(); })
    {
    }

    const qint64 maxFileSize;
    const QDir logDir;
    const QString emergencyFile;
    // Must not be null, as write() uses it unchecked; the writer's constructor puts a default
    // wrapper in place of a null one.
    const std::shared_ptr<StorageInfoWrapper> storageInfo;
    std::function<QDateTime()> clock;

    // Closed between batches, which lets rotation rename it by path. Its name is guarded by
    // fileMutex.
    QFile logFile;
    Batch queue;
    QMutex queueMutex;
    QMutex fileMutex;

    std::atomic<bool> stopRequested{false};
    std::mutex loopMutex;
    std::condition_variable loopEnded;
    // Guarded by loopMutex. setRun() sets it before the thread exists and loop() clears it as its
    // last act, so stop() can wait on it.
    bool loopActive = false;

    bool keepRunning() const
    {
        return !stopRequested.load(std::memory_order_acquire) && !QThread::currentThread()->isInterruptionRequested();
    }

    void loop()
    {
        while (keepRunning()) {
            QThread::msleep(kLoopPeriodMs);
            // Asked again after the sleep: on a stop, the lines still queued are left for the
            // final write in stop().
            if (!keepRunning())
                break;
            write();
        }
        std::lock_guard lock(loopMutex);
        loopActive = false;
        loopEnded.notify_all();
    }

    // Swapping takes the whole list in constant time, so callers of enqueue() are held up only for
    // a moment and not for the disk write.
    Batch takeQueue()
    {
        Batch batch;
        QMutexLocker queueLock(&queueMutex);
        batch.swap(queue);
        return batch;
    }

    // The queue is taken only once the file mutex is held; otherwise two threads could take
    // batches in one order and write them in the other. Size is checked before the write, so a
    // file just under the limit still receives a whole batch and may end above it. A pass deletes
    // at most one old file.
    void write()
    {
        QMutexLocker fileLock(&fileMutex);
        if (!storageInfo->hasSpaceAvailable())
            removeOldLogs();
        if (fileFull())
            rotateBySize();
        const Batch batch = takeQueue();
        if (!batch.empty())
            writeBatch(batch);
    }

    // The caller holds fileMutex. After an exception the whole batch goes to the emergency file,
    // so lines that had already reached the log can appear in both.
    void writeBatch(const Batch &batch)
    {
        if (!logFile.open(QIODevice::Append | QIODevice::Text)) {
            writeEmergency({QStringLiteral("Fails to open: ") + logFile.fileName(),
                            QStringLiteral("Emergency file created")},
                           batch);
            return;
        }
        try {
            QTextStream out(&logFile);
            for (const QString &line : batch)
                out << line << '\n';
            out.flush();
        } catch (const QException &e) {
            logFile.close();
            writeEmergency({QStringLiteral("Exception Writting: ") + logFile.fileName(),
                            QStringLiteral("Emergency file created"),
                            QStringLiteral("**** QException: ") + QString::fromUtf8(e.what())},
                           batch);
            return;
        }
        logFile.close();
    }

    // Opens its own file and leaves logFile alone, which is why writeFatal() can call it without
    // the file mutex. Batch lines arrive already formatted; only the headers get a time here.
    void writeEmergency(const QStringList &headers, const Batch &batch)
    {
        QFile emergency(emergencyFile);
        if (!emergency.open(QIODevice::Append | QIODevice::Text))
            return;  // nowhere left to write: the batch is lost
        const QString time = clock().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
        QTextStream out(&emergency);
        for (const QString &header : headers)
            out << time << " | ERRO | " << header << '\n';
        for (const QString &line : batch)
            out << line << '\n';
        out.flush();
        emergency.close();
    }

    bool fileFull() const
    {
        const QFileInfo info(logFile.fileName());
        return info.exists() && info.size() >= maxFileSize;
    }

    // Shifts each rotated file up by one, then makes the current file ".1". With .1, .2 and .3
    // present, k starts at 4: .3 becomes .4, .2 becomes .3, .1 becomes .2. The highest must go
    // first because QFile::rename does not overwrite an existing file. Numbers are dealt out
    // afresh, so gaps close: .1 and .5 become .2 and .3. The caller holds fileMutex, as this does
    // not lock.
    void rotateBySize()
    {
        if (logFile.fileName().isEmpty())
            return;
        const QString name = QFileInfo(logFile.fileName()).fileName();
        QStringList rotated = logDir.entryList({name + QStringLiteral(".*")}, QDir::Files);
        // By number, highest first: ".10" moves before ".9", whatever the text order says.
        std::stable_sort(rotated.begin(), rotated.end(), [](const QString &a, const QString &b) {
            return rotationNumber(a) > rotationNumber(b);
        });
        int k = int(rotated.size()) + 1;
        for (const QString &entry : rotated) {
            QFile::rename(logDir.filePath(entry), logDir.filePath(QStringLiteral("%1.%2").arg(name).arg(k)));
            --k;
        }
        QFile::rename(logFile.fileName(), logFile.fileName() + QStringLiteral(".1"));
    }

    bool removeOldLogs()
    {
        const QFileInfoList entries = logDir.entryInfoList({QStringLiteral("*.log*")}, QDir::Files, QDir::Time);
        if (entries.size() < 2)
            return false;
        // The oldest file goes; the file being written stays even when its time ties with another.
        const QString current = QFileInfo(logFile.fileName()).absoluteFilePath();
        // QDir::Time lists the newest first, so walking backwards starts at the oldest. The
        // pattern matches by ".log" alone, so files of earlier runs are candidates too.
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
            if (it->absoluteFilePath() != current)
                return QFile::remove(it->absoluteFilePath());
        }
        return false;
    }
};

std::shared_ptr<LoggerWriter> LoggerWriter::getSharedPtr()
{
    LogPaths paths = LogPaths::fromAppSettings();
    // Watch the volume the logs are written to.
    auto storage = std::make_shared<StorageInfoWrapper>(paths.logDir);
    return std::make_shared<LoggerWriter>(DefaultMaxFileSize, std::move(storage), std::move(paths),
                                          LogConfig::database());
}

LoggerWriter::LoggerWriter(qint64 maxFileSize, std::shared_ptr<StorageInfoWrapper> storageInfo, QObject *parent)
    : LoggerWriter(maxFileSize, std::move(storageInfo), LogPaths::fromAppSettings(), LogConfig::database(), parent)
{
}

// Members are initialised in the order they are declared: m_shared reads paths before m_paths
// moves it away, so m_shared must stay declared first.
LoggerWriter::LoggerWriter(qint64 maxFileSize, std::shared_ptr<StorageInfoWrapper> storageInfo, LogPaths paths,
                           LogConfig config, QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>(maxFileSize, paths.logDir, paths.emergencyFile,
                                        storageInfo ? std::move(storageInfo) : std::make_shared<StorageInfoWrapper>()))
    , m_paths(std::move(paths))
    , m_config(std::move(config))
{
    // Missing callbacks are replaced here, so the other methods call both without a check: reads
    // then give the default and saves report false.
    if (!m_config.value)
        m_config.value = [](const QString &, const QString &defaultValue) { return defaultValue; };
    if (!m_config.setValue)
        m_config.setValue = [](const QString &, const QString &) { return false; };
}

// The loop is stopped first, which also writes the remaining lines. The timer has no parent and
// must be deleted by hand: directly in its own thread, otherwise through that thread's event loop,
// since a QTimer may not be destroyed from another thread.
LoggerWriter::~LoggerWriter()
{
    stop();
    if (m_dayTimer) {
        if (m_dayTimer->thread() == QThread::currentThread())
            delete m_dayTimer;
        else
            m_dayTimer->deleteLater();
        m_dayTimer = nullptr;
    }
}

void LoggerWriter::enqueue(const QString &line)
{
    QMutexLocker lock(&m_shared->queueMutex);
    m_shared->queue.push_back(line);
}

// Runs the loop in the calling thread until a stop or a thread interruption is requested. It does
// not set loopActive, so stop() does not wait for a loop entered this way.
void LoggerWriter::run()
{
    m_shared->loop();
}

void LoggerWriter::write()
{
    m_shared->write();
}

void LoggerWriter::writeFatal(const QString &line)
{
    // The fatal line and everything queued before it go out now: the process aborts next.
    Shared &shared = *m_shared;
    // When the wait runs out, the log file still belongs to the other thread, so the lines go to
    // the emergency file. The header uses m_fileName because logFile may only be read under the
    // mutex.
    if (!shared.fileMutex.tryLock(kFatalLockWaitMs)) {
        Shared::Batch batch = shared.takeQueue();
        batch.push_back(line);
        shared.writeEmergency({QStringLiteral("Fails to open: ") + m_fileName, QStringLiteral("Emergency file created")},
                              batch);
        return;
    }
    Shared::Batch batch = shared.takeQueue();
    batch.push_back(line);
    shared.writeBatch(batch);
    shared.fileMutex.unlock();
}

// Permissions are set only on a folder created here; an existing one keeps its own.
// exitFatalError() is virtual, and the return after it stops an override that comes back from
// going on without a folder.
void LoggerWriter::checkLogDir()
{
    if (m_shared->logDir.exists())
        return;
    const QString path = m_shared->logDir.absolutePath();
    if (!QDir().mkpath(path)) {
        exitFatalError(QStringLiteral("Error: Not create log path: %1").arg(path));
        return;
    }
    // Logs name the merchant and the terminal: readable by the owner and its group only.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

bool LoggerWriter::logFileGreaterThanOrEqualsMaxLogSize()
{
    return m_shared->fileFull();
}

void LoggerWriter::rotateBySize()
{
    m_shared->rotateBySize();
}

// Runs from configure() and then at each timeout. Yesterday's file keeps its name, and the next
// batch creates the new one. QMutex is not recursive here, so generateLogFileName() must not take
// fileMutex.
void LoggerWriter::rotateByDay()
{
    QMutexLocker fileLock(&m_shared->fileMutex);
    generateLogFileName();
    m_shared->logFile.setFileName(m_fileName);
    if (!m_dayTimer)
        return;
    // Fire one second into the next local day, so the new name carries the new date.
    const QDateTime current = now();
    const QDateTime next = current.date().addDays(1).startOfDay().addSecs(1);
    // At 23:00:00 on an ordinary day this gives 3601000 ms. An invalid time from the clock gives
    // 0, which the lower bound turns into 1000 instead of a timer that fires without pause; the
    // upper bound keeps the cast to int valid.
    const qint64 interval = std::clamp<qint64>(current.msecsTo(next), 1000, INT_MAX);
    m_dayTimer->setInterval(int(interval));
}

bool LoggerWriter::removeOldLogs()
{
    return m_shared->removeOldLogs();
}

// A stored "6" gives 7, and text that is not a number gives 1. The new value is saved at once, so
// the next start counts on from it.
void LoggerWriter::lastExecutionCounter()
{
    bool ok = false;
    const int stored = m_config.value(QStringLiteral("executionCounter"), QStringLiteral("0")).toInt(&ok);
    m_executionCounter = (ok ? stored : 0) + 1;
    m_config.setValue(QStringLiteral("executionCounter"), QString::number(m_executionCounter));
}

void LoggerWriter::getFileNameParts()
{
    // Values that are not valid JSON, or fields of the wrong type, count as absent.
    QString serial = QStringLiteral("NONE");
    const nlohmann::json terminal = parseConfigJson(m_config.value(QStringLiteral("terminalInfo"), QStringLiteral("{}")));
    if (terminal.is_object() && terminal.contains("serialNumber")) {
        const nlohmann::json &value = terminal.at("serialNumber");
        if (value.is_string())
            serial = QString::fromStdString(value.get<std::string>());
        else if (value.is_null())
            serial.clear();
    }

    // Unset means that the known merchant stays; an empty text clears it. So {} or a numeric id
    // keeps the old id, {"merchant":{}} clears it, and {"merchant":{"id":"M1"}} sets M1.
    std::optional<QString> merchant;
    const nlohmann::json merchantData =
        parseConfigJson(m_config.value(QStringLiteral("merchantData"), QStringLiteral("{}")));
    if (merchantData.is_object() && merchantData.contains("merchant")) {
        const nlohmann::json &value = merchantData.at("merchant");
        if (value.is_null() || (value.is_object() && (!value.contains("id") || value.at("id").is_null())))
            merchant = QString();
        else if (value.is_object() && value.at("id").is_string())
            merchant = QString::fromStdString(value.at("id").get<std::string>());
    }

    // Taken only to store the results, so readers of the identity never wait for the
    // configuration.
    std::lock_guard lock(m_identityMutex);
    m_serialNumber = serial;
    if (merchant)
        m_merchantId = *merchant;
}

// For application App, merchant "M/1", an empty serial number, process 4711 and counter 7 the name
// is App_M_1_NONE_4711_2024-03-01_7.log. This changes only m_fileName; the caller passes it to
// logFile while holding fileMutex.
void LoggerWriter::generateLogFileName()
{
    const Identity id = identity();
    const QString merchant = safeFileNamePart(id.merchantId);
    const QString serial = safeFileNamePart(id.serialNumber);
    QString name = QCoreApplication::applicationName();
    if (!merchant.isEmpty())
        name += QLatin1Char('_') + merchant;
    name += QLatin1Char('_') + (serial.isEmpty() ? QStringLiteral("NONE") : serial);
    name += QLatin1Char('_') + QString::number(QCoreApplication::applicationPid());
    name += QLatin1Char('_') + now().date().toString(QStringLiteral("yyyy-MM-dd"));
    name += QLatin1Char('_') + QString::number(m_executionCounter) + QStringLiteral(".log");
    m_fileName = m_shared->logDir.absolutePath() + QLatin1Char('/') + name;
}

bool LoggerWriter::keepRunning()
{
    return m_shared->keepRunning();
}

// Bypasses the queue, since qFatal ends the process before the loop could write. The message is
// passed as an argument to "%s", so a percent sign in a path is not read as a format.
void LoggerWriter::exitFatalError(const QString &message) const
{
    QFile file(m_paths.fatalErrorFile);
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        QTextStream out(&file);
        out << "Fatal Error: " << message << '\n';
        out.flush();
        file.close();
    }
    qFatal("%s", qPrintable(message));
}

// A null m_dayTimer marks a first call, also after stopDayTimer(). rotateByDay() runs before
// start() because it sets the interval as well as the file name.
void LoggerWriter::configure()
{
    if (!m_dayTimer) {
        checkLogDir();
        getFileNameParts();
        m_dayTimer = new QTimer();
        connect(m_dayTimer, &QTimer::timeout, this, &LoggerWriter::rotateByDay);
        rotateByDay();
        m_dayTimer->start();
        return;
    }

    // Read before getFileNameParts() overwrites it. If the serial number changed, the old file is
    // left under its own name.
    const QString oldSerial = serialNumber();
    checkLogDir();
    getFileNameParts();
    QMutexLocker fileLock(&m_shared->fileMutex);
    generateLogFileName();
    if (serialNumber() == oldSerial) {
        // Same terminal under a new name (the merchant became known): the old file becomes ".1".
        if (m_shared->logFile.exists() && m_shared->logFile.fileName() != m_fileName)
            m_shared->rotateBySize();
    }
    // Comes last, because the rotation above still needs the old name.
    m_shared->logFile.setFileName(m_fileName);
}

void LoggerWriter::setRun()
{
    if (!m_running) {
        m_running = true;
        {
            // Set before the thread starts; otherwise a stop() right after setRun() could find no
            // active loop and skip the wait.
            std::lock_guard lock(m_shared->loopMutex);
            m_shared->loopActive = true;
        }
        m_loop = std::thread([shared = m_shared] { shared->loop(); });
    }
    emit ready();
}

// Can be called again: after a normal end the wait returns at once and newly queued lines are
// written. The stop flag is never set back, so the loop cannot be restarted.
bool LoggerWriter::stop(std::chrono::milliseconds timeout)
{
    Shared &shared = *m_shared;
    shared.stopRequested.store(true, std::memory_order_release);
    // Waited for once: at the program's end both the logger's shutdown and the writer's
    // destruction stop it, and one stalled write must not cost the bound twice.
    if (m_loopLetGo)
        return false;
    bool ended = true;
    {
        std::unique_lock lock(shared.loopMutex);
        ended = shared.loopEnded.wait_for(lock, timeout, [&shared] { return !shared.loopActive; });
    }
    // A thread cannot join itself, so a call from the loop's own thread skips this.
    if (m_loop.joinable() && m_loop.get_id() != std::this_thread::get_id()) {
        if (ended) {
            m_loop.join();
        } else {
            // It has been told to end, and keeps what it touches alive until it does.
            m_loop.detach();
            m_loopLetGo = true;
        }
    }
    // Skipped after a timeout: the stalled loop may hold fileMutex, and write() would then wait
    // beyond the bound.
    if (ended)
        write();  // what arrived after the loop's last pass
    return ended;
}

void LoggerWriter::stopDayTimer()
{
    delete m_dayTimer;
    m_dayTimer = nullptr;
}

LoggerWriter::Identity LoggerWriter::identity() const
{
    std::lock_guard lock(m_identityMutex);
    return {m_merchantId, m_serialNumber};
}

QString LoggerWriter::merchantId() const
{
    std::lock_guard lock(m_identityMutex);
    return m_merchantId;
}

QString LoggerWriter::serialNumber() const
{
    std::lock_guard lock(m_identityMutex);
    return m_serialNumber;
}

int LoggerWriter::executionCounter() const
{
    return m_executionCounter;
}

QString LoggerWriter::logFileName() const
{
    QMutexLocker fileLock(&m_shared->fileMutex);
    return m_shared->logFile.fileName();
}

int LoggerWriter::dayTimerInterval() const
{
    return m_dayTimer ? m_dayTimer->interval() : -1;
}

// An empty function restores the system clock. No mutex guards the clock, so replace it before
// setRun().
void LoggerWriter::setClock(std::function<QDateTime()> clock)
{
    m_shared->clock = clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); };
}

QDateTime LoggerWriter::now() const
{
    return m_shared->clock();
}

qint64 LoggerWriter::maxFileSize() const
{
    return m_shared->maxFileSize;
}

QDir LoggerWriter::logDir() const
{
    return m_shared->logDir;
}

// Works on UTF-16 units and keeps the length: "M/1 é" becomes "M_1__", and "../x" becomes ".._x".
// Different inputs can give the same result, such as "A/1" and "A_1".
QString LoggerWriter::safeFileNamePart(const QString &part)
{
    QString safe = part;
    for (QChar &c : safe) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                          || u == '.' || u == '_' || u == '-';
        if (!allowed)
            c = QLatin1Char('_');
    }
    if (safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QString();
    return safe;
}

} // namespace tarvex
