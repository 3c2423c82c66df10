// The file side of the point-of-sale exchange in a temporary home: acknowledgement, answer,
// completeness of a request, held files, one command at a time, pause and resume, and the order
// in which a written file is synced and shown.

#include "ZevoroFields.h"

#include "TarvexZevoro/Zevoro/ZevoroFileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using tarvex::zevoro::ZevoroDisk;
using tarvex::zevoro::ZevoroFileManager;
using tarvex::zevoro::ZevoroMap;
using zevorotest::fields;

namespace {

class ZevoroExchange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        manager = std::make_unique<ZevoroFileManager>(home.path());
        manager->setSettleTime(60ms);
        manager->setRetryInterval(10ms);
        QObject::connect(manager.get(), &ZevoroFileManager::newRequest, manager.get(), [this](const ZevoroMap &request) {
            received.append(request);
            acknowledgementAtStart.append(bytes(resp("zevoro.sts")));
            if (onRequest)
                onRequest(request);
            else
                manager->saveResponse(fields({{0, tarvex::zevoro::firstValue(request, 0)}, {9, "0"}}), false);
        });
    }

    QString req(const QString &name) const { return home.filePath(QStringLiteral("req/") + name); }
    QString resp(const QString &name) const { return home.filePath(QStringLiteral("resp/") + name); }

    static QByteArray bytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(const QString &path, const QByteArray &content, QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(mode)) << path.toStdString();
        file.write(content);
    }
    // As a point-of-sale program does: written aside, then renamed into the request folder.
    void sendRequest(const QByteArray &content)
    {
        write(home.filePath(QStringLiteral("request.tmp")), content);
        ASSERT_TRUE(QFile::rename(home.filePath(QStringLiteral("request.tmp")), req(QStringLiteral("zevoro.001"))));
    }
    // As the point-of-sale program does after reading an answer.
    void collect()
    {
        QFile::remove(resp(QStringLiteral("zevoro.001")));
        QFile::remove(resp(QStringLiteral("zevoro.sts")));
    }
    static bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 5000); }

    QTemporaryDir home;
    std::unique_ptr<ZevoroFileManager> manager;
    QList<ZevoroMap> received;
    QList<QByteArray> acknowledgementAtStart;
    std::function<void(const ZevoroMap &)> onRequest;
};

TEST_F(ZevoroExchange, AcknowledgesBeforeTheCommandAndAnswersAfterIt)
{
    manager->listen();
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(home.filePath(QStringLiteral("req"))) & others, 0);
    EXPECT_EQ(QFile::permissions(home.filePath(QStringLiteral("resp"))) & others, 0);

    sendRequest("000-000 = CRT\n001-000 = 42\n003-000 = 1000\n999-999 = 0\n");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(resp("zevoro.001")); }));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(acknowledgementAtStart[0], QByteArray("000-000 = CRT\n001-000 = 42\n999-999 = 0\n"));
    EXPECT_EQ(received[0], fields({{0, "CRT"}, {1, "42"}, {3, "1000"}, {999, "0"}}));
    EXPECT_FALSE(QFile::exists(req("zevoro.001")));
    EXPECT_EQ(bytes(resp("zevoro.001")), QByteArray("000-000 = CRT\n009-000 = 0\n999-999 = 0\n"));
    EXPECT_FALSE(manager->commandInProgress());
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("resp"))).entryList(QDir::Files).size(), 2) << "no .tmp left";

    // Without 999 and 001: taken once its size has held, acknowledged without those lines, and
    // handed over with both fields present and empty.
    collect();
    sendRequest("000-000 = ATV\n");
    ASSERT_TRUE(waitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(acknowledgementAtStart[1], QByteArray("000-000 = ATV\n"));
    ZevoroMap expected = fields({{0, "ATV"}});
    expected.insert(1, {});
    expected.insert(999, {});
    EXPECT_EQ(received[1], expected);

    // Without 000: handed over with an empty command.
    collect();
    sendRequest("001-000 = 7\n999-999 = 0\n");
    ASSERT_TRUE(waitFor([&] { return received.size() == 3; }));
    EXPECT_EQ(received[2].value(0), QStringList());
}

