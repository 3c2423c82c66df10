#include "TarvexPayment/Controller/Core/Operations/CancelOperation/InitializeCancelationHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/OwedReversalRule.h"
#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>

namespace tarvex {

namespace {

Exception refusal(int code, const QString &description, const QString &nsu)
{
    return Exception(Exception::CODE(code), description.arg(nsu));
}

} // namespace

InitializeCancelationHandler::InitializeCancelationHandler(std::shared_ptr<IPaymentDevice> device,
                                                           std::shared_ptr<IGateway> gateway, UnitOfWork &unitOfWork)
    : m_device(std::move(device)), m_gateway(std::move(gateway)), m_unitOfWork(unitOfWork)
{
}

InitializeCancelationHandler::~InitializeCancelationHandler() = default;

void InitializeCancelationHandler::handleRequest(CancelOperationTransactionData &data)
{
    qDebug() << "IN == InitializeCancelationHandler";
    searchTransaction(data);
    selectAcquirer(data);
}

void InitializeCancelationHandler::searchTransaction(CancelOperationTransactionData &data) const
{
    data.setStatus(CancelationStatus::VALIDATING_NSU);
    m_device->display(QStringLiteral("BUSCANDO TRANSAÇÃO..."), 0, TransactionStatus::UNDEFINED,
                      AssetIdEnum::UNDEFINED);

    // Rows and the gateway know an NSU as nine digits: "123" is looked up as "000000123", and
    // text that is no NSU reaches neither the database nor the gateway.
    const std::optional<QString> padded = NsuText::padded(data.cancelRequest.nsu);
    if (!padded)
        throw Exception(Exception::CODE(-1968), NsuText::ruleDescription());
    const QString &nsu = *padded;
    const bool reversal = data.cancelRequest.isReversal;

    // An undo reaches the sale still waiting for its confirmation, a cancellation the approved
    // charge: an older row holding the same NSU is not the one meant.
    const auto purpose = reversal ? TransactionRepository::NsuPurpose::Confirmation
                                  : TransactionRepository::NsuPurpose::Cancellation;
    std::optional<Entities::Transaction> stored = m_unitOfWork.Transactions()->getByChargeNSU(nsu, purpose);
    if (stored) {
        refuseSettled(*stored, reversal, nsu);
        if (stored->getentryMode() == EntryType::QR_CODE)
            throw Exception(Exception::CODE(-1947));
    } else {
        if (reversal)
            throw refusal(-1987, QStringLiteral("Transação '%1' não encontrada."), nsu);
        // A charge the gateway knows but this terminal never stored is cancelled all the same.
        stored.emplace();
    }

    const GatewayDataContracts::ChargeResponse answer = m_gateway->getChargeById(nsu);
    if (!answer.errors.empty() || !answer.charge || answer.charge->chargeStatus == ChargeStatus::NOT_AUTHORIZED)
        throw refusal(-1987, QStringLiteral("Transação '%1' não encontrada"), nsu);
    // A stored sale is cancelled only as its own charge: another charge's answer must neither
    // be written over the row nor be cancelled in its place.
    if (stored->getId() != 0 && !OwedReversalRule::isRowsCharge(*stored, *answer.charge, "looked-up"))
        throw refusal(-1987, QStringLiteral("Transação '%1' não encontrada"), nsu);

    auto refreshed = std::make_shared<Entities::Transaction>(*stored);
    Mapping::toTransactionEntity(*answer.charge, *refreshed, false);
    // The gateway has now told what it holds: a cancellation cut off before its outcome was stored
    // waits for nothing any more (one sent by this cancellation marks the row again).
    refreshed->setcancelationSent(false);
    data.transaction = refreshed;
    // What the chain writes later goes on this row as it then stands, as read here.
    if (stored->getId() != 0)
        data.stored = *stored;

    if (refreshed->getisCanceled()) {
        // Settled: the finalisation stores the row as the gateway knows it.
        refreshed->setoperationStatus(OperationStatus::PROCESSED);
        throw refusal(-1950, QStringLiteral("Transação '%1' já cancelada"), nsu);
    }
    if (!reversal && refreshed->getneedCompletion())
        throw refusal(-1941, QStringLiteral("Transação '%1' não confirmada."), nsu);

    data.charge = answer.charge;
}

QString InitializeCancelationHandler::givenUpDescription()
{
    return QStringLiteral("Transação '%1' abandonada sem confirmação: o prazo de resolução da adquirente acabou.");
}

void InitializeCancelationHandler::refuseSettled(const Entities::Transaction &row, bool reversal, const QString &nsu)
{
    if (row.getisCanceled())
        throw refusal(-1950, QStringLiteral("Transação '%1' já cancelada"), nsu);
    // Given up by the settlement after its acquirer's resolution period: never confirmed, and no
    // longer the terminal's to undo.
    if (reversal && row.getoperationStatus() == OperationStatus::PROCESSED && row.getgivenUp())
        throw refusal(-1968, givenUpDescription(), nsu);
    if (reversal && row.getoperationStatus() == OperationStatus::PROCESSED)
        throw refusal(-1949, QStringLiteral("Não foi possível desfazer. Transação '%1' já confirmada."), nsu);
}

void InitializeCancelationHandler::selectAcquirer(CancelOperationTransactionData &data) const
{
    const AcquirerEnum::CODE acquirer =
        data.transaction ? AcquirerEnum::fromString(data.transaction->getacquirerName()) : AcquirerEnum::UNDEFINED;
    for (const TmsDataContracts::AcquirerEmvTable &table : data.emvTables.emvTables) {
        if (table.acquirer == acquirer) {
            data.acquirerEmvTable = &table;
            return;
        }
    }
    throw Exception(Exception::CODE(-1955));
}

} // namespace tarvex
