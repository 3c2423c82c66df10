/*
 * Reacts to a device coming or going and to the daily restart, each as a small callable that works
 * on references it does not own. The referenced objects therefore have to outlive the handlers.
 */
#include "TarvexZevoro/DeviceSignalHandlers.h"

#include "TarvexZevoro/ExitCodeEnum.h"
#include "TarvexZevoro/PaymentFacadePort.h"
#include "TarvexZevoro/ProgramExit.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexQRCodePayment/Controller/QRCodeFacade.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace tarvex {

void DeviceConnectedHandler::operator()() const
{
    qrCodeFacade.setDevice(paymentFacade.getDevice());
}

void DeviceDisconnectedHandler::operator()() const
{
    const auto device = paymentFacade.getDevice();
    if (!device || device->deviceType() != DeviceType::Pinpad)
        return;
    auto config = unitOfWork.configRepository();
    // A missing entry reads as an empty object and broken JSON as no object; both end here with
    // nothing written and the log left alone.
    const QJsonDocument stored = QJsonDocument::fromJson(config->value(QStringLiteral("terminalInfo"), QStringLiteral("{}")).toUtf8());
    if (!stored.isObject() || !stored.object().contains(QStringLiteral("serialNumber")))
        return;
    // Works on a copy, so the other stored members are written back unchanged.
    QJsonObject info = stored.object();
    info.insert(QStringLiteral("serialNumber"), QStringLiteral("NONE"));
    // QJsonObject keeps its members in ascending order of their names.
    config->setValue(QStringLiteral("terminalInfo"), QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
    QThread::msleep(100);
    if (reconfigureLog)
        reconfigureLog();
}

void DailyRestartHandler::operator()() const
{
    // Recorded before the request, so the code is in place whenever the program ends.
    exitCode = ExitCodeEnum::TIMEOUT_MIDNIGHT;
    programExit.request(ExitCodeEnum::TIMEOUT_MIDNIGHT);
}

} // namespace tarvex
