/*
 * Runs the update cycle on a pool thread: ask the service, download and check the package, unpack
 * it, hand it over. Each step returns a result that decides whether the next one runs, and a
 * failed step is reported by its own text. An atomic busy flag admits one cycle at a time and
 * stays set after a successful hand-over. The work folders are cleared at construction and again
 * along the way. An unpacked update appears under its final name, or leaves it, by a single
 * rename. Signals are emitted from the pool thread, so receivers must allow for that.
 */
#include "DeviceModules/updater/UpdaterProvider.h"

#include "DeviceModules/power/IPowerModule.h"
#include "DeviceModules/updater/FileDownloader.h"
#include "DeviceModules/updater/IUpdaterModule.h"
#include "DeviceModules/updater/UpdatePackageVerifier.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexTms/ITms.h"
#include "TarvexTms/TmsDataContracts/CheckoutContracts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureInterface>
#include <QMetaEnum>
#include <QVersionNumber>
#include <QtConcurrent/QtConcurrentRun>

namespace tarvex {

namespace {

// Joins with one separator whether or not the base ends in one: "/data/" and "/download/" give
// "/data//download/", then "/data/download/".
QString joined(const QString &base, const QString &tail)
{
    QString path = base + tail;
    path.replace(QStringLiteral("//"), QStringLiteral("/"));
    return path;
}

// A missing folder is fine. An empty path must not be passed: QDir takes it for the current
// directory.
void removeFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
}

// Where a folder's content is unpacked, and where it goes to be removed: the loader never
// installs what is there.
QString partialFolder(const QString &folder)
{
    // cleanPath() drops the trailing slash, so "W/extraction/" becomes the sibling
    // "W/extraction.partial" and not a ".partial" inside the folder. A sibling can be reached by a
    // plain rename.
    return QDir::cleanPath(folder) + QStringLiteral(".partial");
}

// Takes an unpacked update out of the loader's sight in one step, then removes it: removed file
// by file and cut short (a restart, the shut-down watchdog), the rest would be installed as if it
// were an update. A folder that cannot be renamed stays whole.
void discardFolder(const QString &folder)
{
    const QString partial = partialFolder(folder);
    // A rename onto an existing folder fails, so a leftover must go first.
    removeFolder(partial);
    const QString target = QDir::cleanPath(folder);
    if (QFileInfo(target).isDir() && !QDir().rename(target, partial)) {
        qWarning().noquote() << "ApplicationUpdater: cannot take away" << target;
        return;
    }
    removeFolder(partial);
}

// The signature of a package is a few hundred bytes.
constexpr qint64 kMaxSignatureSize = 64 * 1024;

} // namespace

// Intervals and limits keep the defaults of the struct. Needs an existing QCoreApplication for the
// folder.
UpdaterProvider::Options UpdaterProvider::defaultOptions()
{
    Options options;
    options.publicKeyPath = UpdatePackageVerifier::configuredKeyPath();
    options.programFolder = QCoreApplication::applicationDirPath();
    return options;
}

// The module and the power pointer are kept but not owned; both must outlive this object.
UpdaterProvider::UpdaterProvider(IUpdaterModule &module, std::shared_ptr<ITms> tms, IPowerModule *power,
                                 HandOver handOver, Options options)
    : QObject(nullptr),
      m_module(module),
      m_power(power),
      m_tms(std::move(tms)),
      m_handOver(std::move(handOver)),
      m_options(std::move(options))
{
    const QString writable = m_module.defaultWritablePath();
    m_downloadFolder = joined(writable, QStringLiteral("/download/"));
    m_extractionFolder = joined(writable, QStringLiteral("/extraction/"));
    removeFolder(m_downloadFolder);
    discardFolder(m_extractionFolder);
    removeFolder(writable + QStringLiteral("/versions/"));
    // An empty folder would make QDir point at the working directory, and the removal would look
    // there.
    if (!m_options.programFolder.isEmpty())
        QFile::remove(QDir(m_options.programFolder).filePath(QStringLiteral("TarvexPOSBootloader")));

    m_archiveHelper = std::make_shared<ArchiveHelper>(m_options.limits);
    m_downloader = std::make_shared<FileDownloader>(m_options.stallTimeout);
    registerDeviceEnums();
    // Queued connections can carry a type only once it is registered.
    qRegisterMetaType<QFuture<void>>("QFuture<void>");
}