TEST_F(ZevoroExchange, BlankRequestIsRemovedUnanswered)
{
    manager->listen();
    sendRequest("\n   \n\r\n");
    ASSERT_TRUE(waitFor([&] { return !QFile::exists(req("zevoro.001")); }));
    QTest::qWait(100);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral("resp"))).entryList(QDir::Files).isEmpty());
}

TEST_F(ZevoroExchange, StartUpRemovesLeftOversButNotFilesWithoutADot)
{
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("req"))));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("resp"))));
    write(req("zevoro.001"), "000-000 = CRT\n999-999 = 0\n");
    write(resp("zevoro.sts"), "000-000 = CRT\n");
    write(resp("zevoro.001.tmp"), "000-000 = CRT\n");
    write(resp("KEEP"), "x");
    manager->listen();
    EXPECT_FALSE(QFile::exists(req("zevoro.001")));
    EXPECT_FALSE(QFile::exists(resp("zevoro.sts")));
    EXPECT_FALSE(QFile::exists(resp("zevoro.001.tmp")));
    EXPECT_TRUE(QFile::exists(resp("KEEP")));
    QTest::qWait(100);
    EXPECT_TRUE(received.isEmpty());
}

// The exchange listens again when the activation screens close; a request the point-of-sale
// program wrote meanwhile is its first command after the activation, not a left-over.
TEST_F(ZevoroExchange, ListeningAgainKeepsARequestWrittenMeanwhile)
{
    manager->listen();
    sendRequest("000-000 = ATV\n001-000 = 5\n999-999 = 0\n");
    manager->listen();
    EXPECT_TRUE(QFile::exists(req("zevoro.001")));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(resp("zevoro.001")); }));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(tarvex::zevoro::firstValue(received[0], 1), "5");
}

TEST_F(ZevoroExchange, BeforeListenNothingIsReadOrWrittenInTheCurrentFolder)
{
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("cwd"))));
    ASSERT_TRUE(QDir::setCurrent(home.filePath(QStringLiteral("cwd"))));
    write(QStringLiteral("zevoro.001"), "000-000 = ATV\n999-999 = 0\n");
    manager->resume();
    manager->parseRequestFile(QStringLiteral("zevoro.001"));
    manager->saveResponse(fields({{0, "ATV"}}), true);
    QTest::qWait(50);
    const QStringList left = QDir().entryList(QDir::Files);
    QDir::setCurrent(current);
    EXPECT_EQ(left, QStringList{"zevoro.001"});
    EXPECT_TRUE(received.isEmpty());

    // Once listening, the held acknowledgement goes where it belongs, and a name with a path is refused.
    manager->listen();
    manager->parseRequestFile(QStringLiteral("../cwd/zevoro.001"));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("cwd/zevoro.001"))));
    manager->resume();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(resp("zevoro.sts")); }));
}

TEST_F(ZevoroExchange, RequestWrittenInTwoSlowPartsIsTakenOnceComplete)
{
    manager->setSettleTime(300ms);
    manager->listen();
    for (const QByteArray &end : {QByteArray("999-999 = 0\n"), QByteArray("004-000 = 2\n")}) {
        const int before = received.size();
        write(req("zevoro.001"), "000-000 = CRT\n001-000 = 9\n003-0");
        QTest::qWait(120);
        EXPECT_TRUE(QFile::exists(req("zevoro.001"))) << "a file being written is left alone";
        EXPECT_FALSE(QFile::exists(resp("zevoro.sts")));
        write(req("zevoro.001"), "00 = 1234\n" + end, QIODevice::Append);
        ASSERT_TRUE(waitFor([&] { return received.size() == before + 1; }));
        EXPECT_EQ(tarvex::zevoro::firstValue(received.last(), 3), "1234");
        EXPECT_EQ(tarvex::zevoro::firstValue(received.last(), 1), "9");
        QTest::qWait(350);
        EXPECT_EQ(received.size(), before + 1) << "taken once";
        collect();
    }
}

