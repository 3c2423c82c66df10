/*
 * Carries a payment whose charge came back with questions through a second round at the gateway.
 * The answers are gathered through the ReferralHelper into the payment data, the request is
 * rebuilt from that data, and its response is mapped back over it. The first charge stays in
 * data.charge until then, because its id is needed for the second request and for an owed
 * reversal. Both failure paths store that reversal when a unit of work was given.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/ReferralTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/Common/ReferralHelper.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/FinishChipTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/OwedReversal.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionDataMapper.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>

namespace tarvex {

ReferralTransactionHandler::ReferralTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                       std::shared_ptr<IGateway> gateway, ReferralHelper &referralHelper,
                                                       UnitOfWork *unitOfWork)
    : m_device(std::move(device))
    , m_gateway(std::move(gateway))
    , m_referralHelper(referralHelper)
    , m_unitOfWork(unitOfWork)
{
}

ReferralTransactionHandler::~ReferralTransactionHandler() = default;

void ReferralTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    if (!data.charge || data.charge->transactions.referral.isEmpty())
        return;

    qDebug() << "== ReferralTransactionHandler";
    const QList<TmsDataContracts::UserInputRequest> questions = data.charge->transactions.referral;
    const AbecsResult result = m_referralHelper.requestReferral(data, questions);
    // Shown before the result is examined, so the prompt is replaced on the refused path as well.
    m_device->display(DisplayMessageSettings::processingMessage(), 0, TransactionStatus::PROCESSING_ONLINE,
                      AssetIdEnum::UNDEFINED);

    if (result.code != AbecsResult::ST_OK) {
        // The first charge stands at the gateway: without the answers it is owed back.
        data.setStatus(TransactionStatus::PROCESSING_REVERSION);
        // The id has to be taken before the reset below, which destroys the charge holding it.
        data.reversalChargeId = data.charge->id;
        data.reversionReason = ReversionReason::REFERRAL_ABORTED;
        data.charge.reset();
        if (m_unitOfWork)
            OwedReversal::store(data, *m_unitOfWork);
        throw result;
    }

    GatewayDataContracts::ChargeResponse response;
    try {
        response = goOnline(data);
    } catch (...) {
        // The exception ends here: the response stays default-constructed and goes through the
        // same mapping as a real one.
        qCritical() << "Unable to go online again.";
        // Whether the second request reached the gateway is unknown: the row owes a reversal
        // of the charge it names.
        if (data.transaction) {
            // goOnline takes the data as const, so data.charge is still the first charge here.
            data.transaction->settransactionId(data.charge->id);
            data.transaction->setoperationStatus(OperationStatus::PENDING_REVERSAL);
        }
        if (m_unitOfWork)
            OwedReversal::store(data, *m_unitOfWork);
    }

    PayOperationTransactionDataMapper::fromChargeResponse(response, data);
    if (!data.charge) {
        for (const Models::Error &error : response.errors)
            data.errors.push_back(error);
        // The chip step must run before the throw, which ends this handler. The gateway's errors
        // are already in data.errors by then.
        FinishChipTransactionHandler(m_device, m_gateway, m_unitOfWork).handle(data);
        throw Exception(Exception::CODE(-1957), QString());
    }
}

// Needs data.charge to be set, as it is dereferenced unchecked.
GatewayDataContracts::ChargeResponse ReferralTransactionHandler::goOnline(const PayOperationTransactionData &data) const
{
    GatewayDataContracts::ChargeRequest request;
    PayOperationTransactionDataMapper::toChargeRequest(data, request);
    // Assigned after the mapping, so the first charge's id stands whatever the mapping filled in.
    request.charge.chargeId = data.charge->id;
    return m_gateway->chargeReferral(request);
}

} // namespace tarvex
