#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <functional>

namespace tarvex {

class PaymentFacadePort;
class ProgramExit;
class QRCodeFacade;
class UnitOfWork;

// Hands the PIN pad that the payment facade has connected to the QR-code facade.
struct TARVEXZEVORO_EXPORT DeviceConnectedHandler
{
    PaymentFacadePort &paymentFacade;
    QRCodeFacade &qrCodeFacade;
    void operator()() const;
};

// When a PIN pad goes away, the stored terminal information says so ("serialNumber" "NONE"),
// and the log, which names its files after the serial number, follows.
struct TARVEXZEVORO_EXPORT DeviceDisconnectedHandler
{
    PaymentFacadePort &paymentFacade;
    UnitOfWork &unitOfWork;
    // The log's reconfiguration; the program's reconfigures the logger.
    std::function<void()> reconfigureLog;
    void operator()() const;
};

// The daily restart: records 106 as the program's exit code and ends the program once no
// payment runs.
struct TARVEXZEVORO_EXPORT DailyRestartHandler
{
    int &exitCode;
    ProgramExit &programExit;
    void operator()() const;
};

} // namespace tarvex