// The settle time runs on a clock the test moves: a request that ends with whole field lines but
// not with its 999 line is left alone until its size has held that long, however often it is
// looked at; its 999 line makes it complete at once.
TEST_F(ZevoroExchange, RequestWithoutItsEndLineWaitsForTheSettleTimeAndWithItIsTakenAtOnce)
{
    std::chrono::milliseconds now{1'000'000};
    manager->setClock([&] { return now; });
    const auto settle = std::chrono::milliseconds(10min);
    manager->setSettleTime(settle);
    manager->listen();
    const QByteArray firstPart("000-000 = CRT\n001-000 = 9\n003-000 = 1234\n");
    // A look as the folder watcher or the settle timer makes one.
    auto look = [&] {
        manager->parseRequestFile(QStringLiteral("zevoro.001"));
        QCoreApplication::processEvents();
    };
    auto leftAlone = [&](const QByteArray &content, const char *when) {
        EXPECT_EQ(bytes(req("zevoro.001")), content) << when << ": neither deleted nor changed";
        EXPECT_FALSE(QFile::exists(resp("zevoro.sts"))) << when << ": not acknowledged";
        EXPECT_TRUE(received.isEmpty()) << when << ": not run";
        EXPECT_FALSE(manager->commandInProgress()) << when;
    };

    const struct
    {
        const char *name;
        QByteArray secondPart;
        // After the second part: clock moves each followed by a look that leaves the request
        // alone, then the move after which a look takes it.
        std::vector<std::chrono::milliseconds> stillWaiting;
        std::chrono::milliseconds takenAfter;
    } cases[] = {
        {"the end line completes it at once", "999-999 = 0\n", {}, 0ms},
        // Its size changed: the settle time counts again from the second part, not the first.
        {"more field lines settle again", "004-000 = 2\n", {0ms, 1ms, settle - 2ms}, 1ms},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        collect();
        write(req("zevoro.001"), firstPart);
        look();
        leftAlone(firstPart, "first look");
        now += settle - 1ms;
        look();
        leftAlone(firstPart, "just before the settle time");

        write(req("zevoro.001"), c.secondPart, QIODevice::Append);
        for (const auto step : c.stillWaiting) {
            now += step;
            look();
            leftAlone(firstPart + c.secondPart, "settling again");
        }
        now += c.takenAfter;
        look();
        ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
        EXPECT_FALSE(QFile::exists(req("zevoro.001")));
        EXPECT_EQ(tarvex::zevoro::firstValue(received[0], 3), "1234");
        EXPECT_EQ(received[0].contains(4), c.secondPart.startsWith("004"));
        ASSERT_TRUE(waitFor([&] { return !manager->commandInProgress(); }));
    }
}

// What the exchange asks of the disk, with the file's content on the disk at that moment and
// whether the name the point-of-sale program reads is taken already.
class RecordingDisk : public ZevoroDisk
{
public:
    struct Step
    {
        QString what;
        QByteArray onDisk;
        bool visible = false;
        bool operator==(const Step &) const = default;
    };

    bool sync(QFileDevice &file) override
    {
        const QString name = QFileInfo(file.fileName()).fileName();
        steps.append({QStringLiteral("sync ") + name, contentOf(file.fileName()), visible(file.fileName())});
        if (failingSyncs > 0) {
            --failingSyncs;
            return false;
        }
        return ZevoroDisk::sync(file);
    }
    bool rename(const QString &from, const QString &to) override
    {
        steps.append({QStringLiteral("rename %1 %2").arg(QFileInfo(from).fileName(), QFileInfo(to).fileName()),
                      contentOf(from), QFile::exists(to)});
        return ZevoroDisk::rename(from, to);
    }

    QList<Step> steps;
    int failingSyncs = 0;

private:
    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    static bool visible(const QString &temporary) { return QFile::exists(temporary.chopped(4)); }
};

