/*
 * Runs the fleet-data step of a payment by handing it to an implementation chosen from the card's
 * entry type and brand, so both must already be in the card data when it starts. A card without an
 * implementation passes through unchanged.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetAutomobileDataTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperation/AleloGetAutomobileData.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

namespace tarvex {

GetAutomobileDataTransactionHandler::GetAutomobileDataTransactionHandler(std::shared_ptr<IPaymentDevice> device)
    : m_device(std::move(device))
{
}

GetAutomobileDataTransactionHandler::~GetAutomobileDataTransactionHandler() = default;

std::unique_ptr<BaseGetAutomobileData>
GetAutomobileDataTransactionHandler::getImplementation(const PayOperationTransactionData &data) const
{
    if (data.cardData.cardEntryType == EntryType::EMV && data.cardData.brand == CardBrandEnum::ALELO)
        return std::make_unique<AleloGetAutomobileData>(m_device);
    return nullptr;
}

void GetAutomobileDataTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    std::unique_ptr<BaseGetAutomobileData> implementation = getImplementation(data);
    if (!implementation)
        return;
    implementation->process(data);
    // Set only after process returns, so an exception thrown there leaves the request's sub-type
    // as it was.
    data.payRequest.paymentSubType = PaymentSubType::VOUCHER_VEHICLE;
}

} // namespace tarvex
