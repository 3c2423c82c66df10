/*
 * Runs the loop that polls the chip and the joins, scans and forgets that callers ask for from
 * other threads. The loop and the callers go through the same methods and meet in shared state:
 * m_mutex guards the connected and the saved networks, while the status and the flags are atomics.
 * A change of the saved networks is made in memory under the lock and then written out from a
 * copy. init must have started the thread before polling begins, and the stored switch is read
 * again on each pass.
 */
#include "DeviceModules/network/wifi/WifiWorker.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace tarvex {

namespace {
const QString kEnabled = QStringLiteral("wifi/enabled");
const QString kRecorded = QStringLiteral("wifi/recordedAps");
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
} // namespace

QString WifiWorker::defaultSavedNetworksPath()
{
    return AppSettings::getAppDataDirPath() + QStringLiteral("/wifiNetworks.ini");
}

WifiWorker::WifiWorker(IWifiModule &module, const QString &savedNetworksPath, std::chrono::milliseconds pollInterval)
    : m_module(module), m_savedNetworksPath(savedNetworksPath), m_pollInterval(pollInterval)
{
    registerDeviceEnums();
    qRegisterMetaType<QList<WifiApInfo>>("QList<WifiApInfo>");
    const QSettings saved(m_savedNetworksPath, QSettings::IniFormat);
    const QVariantMap recorded = saved.value(kRecorded).toMap();
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it)
        m_saved.insert(it.key(), it.value().toString());

    // Networks saved in the shared application settings by an older version move into the
    // owner-only file; the file's own entries win.
    QSettings shared;
    if (shared.contains(kRecorded)) {
        const QVariantMap older = shared.value(kRecorded).toMap();
        // With A=1 in the own file and A=2, B=3 in the shared settings, the result is A=1, B=3.
        for (auto it = older.cbegin(); it != older.cend(); ++it) {
            if (!m_saved.contains(it.key()))
                m_saved.insert(it.key(), it.value().toString());
        }
        // Written before the old key is removed, so a stop between the two steps leaves both
        // copies and the next start merges them again.
        storeSavedNetworks(m_saved);
        shared.remove(kRecorded);
    }
}

WifiWorker::~WifiWorker()
{
    // The flag ends the loop at its next check and the stop cuts the pause short; the thread must
    // have ended before the members it uses are destroyed.
    requestInterruption();
    m_wait.stop();
    wait();
}

QMap<QString, QString> WifiWorker::savedNetworks() const
{
    std::lock_guard lock(m_mutex);
    return m_saved;
}

