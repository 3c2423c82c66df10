#pragma once

#include "TarvexCommon/Enums/AbecsCommandsEnum.h"
#include "TarvexCommon/Enums/TransactionStatus.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvex {

namespace Entities {
class Transaction;
}

class IPaymentDevice;
class GetClearDataRequest;
class GetMenuSelectionRequest;

// How the payment libraries reach the user while an operation runs. Every callback is called
// on the operation's own thread and blocks it until it returns; an implementation that needs
// its user interface hands the request over to that thread and waits.
class TARVEXPAYMENT_EXPORT IPaymentCallbacks : public QObject
{
    Q_OBJECT

public:
    explicit IPaymentCallbacks(QObject *parent = nullptr);
    ~IPaymentCallbacks() override;

    // The payment device announces itself when it is made.
    virtual void setDevice(IPaymentDevice &device) = 0;
    virtual bool deviceCanPrint();
    // True confirmed, false refused, no value when the host did not ask.
    virtual std::optional<bool> askConfirmation(const Entities::Transaction &transaction);
    // What the user typed; no value when the host cannot or does not answer.
    virtual std::optional<QString> getClearData(const GetClearDataRequest &request);
    // The 1-based option chosen, -1 when cancelled; no value when the host cannot answer.
    virtual std::optional<int> getMenuSelection(const GetMenuSelectionRequest &request);
    // A text the PIN pad shows or asks for while a command runs.
    virtual std::optional<int> notify(const QString &text, TransactionStatus::CODE status,
                                      AbecsCommandsEnum::CODE command);
    virtual void printReceipt(const QStringList &merchantLines, const QStringList &cardholderLines);
    virtual std::optional<int> blinkLeds(int pattern);
    virtual std::optional<int> pinData(const QString &message, int digitsTyped);

signals:
    // The user gave up while an operation waits.
    void aborted();
};

} // namespace tarvex
