#include "TarvexPayment/Controller/Core/Operations/ConfirmOperation/ConfirmOperation.h"

#include "TarvexPayment/Controller/Core/Operations/CancelOperation/InitializeCancelationHandler.h"
#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"
#include "TarvexPayment/Controller/Core/RowWriteBack.h"
#include "TarvexPayment/Controller/Core/SaleLocks.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>

#include <memory>

namespace tarvex {

ConfirmOperation::ConfirmOperation(std::shared_ptr<IGateway> gateway, UnitOfWork &unitOfWork)
    : m_gateway(std::move(gateway)), m_unitOfWork(unitOfWork)
{
}

ConfirmOperation::~ConfirmOperation() = default;

bool ConfirmOperation::validateOperation(const QString &nsu) const
{
    return NsuText::padded(nsu).has_value();
}

LibDataContracts::ConfirmResponse ConfirmOperation::processOperation(const QString &nsu)
{
    qDebug() << "IN == ConfirmOperation";
    LibDataContracts::ConfirmResponse result;

    // Also reached without process(): an NSU that is not 1 to 9 digits never reaches a lookup.
    const std::optional<QString> padded = NsuText::padded(nsu);
    if (!padded)
        throw Exception(Exception::CODE(-1968), NsuText::ruleDescription());

    // The sale is held until the outcome is written: an undo or a cancellation of the same sale
    // waits and finds the confirmation written when it reads the row (the settlement pass leaves
    // the row for its next pass); one that came first has written its outcome before this reads it.
    const std::unique_ptr<SaleLocks::Hold> held = SaleLocks::hold(*padded);
    std::optional<Entities::Transaction> row =
        m_unitOfWork.Transactions()->getByChargeNSU(*padded, TransactionRepository::NsuPurpose::Confirmation);
    if (!row)
        throw Exception(Exception::CODE(-1987), QStringLiteral("Transação '%1' não encontrada").arg(*padded));
    if (row->getoperationStatus() == OperationStatus::PROCESSED && row->getgivenUp())
        throw Exception(Exception::CODE(-1968), InitializeCancelationHandler::givenUpDescription().arg(*padded));
    if (row->getoperationStatus() != OperationStatus::PENDING_CONFIRMATION)
        throw Exception(Exception::CODE(-1968), QStringLiteral("Transação não pode ser confirmada."));

    GatewayDataContracts::ConfirmationRequest request;
    request.chargeId = row->gettransactionId();
    // The chip's final data travel only together: without the second GENERATE AC's tags (a
    // stripe or typed payment) the script results are not sent either.
    if (!row->getemvData2ndGenerate().isEmpty()) {
        request.fncResult = row->getemvData2ndGenerate();
        request.issuerScriptsResult = row->getissuerScriptsResult();
    }

    const GatewayDataContracts::ConfirmationResponse answer = m_gateway->chargeConfirmation(request);

    // Only a confirmation the gateway accepted settles the row. A refused one keeps it awaiting
    // confirmation even when the answer carries the charge, so that it can be confirmed again or
    // settled by the pending-transactions worker.
    if (answer.confirmed && answer.charge) {
        // Only the columns the confirmation decides, on the row as it still stands: an undo, a
        // cancellation or a settlement pass that wrote the row while the gateway answered has the
        // last word, and the confirmation is written only on a row that still awaits it.
        const GatewayDataContracts::TransactionResult &charged = answer.charge->transactions;
        Entities::Transaction confirmed = *row;
        confirmed.setcaptureDateTime(TransactionRepository::storedTime(charged.captureDateTime, row->getcaptureDateTime()));
        confirmed.setoperationStatus(OperationStatus::PROCESSED);
        confirmed.setisCaptured(charged.isCapture);
        const QMap<QString, QVariant> columns =
            RowWriteBack::columnsOf(confirmed, {QStringLiteral("captureDateTime"), QStringLiteral("operationStatus"),
                                                QStringLiteral("isCaptured")});
        const auto awaitsConfirmation = [](const Entities::Transaction &now) {
            return now.getoperationStatus() == OperationStatus::PENDING_CONFIRMATION && !now.getisCanceled()
                   && now.getchargeStatus() != ChargeStatus::CANCELED;
        };
        std::optional<Entities::Transaction> standing;
        switch (RowWriteBack::write(*m_unitOfWork.Transactions(), columns, *row, awaitsConfirmation, &standing)) {
        case RowWriteBack::Result::Written:
            break;
        case RowWriteBack::Result::LeftAsItStands:
            qWarning().noquote() << QStringLiteral("Charge of NSU %1 was confirmed while another operation settled its "
                                                   "row; the row stays as that operation wrote it")
                                        .arg(*padded);
            // Undone, cancelled or owing its reversal meanwhile, the sale does not stand: the
            // confirmation is answered as one that came after the undo, never as a confirmed sale.
            if (standing && (standing->getisCanceled() || standing->getchargeStatus() == ChargeStatus::CANCELED
                             || standing->getoperationStatus() == OperationStatus::PENDING_REVERSAL))
                throw Exception(Exception::CODE(-1968), QStringLiteral("Transação não pode ser confirmada."));
            break;
        case RowWriteBack::Result::Failed:
            qCritical().noquote() << QStringLiteral("Confirmed charge of NSU %1 could not be stored as processed")
                                         .arg(*padded);
            break;
        }
    } else if (answer.charge) {
        qWarning().noquote() << QStringLiteral("Confirmation of NSU %1 refused; the row still awaits confirmation")
                                    .arg(*padded);
    }

    result.errors = answer.errors;
    result.traceKey = answer.traceKey;
    result.statusCode = answer.statusCode;
    result.success = answer.errors.empty() && answer.confirmed;
    result.acquirer = AcquirerEnum::fromString(row->getacquirerName());
    result.confirmed = answer.confirmed;
    // The gateway asks through the charge for fresh EMV tables; the facade reloads them.
    result.needEmvTableUpdate = answer.charge && answer.charge->transactions.needEmvTableUpdate;
    return result;
}

} // namespace tarvex
