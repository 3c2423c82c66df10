/*
 * Drives a LoggerWriter against a temporary folder, an in-memory config, a clock the test sets and
 * a fake storage whose answer about free space the test flips. Most cases start the writer, queue
 * lines and call write themselves, so each pass ends before the files are compared. They cover
 * file names, rotation, deletion under low space and the emergency file. The later cases run the
 * real loop on its own thread, where stop has to return before the file is read. The last test
 * checks StorageInfoWrapper against real volumes.
 */
#include "LogTestSupport.h"

#include "TarvexLog/Controller/LoggerWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

using tarvex::LoggerWriter;
using tarvex::LogPaths;
using namespace logtest;

namespace {

class LoggerWriterTest : public ::testing::Test
{
protected:
    // The "logs" folder is only named here, so creating it is left to the writer. The emergency
    // and fatal files lie outside it and never count among the log files a case lists.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        paths = LogPaths::inFolder(tmp.filePath("logs"));
        paths.emergencyFile = tmp.filePath("EmergencyLogFile.txt");
        paths.fatalErrorFile = tmp.filePath("exitFatalError.txt");
    }

    // The writer reads the fixture's clock through this and shares its storage object, so a case
    // can change either one at any moment and the writer sees it at once. The writer must
    // therefore not outlive the fixture.
    std::unique_ptr<LoggerWriter> makeWriter(qint64 maxSize = LoggerWriter::DefaultMaxFileSize)
    {
        auto w = std::make_unique<LoggerWriter>(maxSize, storage, paths, config.config());
        w->setClock([this] { return clock; });
        return w;
    }

    // The first configuration, as the logger thread runs it.
    std::unique_ptr<LoggerWriter> startedWriter(qint64 maxSize = LoggerWriter::DefaultMaxFileSize)
    {
        auto w = makeWriter(maxSize);
        // The counter is read before configure because it is the last part of the file name; on an
        // empty config it gives names ending in "_1.log".
        w->lastExecutionCounter();
        w->configure();
        return w;
    }

    QString logDir() const { return paths.logDir; }
    QString logPath(const QString &name) const { return QDir(paths.logDir).filePath(name); }

    QTemporaryDir tmp;
    LogPaths paths;
    MemoryConfig config;
    std::shared_ptr<FakeStorage> storage = std::make_shared<FakeStorage>();
    QDateTime clock{QDate(2024, 5, 6), QTime(10, 0, 0), Qt::LocalTime};
};

// Application name, middle part, process id, date and counter joined by underscores. The first two
// go in with one arg call, so a percent sign in the application name cannot be taken for a
// placeholder; the later calls fill the lowest one left.
QString expectedName(const QString &middle, const QString &date = "2024-05-06", int counter = 1)
{
    return QStringLiteral("%1_%2_%3_%4_%5.log")
        .arg(QCoreApplication::applicationName(), middle)
        .arg(QCoreApplication::applicationPid())
        .arg(date)
        .arg(counter);
}

} // namespace

TEST_F(LoggerWriterTest, ExecutionCounterCountsStarts)
{
    // A null pointer means the key is absent. Text that is not a number counts as 0, so the first
    // start after it is 1, while "41" gives 42.
    struct Case { const char *stored; int expected; };
    for (const Case c : {Case{nullptr, 1}, Case{"41", 42}, Case{"abc", 1}, Case{"", 1}}) {
        MemoryConfig fresh;
        if (c.stored)
            fresh.set("executionCounter", c.stored);
        LoggerWriter w(1000, storage, paths, fresh.config());
        w.lastExecutionCounter();
        EXPECT_EQ(w.executionCounter(), c.expected) << (c.stored ? c.stored : "absent");
        // The new value is stored as well, so the next start counts on from it.
        EXPECT_EQ(fresh.get("executionCounter"), QString::number(c.expected));
    }
}

