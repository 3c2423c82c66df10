#include "TarvexPayment/Controller/Core/Operations/ConfirmOperation/ConfirmOperation.h"

#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"
#include "TarvexPayment/Controller/Core/RowWriteBack.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>
#include <QHash>

#include <memory>
#include <mutex>

namespace tarvex {

namespace {

// One confirmation of a charge at a time, process-wide (screens, point-of-sale files and the
// local API each make their own operation object): the second reads the row only after the
// first has written its outcome, so it never sends the same confirmation again.
class NsuLocks
{
public:
    std::shared_ptr<std::mutex> lockOf(const QString &nsu)
    {
        std::lock_guard guard(m_mutex);
        std::shared_ptr<std::mutex> &lock = m_locks[nsu];
        if (!lock)
            lock = std::make_shared<std::mutex>();
        return lock;
    }
    // Forgets the NSU's lock once no confirmation holds it any more.
    void release(const QString &nsu, std::shared_ptr<std::mutex> &lock)
    {
        std::lock_guard guard(m_mutex);
        lock.reset();
        const auto it = m_locks.find(nsu);
        if (it != m_locks.end() && it->use_count() == 1)
            m_locks.erase(it);
    }

private:
    std::mutex m_mutex;
    QHash<QString, std::shared_ptr<std::mutex>> m_locks;
};

NsuLocks &nsuLocks()
{
    static NsuLocks locks;
    return locks;
}

// Holds the NSU's lock for one confirmation.
class ConfirmationOfNsu
{
public:
    explicit ConfirmationOfNsu(const QString &nsu) : m_nsu(nsu), m_lock(nsuLocks().lockOf(nsu)) { m_lock->lock(); }
    ~ConfirmationOfNsu()
    {
        m_lock->unlock();
        nsuLocks().release(m_nsu, m_lock);
    }
    ConfirmationOfNsu(const ConfirmationOfNsu &) = delete;
    ConfirmationOfNsu &operator=(const ConfirmationOfNsu &) = delete;

private:
    QString m_nsu;
    std::shared_ptr<std::mutex> m_lock;
};

} // namespace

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

    const ConfirmationOfNsu serialised(*padded);
    std::optional<Entities::Transaction> row =
        m_unitOfWork.Transactions()->getByChargeNSU(*padded, TransactionRepository::NsuPurpose::Confirmation);
    if (!row)
        throw Exception(Exception::CODE(-1987), QStringLiteral("Transação '%1' não encontrada").arg(*padded));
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
        confirmed.setcaptureDateTime(charged.captureDateTime);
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
            // Undone or cancelled meanwhile, the sale does not stand: the confirmation is answered
            // as one that came after the undo, never as a confirmed sale.
            if (standing && (standing->getisCanceled() || standing->getchargeStatus() == ChargeStatus::CANCELED))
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
