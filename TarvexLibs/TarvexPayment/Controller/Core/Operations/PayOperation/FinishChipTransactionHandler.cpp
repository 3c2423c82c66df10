#include "TarvexPayment/Controller/Core/Operations/PayOperation/FinishChipTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/OwedReversal.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionDataMapper.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include "TarvexCommon/Enums/AuthorizationResponseCode.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>

#include <exception>

namespace tarvex {

namespace {

bool continuesPreAuthorization(PayOperationTypeEnum::CODE operation)
{
    return operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION
           || operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
}

// The issuer's response code as the card must see it: tag 8A of the issuer data, whose value
// is the code's text in hexadecimal ("3030" is "00"); else the gateway's own code.
QString responseCodeForCard(const GatewayDataContracts::TransactionResult &transaction)
{
    const EmvTags issuerData(transaction.card.issuerScript);
    const QString tag8A = issuerData[EmvTags::TAG_8A];
    if (!tag8A.isEmpty())
        return QString::fromLatin1(QByteArray::fromHex(tag8A.toLatin1()));
    return transaction.authorizationResponseCode;
}

} // namespace

Exception FinishChipTransactionHandler::preAuthorizationUndone(PayOperationTypeEnum::CODE operation)
{
    const bool capture = operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
    return Exception(Exception::CODE(kPreAuthorizationUndone),
                     QStringLiteral("O cartão não concluiu %1 (recusou no fim ou foi retirado antes): a "
                                    "pré-autorização foi desfeita inteira e não garante mais nenhum valor. Faça uma "
                                    "nova pré-autorização se ainda precisar dela.")
                         .arg(capture ? QStringLiteral("a captura") : QStringLiteral("o incremento")),
                     QStringLiteral("PRÉ-AUTORIZAÇÃO DESFEITA"),
                     QStringLiteral("PRÉ-AUTORIZAÇÃO DESFEITA: O CARTÃO NÃO CONCLUIU %1")
                         .arg(capture ? QStringLiteral("A CAPTURA") : QStringLiteral("O INCREMENTO")));
}

FinishChipTransactionHandler::FinishChipTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                           std::shared_ptr<IGateway> gateway, UnitOfWork *unitOfWork)
    : m_device(std::move(device))
    , m_gateway(std::move(gateway))
    , m_unitOfWork(unitOfWork)
{
}

FinishChipTransactionHandler::~FinishChipTransactionHandler() = default;

void FinishChipTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    if (!EntryType::isChip(data.cardData.cardEntryType))
        return;

    qDebug() << "== Finish Chip";
    FinishChipResponse response;
    try {
        response = finishChip(data);
    } catch (...) {
        // The card was pulled or the link broke after the gateway approved: the card never
        // confirmed the charge, so it is owed back just as after a refusal; an operation the gateway
        // did not make owes nothing.
        if (data.approvedByGateway()) {
            arrangeReversal(data);
            if (data.undonePreAuthorization)
                throw preAuthorizationUndone(data.payRequest.operationType);
        }
        throw;
    }
    response.request = nullptr; // the request ends with finishChip
    data.finishChipResponse = std::make_unique<FinishChipResponse>(response);

    const bool cardCompleted = response.result.code == AbecsResult::ST_OK && response.approved;
    if (!cardCompleted && data.approvedByGateway()) {
        arrangeReversal(data);
        // The pre-authorisation released by it is what the point of sale must hear of.
        if (data.undonePreAuthorization)
            throw preAuthorizationUndone(data.payRequest.operationType);
        // A failed command tells its own reason; a refusal is the card's.
        if (response.result.code != AbecsResult::ST_OK)
            throw response.result;
        throw Exception(Exception::CODE(-1962), QString());
    }

    sendAdvice(data);
    if (response.result.code != AbecsResult::ST_OK)
        throw response.result;
}

void FinishChipTransactionHandler::arrangeReversal(PayOperationTransactionData &data) const
{
    data.setStatus(TransactionStatus::PROCESSING_REVERSION);
    data.reversalChargeId = data.charge->id;
    data.reversionReason = ReversionReason::FNC_DENIAL;
    if (continuesPreAuthorization(data.payRequest.operationType)) {
        const bool capture = data.payRequest.operationType == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
        qWarning().noquote() << QStringLiteral("The card did not complete the %1 of NSU %2: the pre-authorisation is "
                                               "reversed whole")
                                    .arg(capture ? QStringLiteral("capture") : QStringLiteral("increment"),
                                         data.charge->nsu);
        data.undonePreAuthorization = data.charge;
        data.captured = false;
        data.incremented = false;
        if (data.transaction) {
            // The end the operation asked is told by is written with the reversal it owes, in the
            // same write: a crash in between would keep the pre-authorisation undone with its
            // capture or increment standing for its request sent again.
            const Exception undone = preAuthorizationUndone(data.payRequest.operationType);
            std::vector<Models::Error> told = data.errors;
            told.emplace_back(undone);
            Entities::Transaction &row = *data.transaction;
            row.setincrementAmount(0);
            row.setincrementMerchantChargeId(QString());
            row.setfailedEnd(Mapping::failedEndText(data.payRequest.amount, data.payRequest.merchantChargeId, told,
                                                    undone.operatorMessage()));
        }
    }
    data.charge.reset();
    if (m_unitOfWork)
        OwedReversal::store(data, *m_unitOfWork);
}

FinishChipResponse FinishChipTransactionHandler::finishChip(const PayOperationTransactionData &data) const
{
    FinishChipRequest request;
    if (data.charge) {
        const GatewayDataContracts::TransactionResult &transaction = data.charge->transactions;
        const TmsDataContracts::Aid &aid = data.currentAid();
        request.hostResponded = true;
        request.approved = transaction.isApproved;
        request.authorizationResponseCode = responseCodeForCard(transaction);
        request.issuerData = transaction.card.issuerScript;
        request.approvedTagList = aid.approvedFncEmvTags;
        request.declinedTagList = aid.deniedFncEmvTags;
        request.extraTags.add(EmvTags::TAG_9F26, QString());
    }
    FinishChipResponse response = m_device->finishChip(request);
    response.request = nullptr;
    return response;
}

void FinishChipTransactionHandler::sendAdvice(const PayOperationTransactionData &data) const
{
    if (!data.currentAcquirerEmvTable().acquirerRestrictions.report1stGenerateAcError)
        return;
    if (data.cardData.cardEntryType != EntryType::EMV)
        return;
    try {
        if (data.charge) {
            const AuthorizationResponseCode code(data.charge->transactions.authorizationResponseCode, Models::CardData());
            if (code.code() != AuthorizationResponseCode::TIMEOUT)
                return;
        }
        GatewayDataContracts::DeniedAdviceRequest advice;
        PayOperationTransactionDataMapper::toDeniedAdviceRequest(data, advice);
        m_gateway->chargeDeniedAdvice(advice);
    } catch (...) {
        qCritical() << "Unable to send advice request to gateway";
    }
}

} // namespace tarvex
