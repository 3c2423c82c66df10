#pragma once

#include "DeviceModules/DeviceEnums.h"
#include "DeviceModules/devicemodules_export.h"
#include "DeviceModules/network/WorkerWait.h"
#include "DeviceModules/network/gprs/GprsSettings.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>

namespace tarvex {

class IGprsModule;

// Keeps the terminal online over the GPRS modem: a thread of its own looks at the modem every
// poll interval and, while it is disconnected, tries the access points of the settings file that
// serve the SIM's operator, in file order, until one connects. Remembers the last access point
// that connected ("gprs/lastConnectedApn"), obeys the switch "gprs/enabled" and idles while the
// device sleeps. After four passes without a connection, or a refusal other than "not
// connected", it gives up (INIT_FAILED) until it is initialised again.
class DEVICEMODULES_EXPORT GprsWorker : public QThread
{
    Q_OBJECT

public:
    enum class Pass { Continue, End };

    GprsWorker(IGprsModule &module, const QString &settingsPath,
               std::chrono::milliseconds pollInterval = std::chrono::seconds(10));
    ~GprsWorker() override;

    void run() override;
    virtual void setSleeping(bool sleeping);
    virtual bool isSleeping() const { return m_sleeping; }
    // Powers the modem and starts the thread when GPRS is enabled and settings exist.
    virtual void init();
    virtual bool isEnabled() const;
    virtual void switchGprs(bool on);
    virtual QString getOperator() const;
    virtual GprsStatusEnum::CODE getStatus() const { return m_status; }
    virtual QString getImei() const;
    virtual Apn currentApn() const;
    virtual bool hasSettings() const { return m_hasSettings; }
    virtual void disconnectGprs();
    virtual void setStatus(const GprsStatusEnum::CODE &status);
    virtual bool keepRunning() const;

    // The settings file can be opened and is not blank.
    bool getFileSettingsIsValid() const;
    // Every access point of the file; empty without settings. Throws the JSON library's error
    // for a file that cannot be read.
    QList<Apn> getApnListFromFile() const;

    // One pass of the loop (what `run` does between two pauses); public for the tests.
    Pass runPass();
    int failedPasses() const { return m_failures; }

signals:
    void statusChanged(tarvex::GprsStatusEnum::CODE status);

private:
    IGprsModule &m_module;
    QString m_settingsPath;
    std::chrono::milliseconds m_pollInterval;
    bool m_hasSettings = false;
    QList<Apn> m_apns;
    mutable std::mutex m_currentMutex;  // the loop replaces these while others read them
    Apn m_currentApn;
    Operator m_currentOperator;
    std::atomic<GprsStatusEnum::CODE> m_status{GprsStatusEnum::DISCONNECTED};
    QMutex m_statusLock;
    std::atomic<bool> m_sleeping{false};
    std::mutex m_initMutex;  // init runs from pool threads too
    std::atomic<bool> m_initialised{false};
    int m_failures = 0;
    WorkerWait m_wait;
};

} // namespace tarvex