// Replaces the whole stored map, so callers pass the full set of networks, not just the changed
// one.
void WifiWorker::storeSavedNetworks(const QMap<QString, QString> &networks)
{
    QDir().mkpath(QFileInfo(m_savedNetworksPath).absolutePath());
    // Created owner-only before any password goes in; the settings' atomic save keeps the mode.
    if (!QFile::exists(m_savedNetworksPath)) {
        QFile file(m_savedNetworksPath);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    // A file that already existed may have had a wider mode, so it is narrowed before the
    // passwords are written.
    QFile::setPermissions(m_savedNetworksPath, kOwnerOnly);
    QVariantMap recorded;
    for (auto it = networks.cbegin(); it != networks.cend(); ++it)
        recorded.insert(it.key(), it.value());
    QSettings saved(m_savedNetworksPath, QSettings::IniFormat);
    saved.setValue(kRecorded, recorded);
    // Forces the write now, so that the status checked below covers it.
    saved.sync();
    QFile::setPermissions(m_savedNetworksPath, kOwnerOnly);
    if (saved.status() != QSettings::NoError)
        qWarning() << "WifiWorker: the saved networks could not be written";
}

// May be called repeatedly: each call passes the switch to the chip, but the chip's init and the
// thread's start happen once, under the lock.
void WifiWorker::init()
{
    std::lock_guard lock(m_initMutex);
    m_module.switchWifi(isEnabled());
    if (!isEnabled() || m_started)
        return;
    m_module.init();
    m_started = true;
    // With nothing saved, the chip is taken off whatever network it may still be on.
    if (savedNetworks().isEmpty())
        m_module.disconnectWifi();
    m_wait.reset();
    start();
}

// Read from the settings on each call; a terminal that never stored the switch counts as enabled.
bool WifiWorker::isEnabled() const
{
    return QSettings().value(kEnabled, true).toBool();
}

void WifiWorker::switchWifi(bool on)
{
    // Stored first, because init reads it back. After switching off, a started thread keeps
    // running, but its passes return at once.
    QSettings().setValue(kEnabled, on);
    if (on)
        init();
    else
        disconnectWifi();
}

bool WifiWorker::keepRunning() const
{
    return !QThread::currentThread()->isInterruptionRequested();
}

void WifiWorker::run()
{
    // The first pass runs without a pause before it.
    while (keepRunning()) {
        runPass();
        if (!m_wait.waitFor(m_pollInterval))
            break;
    }
}

// Takes the chip's status first and looks for a network only if that leaves the worker
// DISCONNECTED; while the chip reports CONNECTING, the pass ends here.
void WifiWorker::runPass()
{
    if (!isEnabled() || m_busy)
        return;
    WifiApInfo connected = getConnectedWifi();
    const IWifiModule::Result result = m_module.getStatus(connected);
    if (result == IWifiModule::OK) {
        // The chip's fresh view of the network it is on.
        std::lock_guard lock(m_mutex);
        m_connected = connected;
    }
    setStatus(result);
    if (getStatus() != WifiStatusEnum::DISCONNECTED || savedNetworks().isEmpty())
        return;
    // The list comes strongest first, so a failed join moves on to the next weaker saved network.
    // It is empty if another thread is scanning, and the next pass tries again.
    for (WifiApInfo candidate : scan()) {
        if (!candidate.saved)
            continue;
        if (m_busy)
            continue;
        if (connectWifi(candidate) == IWifiModule::OK)
            break;
    }
}

// One scan at a time: a caller that comes during another scan gets an empty list at once, the same
// answer as for no networks in range.
QList<WifiApInfo> WifiWorker::scan()
{
    bool expected = false;
    if (!m_scanning.compare_exchange_strong(expected, true))
        return {};
    m_busy = true;
    QList<WifiApInfo> raw;
    m_module.scan(raw);
    const QMap<QString, QString> saved = savedNetworks();
    QMap<QString, WifiApInfo> strongest;  // ascending by ESSID
    for (WifiApInfo ap : raw) {
        if (const auto it = saved.constFind(ap.essid); it != saved.cend()) {
            ap.saved = true;
            ap.password = it.value();
        }
        // One entry per ESSID, the strongest: with -70 kept, -50 replaces it and a later -60 is
        // dropped.
        const auto kept = strongest.constFind(ap.essid);
        if (kept == strongest.cend() || ap.rssi > kept->rssi)
            strongest.insert(ap.essid, ap);
    }
    QList<WifiApInfo> list = strongest.values();
    const QString connected = getConnectedWifi().essid;
    // The joined network leads, then falling signal: B joined at -80, A at -40 and C at -60 give
    // B, A, C. Equal signals stay in ESSID order because the sort is stable. The empty check keeps
    // a nameless access point from leading while nothing is joined.
    std::stable_sort(list.begin(), list.end(), [&connected](const WifiApInfo &a, const WifiApInfo &b) {
        const bool aFirst = !connected.isEmpty() && a.essid == connected;
        const bool bFirst = !connected.isEmpty() && b.essid == connected;
        if (aFirst != bFirst)
            return aFirst;
        return a.rssi > b.rssi;
    });
    m_busy = false;
    m_scanning = false;
    return list;
}

// Leaves the current network before trying the new one. Only a successful join is remembered,
// replacing an older password for the same ESSID.
IWifiModule::Result WifiWorker::connectWifi(WifiApInfo &ap)
{
    m_busy = true;
    if (!isEnabled()) {
        m_busy = false;
        return IWifiModule::_NOT_CONNECTED;
    }
    disconnectWifi();
    setStatus(WifiStatusEnum::CONNECTING);
    const IWifiModule::Result result = m_module.connectWifi(ap);
    if (result == IWifiModule::OK) {
        QMap<QString, QString> saved;
        {
            // The map is copied under the lock and written after it, so the file access does not
            // hold up readers.
            std::lock_guard lock(m_mutex);
            m_saved.insert(ap.essid, ap.password);
            saved = m_saved;
            m_connected = ap;
        }
        storeSavedNetworks(saved);
        setStatus(WifiStatusEnum::CONNECTED);
    }
    m_busy = false;
    return result;
}

void WifiWorker::disconnectWifi()
{
    m_busy = true;
    setStatus(WifiStatusEnum::DISCONNECTING);
    m_module.disconnectWifi();
    {
        // Cleared before DISCONNECTED is signalled, so a slot that asks for the connected network
        // no longer gets the old one.
        std::lock_guard lock(m_mutex);
        m_connected = WifiApInfo();
    }
    setStatus(WifiStatusEnum::DISCONNECTED);
    m_busy = false;
}

void WifiWorker::forgetWifi(WifiApInfo &ap)
{
    m_busy = true;
    QMap<QString, QString> saved;
    bool wasConnected = false;
    {
        std::lock_guard lock(m_mutex);
        m_saved.remove(ap.essid);
        saved = m_saved;
        // An empty ESSID must not match the empty entry that stands for no connection.
        wasConnected = !ap.essid.isEmpty() && ap.essid == m_connected.essid;
    }
    storeSavedNetworks(saved);
    ap.saved = false;
    if (wasConnected)
        disconnectWifi();
    m_busy = false;
}

WifiApInfo WifiWorker::getConnectedWifi() const
{
    std::lock_guard lock(m_mutex);
    return m_connected;
}

// Any result other than OK and CONNECTING, errors included, counts as DISCONNECTED.
void WifiWorker::setStatus(const IWifiModule::Result &result)
{
    switch (result) {
    case IWifiModule::OK:
        return setStatus(WifiStatusEnum::CONNECTED);
    case IWifiModule::CONNECTING:
        return setStatus(WifiStatusEnum::CONNECTING);
    default:
        return setStatus(WifiStatusEnum::DISCONNECTED);
    }
}

void WifiWorker::setStatus(const WifiStatusEnum::CODE &status)
{
    // Exchange and signal share one lock, so signals leave in the order of the changes, and an
    // unchanged status sends none. A directly connected slot must not call setStatus, since this
    // mutex is not recursive.
    std::lock_guard lock(m_statusMutex);
    if (m_status.exchange(status) != status)
        emit statusChanged(status);
}

} // namespace tarvex
