/*
 * Declares a modem without hardware whose connect and disconnect block through a sleeper handed in
 * at construction.
 */
#pragma once

#include "DeviceModules/Sleeper.h"
#include "DeviceModules/network/gprs/IGprsModule.h"

#include <atomic>

namespace tarvex {

// The desktop's GPRS modem: fixed answers, a connection that takes 5 s once switched on.
class DEVICEMODULES_EXPORT SimulatedGprsModule : public IGprsModule
{
    Q_OBJECT
public:
    // A sleeper that returns at once removes the 5 s and 2 s waits.
    explicit SimulatedGprsModule(Sleeper sleeper = threadSleeper());

    Result init() const override;
    QString getImei() const override;
    QByteArray sendATCommand(const QByteArray &command) const override;
    Result connectGprs(const QString &apn, const QString &username, const QString &password) const override;
    Result disconnectGprs() const override;
    GprsStatusEnum::CODE getStatus() const override;
    int getSignalStrength() const override;
    quint32 getIMSI() const override;
    QString getCcid() const override;
    void switchGprs(bool on) const override;

private:
    Sleeper m_sleep;
    // Mutable because the interface's operations are const, and atomic because the worker's thread
    // and pool threads both use it.
    mutable std::atomic<GprsStatusEnum::CODE> m_status{GprsStatusEnum::DISCONNECTED};
    // Starts off, so connecting is refused until switchGprs(true).
    mutable std::atomic<bool> m_enabled{false};
};

} // namespace tarvex
