#pragma once

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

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

    // The operator gave up (a page's X): the program's abort when one is installed (run once
    // the page's handler has returned), else the PIN pad stops its command and `aborted` is
    // emitted.
    Q_INVOKABLE virtual void abort();
    // The program's one abort, which every front end uses (see OperationAbort).
    void setAbort(std::function<void()> abort);

    // Ends every open prompt wait as its page's X answers it (the typed value empty, the menu -1,
    // the confirmation refused) and answers each prompt asked while the returned hold lives the
    // same way, without showing it; `aborted` tells a QR-code status wait. Any thread.
    [[nodiscard]] std::shared_ptr<const void> cancelPrompts();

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
    enum Prompt { TypedValue, Menu, Confirmation, PromptKinds };
    template <typename T, typename Signal>
    std::optional<T> waitForAnswer(Prompt prompt, Signal finished, const T &cancelled, const std::function<void()> &ask);

    std::atomic<IPaymentDevice *> device{nullptr};
    std::function<void()> m_abort;
    // Guards the open waits and the holds of cancelPrompts; recursive for a page that answers on
    // the thread that asked (the payment on the GUI thread).
    std::recursive_mutex m_promptMutex;
    int m_openPrompts[PromptKinds] = {};
    int m_cancelHolds = 0;
};

} // namespace tarvex
