#pragma once

#include "TarvexPayment/Controller/Gateway/IGateway.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace tarvex {

// The gateway's test double: answers every operation from one canned charge answer, without any
// network, so that payments and cancellations run end to end against it. Tests steer it with a
// delay, the success switches, a charge id and NSUs to hand out. Thread-safe: a payment and the
// background settlement may use one simulator at the same time.
class TARVEXPAYMENT_EXPORT GatewaySimulator : public IGateway
{
public:
    // How the simulator waits out its delay; replaceable so that tests need not wait.
    using Sleeper = std::function<void(int milliseconds)>;

    GatewaySimulator();
    ~GatewaySimulator() override;

    // The look-ups answer with a charge.
    void setGetChargeShouldSucceed(bool succeed);
    // The charge operations, cancellations, reversals and confirmations answer with success.
    void setChargeShouldSucceed(bool succeed);
    // Kept for the callers' sake; captures, cancellations and reversals follow the charge switch.
    void setCaptureShouldSucceed(bool succeed);
    void setCancelShouldSucceed(bool succeed);
    // Every charge, look-up, cancel, reversal and confirmation waits this long first.
    void setDelayMs(int milliseconds);
    void setSleeper(Sleeper sleeper);
    // When not empty, the id of every charge returned.
    void setChargeId(const QString &chargeId);
    // NSUs for new charges and cancellations: each is used once in order, the last one for good.
    void addNSU(const QString &nsu);

    // Replaces the canned answer by a copy made through its JSON form (what the writer leaves
    // out, such as the trace key, comes back empty).
    void setChargeResponse(const GatewayDataContracts::ChargeResponse &response);
    // Replaces the canned answer by the one read from the JSON text; a text that cannot be read
    // raises the JSON library's exception and leaves the canned answer as it was.
    void setChargeResponse(const QByteArray &json);
    // The built-in answer, without changing the simulator.
    GatewayDataContracts::ChargeResponse getDefaultChargeResponse() const;

    bool checkLink(int timeoutMs) const override;
    GatewayDataContracts::ChargeResponse chargeAuthorization(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::DeniedAdviceResponse
    chargeDeniedAdvice(const GatewayDataContracts::DeniedAdviceRequest &request) override;
    GatewayDataContracts::ChargeResponse chargePreAuthorization(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::ChargeResponse
    chargeIncrementalPreAuthorization(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::ChargeResponse chargeCapture(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::ChargeResponse chargeReferral(const GatewayDataContracts::ChargeRequest &request) override;
    GatewayDataContracts::CancelResponse chargeCancel(const GatewayDataContracts::CancelRequest &request) override;
    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &request) override;
    GatewayDataContracts::ConfirmationResponse
    chargeConfirmation(const GatewayDataContracts::ConfirmationRequest &request) override;
    GatewayDataContracts::ChargeResponse getChargeById(const QString &chargeId) override;
    GatewayDataContracts::ChargeResponse getChargeByMerchantTransactionId(const QString &merchantTransactionId) override;

private:
    void wait() const;
    // The two below expect the caller to hold the lock.
    GatewayDataContracts::ChargeResponse cannedCopy() const;
    // The NSU for a new charge or cancellation; empty to keep the canned one.
    QString takeNsu();

    mutable std::mutex m_mutex;

    int m_delayMs = 0;
    Sleeper m_sleeper;
    bool m_getChargeShouldSucceed = true;
    bool m_chargeShouldSucceed = true;
    bool m_captureShouldSucceed = true;
    bool m_cancelShouldSucceed = true;
    QStringList m_nsus;
    GatewayDataContracts::ChargeResponse m_chargeResponse;
    QString m_chargeId;
};

} // namespace tarvex