void PrintTo(const RecordingDisk::Step &step, std::ostream *os)
{
    *os << step.what.toStdString() << " [" << step.onDisk.toStdString() << "]" << (step.visible ? " visible" : "");
}

// An acknowledgement or an answer is complete on the disk before its name appears: its content is
// written and synced under the temporary name, then renamed; a failed sync shows nothing and is
// tried again.
TEST_F(ZevoroExchange, AnswersAndAcknowledgementsAreSyncedBeforeTheyAreRenamedIntoView)
{
    const QByteArray acknowledgement("000-000 = ATV\n001-000 = 5\n999-999 = 0\n");
    const QByteArray answer("000-000 = ATV\n009-000 = 0\n999-999 = 0\n");
    using Step = RecordingDisk::Step;
    const QList<Step> synced{
        {"sync zevoro.sts.tmp", acknowledgement, false},
        {"rename zevoro.sts.tmp zevoro.sts", acknowledgement, false},
        {"sync zevoro.001.tmp", answer, false},
        {"rename zevoro.001.tmp zevoro.001", answer, false},
    };
    const struct
    {
        const char *name;
        int failingSyncs;
        QList<Step> steps;
    } cases[] = {
        {"synced at once", 0, synced},
        {"the first sync fails", 1, QList<Step>{{"sync zevoro.sts.tmp", acknowledgement, false}} + synced},
    };
    manager->listen();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        collect();
        received.clear();
        acknowledgementAtStart.clear();
        auto disk = std::make_shared<RecordingDisk>();
        disk->failingSyncs = c.failingSyncs;
        manager->setDisk(disk);
        sendRequest("000-000 = ATV\n001-000 = 5\n999-999 = 0\n");
        ASSERT_TRUE(waitFor([&] { return QFile::exists(resp("zevoro.001")) && !manager->commandInProgress(); }));
        EXPECT_EQ(disk->steps, c.steps);
        ASSERT_EQ(acknowledgementAtStart.size(), 1);
        EXPECT_EQ(acknowledgementAtStart[0], acknowledgement) << "the command starts once its acknowledgement is shown";
        EXPECT_EQ(bytes(resp("zevoro.001")), answer);
        EXPECT_EQ(QDir(home.filePath(QStringLiteral("resp"))).entryList(QDir::Files).size(), 2) << "no .tmp left";
    }
}

TEST_F(ZevoroExchange, HeldAnswerAndAcknowledgementArePlacedOnceTheirNamesAreFree)
{
    manager->listen();
    // The previous answer is still there: the new one waits, the old one is never replaced.
    write(resp("zevoro.001"), "OLD ANSWER\n");
    sendRequest("000-000 = ATV\n001-000 = 1\n999-999 = 0\n");
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    QTest::qWait(50);
    EXPECT_EQ(bytes(resp("zevoro.001")), QByteArray("OLD ANSWER\n"));
    EXPECT_TRUE(manager->commandInProgress()) << "the command is not done until its answer is in place";

    // A second request meanwhile waits for the first answer.
    sendRequest("000-000 = ATV\n001-000 = 2\n999-999 = 0\n");
    QTest::qWait(50);
    EXPECT_TRUE(QFile::exists(req("zevoro.001")));

    QFile::remove(resp("zevoro.001"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(resp("zevoro.001")); }));
    EXPECT_EQ(bytes(resp("zevoro.001")), QByteArray("000-000 = ATV\n009-000 = 0\n999-999 = 0\n"));

    // The first acknowledgement is still there: the second request is not taken, so the point of
    // sale could still withdraw it.
    QTest::qWait(50);
    EXPECT_EQ(received.size(), 1);
    QFile::remove(resp("zevoro.001"));
    QTest::qWait(50);
    EXPECT_EQ(received.size(), 1) << "a command starts only once its acknowledgement is in place";
    EXPECT_TRUE(QFile::exists(req("zevoro.001"))) << "taken while the previous acknowledgement was there";
    QFile::remove(resp("zevoro.sts"));
    ASSERT_TRUE(waitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(acknowledgementAtStart[1], QByteArray("000-000 = ATV\n001-000 = 2\n999-999 = 0\n"));
    EXPECT_EQ(tarvex::zevoro::firstValue(received[1], 1), "2");
}

