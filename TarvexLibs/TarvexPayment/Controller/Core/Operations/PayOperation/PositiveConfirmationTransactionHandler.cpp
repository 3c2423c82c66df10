/*
 * Decides whether the current payment needs its product's confirmation questions and has them
 * asked. The conditions are tested in turn, and the first one not met ends the step without any
 * prompt. Otherwise a shuffled copy of the questions goes, with the payment data, to the
 * ReferralHelper, which the referral step also uses; any result but ST_OK is thrown as an
 * AbecsResult.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PositiveConfirmationTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/Common/ReferralHelper.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include <QDebug>

#include <algorithm>
#include <random>

namespace tarvex {

PositiveConfirmationTransactionHandler::PositiveConfirmationTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                                               ReferralHelper &referralHelper)
    : m_device(std::move(device))
    , m_referralHelper(referralHelper)
{
}

PositiveConfirmationTransactionHandler::~PositiveConfirmationTransactionHandler() = default;

void PositiveConfirmationTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    const std::optional<TmsDataContracts::PrePaymentConditions> &confirmation = data.currentProduct().positiveConfirmation;
    if (!confirmation)
        return;
    if (data.cardData.applicationType != PaymentType::DEBIT)
        return;
    // Without a minimum every amount qualifies. The bound is inclusive: with a minimum of 5000, an
    // amount of 4999 is skipped and 5000 is asked.
    if (confirmation->minAmount && data.payRequest.amount < *confirmation->minAmount)
        return;
    if (confirmation->cardEntryModes.count(data.cardData.cardEntryType) == 0)
        return;

    qDebug() << "== PositiveConfirmationTransactionHandler";
    // The shuffle works on this copy, so the product's own list keeps its order.
    QList<TmsDataContracts::UserInputRequest> questions(confirmation->inputs.begin(), confirmation->inputs.end());
    std::mt19937_64 generator{std::random_device{}()};
    std::shuffle(questions.begin(), questions.end(), generator);

    const AbecsResult result = m_referralHelper.requestReferral(data, questions);
    if (result.code != AbecsResult::ST_OK)
        throw result;
}

} // namespace tarvex