TEST_F(LoggerWriterTest, FileNameFromTerminalAndMerchant)
{
    struct Case
    {
        const char *terminalInfo;  // nullptr: key absent
        const char *merchantData;
        QString middle;            // merchant and serial part of the name
        QString serial;            // what the line prefix shows
        QString merchant;
    };
    // A serial number of null is known to be empty: serialNumber() is "" though the file name says
    // NONE. A missing key, a wrong type or broken JSON leaves it unknown, and then both say NONE.
    // A merchant without an id just drops out of the name. In the later rows each character unfit
    // for a name becomes an underscore, so "SÃO/1" gives "S_O_1", and a value of only dots counts
    // as absent. The line prefix keeps the raw values.
    const Case cases[] = {
        {nullptr, nullptr, "NONE", "NONE", ""},
        {R"({"serialNumber":"SN123"})", nullptr, "SN123", "SN123", ""},
        {R"({"serialNumber":null})", nullptr, "NONE", "", ""},
        {R"({"other":1})", nullptr, "NONE", "NONE", ""},
        {"not json", "not json", "NONE", "NONE", ""},
        {R"({"serialNumber":42})", nullptr, "NONE", "NONE", ""},
        {R"({"serialNumber":"SN1"})", R"({"merchant":{"id":"M-77"}})", "M-77_SN1", "SN1", "M-77"},
        {R"({"serialNumber":"SN1"})", R"({"merchant":{"id":null}})", "SN1", "SN1", ""},
        {R"({"serialNumber":"SN1"})", R"({"merchant":{}})", "SN1", "SN1", ""},
        // Names from outside never leave the log folder or smuggle in separators.
        {R"({"serialNumber":"../../etc/passwd"})", R"({"merchant":{"id":"a b\\c:d"}})", "a_b_c_d_.._.._etc_passwd",
         "../../etc/passwd", "a b\\c:d"},
        {R"({"serialNumber":".."})", R"({"merchant":{"id":"."}})", "NONE", "..", "."},
        {R"({"serialNumber":"SÃO/1"})", nullptr, "S_O_1", "SÃO/1", ""},
    };
    for (const auto &c : cases) {
        // A config per row, so that neither keys nor the counter carry over and every name ends in
        // 1.
        MemoryConfig fresh;
        if (c.terminalInfo)
            fresh.set("terminalInfo", c.terminalInfo);
        if (c.merchantData)
            fresh.set("merchantData", c.merchantData);
        LoggerWriter w(1000, storage, paths, fresh.config());
        w.setClock([this] { return clock; });
        w.lastExecutionCounter();
        w.configure();
        EXPECT_EQ(w.logFileName(), logPath(expectedName(c.middle))) << c.terminalInfo;
        // Even with a serial number that looks like a path, the file has to lie directly in the
        // log folder.
        EXPECT_EQ(QFileInfo(w.logFileName()).absolutePath(), QDir(logDir()).absolutePath());
        EXPECT_EQ(w.serialNumber(), c.serial) << c.terminalInfo;
        EXPECT_EQ(w.merchantId(), c.merchant) << c.merchantData;
    }
}

TEST_F(LoggerWriterTest, CreatesTheLogFolderOwnerOnly)
{
    // Starting the writer is enough to create the folder; no line is written here.
    auto w = startedWriter();
    const QFileInfo dir(logDir());
    ASSERT_TRUE(dir.isDir());
    EXPECT_FALSE(dir.permission(QFileDevice::WriteOther) || dir.permission(QFileDevice::ReadOther)
                 || dir.permission(QFileDevice::WriteGroup));
}

TEST_F(LoggerWriterTest, WritesQueuedLinesInOrder)
{
    auto w = startedWriter();
    w->write();  // nothing queued: no file yet
    EXPECT_FALSE(QFile::exists(w->logFileName()));
    w->enqueue("first");
    w->enqueue("segundo ção");
    w->write();
    w->enqueue("third");
    w->write();
    EXPECT_EQ(readLines(w->logFileName()), (QStringList{"first", "segundo ção", "third"}));
    // Compares raw bytes: text is stored as UTF-8, each line ends in one newline, and the second
    // pass appends to the file instead of replacing it.
    EXPECT_EQ(readAll(w->logFileName()), QByteArray("first\nsegundo \xC3\xA7\xC3\xA3o\nthird\n"));
}

TEST_F(LoggerWriterTest, RotatesBySizeBeforeTheNextBatch)
{
    auto w = startedWriter(/*maxSize=*/100);
    const QString file = w->logFileName();
    w->enqueue(QString(60, 'a'));
    w->write();
    // The first batch left 61 bytes, 60 letters and a newline. The size is checked before a batch
    // and not after it, so this one still goes into the same file and takes it to 122 bytes, past
    // the limit.
    w->enqueue(QString(60, 'b'));  // the file is still below 100 bytes
    w->write();
    ASSERT_GE(QFileInfo(file).size(), 100);
    w->enqueue("c");
    w->write();
    EXPECT_EQ(readLines(file + ".1"), (QStringList{QString(60, 'a'), QString(60, 'b')}));
    EXPECT_EQ(readLines(file), QStringList{"c"});

    // A file of exactly the limit already counts as full. The earlier ".1" has to move to ".2"
    // before this file can become the new ".1".
    writeFile(file, QByteArray(100, 'd'));  // reaches the limit exactly
    w->enqueue("e");
    w->write();
    EXPECT_EQ(readAll(file + ".1"), QByteArray(100, 'd'));
    EXPECT_EQ(readLines(file + ".2"), (QStringList{QString(60, 'a'), QString(60, 'b')}));
    EXPECT_EQ(readLines(file), QStringList{"e"});
}