// An answer the point of sale has not taken yet is replaced: one in the answer folder by the new
// content written and synced aside, the old one taken back from its name and the new one renamed
// onto it (the old one never shown again, nothing left aside); one held behind an earlier answer
// before it is placed. One the point of sale has removed is never written again.
TEST_F(ZevoroExchange, AnAnswerNotTakenYetIsReplacedWrittenAsideThenRenamed)
{
    using Step = RecordingDisk::Step;
    const ZevoroMap approved = fields({{0, "CRT"}, {1, "1"}, {9, "0"}, {729, "2"}});
    const ZevoroMap notMade = fields({{0, "CRT"}, {1, "1"}, {9, "1"}, {30, "NOT MADE"}});
    const QByteArray approvedBytes("000-000 = CRT\n001-000 = 1\n009-000 = 0\n729-000 = 2\n999-999 = 0\n");
    const QByteArray notMadeBytes("000-000 = CRT\n001-000 = 1\n009-000 = 1\n030-000 = NOT MADE\n999-999 = 0\n");
    enum class Before { Placed, HeldBehindAnother, Taken };
    const struct
    {
        const char *name;
        Before before;
        bool replaced;
        QList<Step> steps;
    } cases[] = {
        {"in the answer folder", Before::Placed, true,
         {{"sync zevoro.001.tmp", notMadeBytes, true},
          {"rename zevoro.001 zevoro.001.old", approvedBytes, false},
          {"rename zevoro.001.tmp zevoro.001", notMadeBytes, false}}},
        {"held behind an earlier answer", Before::HeldBehindAnother, true,
         {{"sync zevoro.001.tmp", notMadeBytes, false}, {"rename zevoro.001.tmp zevoro.001", notMadeBytes, false}}},
        {"taken by the point of sale", Before::Taken, false, {}},
    };
    onRequest = [&](const ZevoroMap &) { manager->saveResponse(approved, false); };
    manager->listen();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        collect();
        received.clear();
        auto disk = std::make_shared<RecordingDisk>();
        if (c.before == Before::HeldBehindAnother) {
            manager->setDisk(disk);
            write(resp("zevoro.001"), "EARLIER ANSWER\n");
        }
        sendRequest("000-000 = CRT\n001-000 = 1\n999-999 = 0\n");
        ASSERT_TRUE(waitFor([&] { return received.size() == 1 && manager->answerWaits(approved); }));
        if (c.before == Before::HeldBehindAnother) {
            EXPECT_EQ(bytes(resp("zevoro.001")), QByteArray("EARLIER ANSWER\n"));
            disk->steps.clear();
        } else {
            ASSERT_TRUE(waitFor([&] { return !manager->commandInProgress(); }));
            EXPECT_EQ(bytes(resp("zevoro.001")), approvedBytes);
            manager->setDisk(disk);
        }
        if (c.before == Before::Taken) {
            collect();
            EXPECT_FALSE(manager->answerWaits(approved));
        }

        EXPECT_EQ(manager->replaceAnswer(approved, notMade), c.replaced);
        EXPECT_FALSE(manager->answerWaits(approved));
        if (c.before == Before::HeldBehindAnother) {
            EXPECT_TRUE(disk->steps.isEmpty()) << "written while the earlier answer is there";
            QFile::remove(resp("zevoro.001"));
            ASSERT_TRUE(waitFor([&] { return QFile::exists(resp("zevoro.001")); }));
        }
        EXPECT_EQ(disk->steps, c.steps);
        EXPECT_EQ(bytes(resp("zevoro.001")), c.replaced ? notMadeBytes : QByteArray());
        EXPECT_EQ(manager->answerWaits(notMade), c.replaced);
        EXPECT_EQ(QDir(home.filePath(QStringLiteral("resp"))).entryList(QDir::Files),
                  c.replaced ? QStringList({"zevoro.001", "zevoro.sts"}) : QStringList({}))
            << "nothing left aside";
        ASSERT_TRUE(waitFor([&] { return !manager->commandInProgress(); }));
    }
}

