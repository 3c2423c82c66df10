#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvex {

class IGateway;
class IPaymentDevice;
class PayOperationTransactionData;
class UnitOfWork;

// Stores the payment's row (PENDING) before anything leaves, sends the charge with the gateway
// operation the pay request asks for, and takes the answer into the payment. A lost answer is
// looked up by the merchant transaction id after a pause; a new charge that ends without the
// gateway's charge in hand (no answer, a lookup that found none, an answer without a charge)
// leaves its row owing a reversal, so a charge booked late is reversed, never kept.
class TARVEXPAYMENT_EXPORT GoOnlineTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    GoOnlineTransactionHandler(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IGateway> gateway,
                               UnitOfWork &unitOfWork);
    ~GoOnlineTransactionHandler() override;

    using SleepFunction = std::function<void(std::chrono::milliseconds)>;

    void handleRequest(PayOperationTransactionData &data) override;
    // The PIN pad's serial number, the epoch seconds and a four-digit counter from the last row.
    QString createNewMerchantTransactionId(const QString &serialNumber) const;
    // Never throws for the charge itself: a lost answer is looked up (after the pause); only
    // the lookup's own failure or a request that cannot be built leaves. A capture's or an
    // increment's lookup answers with the charge only when it shows the operation made.
    GatewayDataContracts::ChargeResponse goOnline(const PayOperationTransactionData &data) const;
    // The pause before the lookup of a lost answer (tests make it instant).
    void setSleepFunction(SleepFunction sleep);

private:
    // Stores (or, for a continued pre-authorisation, updates) the payment's row as PENDING;
    // false when the database did not take it.
    bool storeRow(PayOperationTransactionData &data) const;
    // A new charge (authorisation or pre-authorisation) that ended without the gateway's charge
    // in hand stores its row as PENDING_REVERSAL; false when nothing was stored.
    bool oweReversalOfNewCharge(PayOperationTransactionData &data) const;

    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<IGateway> m_gateway;
    UnitOfWork &m_unitOfWork;
    SleepFunction m_sleep;
};

} // namespace tarvex
