// An update ended at any point leaves the old or the new version installed whole, never a mix.
// The updater's unpacking, the updater's start (which clears what an earlier run left) and the
// loader's installation each run in a child process (UpdateStepChild.cpp) that is ended with
// SIGKILL at chosen points; the loader then starts over the folders as after a restart, and the
// fake TefStation it runs reports the version it finds.

#include "LoaderTestSupport.h"
#include "TarvexServiceLoader/Loader.h"
#include "TestSupport/QtPrinters.h"

#include <QDirIterator>
#include <QProcess>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvex;
using namespace std::chrono_literals;
using tarvex::test::FakeInstallation;
using tarvex::test::readAll;
using tarvex::test::writeFile;

namespace {

struct PackageFile
{
    QString name;
    int size;
};

// Large enough for a kill in the middle of a file's data; VERSION is what the fake station reports.
const std::vector<PackageFile> kFiles = {{"lib/a.so", 48 * 1024},
                                         {"lib/b.so", 48 * 1024},
                                         {"plugins/c.so", 48 * 1024},
                                         {"VERSION", 3},
                                         {"z.dat", 48 * 1024}};

QByteArray content(const PackageFile &file, char version)
{
    if (file.name == "VERSION")
        return version == '1' ? "1.0" : "2.0";
    return QByteArray(file.size, version);
}

// The new version as an uncompressed tar, with the place of each file's data in it, so that a
// test can hand the unpacking any part of it.
struct Package
{
    QByteArray bytes;
    std::vector<qsizetype> dataStart;
};

Package makePackage()
{
    std::vector<char> buffer(1024 * 1024);
    size_t used = 0;
    archive *a = archive_write_new();
    archive_write_set_format_ustar(a);
    // Unblocked: `used` grows with every call, giving each entry's place.
    archive_write_set_bytes_per_block(a, 0);
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    Package package;
    for (const PackageFile &file : kFiles) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, file.name.toUtf8().constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, file.size);
        archive_write_header(a, entry);
        package.dataStart.push_back(static_cast<qsizetype>(used));
        const QByteArray data = content(file, '2');
        archive_write_data(a, data.constData(), static_cast<size_t>(data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    package.bytes = QByteArray(buffer.data(), static_cast<qsizetype>(used));
    return package;
}

// A child running one step; ended by its pid.
class StepChild
{
public:
    explicit StepChild(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(UPDATE_STEP_PATH), arguments);
        EXPECT_TRUE(m_process.waitForStarted(5000));
    }
    ~StepChild() { kill(); }

    // Waits until the step reports that it stopped at the chosen removal.
    bool waitStopped()
    {
        return QTest::qWaitFor([this] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains("stopped\n") || m_process.state() == QProcess::NotRunning;
        }, 10000) && m_output.contains("stopped\n");
    }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
    // The step's exit code once it ended on its own, and the count of removals it made.
    int finish(int *removals)
    {
        EXPECT_TRUE(m_process.waitForFinished(10000));
        m_output += m_process.readAllStandardOutput();
        *removals = m_output.mid(m_output.indexOf("removals=") + 9).trimmed().toInt();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

class InterruptedUpdate : public ::testing::Test
{
protected:
    void SetUp() override { m_pipeHandler = std::signal(SIGPIPE, SIG_IGN); }
    void TearDown() override { std::signal(SIGPIPE, m_pipeHandler); }

    // A new installation holding the old version whole.
    FakeInstallation &freshInstallation()
    {
        install = std::make_unique<FakeInstallation>();
        install->createDatabaseFile();
        for (const PackageFile &file : kFiles)
            writeFile(install->inInstall(file.name), content(file, '1'));
        return *install;
    }
    void newVersionExtracted()
    {
        for (const PackageFile &file : kFiles)
            writeFile(install->extraction() + "/" + file.name, content(file, '2'));
    }

    // "1.0" or "2.0" when the install folder holds that version whole, else what it mixes.
    QString installedVersion() const
    {
        QStringList old, fresh, other;
        for (const PackageFile &file : kFiles) {
            const QByteArray data = readAll(install->inInstall(file.name));
            (data == content(file, '1') ? old : data == content(file, '2') ? fresh : other) << file.name;
        }
        if (fresh.isEmpty() && other.isEmpty())
            return "1.0";
        if (old.isEmpty() && other.isEmpty())
            return "2.0";
        return QStringLiteral("mixed: old %1, new %2, neither %3")
            .arg(old.join(','), fresh.join(','), other.join(','));
    }

    // Starts the loader as after a restart; the fake station exits with the codes given (one per
    // run, the last one "hang"); answers the version the last run reported.
    QString restartLoader(const QByteArray &codes, int runs)
    {
        install->setExitCodes(codes);
        LoaderSettings settings;
        settings.applicationName = "TarvexServiceLoader";
        settings.childProgram = install->station();
        settings.folders.install = install->install();
        settings.folders.programData = install->programData();
        settings.databaseFile = install->databaseFile();
        settings.serviceName = "loader-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        settings.exitLogFile = install->root() + "/LoaderLog.txt";
        settings.restartDelay = 10ms;
        Loader loader(settings);
        loader.start();
        EXPECT_TRUE(install->waitForRuns(runs));
        return install->versionOfRun(runs - 1);
    }

    // The folders left in the program-data folder besides the database's.
    QStringList leftFolders() const
    {
        QStringList folders = QDir(install->programData()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        folders.removeAll("db");
        return folders;
    }

    std::unique_ptr<FakeInstallation> install;

private:
    void (*m_pipeHandler)(int) = SIG_DFL;
};

// Hands `bytes` to the reader of the named pipe, without blocking for ever.
bool feed(int pipe, const QByteArray &bytes)
{
    qsizetype done = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (done < bytes.size()) {
        const ssize_t n = ::write(pipe, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN)
            return false;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd wait{pipe, POLLOUT, 0};
        ::poll(&wait, 1, 100);
    }
    return true;
}

// The size of the unpacked file whose path ends with `name`, wherever below `folder` the
// unpacking writes it; -1 while there is none.
qint64 unpackedSize(const QString &folder, const QString &name)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith("/" + name))
            return QFileInfo(path).size();
    }
    return -1;
}