UpdaterProvider::~UpdaterProvider()
{
    // Stopped before the wait so that the timer cannot start another cycle.
    m_timer.stop();
    // The cycle uses this object; it ends on its own (the download has its stall time-out).
    m_cycle.waitForFinished();
}

void UpdaterProvider::init()
{
    connect(&m_timer, &QTimer::timeout, this, &UpdaterProvider::checkForNewVersion, Qt::UniqueConnection);
    m_timer.setInterval(m_options.checkInterval);
    m_timer.start();
    checkForNewVersion();
}

QFuture<void> UpdaterProvider::checkForNewVersion()
{
    bool expected = false;
    // Test and set in one step: when the timer and a caller come together, only one sees false and
    // goes on.
    if (!m_busy.compare_exchange_strong(expected, true)) {
        // Started, cancelled and finished, so a caller waiting on this future returns at once.
        QFutureInterface<void> cancelled;
        cancelled.reportStarted();
        cancelled.reportCanceled();
        cancelled.reportFinished();
        return cancelled.future();
    }
    // Written only by the caller that won the flag; the destructor waits on it because the lambda
    // uses this object.
    m_cycle = QtConcurrent::run([this] { runCycle(); });
    return m_cycle;
}

// The outcome is signalled before endCycle(), so a slot that runs directly and asks for a new
// check still finds the cycle busy and gets the cancelled future.
void UpdaterProvider::runCycle()
{
    try {
        const std::optional<QString> url = sendUpdateRequest();
        if (!url) {
            emit checkForNewVersionFinished(checkFailedText());
            return endCycle();
        }
        if (url->isEmpty()) {
            emit checkForNewVersionFinished(QString());
            return endCycle();
        }
        const QString file = download(*url, m_downloadFolder);
        if (file.isEmpty()) {
            emit checkForNewVersionFinished(downloadFailedText());
            return endCycle();
        }
        if (!extract(file, m_extractionFolder)) {
            emit checkForNewVersionFinished(extractFailedText());
            return endCycle();
        }
        if (!install(m_extractionFolder)) {
            emit checkForNewVersionFinished(installFailedText());
            return endCycle();
        }
        // Handed over: the status stays INSTALLING and no other cycle starts until the program
        // ends (or the device reboots).
    } catch (const std::exception &error) {
        // Whichever step threw, the user sees the text for a failed check; the log has the cause.
        qCritical() << "ApplicationUpdater: the update cycle failed:" << error.what();
        removeFolder(m_downloadFolder);
        emit checkForNewVersionFinished(checkFailedText());
        endCycle();
    }
}

void UpdaterProvider::endCycle()
{
    // The status goes first: with the flag released earlier, a new cycle could set CHECKING and
    // have it overwritten by READY.
    setStatus(UpdateStatus::READY);
    m_busy = false;
}

