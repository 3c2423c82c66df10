// Measures the log path a program sees: qInfo -> message handler -> queue -> writing loop ->
// rotating file. Each scenario runs in a child process, because the logger is process-wide
// and ends with its process.
#include "TarvexLog/Controller/Logger.h"
#include "TarvexLog/Controller/LoggerWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace tarvex;
using Clock = std::chrono::steady_clock;

namespace {

// The "logging" setting with an open debug window, so that qInfo is not filtered out.
LogConfig memoryConfig()
{
    // Both functions of the config hold this store through a shared pointer, so it outlives
    // memoryConfig() and lasts as long as either function does. The mutex lets them be called from
    // several threads.
    struct Store
    {
        QMutex mutex;
        QMap<QString, QString> values;
    };
    auto store = std::make_shared<Store>();
    // The window has no start and ends 21600 seconds, or six hours, from now, well beyond the
    // length of a scenario.
    store->values.insert(QStringLiteral("logging"),
                         QStringLiteral(R"({"debugInfo":{"enable":true,"enableStart":null,"enableEnd":"%1"}})")
                             .arg(QDateTime::currentDateTime().addSecs(21600).toString(Qt::ISODateWithMs)));
    store->values.insert(QStringLiteral("terminalInfo"), QStringLiteral(R"({"serialNumber":"BENCH0001"})"));
    LogConfig config;
    config.value = [store](const QString &key, const QString &defaultValue) {
        QMutexLocker lock(&store->mutex);
        return store->values.value(key, defaultValue);
    };
    config.setValue = [store](const QString &key, const QString &value) {
        QMutexLocker lock(&store->mutex);
        store->values.insert(key, value);
        return true;
    };
    return config;
}

// Counts only lines that end in a newline, so a line cut off at the end of a file is not taken as
// written. `bytes` receives the total size of the files that could be opened.
qint64 countLines(const QString &folder, qint64 *bytes)
{
    qint64 lines = 0;
    *bytes = 0;
    // The trailing star also matches names with something after ".log", so rotated files are
    // counted with the current one.
    for (const QFileInfo &info : QDir(folder).entryInfoList({QStringLiteral("*.log*")}, QDir::Files)) {
        QFile f(info.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        *bytes += f.size();
        while (!f.atEnd())
            lines += f.readLine().endsWith('\n') ? 1 : 0;
    }
    return lines;
}

// Needs samples already sorted in ascending order and returns 0 for none. It rounds p * (n - 1) to
// the nearest index: with 5 samples, p 0.90 gives 3.6 and so index 4.
double percentile(std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    const size_t i = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[i];
}

// One scenario: `threads` callers each log `perThread` lines as fast as they can.
int runScenario(int threads, int perThread)
{
    QTemporaryDir dir;
    auto writer = std::make_shared<LoggerWriter>(LoggerWriter::DefaultMaxFileSize,
                                                 std::make_shared<StorageInfoWrapper>(dir.path()),
                                                 LogPaths::inFolder(dir.path()), memoryConfig());
    // A second call gives the logger a store of its own, with the same contents as the writer's
    // but not shared with it.
    Logger::instance().setConfig(memoryConfig());
    Logger::instance().setWriter(writer);
    // Leaves up to a minute for the backlog, as the callers can queue lines faster than the loop
    // writes them.
    Logger::instance().setShutdownTimeout(std::chrono::seconds(60));
    Logger::init();

    // One list per thread, all created before the threads start, so each thread appends to its own
    // without a lock.
    std::vector<std::vector<double>> latencies(threads);
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            auto &mine = latencies[t];
            // Reserving now avoids reallocations between the timed calls.
            mine.reserve(perThread);
            for (int i = 0; i < perThread; ++i) {
                const auto before = Clock::now();
                qInfo("bench thread %d line %d: payment step finished with status %d", t, i, i % 7);
                // The clock is read before push_back runs, so storing a sample is not part of its
                // latency.
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
            }
        });
    for (auto &t : pool)
        t.join();
    // From `start` to here is the callers' time alone; the time up to `drained` adds what the
    // writing loop still had to do.
    const auto emitted = Clock::now();
    // Stops the writing loop after it has written everything queued.
    Logger::instance().shutdown();
    const auto drained = Clock::now();

    std::vector<double> all;
    for (auto &v : latencies)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    const qint64 total = qint64(threads) * perThread;
    qint64 bytes = 0;
    // Counted after shutdown and before `dir` goes out of scope, which deletes the log files.
    const qint64 written = countLines(dir.path(), &bytes);
    const int files = int(QDir(dir.path()).entryList({QStringLiteral("*.log*")}, QDir::Files).size());
    const double emitSeconds = std::chrono::duration<double>(emitted - start).count();
    const double totalSeconds = std::chrono::duration<double>(drained - start).count();

    std::printf("threads=%d lines=%lld written=%lld files=%d bytes=%lld\n", threads, total, written, files, bytes);
    std::printf("  end-to-end: %.0f lines/s into the file (%.3f s until the last line was on disk)\n",
                double(total) / totalSeconds, totalSeconds);
    std::printf("  callers:    %.0f qInfo calls/s while emitting (%.3f s)\n", double(total) / emitSeconds,
                emitSeconds);
    std::printf("  qInfo latency (us): p50 %.2f  p90 %.2f  p99 %.2f  p99.9 %.2f  max %.1f\n",
                percentile(all, 0.50), percentile(all, 0.90), percentile(all, 0.99), percentile(all, 0.999),
                all.empty() ? 0.0 : all.back());
    std::fflush(stdout);
    // The counts must match exactly; a missing or an extra line makes the exit code 1, which the
    // parent process reports as a failure.
    return written == total ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TarvexLogBench"));
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption linesOption(QStringLiteral("lines"), QStringLiteral("Lines per scenario."),
                                   QStringLiteral("n"), QStringLiteral("400000"));
    QCommandLineOption threadsOption(QStringLiteral("threads"), QStringLiteral("Run one scenario in this process."),
                                     QStringLiteral("n"));
    parser.addOption(linesOption);
    parser.addOption(threadsOption);
    parser.process(app);
    const int lines = std::max(1, parser.value(linesOption).toInt());

    if (parser.isSet(threadsOption)) {
        const int threads = std::max(1, parser.value(threadsOption).toInt());
        // Integer division can drop a remainder: 10 lines over 4 threads gives 2 each, 8 in all.
        // runScenario works out its total from the per-thread figure, so the check still holds.
        return runScenario(threads, std::max(1, lines / threads));
    }

    int failures = 0;
    // Without --threads the program acts as the parent and starts itself once per thread count.
    // The children run one after another, so they do not compete for the processor or the disk.
    for (int threads : {1, 4, 8}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--threads"), QString::number(threads), QStringLiteral("--lines"),
                     QString::number(lines)});
        // Allows each child 300 seconds. A failed scenario is counted and the remaining ones still
        // run.
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            std::printf("threads=%d: FAILED (not every line reached the file, or the run did not end)\n", threads);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
