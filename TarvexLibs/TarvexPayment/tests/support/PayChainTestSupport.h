#pragma once

// What the tests of the charging half of the pay chain and of the pay operation share: a device
// that also keeps the chip and EMV-parameter requests and can fail the way a pulled card or a
// closed link does, host callbacks that keep the receipts and statuses, gateway answers, and how
// to tell a receipt of the terminal's making.
// Header-only.

#include "RecordingPaymentDevice.h"

#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"

#include "TarvexCommon/Errors/AbecsResult.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tarvex::test {

class ChainDevice : public RecordingPaymentDevice
{
public:
    std::vector<ChangeEmvParameterRequest> emvParameterRequests;
    std::vector<GoOnChipRequest> goOnChipRequests;
    // The next finish-chip command throws this error (a link that broke while the card was out).
    std::optional<AbecsResult> finishChipThrows;
    // The next terminal-information reads fail (a PIN pad that stopped answering).
    bool terminalInfoThrows = false;
    bool open = true;
    std::atomic<int> aborts{0};
    QStringList closes;

    GoOnChipResponse goOnChip(const GoOnChipRequest &request) override
    {
        goOnChipRequests.push_back(request);
        GoOnChipResponse response = RecordingPaymentDevice::goOnChip(request);
        response.request = nullptr;
        return response;
    }
    ChangeEmvParameterResponse changeEmvParameter(const ChangeEmvParameterRequest &request) override
    {
        emvParameterRequests.push_back(request);
        return RecordingPaymentDevice::changeEmvParameter(request);
    }
    FinishChipResponse finishChip(const FinishChipRequest &request) override
    {
        if (finishChipThrows) {
            commands << QStringLiteral("FNC");
            const AbecsResult error = *finishChipThrows;
            finishChipThrows.reset();
            throw error;
        }
        return RecordingPaymentDevice::finishChip(request);
    }
    GetTerminalInfoResponse getTerminalInfo() override
    {
        if (terminalInfoThrows)
            throw AbecsResult(AbecsResult::ST_NOTOPEN);
        return RecordingPaymentDevice::getTerminalInfo();
    }
    bool isOpen() const override { return open; }
    AbecsResult close(const QString &message, AssetIdEnum::CODE asset) override
    {
        closes << message;
        return RecordingPaymentDevice::close(message, asset);
    }
    void requestAbort() override { ++aborts; }
};

// Host callbacks that keep what the payment hands the host.
class HostRecorder : public CallbacksDummy
{
public:
    struct Receipts
    {
        QStringList merchant;
        QStringList cardholder;
    };

    void printReceipt(const QStringList &merchantLines, const QStringList &cardholderLines) override
    {
        std::lock_guard lock(m_mutex);
        m_receipts.push_back({merchantLines, cardholderLines});
        if (printerFails)
            throw std::runtime_error("printer out of paper");
    }
    // The host's printer fails after each receipt was handed over.
    bool printerFails = false;
    std::vector<Receipts> receipts() const
    {
        std::lock_guard lock(m_mutex);
        return m_receipts;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Receipts> m_receipts;
};

// Whether a receipt (its lines, or a row's text of them) is of the terminal's making: the terminal
// ends every receipt it makes with its "DOC TEF" line; the gateway's lines have none.
inline bool madeByTheTerminal(const QString &receipt)
{
    return receipt.contains(QLatin1String("DOC TEF:"));
}
inline bool madeByTheTerminal(const QStringList &lines)
{
    return std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) { return madeByTheTerminal(line); });
}

// A charge answer as the gateway gives it for a sale of `amount`.
inline GatewayDataContracts::ChargeResponse chargeAnswer(const QString &id, bool approved, quint64 amount = 1000,
                                                         const QString &responseCode = QStringLiteral("00"))
{
    GatewayDataContracts::ChargeResponse response;
    response.success = true;
    auto charge = std::make_shared<GatewayDataContracts::Charge>();
    charge->id = id;
    charge->nsu = QStringLiteral("000123456");
    charge->chargeStatus = approved ? ChargeStatus::AUTHORIZED : ChargeStatus::NOT_AUTHORIZED;
    charge->transactions.isApproved = approved;
    charge->transactions.amount = amount;
    charge->transactions.authorizationResponseCode = responseCode;
    charge->transactions.authorizationCode = approved ? QStringLiteral("A1B2C3") : QString();
    charge->transactions.transactionId = QStringLiteral("HOST-77");
    charge->transactions.paymentType = PaymentType::CREDIT;
    charge->transactions.merchantReceipt = QStringList{QStringLiteral("GATEWAY MERCHANT")};
    charge->transactions.cardholderReceipt = QStringList{QStringLiteral("GATEWAY CARDHOLDER")};
    response.charge = charge;
    return response;
}

} // namespace tarvex::test
