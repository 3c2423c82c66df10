/*
 * Answers as a modem would, without hardware. Only the status and the on/off flag change:
 * switchGprs(true) has to come before connectGprs(), and connecting or disconnecting passes
 * through an in-between status while the sleeper waits.
 */
#include "DeviceModules/network/gprs/SimulatedGprsModule.h"

using namespace std::chrono_literals;

namespace tarvex {

SimulatedGprsModule::SimulatedGprsModule(Sleeper sleeper) : m_sleep(std::move(sleeper))
{
}

IGprsModule::Result SimulatedGprsModule::init() const
{
    return OK;
}

QString SimulatedGprsModule::getImei() const
{
    return QStringLiteral("1234");
}

QByteArray SimulatedGprsModule::sendATCommand(const QByteArray &command) const
{
    // Gives the same code as getIMSI(), also when the command carries a line ending.
    return command.contains("AT+CIMI") ? QByteArray("72410") : QByteArray();
}

IGprsModule::Result SimulatedGprsModule::connectGprs(const QString &, const QString &, const QString &) const
{
    // Refused at once, with the status unchanged. The worker ends its loop on this result.
    if (!m_enabled)
        return _DEV_NOT_OPEN;
    m_status = GprsStatusEnum::CONNECTING;
    m_sleep(5s);
    m_status = GprsStatusEnum::CONNECTED;
    return OK;
}

IGprsModule::Result SimulatedGprsModule::disconnectGprs() const
{
    m_status = GprsStatusEnum::DISCONNECTING;
    m_sleep(2s);
    m_status = GprsStatusEnum::DISCONNECTED;
    return OK;
}

GprsStatusEnum::CODE SimulatedGprsModule::getStatus() const
{
    return m_status;
}

int SimulatedGprsModule::getSignalStrength() const
{
    return 50;
}

quint32 SimulatedGprsModule::getIMSI() const
{
    // The worker tries only access points with an operator that lists this code.
    return 72410;
}

QString SimulatedGprsModule::getCcid() const
{
    return {};
}

void SimulatedGprsModule::switchGprs(bool on) const
{
    m_enabled = on;
}

} // namespace tarvex
