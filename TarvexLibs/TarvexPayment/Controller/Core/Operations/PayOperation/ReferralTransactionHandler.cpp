#include "TarvexPayment/Controller/Core/Operations/PayOperation/ReferralTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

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

void ReferralTransactionHandler::handleRequest(PayOperationTransactionData &)
{
}

} // namespace tarvex