// A missing client and thrown exceptions are turned into response errors, so one test below covers
// them along with failures the service reports itself.
std::optional<QString> UpdaterProvider::sendUpdateRequest()
{
    setStatus(UpdateStatus::CHECKING);
    TmsDataContracts::UpdateRequest request;
    request.puk = m_module.getSignatureKey();
    request.currentVersion = QCoreApplication::applicationVersion();
    TmsDataContracts::UpdateResponse response;
    if (!m_tms) {
        response.errors.emplace_back(-2000, QStringLiteral("No terminal-management client"));
    } else {
        try {
            response = m_tms->checkForUpdate(request);
        } catch (const Exception &error) {
            response.errors.emplace_back(error);
        } catch (const std::exception &error) {
            response.errors.emplace_back(-2000, QString::fromLocal8Bit(error.what()));
        } catch (...) {
            response.errors.emplace_back(-2000, QStringLiteral("Unknown error"));
        }
    }
    if (!response.errors.empty() || !response.success) {
        for (const Models::Error &error : response.errors)
            qWarning().noquote() << "ApplicationUpdater: update check failed:" << error.errorCode << error.message;
        return std::nullopt;
    }
    // Compared number by number, so 1.10.0 is newer than 1.9.2, which a text comparison would get
    // wrong. A text without a leading number gives an empty version that ranks below the running
    // one.
    const QVersionNumber offered = QVersionNumber::fromString(response.version);
    const QVersionNumber running = QVersionNumber::fromString(request.currentVersion);
    const int order = QVersionNumber::compare(offered, running);
    // With 1.5.0 running, an offered 1.4.0 passes only when the service allows a downgrade.
    if (order == 0 || (order < 0 && !response.allowDowngrade))
        return QString();
    qInfo().noquote() << "ApplicationUpdater: version" << response.version << "offered, running"
                      << request.currentVersion;
    // An empty URL here is taken by runCycle() as nothing to install.
    return response.packageUrl;
}

QUrl UpdaterProvider::packageUrl(const QString &text) const
{
    QUrl url(text, QUrl::TolerantMode);
    // While the terminal is on GPRS the packages come from the operator's server: host and port
    // change, scheme and path stay.
    const QString artifactory = qEnvironmentVariable("GPRS_ARTIFACTORY");
    if (!artifactory.isEmpty()) {
        // "host:8081" changes both, "host" leaves the URL's port, and ":8081" changes only the
        // port.
        const QStringList parts = artifactory.split(QLatin1Char(':'));
        if (!parts.at(0).isEmpty())
            url.setHost(parts.at(0));
        if (parts.size() > 1) {
            bool ok = false;
            const uint port = parts.at(1).toUInt(&ok, 10);
            // A text that is no number fails the conversion; 0 and values above 65535 are turned
            // down too.
            if (ok && port > 0 && port <= 65535)
                url.setPort(static_cast<int>(port));
            else
                qWarning().noquote() << "ApplicationUpdater: GPRS_ARTIFACTORY has no valid port, the URL's is kept";
        }
    }
    return url;
}

// What vouches for the package depends on the key. With one, plain HTTP is accepted because the
// signature is checked afterwards; without one, only HTTPS is. Refusals clear the folder and
// return an empty text.
QString UpdaterProvider::download(const QString &text, const QString &folder)
{
    setStatus(UpdateStatus::DOWNLOADING);
    removeFolder(folder);
    QDir().mkpath(folder);

    const QUrl url = packageUrl(text);
    const UpdatePackageVerifier verifier(m_options.publicKeyPath);
    const QString scheme = url.scheme();
    QString refusal;
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        refusal = QStringLiteral("the package URL is not an HTTP address");
    else if (!verifier.requiresSignature() && scheme != QLatin1String("https"))
        refusal = QStringLiteral("no update key is configured and the package is not offered over HTTPS");
    if (!refusal.isEmpty()) {
        qWarning().noquote() << "ApplicationUpdater: package refused:" << refusal;
        removeFolder(folder);
        return {};
    }

    QString file = m_downloader->download(url, folder);
    if (file.isEmpty()) {
        removeFolder(folder);
        return {};
    }

    if (verifier.requiresSignature()) {
        QUrl signatureUrl = url;
        // Added to the path and not to the whole text, so a query stays in place:
        // "/p/update.zip?x=1" becomes "/p/update.zip.sig?x=1".
        signatureUrl.setPath(url.path() + QStringLiteral(".sig"));
        const std::optional<QByteArray> signature = m_downloader->fetch(signatureUrl, kMaxSignatureSize);
        // Stays empty only if the signature was fetched and matched. The order of the tests
        // matters, as the second one reads the optional's value.
        QString why;
        if (!signature)
            why = QStringLiteral("its signature could not be downloaded");
        else if (!verifier.verify(file, *signature, &why))
            why = QStringLiteral("signature check failed: ") + why;
        if (!why.isEmpty()) {
            qWarning().noquote() << "ApplicationUpdater: package refused," << why;
            QFile::remove(file);
            removeFolder(folder);
            return {};
        }
        qInfo() << "ApplicationUpdater: package signature verified";
    } else {
        qWarning().noquote() << "ApplicationUpdater: no update key configured; unsigned package taken over verified "
                                "HTTPS, SHA-256"
                             << QString::fromLatin1(UpdatePackageVerifier::sha256Hex(file));
    }
    return file;
}