TEST_F(LoggerWriterTest, RotationFollowsNumbersNotTextOrder)
{
    auto w = startedWriter(/*maxSize=*/10);
    const QString file = w->logFileName();
    // In text order "10" sorts before "2". Each file holds its own number, so a shift done in the
    // wrong order shows up as overwritten or misplaced content.
    for (int i = 1; i <= 10; ++i)
        writeFile(file + "." + QString::number(i), QByteArray::number(i));
    writeFile(file, "current-and-full");
    // Called directly with nothing queued, so no new current file appears after the shift.
    w->rotateBySize();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(readAll(file + ".1"), "current-and-full");
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(readAll(file + "." + QString::number(i + 1)), QByteArray::number(i)) << i;
}

TEST_F(LoggerWriterTest, LowSpaceDeletesOneOldestFilePerPass)
{
    auto w = startedWriter();
    const QString file = w->logFileName();
    QDir().mkpath(logDir());
    // Ten days back, so that all of these are older than the current file written below.
    const QDateTime base = QDateTime::currentDateTime().addDays(-10);
    QStringList old;
    for (int i = 0; i < 4; ++i) {
        old << logPath(QStringLiteral("old_%1.log").arg(i));
        writeFile(old.last(), "x");
        QFile f(old.last());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Times are set by hand, a minute apart, because files written in quick succession could
        // share one and leave the oldest undefined.
        ASSERT_TRUE(f.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime));
    }
    w->enqueue("current");
    w->write();  // plenty of space: nothing deleted
    ASSERT_EQ(QDir(logDir()).entryList({"*.log*"}, QDir::Files).size(), 5);

    storage->spaceAvailable = false;
    // Nothing is queued, yet each pass still checks the space and deletes one file: from five
    // files the counts go 4, 3, 2, 1.
    for (int pass = 0; pass < 4; ++pass) {
        w->write();
        EXPECT_FALSE(QFile::exists(old[pass])) << pass;  // oldest first
        EXPECT_EQ(QDir(logDir()).entryList({"*.log*"}, QDir::Files).size(), 4 - pass);
    }
    // Only the current file is left now, and a further pass must keep it.
    w->write();
    EXPECT_EQ(QDir(logDir()).entryList({"*.log*"}, QDir::Files), QStringList{QFileInfo(file).fileName()});
    EXPECT_EQ(readLines(file), QStringList{"current"});
}

// The file being written may well look like the oldest one: its time can tie with the others'
// (a coarse file system clock) or lie before them (the clock was stepped back). Low space must
// still never delete it; the other files go one per pass.
TEST_F(LoggerWriterTest, LowSpaceNeverDeletesTheCurrentFileEvenWhenItLooksOldest)
{
    const QDateTime base = QDateTime::currentDateTime().addDays(-10);
    const struct
    {
        const char *name;
        QDateTime currentTime;
    } cases[] = {
        {"same time as the others", base},
        {"clock stepped back", base.addYears(-5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from an empty folder, since the checks count files. The config is
        // shared, so the second writer's counter is 2 and its file has another name.
        QDir(logDir()).removeRecursively();
        auto w = startedWriter();
        const QString file = w->logFileName();
        QDir().mkpath(logDir());
        w->enqueue("current");
        w->write();
        ASSERT_TRUE(QFile::exists(file));
        QStringList others;
        for (int i = 0; i < 3; ++i) {
            others << logPath(QStringLiteral("other_%1.log").arg(i));
            writeFile(others.last(), "x");
        }
        // The times are set after the last write, as writing would move the current file's time
        // forward again.
        const QStringList touched = QStringList(others) << file;
        for (const QString &path : touched) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(path == file ? c.currentTime : base, QFileDevice::FileModificationTime));
        }

        storage->spaceAvailable = false;
        // One pass more than there are other files: the counts are 3, 2, 1 and 1.
        for (int pass = 1; pass <= 4; ++pass) {
            w->write();
            ASSERT_TRUE(QFile::exists(file)) << "pass " << pass;
            EXPECT_EQ(QDir(logDir()).entryList({"*.log*"}, QDir::Files).size(), std::max(1, 4 - pass)) << pass;
        }
        // Low space limits the old files but does not stop writing.
        w->enqueue("still written");
        w->write();
        EXPECT_EQ(readLines(file), (QStringList{"current", "still written"}));
        // The storage object is shared, so the next round's writer must find space again.
        storage->spaceAvailable = true;
    }
}

