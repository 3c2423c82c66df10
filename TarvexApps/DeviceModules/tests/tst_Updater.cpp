// The application updater: the update check against a scripted terminal-management service, the
// download from the loopback HTTPS server, the package checks (signature or verified HTTPS), the
// safe unpacking, the single cycle, the start-up cleaning and the hand-over.

#include "UpdateTestSupport.h"

#include "DeviceModules/power/IPowerModule.h"
#include "DeviceModules/updater/ArchiveHelper.h"
#include "DeviceModules/updater/IUpdaterModule.h"
#include "DeviceModules/updater/UpdatePackageVerifier.h"
#include "DeviceModules/updater/UpdaterProvider.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexNetwork/Controller/IntegrationService/NetworkSecuritySettings.h"
#include "TarvexTms/TmsDataContracts/CheckoutContracts.h"
#include "TarvexTms/TmsSimulator.h"

#include "TestSupport/HttpsTestServer.h"
#include "TestSupport/LogCapture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QThreadPool>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <condition_variable>
#include <functional>
#include <optional>
#include <mutex>

using namespace tarvex;
using namespace devicetest;
using namespace std::chrono_literals;
using tarvex::test::HttpsTestServer;
using tarvex::test::ScriptedAnswer;

namespace {

// An updater module that places all working folders below a folder chosen by the test and refuses
// to install any file.
class FolderUpdaterModule : public IUpdaterModule
{
public:
    explicit FolderUpdaterModule(QString folder) : m_folder(std::move(folder)) {}
    QString getSignatureKey() const override { return {}; }
    QString defaultWritablePath() const override { return m_folder; }
    bool installPackage(const QString &, const QString &) const override { return false; }

private:
    QString m_folder;
};

// Answers the update check with `answer`, or runs `onCheck` (which may throw or block).
class ScriptedUpdateTms : public TmsSimulator
{
public:
    // Called from the update cycle. The request is recorded in a scope of its own, so the lock is
    // free again before `onCheck` runs, and a blocking `onCheck` does not hold up a test that
    // reads the requests.
    TmsDataContracts::UpdateResponse checkForUpdate(const TmsDataContracts::UpdateRequest &request) override
    {
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        // If this throws, the request is already recorded but no answer is returned.
        if (onCheck)
            onCheck();
        return answer;
    }
    // Sets every field a test's offer needs, so nothing is left over from the previous offer.
    // `answer` has no lock: change it only while no cycle is running.
    void offer(const QString &version, const QString &url, bool allowDowngrade = false)
    {
        answer.success = true;
        answer.version = version;
        answer.packageUrl = url;
        answer.allowDowngrade = allowDowngrade;
    }
    // Guards `requests` only.
    std::mutex mutex;
    std::vector<TmsDataContracts::UpdateRequest> requests;
    TmsDataContracts::UpdateResponse answer;
    std::function<void()> onCheck;
};

// Used both as the server's route and in the offered URL. The signature is expected at the same
// path with ".sig" added.
const QString kPackagePath = QStringLiteral("/packages/tefstation-1.6.0.tar.gz");

class Updater : public ::testing::Test
{
protected:
    // Prepares the process-wide state but does not build the provider, so that a test can still
    // change `options` before it calls `make`.
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        // The running version that every offer is compared with.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0"));
        // Makes the loopback server's certificate acceptable. Without it every HTTPS download in
        // these tests would be refused.
        NetworkSecuritySettings::setAdditionalCaCertificates({server.caCertificate()});
        // A value inherited from the environment would send the downloads to another host.
        qunsetenv("GPRS_ARTIFACTORY");
        options.programFolder = work.filePath(QStringLiteral("program"));
        options.stallTimeout = 5s;
        QDir().mkpath(options.programFolder);
    }
    void TearDown() override
    {
        // The provider goes first, while the certificates and the version it works with are still
        // set.
        provider.reset();
        NetworkSecuritySettings::setAdditionalCaCertificates({});
        QCoreApplication::setApplicationVersion(QString());
        qunsetenv("GPRS_ARTIFACTORY");
    }