bool UpdaterProvider::extract(const QString &archive, const QString &folder)
{
    setStatus(UpdateStatus::EXTRACTING);
    // The loader installs the folder whenever the program ends, also in the middle of this: it
    // gets its name only once every entry is written and checked.
    const QString partial = partialFolder(folder);
    // Clears the final name and the partial folder; if the old folder could not be moved away, the
    // rename below fails and the extraction counts as failed.
    discardFolder(folder);
    QDir().mkpath(partial);
    bool ok = m_archiveHelper->extractAll(archive, partial);
    if (ok && !QDir().rename(partial, QDir::cleanPath(folder))) {
        qWarning().noquote() << "ApplicationUpdater: cannot rename" << partial;
        ok = false;
    }
    if (!ok)
        removeFolder(partial);
    // The package is not needed again, whether or not unpacking worked.
    removeFolder(m_downloadFolder);
    return ok;
}

// Two routes: without a power module the hand-over function is called and the unpacked folder
// stays for the loader; with one, each file goes through the updater module and the device
// reboots.
bool UpdaterProvider::install(const QString &folder)
{
    qDebug().noquote() << "INSTALL:" << folder;
    setStatus(UpdateStatus::INSTALLING);
    if (!m_power) {
        if (!m_handOver) {
            qCritical() << "ApplicationUpdater: nothing can hand the update over";
            discardFolder(m_extractionFolder);
            return false;
        }
        // The loader installs "extraction" once the program has ended in order.
        m_handOver();
        return true;
    }

    QStringList files;
    const QDir root(folder);
    for (const QFileInfo &entry :
         root.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (entry.isDir()) {
            // Only files are collected, at any depth and hidden ones too, so empty folders are not
            // passed on.
            QDirIterator it(entry.absoluteFilePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        } else {
            files << entry.absoluteFilePath();
        }
    }
    qDebug() << "FileList:" << files;
    const QString writable = m_module.defaultWritablePath();
    for (const QString &file : files) {
        // The file's place below the extraction folder, below W (with one separator between).
        QString destination = writable + QLatin1Char('/') + root.relativeFilePath(file);
        destination.replace(QStringLiteral("//"), QStringLiteral("/"));
        // The first failure ends the installation; the remaining files are not tried.
        if (!m_module.installPackage(file, destination)) {
            removeFolder(m_downloadFolder);
            discardFolder(m_extractionFolder);
            return false;
        }
    }
    removeFolder(m_downloadFolder);
    // Before the reboot, or the loader would find the folder and install the same update again.
    discardFolder(m_extractionFolder);
    m_power->reboot();
    return true;
}

void UpdaterProvider::setStatus(UpdateStatus::CODE status)
{
    // exchange() returns the previous value, so setting the same status twice emits no second
    // signal.
    if (m_status.exchange(status) == status)
        return;
    qDebug().noquote() << "ApplicationUpdater::setStatus: "
                       << QMetaEnum::fromType<UpdateStatus::CODE>().valueToKey(status);
    emit statusChanged(status);
}

} // namespace tarvex