TEST_F(LoggerWriterTest, UnopenableLogFileGoesToTheEmergencyFile)
{
    auto w = startedWriter();
    const QString file = w->logFileName();
    // A folder under the log file's name makes every attempt to open that file fail.
    ASSERT_TRUE(QDir().mkpath(file));  // a folder where the log file should be
    clock = QDateTime(QDate(2024, 5, 6), QTime(13, 14, 15, 16), Qt::LocalTime);
    w->enqueue("line one");
    w->enqueue("line two");
    w->write();
    w->enqueue("line three");
    w->write();
    const QString header = "2024-05-06T13:14:15.016 | ERRO | ";
    // Each failed pass adds its own two header lines and then its batch, so the first two lines
    // share one header and the third gets another.
    EXPECT_EQ(readLines(paths.emergencyFile), (QStringList{
                                                  header + "Fails to open: " + file,
                                                  header + "Emergency file created",
                                                  "line one",
                                                  "line two",
                                                  header + "Fails to open: " + file,
                                                  header + "Emergency file created",
                                                  "line three",
                                              }));

    // Once the log file can be opened again, lines go back to it.
    ASSERT_TRUE(QDir().rmdir(file));
    // No reconfiguring in between: opening is tried anew on each pass.
    w->enqueue("line four");
    w->write();
    EXPECT_EQ(readLines(file), QStringList{"line four"});
}

TEST_F(LoggerWriterTest, MerchantKnownLaterRotatesToTheNewName)
{
    config.set("terminalInfo", R"({"serialNumber":"SN9"})");
    auto w = startedWriter();
    const QString before = w->logFileName();
    EXPECT_EQ(before, logPath(expectedName("SN9")));
    w->enqueue("before merchant");
    w->write();

    // The terminal stays the same and only the merchant becomes known. Here the file under the old
    // name is moved to ".1", unlike the change of terminal further down.
    config.set("merchantData", R"({"merchant":{"id":"M1"}})");
    w->configure();
    EXPECT_EQ(w->logFileName(), logPath(expectedName("M1_SN9")));
    EXPECT_EQ(w->merchantId(), "M1");
    EXPECT_FALSE(QFile::exists(before));
    EXPECT_EQ(readLines(before + ".1"), QStringList{"before merchant"});
    w->enqueue("after merchant");
    w->write();
    EXPECT_EQ(readLines(w->logFileName()), QStringList{"after merchant"});

    // Another terminal: the old file keeps its name, the new one starts fresh.
    const QString withM1 = w->logFileName();
    config.set("terminalInfo", R"({"serialNumber":"SN10"})");
    w->configure();
    EXPECT_EQ(w->logFileName(), logPath(expectedName("M1_SN10")));
    EXPECT_EQ(readLines(withM1), QStringList{"after merchant"});
    EXPECT_FALSE(QFile::exists(withM1 + ".1"));
}

TEST_F(LoggerWriterTest, NewDayStartsANewFile)
{
    clock = QDateTime(QDate(2024, 5, 6), QTime(23, 59, 0), Qt::LocalTime);
    auto w = startedWriter();
    const QString first = w->logFileName();
    EXPECT_EQ(first, logPath(expectedName("NONE", "2024-05-06")));
    // The day timer fires one second into the next local day.
    EXPECT_EQ(w->dayTimerInterval(), 61 * 1000);
    w->enqueue("late");
    w->write();

    // The moment at which the timer would fire. The case calls rotateByDay itself instead of
    // waiting, and the next interval is then a full 24 hours.
    clock = QDateTime(QDate(2024, 5, 7), QTime(0, 0, 1), Qt::LocalTime);
    w->rotateByDay();
    EXPECT_EQ(w->logFileName(), logPath(expectedName("NONE", "2024-05-07")));
    EXPECT_EQ(w->dayTimerInterval(), 24 * 3600 * 1000);
    w->enqueue("early");
    w->write();
    EXPECT_EQ(readLines(first), QStringList{"late"});
    EXPECT_EQ(readLines(w->logFileName()), QStringList{"early"});
    w->stopDayTimer();
    // An interval of -1 says that no day timer is running.
    EXPECT_EQ(w->dayTimerInterval(), -1);
}

