#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarvex {

class IPaymentDevice;
class PayOperationTransactionData;

// The fleet data a fuel card's issuer wants with a payment, asked on the PIN pad (or the host).
// One implementation per issuer; the prompt helpers forward to the shared PIN-pad prompts.
class TARVEXPAYMENT_EXPORT BaseGetAutomobileData
{
public:
    explicit BaseGetAutomobileData(std::shared_ptr<IPaymentDevice> device);
    virtual ~BaseGetAutomobileData();

    std::shared_ptr<IPaymentDevice> getDevice() const;

    // Reads what the card asks for and fills the payment's fleet data.
    virtual void process(PayOperationTransactionData &data) = 0;
    virtual QString getTextualClearData(GetClearDataMessageIndex::CODE index, std::optional<quint8> minSize,
                                        std::optional<quint8> maxSize, std::optional<quint8> timeout,
                                        std::optional<bool> alphaNumEnabled, const QString &description,
                                        const QString &title) const;
    virtual std::optional<quint64> getNaturalClearData(GetClearDataMessageIndex::CODE index,
                                                       std::optional<quint8> minSize, std::optional<quint8> maxSize,
                                                       std::optional<quint8> timeout, const QString &description,
                                                       const QString &title) const;
    virtual int getMenuSelection(const QString &title, const QStringList &options, std::optional<quint8> timeout,
                                 bool forceCallback) const;

private:
    std::shared_ptr<IPaymentDevice> m_device;
};

} // namespace tarvex