TEST_F(InterruptedUpdate, KilledUnpackingNeverInstallsPartOfThePackage)
{
    const Package package = makePackage();
    struct Cut
    {
        QString tag;
        qsizetype bytes;  // of the package handed to the unpacking; the whole package: all
        QString file;     // the file being written at the kill,
        qint64 size;      // and how much of it
    };
    std::vector<Cut> cuts;
    for (size_t i = 0; i < kFiles.size(); ++i) {
        const PackageFile &file = kFiles[i];
        cuts.push_back({"in " + file.name, package.dataStart[i] + file.size / 2, file.name, file.size / 2});
        // After the last file only the archive's end is missing: every entry is on disk.
        cuts.push_back({"after " + file.name, package.dataStart[i] + file.size, file.name, file.size});
    }
    cuts.push_back({"complete", package.bytes.size(), {}, 0});

    for (const Cut &cut : cuts) {
        SCOPED_TRACE(cut.tag.toStdString());
        FakeInstallation &installation = freshInstallation();
        const QString pipePath = installation.root() + "/package.tar";
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipePath).constData(), 0600), 0);
        StepChild child({"unpack", pipePath, installation.programData()});
        int pipe = -1;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            pipe = ::open(QFile::encodeName(pipePath).constData(), O_WRONLY | O_NONBLOCK);
            return pipe >= 0;
        }, 10000)) << "the unpacking never opened the package";
        ASSERT_TRUE(feed(pipe, package.bytes.left(cut.bytes)));
        if (cut.file.isEmpty()) {
            ::close(pipe);
            int removals = 0;
            EXPECT_EQ(child.finish(&removals), 0) << "the whole package was not unpacked";
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return unpackedSize(installation.programData(), cut.file) == cut.size; },
                                        10000))
                << "the unpacking did not get as far as the test handed it";
            child.kill();
            ::close(pipe);
        }

        // A daily restart: the loader installs what the updater finished, and only that.
        const QString reported = restartLoader("106\nhang\n", 2);
        const QString installed = installedVersion();
        EXPECT_EQ(installed, cut.file.isEmpty() ? "2.0" : "1.0");
        EXPECT_EQ(reported, installed);
    }
}

TEST_F(InterruptedUpdate, KilledInstallationLeavesTheOldOrTheNewVersionWhole)
{
    // The loader installs "extraction" while the station is stopped (exit code 100 or 106) and
    // is killed at each removal it makes: of replaced files, of "backup", of "extraction".
    auto run = [&](int stopAt) {
        FakeInstallation &installation = freshInstallation();
        newVersionExtracted();
        return std::make_unique<StepChild>(
            QStringList{"install", installation.install(), installation.programData(), QString::number(stopAt)});
    };
    int removals = 0;
    {
        auto child = run(0);
        ASSERT_EQ(child->finish(&removals), 0);
        ASSERT_GT(removals, kFiles.size()) << "the installation removes files and folders";
        EXPECT_EQ(restartLoader("hang\n", 1), "2.0");
        EXPECT_EQ(installedVersion(), "2.0");
        EXPECT_EQ(leftFolders(), QStringList());
    }
    for (int stopAt = 1; stopAt <= removals; ++stopAt) {
        SCOPED_TRACE("killed after removal " + std::to_string(stopAt) + " of " + std::to_string(removals));
        auto child = run(stopAt);
        ASSERT_TRUE(child->waitStopped());
        child->kill();

        const QString reported = restartLoader("hang\n", 1);
        const QString installed = installedVersion();
        EXPECT_TRUE(installed == "1.0" || installed == "2.0") << installed.toStdString();
        EXPECT_EQ(reported, installed);
        // No backup is left for a later start to put back: at most files of the update.
        const QStringList left = leftFolders();
        EXPECT_TRUE(left.isEmpty() || left == QStringList{"extraction"}) << left.join(' ').toStdString();
    }
}

TEST_F(InterruptedUpdate, KilledStartOfTheUpdaterLeavesNoPartOfAnOldExtraction)
{
    // An update unpacked but not installed (the station ended otherwise than for it) is cleared
    // by the updater's next start; killed at each removal of it, then a daily restart.
    auto run = [&](int stopAt) {
        FakeInstallation &installation = freshInstallation();
        newVersionExtracted();
        return std::make_unique<StepChild>(QStringList{"start", installation.programData(), QString::number(stopAt)});
    };
    int removals = 0;
    {
        auto child = run(0);
        ASSERT_EQ(child->finish(&removals), 0);
        ASSERT_GT(removals, kFiles.size());
        EXPECT_EQ(restartLoader("106\nhang\n", 2), "1.0");
        EXPECT_EQ(installedVersion(), "1.0");
    }
    for (int stopAt = 1; stopAt <= removals; ++stopAt) {
        SCOPED_TRACE("killed after removal " + std::to_string(stopAt) + " of " + std::to_string(removals));
        auto child = run(stopAt);
        ASSERT_TRUE(child->waitStopped());
        child->kill();

        const QString reported = restartLoader("106\nhang\n", 2);
        const QString installed = installedVersion();
        EXPECT_TRUE(installed == "1.0" || installed == "2.0") << installed.toStdString();
        EXPECT_EQ(reported, installed);
    }
}

} // namespace