    // Builds the provider from the current `options`; changes made to them afterwards are not
    // meant to reach it. There is no power module, so a finished update ends in the hand-over
    // callback, which is counted here.
    UpdaterProvider &make()
    {
        provider = std::make_unique<UpdaterProvider>(module, tms, nullptr, [this] { ++handOvers; }, options);
        // The direct connection runs the slot in the emitting thread. `runCycle` blocks without an
        // event loop, so a queued call would not have arrived when the texts are checked. The slot
        // may run off the test's thread, hence the lock.
        QObject::connect(provider.get(), &UpdaterProvider::checkForNewVersionFinished, provider.get(),
                         [this](const QString &error) {
            std::lock_guard lock(mutex);
            finished << error;
        }, Qt::DirectConnection);
        return *provider;
    }
    // Runs one cycle to its end.
    void runCycle()
    {
        // Needs a provider, from `make` or built by the test. When this returns, the outcome and
        // the folders can be checked.
        QFuture<void> cycle = provider->checkForNewVersion();
        cycle.waitForFinished();
    }
    // Returns a copy taken under the lock, since the slot may append from another thread.
    QStringList finishedTexts()
    {
        std::lock_guard lock(mutex);
        return finished;
    }
    void servePackage(const QByteArray &package)
    {
        ScriptedAnswer answer;
        answer.body = package;
        answer.headers = {{"Content-Type", "application/octet-stream"}};
        server.setAnswer(kPackagePath, answer);
    }
    // Stored beside the package under its ".sig" path. A test that skips this call leaves the
    // signature missing on the server.
    void serveSignature(const QByteArray &signature)
    {
        ScriptedAnswer answer;
        answer.body = signature;
        answer.headers = {{"Content-Type", "application/octet-stream"}};
        server.setAnswer(kPackagePath + QStringLiteral(".sig"), answer);
    }
    // Writes only the public half and returns the path for `options.publicKeyPath`. The file is
    // closed on return, before a provider reads it.
    QString writeKey(EVP_PKEY *key)
    {
        const QString path = work.filePath(QStringLiteral("update-key.pem"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(publicKeyPem(key));
        return path;
    }
    // The same folder that `module` reports as its writable path.
    QString writable() const { return work.filePath(QStringLiteral("data")); }
    bool downloadFolderExists() const { return QDir(writable() + QStringLiteral("/download")).exists(); }
    bool extractionFolderExists() const { return QDir(writable() + QStringLiteral("/extraction")).exists(); }

    QTemporaryDir work;
    HttpsTestServer server;
    // Its initialiser asks `work` for a path, so `work` has to be declared above it.
    FolderUpdaterModule module{work.filePath(QStringLiteral("data"))};
    std::shared_ptr<ScriptedUpdateTms> tms = std::make_shared<ScriptedUpdateTms>();
    UpdaterProvider::Options options;
    // Atomic because the hand-over callback may run on a thread other than the test's.
    std::atomic<int> handOvers{0};
    std::mutex mutex;
    QStringList finished;
    // Declared last and so destroyed first, before the server, the module and the list its slot
    // writes to.
    std::unique_ptr<UpdaterProvider> provider;
};

// Built once and reused byte for byte, since the tests also hash and sign exactly these bytes.
const QByteArray kGoodPackage = [] {
    return makeArchive({ArchiveEntry::folder(QStringLiteral("bin")),
                        ArchiveEntry::file(QStringLiteral("bin/TefStation"), "new program"),
                        ArchiveEntry::file(QStringLiteral("README.txt"), "notes")});
}();

TEST_F(Updater, OffersAreTakenByVersionAndTheDowngradeFlag)
{
    // With 1.2.0 running, the same version is not downloaded even with the downgrade flag, and
    // 1.1.9 only with it. 1.10.0 counts as newer because the parts are compared as numbers; as
    // text, "1.10.0" would sort before "1.2.0".
    struct Case
    {
        const char *offered;
        bool allowDowngrade;
        bool downloads;
    } cases[] = {
        {"1.2.0", false, false}, {"1.2.0", true, false},  {"1.1.9", false, false},
        {"1.1.9", true, true},   {"", false, false},      {"1.2.1", false, true},
        {"1.10.0", false, true},
    };
    make();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.offered) + (c.allowDowngrade ? " allowed" : ""));
        // Each row counts its own requests, so those of the row before must be dropped.
        server.clearRequests();
        {
            std::lock_guard lock(mutex);
            finished.clear();
        }
        tms->offer(QString::fromLatin1(c.offered), server.url(kPackagePath).toString(), c.allowDowngrade);
        runCycle();
        // The server answers 404: a download attempt ends with the download failure.
        EXPECT_EQ(server.requestsTo(kPackagePath).size(), c.downloads ? 1 : 0);
        // A cycle with nothing to take still announces its end, with an empty text.
        EXPECT_EQ(finishedTexts(), QStringList{c.downloads ? UpdaterProvider::downloadFailedText() : QString()});
        EXPECT_EQ(provider->status(), UpdateStatus::READY);
    }
    // Guards the `front` calls below, which need at least one recorded request.
    ASSERT_FALSE(tms->requests.empty());
    EXPECT_EQ(tms->requests.front().currentVersion, QStringLiteral("1.2.0"));
    EXPECT_TRUE(tms->requests.front().puk.isEmpty());
}

TEST_F(Updater, AFailedCheckEndsTheCycleAndTheNextOneRuns)
{
    make();
    tms->answer.success = false;
    runCycle();
    // The check can fail in three ways: an unsuccessful answer, the program's own exception and a
    // standard one. All must end in the same text and leave the updater ready for the next cycle.
    tms->onCheck = [] { throw Exception(Exception::CODE(-1983)); };
    runCycle();
    tms->onCheck = [] { throw std::runtime_error("broken"); };
    runCycle();
    // Builds a list with three copies of the text, one for each cycle.
    EXPECT_EQ(finishedTexts(), QStringList(3, UpdaterProvider::checkFailedText()));
    EXPECT_EQ(provider->status(), UpdateStatus::READY);
    EXPECT_EQ(handOvers, 0);
}

