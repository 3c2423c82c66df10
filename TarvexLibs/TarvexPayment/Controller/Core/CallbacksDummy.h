#pragma once

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"

namespace tarvex {

// The library's own host callbacks when the host gives none: nobody is told anything and
// nothing is answered, so every caller falls back to the PIN pad or fails as it decides.
class TARVEXPAYMENT_EXPORT CallbacksDummy : public IPaymentCallbacks
{
    Q_OBJECT

public:
    explicit CallbacksDummy(QObject *parent = nullptr);
    ~CallbacksDummy() override;

    void setDevice(IPaymentDevice &device) override;
    std::optional<bool> askConfirmation(const Entities::Transaction &transaction) override;
    std::optional<QString> getClearData(const GetClearDataRequest &request) override;
    std::optional<int> getMenuSelection(const GetMenuSelectionRequest &request) override;
    std::optional<int> notify(const QString &text, TransactionStatus::CODE status,
                              AbecsCommandsEnum::CODE command) override;
    void printReceipt(const QStringList &merchantLines, const QStringList &cardholderLines) override;
    std::optional<int> blinkLeds(int pattern) override;
    std::optional<int> pinData(const QString &message, int digitsTyped) override;
};

} // namespace tarvex