// The acknowledgement cannot be written (its sync keeps failing): it is tried again within the
// acknowledgement time; past it the request is dropped without running, because the point of
// sale has given it up by then, even once the disk works again. The next request goes through.
TEST_F(ZevoroExchange, ARequestWhoseAcknowledgementIsNotWrittenInTimeNeverRuns)
{
    auto now = std::make_shared<std::chrono::milliseconds>(0);
    manager->setClock([now] { return *now; });
    auto disk = std::make_shared<RecordingDisk>();
    disk->failingSyncs = 1000000;
    manager->setDisk(disk);
    manager->listen();
    sendRequest("000-000 = CRT\n001-000 = 1\n999-999 = 0\n");
    ASSERT_TRUE(waitFor([&] { return disk->steps.size() >= 3; })) << "tried again";
    *now += 1999ms;
    const qsizetype tried = disk->steps.size();
    ASSERT_TRUE(waitFor([&] { return disk->steps.size() > tried + 2; }));
    EXPECT_TRUE(manager->commandInProgress()) << "still within its time";

    *now += 1ms;
    ASSERT_TRUE(waitFor([&] { return !manager->commandInProgress(); }));
    disk->failingSyncs = 0;
    QTest::qWait(50);
    EXPECT_TRUE(received.isEmpty()) << "the request ran after its time";
    EXPECT_FALSE(QFile::exists(resp("zevoro.sts")));
    EXPECT_FALSE(QFile::exists(resp("zevoro.001")));

    sendRequest("000-000 = ATV\n001-000 = 2\n999-999 = 0\n");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(resp("zevoro.001")); }));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(tarvex::zevoro::firstValue(received[0], 1), "2");
}

TEST_F(ZevoroExchange, ResumeReadsARequestThatArrivedWhilePaused)
{
    manager->listen();
    manager->pause();
    sendRequest("000-000 = ATV\n999-999 = 0\n");
    QTest::qWait(100);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(QFile::exists(req("zevoro.001")));
    manager->resume();
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
}

TEST_F(ZevoroExchange, SecondRequestDuringACommandRunsRightAfterItsAnswer)
{
    manager->listen();
    QStringList order;
    onRequest = [&](const ZevoroMap &request) {
        const QString id = tarvex::zevoro::firstValue(request, 1);
        order << QStringLiteral("start ") + id;
        if (id == QStringLiteral("1")) {
            // The point-of-sale program empties the answer folder and sends the next request while
            // this command still waits for its operation.
            QFile::remove(resp("zevoro.sts"));
            sendRequest("000-000 = ATV\n001-000 = 2\n999-999 = 0\n");
            // The exchange is set up again meanwhile (the activation closing): the command's files stay.
            manager->listen();
            QTest::qWait(150);
            EXPECT_TRUE(QFile::exists(req("zevoro.001")));
        }
        order << QStringLiteral("end ") + id;
        manager->saveResponse(fields({{1, id}, {9, "0"}}), false);
    };
    sendRequest("000-000 = CRT\n001-000 = 1\n999-999 = 0\n");
    ASSERT_TRUE(waitFor([&] { return received.size() == 1 && QFile::exists(resp("zevoro.001")); }));
    EXPECT_EQ(bytes(resp("zevoro.001")), QByteArray("001-000 = 1\n009-000 = 0\n999-999 = 0\n"));
    collect();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(resp("zevoro.001")); }));
    EXPECT_EQ(order, (QStringList{"start 1", "end 1", "start 2", "end 2"}));
    EXPECT_EQ(bytes(resp("zevoro.001")), QByteArray("001-000 = 2\n009-000 = 0\n999-999 = 0\n"));
}

} // namespace