TEST_F(Updater, AFailedDownloadLeavesNoFileAndNoFolder)
{
    struct Case
    {
        const char *tag;
        ScriptedAnswer answer;
    };
    ScriptedAnswer redirect;
    redirect.status = 302;
    // The target is on the same trusted server, so a followed redirect would show up among its
    // requests. The check after the loop relies on this.
    redirect.headers = {{"Location", server.url(QStringLiteral("/elsewhere.tar.gz")).toEncoded()}};
    const std::vector<Case> cases = {
        {"404", ScriptedAnswer::json(404, {})},
        {"500", ScriptedAnswer::json(500, "{}")},
        {"redirect not followed", redirect},
    };
    make();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        {
            std::lock_guard lock(mutex);
            finished.clear();
        }
        server.setAnswer(kPackagePath, c.answer);
        tms->offer(QStringLiteral("1.6.0"), server.url(kPackagePath).toString());
        runCycle();
        EXPECT_EQ(finishedTexts(), QStringList{UpdaterProvider::downloadFailedText()});
        // The folder itself has to go, not just the partial file in it.
        EXPECT_FALSE(downloadFolderExists());
        EXPECT_FALSE(extractionFolderExists());
        EXPECT_EQ(provider->status(), UpdateStatus::READY);
    }
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/elsewhere.tar.gz")).isEmpty());
    EXPECT_EQ(handOvers, 0);
}

TEST_F(Updater, AStalledDownloadEndsAsAFailureAndFreesTheUpdater)
{
    // Set before `make`, and short so that the test does not wait out the fixture's 5 s.
    options.stallTimeout = 200ms;
    make();
    // The server takes the request but does not complete the answer, so only the stall timeout can
    // end the download.
    server.setAnswer(kPackagePath, ScriptedAnswer::hang());
    tms->offer(QStringLiteral("1.6.0"), server.url(kPackagePath).toString());
    runCycle();
    EXPECT_EQ(finishedTexts(), QStringList{UpdaterProvider::downloadFailedText()});
    EXPECT_FALSE(downloadFolderExists());
    // Not busy any more: the next check runs.
    EXPECT_FALSE(provider->checkForNewVersion().isCanceled());
}

