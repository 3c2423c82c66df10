#pragma once

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QStringList>
#include <QVariantMap>

#include <atomic>

namespace tarvex {

// The payment prompts of the user interface. The payment library calls it on its payment thread;
// each blocking request becomes a signal for the QML pages of the "TarvexComponents" module and
// the payment thread waits in an event loop of its own until the page answers on the GUI thread.
//
// The payment thread is never left waiting for an answer that cannot come: a request that no
// page listens to is answered at once as cancelled (or not handled), and every page answers
// once whichever way the operator leaves it. Typed values are never logged.
class TARVEXZEVORO_EXPORT PPCompCallbacks : public IPaymentCallbacks
{
    Q_OBJECT

public:
    PPCompCallbacks();
    ~PPCompCallbacks() override;

    void setDevice(IPaymentDevice &device) override;
    bool deviceCanPrint() override;
    // Asked only on Pos and SmartPos terminals; no value elsewhere.
    std::optional<bool> askConfirmation(const Entities::Transaction &transaction) override;
    // Always a value; empty when cancelled or timed out.
    std::optional<QString> getClearData(const GetClearDataRequest &request) override;
    // Always a value: the 1-based option, or -1.
    std::optional<int> getMenuSelection(const GetMenuSelectionRequest &request) override;
    std::optional<int> notify(const QString &message, TransactionStatus::CODE status,
                              AbecsCommandsEnum::CODE command) override;
    void printReceipt(const QStringList &merchantReceipt, const QStringList &cardholderReceipt) override;
    std::optional<int> blinkLeds(int mask) override;
    std::optional<int> pinData(const QString &message, int length) override;

    // The operator gave up: the PIN pad stops its command.
    Q_INVOKABLE virtual void abort();

signals:
    void startGetMenuSelection(const QString &title, const QStringList &options, int timeout);
    void getMenuSelectionFinished(int index);
    void startGetClearData(int messageCode, int minSize, int maxSize, int timeout, bool alphaNumEnabled,
                           const QString &description, const QString &title);
    void getClearDataFinished(const QString &clearData);
    void updatePinData(const QString &message, int pinLength);
    void setPinPosition(int x, int y, int red, int green, int blue);
    void showContactlessLeds(int ledsMask);
    void notification(const QString &message, int status, int command);
    void printReceipts(const QStringList &merchantReceipt, const QStringList &cardholderReceipt);
    void printReceiptsFinished();
    void confirmTransaction(const QVariantMap &original);
    void confirmTransactionFinished(bool confirmed);

private:
    std::atomic<IPaymentDevice *> device{nullptr};
};

} // namespace tarvex
