#pragma once

#include "DeviceModules/DeviceEnums.h"
#include "DeviceModules/devicemodules_export.h"
#include "DeviceModules/updater/ArchiveHelper.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class FileDownloader;
class IPowerModule;
class ITms;
class IUpdaterModule;

// Keeps the program current. Once a PIN pad has connected, and then every hour, it asks the
// terminal-management service whether another version is offered; if so it downloads the
// package, checks it (a detached signature with the configured update key; without a key only a
// package fetched over verified HTTPS), unpacks it into W/extraction/ (aside, in
// W/extraction.partial/, renamed once whole: the loader installs whatever "extraction" holds) and
// hands it over: on the desktop to the program's orderly end with exit code 100 (the hand-over
// function), after which the loader installs it; with a power module file by file through the
// updater module, then a reboot. One cycle runs at a time; its outcome is one `checkForNewVersionFinished`.
class DEVICEMODULES_EXPORT UpdaterProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tarvex::UpdateStatus::CODE status READ status NOTIFY statusChanged)

public:
    // Asks the program to end with exit code 100 once no operation runs; called from the pool
    // thread of the cycle, so it only queues the request.
    using HandOver = std::function<void()>;

    struct Options
    {
        // PEM public key of the update signatures; empty: unsigned packages over HTTPS only.
        QString publicKeyPath;
        std::chrono::milliseconds checkInterval = std::chrono::hours(1);
        // A download that receives nothing for this long fails.
        std::chrono::milliseconds stallTimeout = std::chrono::seconds(60);
        ArchiveHelper::Limits limits;
        // Where the loader leaves its boot helper (the program's own folder).
        QString programFolder;
    };
    // The key path from TARVEX_UPDATE_PUBLIC_KEY and the program's folder.
    static Options defaultOptions();

    // Texts of `checkForNewVersionFinished`.
    static QString checkFailedText() { return tr("Falha ao buscar\natualização"); }
    static QString downloadFailedText() { return tr("Falha ao baixar\nnova versão"); }
    static QString extractFailedText() { return tr("Falha ao extrair\npacotes"); }
    static QString installFailedText() { return tr("Falha ao instalar\natualização"); }

    // Removes what an earlier run left in the work folders (an unpacked update first renamed
    // aside, so that no part of it is ever left under its name). Without a power module the
    // hand-over function ends the program; without either nothing can be installed.
    UpdaterProvider(IUpdaterModule &module, std::shared_ptr<ITms> tms, IPowerModule *power, HandOver handOver,
                    Options options = defaultOptions());
    ~UpdaterProvider() override;

    UpdateStatus::CODE status() const { return m_status.load(); }
    QString downloadFolder() const { return m_downloadFolder; }
    QString extractionFolder() const { return m_extractionFolder; }

public slots:
    // Starts the hourly check (once, however often it is called) and checks at once.
    virtual void init();
    // Starts one update cycle on the global thread pool; while one runs, returns a finished,
    // cancelled future and does nothing.
    virtual QFuture<void> checkForNewVersion();

signals:
    void checkForNewVersionFinished(const QString &error = QString());
    void statusChanged(tarvex::UpdateStatus::CODE status);

protected:
    // No value: the service could not be asked; an empty text: nothing to install; else the
    // package URL.
    virtual std::optional<QString> sendUpdateRequest();
    // The checked package's path, or an empty text.
    virtual QString download(const QString &url, const QString &folder);
    virtual bool extract(const QString &archive, const QString &folder);
    virtual bool install(const QString &folder);
    virtual void setStatus(UpdateStatus::CODE status);

private:
    void runCycle();
    void endCycle();
    QUrl packageUrl(const QString &url) const;

    IUpdaterModule &m_module;
    IPowerModule *m_power;
    std::shared_ptr<ITms> m_tms;
    HandOver m_handOver;
    Options m_options;
    std::shared_ptr<ArchiveHelper> m_archiveHelper;
    std::shared_ptr<FileDownloader> m_downloader;
    QTimer m_timer;
    std::atomic<UpdateStatus::CODE> m_status{UpdateStatus::READY};
    std::atomic<bool> m_busy{false};
    QString m_downloadFolder;
    QString m_extractionFolder;
    QFuture<void> m_cycle;
};

} // namespace tarvex