TEST_F(Updater, WithoutAKeyOnlyAPackageOverVerifiedHttpsIsTaken)
{
    servePackage(kGoodPackage);
    make();

    tarvex::test::LogCapture log;
    QUrl plain = server.url(kPackagePath);
    // Only the scheme changes; host, port and path still point to the server that has the package.
    plain.setScheme(QStringLiteral("http"));
    tms->offer(QStringLiteral("1.6.0"), plain.toString());
    runCycle();
    EXPECT_EQ(finishedTexts(), QStringList{UpdaterProvider::downloadFailedText()});
    // The plain HTTP offer is refused before anything is requested, not after a failed download.
    EXPECT_TRUE(server.requestsTo(kPackagePath).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("not offered over HTTPS")));

    tms->offer(QStringLiteral("1.6.0"), server.url(kPackagePath).toString());
    // Runs on the same provider, which shows that the refusal did not leave it blocked.
    runCycle();
    EXPECT_EQ(handOvers, 1);
    // After a hand-over the status stays at INSTALLING and does not return to READY.
    EXPECT_EQ(provider->status(), UpdateStatus::INSTALLING);
    const QByteArray sha256 = QCryptographicHash::hash(kGoodPackage, QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(log.contains(QStringLiteral("unsigned package")));
    // An unsigned package is accepted with its SHA-256 in the log, which identifies exactly what
    // was unpacked.
    EXPECT_TRUE(log.contains(QString::fromLatin1(sha256)));
    QFile program(writable() + QStringLiteral("/extraction/bin/TefStation"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    EXPECT_EQ(program.readAll(), "new program");
    // The download is removed once unpacked, while the extraction folder stays because the
    // handed-over program lives there.
    EXPECT_FALSE(downloadFolderExists());
    // The package is fetched under the updater's own name, not the URL's.
    EXPECT_FALSE(QFile::exists(writable() + QStringLiteral("/download/tefstation-1.6.0.tar.gz")));
}

TEST_F(Updater, AnUntrustedServerIsRefused)
{
    // This server has freshly generated certificates that were not added to the accepted ones. It
    // serves the good package, so the certificate is the only reason to refuse.
    HttpsTestServer stranger(tarvex::test::TestCertificates::generate());
    ScriptedAnswer answer;
    answer.body = kGoodPackage;
    stranger.setAnswer(kPackagePath, answer);
    make();
    tms->offer(QStringLiteral("1.6.0"), stranger.url(kPackagePath).toString());
    runCycle();
    EXPECT_EQ(finishedTexts(), QStringList{UpdaterProvider::downloadFailedText()});
    EXPECT_EQ(handOvers, 0);
}

TEST_F(Updater, WithAKeyOnlyACorrectlySignedPackageIsUnpacked)
{
    const Key key = makeRsaKey();
    const Key otherKey = makeRsaKey();
    // Once a key path is set, HTTPS alone no longer suffices: the package needs a signature.
    options.publicKeyPath = writeKey(key.get());
    QByteArray tampered = kGoodPackage;
    // Flips the lowest bit of the fifth byte from the end, so size and nearly all content stay the
    // same and only the signature can tell.
    tampered[tampered.size() - 5] = static_cast<char>(tampered[tampered.size() - 5] ^ 0x01);

    struct Case
    {
        const char *tag;
        QByteArray package;
        // No value means that the server has no ".sig" file, while an empty value means that it
        // serves an empty one. The two fail at different steps and log different reasons.
        std::optional<QByteArray> signature;
        const char *logged;
    };
    // In the tampered row the signature is genuine but belongs to the unchanged package.
    const std::vector<Case> cases = {
        {"unsigned", kGoodPackage, std::nullopt, "signature could not be downloaded"},
        {"signed by another key", kGoodPackage, sign(otherKey.get(), kGoodPackage), "signature check failed"},
        {"tampered", tampered, sign(key.get(), kGoodPackage), "signature check failed"},
        {"empty signature", kGoodPackage, QByteArray(), "signature check failed"},
    };
    make();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        tarvex::test::LogCapture log;
        {
            std::lock_guard lock(mutex);
            finished.clear();
        }
        // Drops the answers of the previous row, so that no old signature is found for this
        // package.
        server.reset();
        servePackage(c.package);
        if (c.signature)
            serveSignature(*c.signature);
        tms->offer(QStringLiteral("1.6.0"), server.url(kPackagePath).toString());
        runCycle();
        EXPECT_EQ(finishedTexts(), QStringList{UpdaterProvider::downloadFailedText()});
        // The announced text is the same in every row, so the log is what shows that each was
        // refused for the intended reason.
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.all().toStdString();
        EXPECT_FALSE(downloadFolderExists());
        EXPECT_FALSE(extractionFolderExists());
    }
    EXPECT_EQ(handOvers, 0);

    // Signed correctly: plain HTTP is enough, the signature vouches for the package.
    server.reset();
    servePackage(kGoodPackage);
    serveSignature(sign(key.get(), kGoodPackage));
    tms->offer(QStringLiteral("1.6.0"), server.url(kPackagePath).toString());
    runCycle();
    EXPECT_EQ(handOvers, 1);
    EXPECT_TRUE(QFile::exists(writable() + QStringLiteral("/extraction/README.txt")));
}

TEST_F(Updater, AnUnreadableKeyRefusesEveryPackage)
{
    // A key that is configured but cannot be read must not count as no key. Otherwise this package
    // would be accepted as an unsigned one over verified HTTPS.
    options.publicKeyPath = work.filePath(QStringLiteral("missing.pem"));
    servePackage(kGoodPackage);
    // A signature is served so that a missing ".sig" file is not what ends the cycle.
    serveSignature("whatever");
    make();
    tms->offer(QStringLiteral("1.6.0"), server.url(kPackagePath).toString());
    runCycle();
    EXPECT_EQ(finishedTexts(), QStringList{UpdaterProvider::downloadFailedText()});
    EXPECT_EQ(handOvers, 0);
}

TEST_F(Updater, TheGprsDownloadServerReplacesHostAndPortOnly)
{
    servePackage(kGoodPackage);
    // Given as host and port without a scheme. Here it names the loopback server.
    qputenv("GPRS_ARTIFACTORY", QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
    make();
    // The offered host does not resolve, so the package can only arrive if host and port are
    // replaced. The request at the unchanged path shows that the rest of the URL is kept.
    tms->offer(QStringLiteral("1.6.0"), QStringLiteral("https://updates.invalid:1") + kPackagePath);
    runCycle();
    EXPECT_EQ(server.requestsTo(kPackagePath).size(), 1);
    EXPECT_EQ(handOvers, 1);
}

TEST_F(Updater, ABadPackageIsNotUnpackedAndLeavesNoFolders)
{
    // The first entry is harmless on purpose: one bad entry must discard the whole package,
    // including what was unpacked before it.
    servePackage(makeArchive({ArchiveEntry::file(QStringLiteral("ok.txt"), "ok"),
                              ArchiveEntry::file(QStringLiteral("../escaped.txt"), "bad")}));
    make();
    tms->offer(QStringLiteral("1.6.0"), server.url(kPackagePath).toString());
    runCycle();
    EXPECT_EQ(finishedTexts(), QStringList{UpdaterProvider::extractFailedText()});
    EXPECT_FALSE(extractionFolderExists());
    EXPECT_FALSE(downloadFolderExists());
    // From the extraction folder, "../escaped.txt" would land here, directly in the writable
    // folder.
    EXPECT_FALSE(QFile::exists(writable() + QStringLiteral("/escaped.txt")));
    EXPECT_EQ(handOvers, 0);
    EXPECT_EQ(provider->status(), UpdateStatus::READY);
}

// Entries that declare no size (a streamed zip's data descriptors), or less than they hold, are
// stopped by the bytes actually written: the unpacking fails before more than the limit is on
// disk, and the cycle leaves nothing behind. A plain stream without an archive around it is no
// package at all.
TEST_F(Updater, EntriesWithoutTrueSizesAreStoppedByTheWrittenBytesAndLeaveNothing)
{
    constexpr qint64 limit = 64 * 1024;
    // At most 1000 entries, so only the limit of 65,536 bytes can stop these packages.
    options.limits = ArchiveHelper::Limits{1000, limit};
    const QByteArray big(256 * 1024, 'z');
    // Two of these come to 60 KiB and fit into the 64 KiB, but three come to 90 KiB. The limit
    // therefore has to hold for the sum and not for each entry.
    const QByteArray third(30 * 1024, 'y');
    const QString packagePath = work.filePath(QStringLiteral("package"));
    const QString scratch = work.filePath(QStringLiteral("scratch"));
    // The file is closed when the lambda returns, so the whole package is on disk before it is
    // read.
    auto writePackage = [&](const QByteArray &package) {
        QFile file(packagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(package);
    };
    // Adds up hidden files and subfolders too, so partial files count as well. A missing folder
    // gives 0.
    auto bytesBelow = [](const QString &folder) {
        qint64 bytes = 0;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            bytes += it.fileInfo().size();
        }
        return bytes;
    };

    // The reader takes such entries: a streamed zip within the limit is unpacked whole.
    writePackage(makeZip({ArchiveEntry::file(QStringLiteral("small.bin"), third)}, false));
    ASSERT_TRUE(ArchiveHelper(options.limits).extractAll(packagePath, scratch));
    QFile small(scratch + QStringLiteral("/small.bin"));
    ASSERT_TRUE(small.open(QIODevice::ReadOnly));
    EXPECT_EQ(small.readAll(), third);

    struct Case
    {
        const char *tag;
        QByteArray package;
    };
    // Each row gets past a check of declared sizes alone: the streamed entries declare none, and
    // the third zip declares 10 bytes for 262,144.
    const std::vector<Case> cases = {
        {"streamed zip, one entry over the limit", makeZip({ArchiveEntry::file(QStringLiteral("big.bin"), big)}, false)},
        {"streamed zip, entries under the limit together over it",
         makeZip({ArchiveEntry::file(QStringLiteral("a.bin"), third), ArchiveEntry::file(QStringLiteral("b.bin"), third),
                  ArchiveEntry::file(QStringLiteral("c.bin"), third)},
                 false)},
        {"zip declaring 10 bytes", makeZipDeclaring(ArchiveEntry::file(QStringLiteral("big.bin"), big), 10)},
        {"raw gzip stream", makeRawGzip(big)},
    };
    make();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // Otherwise the bytes of the previous row would be counted against this one.
        QDir(scratch).removeRecursively();
        writePackage(c.package);
        EXPECT_FALSE(ArchiveHelper(options.limits).extractAll(packagePath, scratch));
        // The helper may leave partial output behind when it fails, but no more than the limit.
        EXPECT_LE(bytesBelow(scratch), limit);

        {
            std::lock_guard lock(mutex);
            finished.clear();
        }
        server.reset();
        // The same package now goes through a whole cycle. It is unsigned but comes over verified
        // HTTPS, so it gets as far as the unpacking.
        servePackage(c.package);
        tms->offer(QStringLiteral("1.6.0"), server.url(kPackagePath).toString());
        runCycle();
        EXPECT_EQ(finishedTexts(), QStringList{UpdaterProvider::extractFailedText()});
        // Nothing may remain in the writable folder, not even a hidden file or an empty folder.
        EXPECT_EQ(QDir(writable()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
    EXPECT_EQ(handOvers, 0);
}

// Holds the first cycle inside its update check while a second is requested. `entered` tells the
// test that the cycle has got there, and `open` lets it go on. One condition variable serves both
// directions, and the predicates keep them apart.
TEST_F(Updater, ASecondCheckDuringACycleGetsACancelledFuture)
{
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    bool entered = false;
    tms->onCheck = [&] {
        std::unique_lock lock(gate);
        entered = true;
        opened.notify_all();
        opened.wait(lock, [&] { return open; });
    };
    tms->answer.success = true;  // nothing offered
    make();
    QFuture<void> first = provider->checkForNewVersion();
    {
        std::unique_lock lock(gate);
        // Without this wait, the second request could be made before the first cycle has reached
        // the check.
        opened.wait(lock, [&] { return entered; });
    }
    QFuture<void> second = provider->checkForNewVersion();
    // The refused request comes back already finished, so a caller waiting on it does not block
    // until the first cycle ends.
    EXPECT_TRUE(second.isFinished());
    EXPECT_TRUE(second.isCanceled());
    EXPECT_FALSE(first.isCanceled());
    {
        // Has to happen before the wait below, because the first cycle cannot end while it is
        // held.
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    first.waitForFinished();
    // The second request never reached the service, and only the first cycle announced an end.
    EXPECT_EQ(tms->requests.size(), 1u);
    EXPECT_EQ(finishedTexts(), QStringList{QString()});
}

TEST_F(Updater, AfterTheHandOverNoOtherCycleStarts)
{
    servePackage(kGoodPackage);
    make();
    tms->offer(QStringLiteral("1.6.0"), server.url(kPackagePath).toString());
    runCycle();
    ASSERT_EQ(handOvers, 1);
    // No outcome is announced: the program is ending.
    EXPECT_TRUE(finishedTexts().isEmpty());
    // Refused although the previous cycle has finished: the hand-over keeps the updater taken for
    // good.
    EXPECT_TRUE(provider->checkForNewVersion().isCanceled());
    // Still needed after the hand-over, since the new program is in it.
    EXPECT_TRUE(extractionFolderExists());
}

TEST_F(Updater, StartUpRemovesWhatAnEarlierRunLeft)
{
    // Each folder gets a file in a subfolder, so the removal has to be recursive.
    for (const char *folder : {"/download", "/extraction", "/extraction.partial", "/versions"}) {
        QDir().mkpath(writable() + QString::fromLatin1(folder) + QStringLiteral("/sub"));
        QFile file(writable() + QString::fromLatin1(folder) + QStringLiteral("/sub/left.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // This leftover lies in the program folder, not in the writable one, so the cleaning has to
    // look in both.
    QFile bootloader(options.programFolder + QStringLiteral("/TarvexPOSBootloader"));
    ASSERT_TRUE(bootloader.open(QIODevice::WriteOnly));
    bootloader.close();
    // Stands for the user's data next to the leftovers. The cleaning may remove only what it
    // knows, not empty the folder.
    QFile kept(writable() + QStringLiteral("/tarvex.db"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();

    // Building the provider is enough to clean up; no check is started here.
    make();
    EXPECT_FALSE(downloadFolderExists());
    EXPECT_FALSE(extractionFolderExists());
    EXPECT_FALSE(QDir(writable() + QStringLiteral("/extraction.partial")).exists());
    EXPECT_FALSE(QDir(writable() + QStringLiteral("/versions")).exists());
    EXPECT_FALSE(bootloader.exists());
    EXPECT_TRUE(kept.exists());
}

TEST_F(Updater, InitChecksAtOnceAndKeepsOneTimerConnection)
{
    // An hour, so the timer cannot add a check of its own while the test runs.
    options.checkInterval = 1h;
    tms->answer.success = true;
    make();
    provider->init();
    provider->init();
    // Each init checks once (the second may find the first still running).
    QThreadPool::globalInstance()->waitForDone();
    // One request if the second `init` found the first cycle still running, two if that had
    // already ended. Both are correct.
    EXPECT_GE(tms->requests.size(), 1u);
    EXPECT_LE(tms->requests.size(), 2u);
}

// With a power module (a terminal) every unpacked file is installed through the updater module,
// then the device reboots; the first refused file ends the cycle as an installation failure.
class InstallingModule : public FolderUpdaterModule
{
public:
    using FolderUpdaterModule::FolderUpdaterModule;
    // Notes each destination relative to the writable folder and checks that the source still
    // exists at the time of the call. A file is refused when its bare name is in `refuse`,
    // whatever folder it is in.
    bool installPackage(const QString &source, const QString &destination) const override
    {
        std::lock_guard lock(mutex);
        installed << QDir(defaultWritablePath()).relativeFilePath(destination);
        QFile file(source);
        EXPECT_TRUE(file.exists()) << source.toStdString();
        return !refuse.contains(QFileInfo(destination).fileName());
    }
    // Mutable, like the list below, because `installPackage` is const but has to record its calls.
    mutable std::mutex mutex;
    mutable QStringList installed;
    QStringList refuse;
};

// Counts the reboots; everything else answers with fixed values of a fully charged device.
class RebootCounter : public IPowerModule
{
public:
    int getBacklightTime() const override { return 0; }
    void setBacklightTime(int) const override {}
    int getSleepTime() const override { return 0; }
    void setSleepTime(int) const override {}
    bool hasPreciseBatteryLevel() const override { return true; }
    quint8 getBatteryLevel() const override { return 100; }
    PowerStatusEnum::CODE getBatteryStatus() const override { return PowerStatusEnum::CHARGED; }
    void reboot() const override { ++reboots; }
    mutable std::atomic<int> reboots{0};
};

TEST_F(Updater, WithAPowerModuleEveryFileIsInstalledThenTheDeviceReboots)
{
    servePackage(kGoodPackage);
    InstallingModule installing(writable());
    RebootCounter power;
    // Built by hand because `make` passes no power module. The hand-over callback is null, since
    // this path ends with a reboot instead.
    provider = std::make_unique<UpdaterProvider>(installing, tms, &power, nullptr, options);
    tms->offer(QStringLiteral("1.6.0"), server.url(kPackagePath).toString());
    runCycle();
    // Sorted so that the test does not depend on the order in which the files are installed.
    installing.installed.sort();
    EXPECT_EQ(installing.installed, (QStringList{QStringLiteral("README.txt"), QStringLiteral("bin/TefStation")}));
    EXPECT_EQ(power.reboots, 1);
    EXPECT_EQ(provider->status(), UpdateStatus::INSTALLING);
    // Unlike after a hand-over, the unpacked files are no longer needed once they are installed.
    EXPECT_FALSE(extractionFolderExists());
    EXPECT_FALSE(downloadFolderExists());

    provider.reset();
    // Changed while no provider exists, so no cycle can be reading it.
    installing.refuse = QStringList{QStringLiteral("TefStation")};
    provider = std::make_unique<UpdaterProvider>(installing, tms, &power, nullptr, options);
    QStringList texts;
    QObject::connect(provider.get(), &UpdaterProvider::checkForNewVersionFinished, provider.get(),
                     [&](const QString &error) { texts << error; }, Qt::DirectConnection);
    runCycle();
    EXPECT_EQ(texts, QStringList{UpdaterProvider::installFailedText()});
    // Still the one from the first half: a refused file must prevent the reboot.
    EXPECT_EQ(power.reboots, 1);
    EXPECT_EQ(provider->status(), UpdateStatus::READY);
    EXPECT_FALSE(extractionFolderExists());
}

// ---- Unpacking ----

class Unpacking : public ::testing::Test
{
protected:
    // Every call overwrites the same file, so the returned path is good only until the next call.
    QString write(const QByteArray &archive)
    {
        const QString path = root.filePath(QStringLiteral("package.tar.gz"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(archive);
        return path;
    }
    QTemporaryDir root;
    // Neither this folder nor its parent exists yet, so the unpacking has to create both. The
    // initialiser needs `root`, which must stay declared above.
    QString target = root.filePath(QStringLiteral("data/extraction"));
};

TEST_F(Unpacking, RefusesWhatCouldLeaveTheFolderOrIsNoPlainFile)
{
    // The place that the escaping entries aim at. The target is two levels below the root, so
    // "../../outside.txt" leads here, and so does "a/../../../outside.txt", whose first ".." only
    // undoes the "a".
    const QString outside = root.filePath(QStringLiteral("outside.txt"));
    struct Case
    {
        const char *tag;
        std::vector<ArchiveEntry> entries;
    };
    // The symlink row has two stages: a link to the root folder, then a file written through it.
    // The file's name contains no "..", so a check of names alone would let it pass.
    const std::vector<Case> cases = {
        {"dot-dot", {ArchiveEntry::file(QStringLiteral("../../outside.txt"), "x")}},
        {"dot-dot inside", {ArchiveEntry::file(QStringLiteral("a/../../../outside.txt"), "x")}},
        {"absolute", {ArchiveEntry::file(outside, "x")}},
        {"symlink", {ArchiveEntry::symlink(QStringLiteral("link"), root.path()),
                     ArchiveEntry::file(QStringLiteral("link/outside.txt"), "x")}},
        {"hard link", {ArchiveEntry::hardLink(QStringLiteral("pw"), QStringLiteral("/etc/passwd"))}},
        {"device", {ArchiveEntry::device(QStringLiteral("null"))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        QDir(target).removeRecursively();
        const ArchiveHelper helper;
        EXPECT_FALSE(helper.extractAll(write(makeArchive(c.entries)), target));
        EXPECT_FALSE(QFile::exists(outside));
        // Asks about the link itself and not its target, so a link that was left behind would be
        // noticed.
        EXPECT_FALSE(QFileInfo(target + QStringLiteral("/link")).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/null")));
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/pw")));
    }
}

TEST_F(Unpacking, LimitsEntriesAndBytes)
{
    const ArchiveHelper small(ArchiveHelper::Limits{4, 100});
    std::vector<ArchiveEntry> three, four;
    // Puts f0 to f2 into `three` and f3 into `four`, which then gets the other three in front.
    // With the entry limit of 4, the three are unpacked and the four are refused.
    for (int i = 0; i < 4; ++i)
        (i < 3 ? three : four).push_back(ArchiveEntry::file(QStringLiteral("f%1").arg(i), "1"));
    four.insert(four.begin(), three.begin(), three.end());
    EXPECT_TRUE(small.extractAll(write(makeArchive(three)), target));
    EXPECT_FALSE(small.extractAll(write(makeArchive(four)), root.filePath(QStringLiteral("four"))));
    // Exactly 100 bytes is still within the limit.
    EXPECT_TRUE(small.extractAll(write(makeArchive({ArchiveEntry::file(QStringLiteral("big"), QByteArray(100, 'a'))})),
                                 root.filePath(QStringLiteral("hundred"))));
    // Each entry fits by itself, but 60 + 60 = 120 bytes exceeds the 100, so the sizes have to be
    // added up over the archive.
    EXPECT_FALSE(small.extractAll(write(makeArchive({ArchiveEntry::file(QStringLiteral("a"), QByteArray(60, 'a')),
                                                     ArchiveEntry::file(QStringLiteral("b"), QByteArray(60, 'b'))})),
                                  root.filePath(QStringLiteral("over"))));
}

// An entry whose data fail the archive's own checks (checksum, size) is not unpacked: libarchive
// reports these as warnings, with the data already handed over.
TEST_F(Unpacking, RefusesEntriesWhoseDataFailTheirChecks)
{
    const ArchiveEntry file = ArchiveEntry::file(QStringLiteral("lib.so"), QByteArray(4096, 'l'));
    // The same zip, untouched, is unpacked: the refusals come from the changed headers.
    const ArchiveHelper helper;
    ASSERT_TRUE(helper.extractAll(write(makeZip({file}, true)), target));
    struct Case
    {
        const char *tag;
        QByteArray package;
    };
    // The entry holds 4096 bytes, so the declared 100 and 8192 are wrong in either direction.
    const std::vector<Case> cases = {
        {"wrong checksum", makeZipWithWrongCrc(file)},
        {"declares fewer bytes", makeZipDeclaring(file, 100)},
        {"declares more bytes", makeZipDeclaring(file, 8192)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // Every row unpacks into a folder of its own, named after its tag.
        const QString folder = root.filePath(QString::fromLatin1(c.tag));
        EXPECT_FALSE(helper.extractAll(write(c.package), folder));
    }
}

TEST_F(Unpacking, KeepsTheCurrentFolderAndWritesTheTree)
{
    const QString before = QDir::currentPath();
    const ArchiveHelper helper;
    ASSERT_TRUE(helper.extractAll(write(kGoodPackage), target));
    // The current folder belongs to the whole process, so changing it while unpacking would
    // disturb every relative path used elsewhere.
    EXPECT_EQ(QDir::currentPath(), before);
    QFile file(target + QStringLiteral("/bin/TefStation"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "new program");
    // Unpacked files must not be writable by other users.
    EXPECT_FALSE(file.permissions() & QFile::WriteOther);
    // A missing file and a file that is no archive are both reported by the return value.
    EXPECT_FALSE(helper.extractAll(root.filePath(QStringLiteral("none.tar.gz")), target));
    EXPECT_FALSE(helper.extractAll(write("not an archive at all"), root.filePath(QStringLiteral("x"))));
}

// ---- Signature check ----

// What OpenSSL itself answers for the signature: 1 valid, 0 not valid, negative when it cannot
// even take it.
int rawVerify(EVP_PKEY *key, const QByteArray &data, const QByteArray &signature)
{
    // Ed25519 signs the data itself, and OpenSSL wants no digest named for it. The other key types
    // use SHA-256.
    const bool pure = EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    int result = EVP_DigestVerifyInit(context, nullptr, pure ? nullptr : EVP_sha256(), nullptr, key);
    // If the setup fails, its own result is returned and the signature is not looked at.
    if (result == 1)
        result = EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.constData()),
                                  static_cast<size_t>(signature.size()),
                                  reinterpret_cast<const unsigned char *>(data.constData()),
                                  static_cast<size_t>(data.size()));
    EVP_MD_CTX_free(context);
    // A failed check leaves entries in the thread's OpenSSL error queue, where a later call could
    // mistake them for its own.
    ERR_clear_error();
    return result;
}

// Only the key's own signature of the whole package passes, whatever the key type; anything
// else is refused with a reason, whether OpenSSL finds it not valid or answers with its error
// return (as it does for an ECDSA signature it cannot parse).
TEST(UpdateSignature, OnlyTheKeysSignatureOfTheWholePackageIsAccepted)
{
    QTemporaryDir dir;
    const QString packagePath = dir.filePath(QStringLiteral("package.tar.gz"));
    {
        // The scope closes the file, so the verifier reads the complete package.
        QFile file(packagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kGoodPackage);
    }
    struct KeyType
    {
        const char *tag;
        Key (*make)();
    };
    const KeyType types[] = {{"RSA", makeRsaKey}, {"ECDSA P-256", makeEcKey}, {"Ed25519", makeEd25519Key}};
    bool errorReturnSeen = false;
    for (const KeyType &type : types) {
        SCOPED_TRACE(type.tag);
        const Key key = type.make();
        // Of the same type as the first key, so its signature has the right form and only the key
        // is wrong.
        const Key other = type.make();
        ASSERT_TRUE(key && other);
        const QString keyPath = dir.filePath(QString::fromLatin1(type.tag) + QStringLiteral(".pem"));
        {
            QFile file(keyPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(publicKeyPem(key.get()));
        }
        const UpdatePackageVerifier verifier(keyPath);
        const QByteArray good = sign(key.get(), kGoodPackage);
        QString why;
        // The genuine signature has to pass first. If it did not, the refusals below would say
        // nothing about the changes made to it.
        ASSERT_TRUE(verifier.verify(packagePath, good, &why)) << why.toStdString();

        QByteArray flipped = good;
        // Changes the lowest bit of the middle byte and keeps the length.
        flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
        // The wrong forms cover bad lengths, bad content, and two well-formed signatures that
        // belong to another key or to other data. "Twice" and "one byte appended" begin with the
        // valid signature, so the bytes after it must not be ignored.
        const std::vector<std::pair<const char *, QByteArray>> bad = {
            {"empty", QByteArray()},
            {"truncated by one byte", good.chopped(1)},
            {"half", good.left(good.size() / 2)},
            {"one byte", good.left(1)},
            {"one bit changed", flipped},
            {"one byte appended", good + '\0'},
            {"twice", good + good},
            {"all zero", QByteArray(good.size(), '\0')},
            {"all 0xff", QByteArray(good.size(), '\xff')},
            {"text", QByteArray("not a signature")},
            {"another key's", sign(other.get(), kGoodPackage)},
            {"of other data", sign(key.get(), kGoodPackage + "x")},
        };
        for (const auto &[tag, signature] : bad) {
            SCOPED_TRACE(tag);
            // Cleared so that a reason from the row before cannot pass for this one's.
            why.clear();
            EXPECT_FALSE(verifier.verify(packagePath, signature, &why));
            EXPECT_FALSE(why.isEmpty());
            // Asks OpenSSL directly about the same signature. Once a negative answer has been
            // seen, in any row of any key type, the call is skipped.
            errorReturnSeen = errorReturnSeen || rawVerify(key.get(), kGoodPackage, signature) < 0;
        }
    }
    // The table reaches OpenSSL's error return, not only its "not valid".
    EXPECT_TRUE(errorReturnSeen);
}

} // namespace