TEST_F(LoggerWriterTest, FatalLineIsWrittenWithTheQueueAtOnce)
{
    auto w = startedWriter();
    w->enqueue("queued 1");
    w->enqueue("queued 2");
    // Neither write nor the loop runs here: writeFatal itself has to empty the queue first and
    // then add its own line, so the order is kept.
    w->writeFatal("the fatal line");
    EXPECT_EQ(readLines(w->logFileName()), (QStringList{"queued 1", "queued 2", "the fatal line"}));
}

TEST_F(LoggerWriterTest, LoopWritesAndStopsWithinItsBound)
{
    auto w = startedWriter();
    w->setRun();
    for (int i = 0; i < 1000; ++i)
        w->enqueue(QString::number(i));
    // True means the loop ended within the bound. Stopping writes what is still queued, so the
    // file can be read straight away.
    EXPECT_TRUE(w->stop(std::chrono::seconds(10)));
    w->enqueue("after stop");
    const QStringList lines = readLines(w->logFileName());
    ASSERT_EQ(lines.size(), 1000);  // everything queued before stop, nothing after
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(lines[i], QString::number(i));
}

// The loop lasts as long as the process: it takes no thread of the shared pool, which the
// program's requests need (on a one-CPU machine the pool has a single thread).
TEST_F(LoggerWriterTest, LoopLeavesTheSharedPoolFree)
{
    QThreadPool *shared = QThreadPool::globalInstance();
    const int size = shared->maxThreadCount();
    // Reduces the shared pool to one thread, so a loop running there would leave none free and
    // tryStart would return false.
    shared->setMaxThreadCount(1);
    auto w = startedWriter();
    w->setRun();
    std::atomic<bool> ran{false};
    const bool started = shared->tryStart([&ran] { ran = true; });
    shared->waitForDone(10000);
    // The pool belongs to the whole process, so its size is put back before anything is checked.
    shared->setMaxThreadCount(size);
    EXPECT_TRUE(started) << "the log writer's loop holds the shared pool's only thread";
    EXPECT_TRUE(ran);
    EXPECT_TRUE(w->stop(std::chrono::seconds(10)));
}

TEST_F(LoggerWriterTest, ConcurrentEnqueueKeepsEveryLineOnceInThreadOrder)
{
    config.set("terminalInfo", R"({"serialNumber":"S1"})");
    auto w = startedWriter();
    w->setRun();
    constexpr int threads = 6, perThread = 3000;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&w, t] {
            for (int i = 0; i < perThread; ++i)
                w->enqueue(QStringLiteral("t%1 %2").arg(t).arg(i));
        });
    // Reconfiguring (same terminal, same name) while lines flow loses and repeats nothing.
    for (int i = 0; i < 50; ++i) {
        // Runs on this thread while the others enqueue. The name does not change, so no rotation
        // may happen, and the serial number has to read S1 after every round.
        w->configure();
        EXPECT_EQ(w->identity().serialNumber, "S1");
    }
    for (auto &t : pool)
        t.join();
    // The producers have joined by now, so every line was queued before the stop and must be in
    // the file, 18000 in all.
    ASSERT_TRUE(w->stop(std::chrono::seconds(10)));

    std::vector<int> next(threads, 0);
    const QStringList lines = readLines(w->logFileName());
    ASSERT_EQ(lines.size(), threads * perThread);
    for (const QString &line : lines) {
        const QStringList parts = line.split(' ');
        // Lines that were torn or run together would not split into exactly two parts.
        ASSERT_EQ(parts.size(), 2) << line.toStdString();
        const int t = parts[0].mid(1).toInt();
        // Order is kept per thread only: "t2 15" must be the sixteenth line from thread 2,
        // wherever other threads' lines fall.
        ASSERT_EQ(parts[1].toInt(), next[t]) << line.toStdString();
        ++next[t];
    }
}

TEST(StorageInfoWrapperTest, ComparesFreeSpaceWithTheThreshold)
{
    QTemporaryDir dir;
    // A threshold of zero is met by any volume, and the largest qint64 by none, so the result does
    // not depend on the machine's disk.
    EXPECT_TRUE(tarvex::StorageInfoWrapper(dir.path(), 0).hasSpaceAvailable());
    EXPECT_FALSE(tarvex::StorageInfoWrapper(dir.path(), std::numeric_limits<qint64>::max()).hasSpaceAvailable());
    const tarvex::StorageInfoWrapper systemVolume;
    EXPECT_EQ(systemVolume.rootPath(), QStorageInfo::root().rootPath());
    // The default threshold is in bytes: 200 * 1024 * 1024.
    EXPECT_EQ(systemVolume.threshold(), 209715200);
}
