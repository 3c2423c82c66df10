/*
 * Fills in the boarding tax from the PIN pad for a product that supports it, and then sets the
 * payment's sub-type.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetBoardingDataTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/Common/SharedOperationFunctions.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

namespace tarvex {

GetBoardingDataTransactionHandler::GetBoardingDataTransactionHandler(std::shared_ptr<IPaymentDevice> device)
    : m_device(std::move(device))
{
}

GetBoardingDataTransactionHandler::~GetBoardingDataTransactionHandler() = default;

void GetBoardingDataTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    // Zero stands for no tax in the request, so only then is the PIN pad asked.
    if (data.payRequest.boardingAmount != 0 || !data.currentProduct().cardRestrictions.supportBoardingTaxFee)
        return;
    const std::optional<quint64> tax =
        SharedOperationFunctions::getNaturalClearData(*m_device, GetClearDataMessageIndex::BOARDING_AMOUNT);
    // No answer leaves the tax at 0, and the sub-type still becomes IATA.
    data.payRequest.boardingAmount = tax.value_or(0);
    data.payRequest.paymentSubType = PaymentSubType::IATA;
}

} // namespace tarvex
