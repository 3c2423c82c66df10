#include "TarvexPayment/Controller/Core/Operations/PayOperation/GoOnlineTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/FinishChipTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/OwedReversal.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionDataMapper.h"
#include "TarvexPayment/Controller/Core/SentRequests.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDateTime>
#include <QDebug>

#include <thread>

namespace tarvex {

namespace {

using namespace std::chrono_literals;

// The gateway may have created the charge although its answer was lost: give it time to settle
// before asking for it by the merchant transaction id.
constexpr std::chrono::milliseconds kLookupPause = 5s;

// The row's time in local time with its offset, so that a later run reads the instant it names in
// any time zone (a row written without one is read as local time).
QString rowTime()
{
    return TransactionRepository::storedTime(QDateTime::currentDateTime().addSecs(-1));
}

// The row is written and its request goes now: the settlement measures from here how long it may
// still be on its way (see SentRequests).
bool notedAsSent(bool stored, const Entities::Transaction &row)
{
    if (stored)
        SentRequests::noteSent(row.getmerchantTransactionId(), row.getcreationDateTime());
    return stored;
}

bool isNewCharge(PayOperationTypeEnum::CODE operation)
{
    return operation == PayOperationTypeEnum::AUTHORIZATION || operation == PayOperationTypeEnum::PRE_AUTHORIZATION;
}

bool continuesPreAuthorization(PayOperationTypeEnum::CODE operation)
{
    return operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION
           || operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
}

// A capture or an increment the gateway refused (the pre-authorisation ended there meanwhile, the
// issuer declined the increment) is answered with the pre-authorisation's charge as the gateway
// holds it, whose approval is the pre-authorisation's: the gateway's reasons are what tell the
// host that the operation failed.
void keepRefusalReasons(const GatewayDataContracts::ChargeResponse &response, PayOperationTransactionData &data)
{
    const bool capture = data.payRequest.operationType == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
    qWarning().noquote() << QStringLiteral("The gateway did not make the %1 of the pre-authorisation (NSU %2, HTTP %3)")
                                .arg(capture ? QStringLiteral("capture") : QStringLiteral("increment"),
                                     data.charge->nsu, QString::number(response.statusCode));
    for (const Models::Error &error : response.errors)
        data.errors.push_back(error);
    if (response.errors.empty()) {
        data.errors.emplace_back(response.statusCode, capture ? QStringLiteral("CAPTURA NÃO REALIZADA")
                                                              : QStringLiteral("INCREMENTO NÃO REALIZADO"));
    }
}

// The lookup of a capture's or an increment's lost answer finds the pre-authorisation's charge, and
// says nothing of "captured" or "incremented": the charge itself tells whether the gateway made it,
// as the settlement reads it after a crash. A capture leaves the charge authorised; an increment
// leaves it holding what the row holds since the increment went. Taken for made, the operation
// ends as if its answer had come, and its row keeps what its request sent again is told by. One
// the charge does not show is no answer: it fails, and its row stays pending for the settlement,
// which writes what the gateway holds then (a request still on its way may yet be made).
GatewayDataContracts::ChargeResponse continuationLookedUp(const PayOperationTransactionData &data,
                                                          GatewayDataContracts::ChargeResponse found)
{
    const PayOperationTypeEnum::CODE operation = data.payRequest.operationType;
    if (!found.charge)
        return found;
    if (operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE)
        found.captured = found.charge->chargeStatus == ChargeStatus::AUTHORIZED;
    else if (operation == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION)
        found.incremented = data.transaction && found.charge->transactions.amount == data.transaction->getamount();
    else
        return found;
    if (found.captured || found.incremented)
        return found;
    qWarning().noquote() << QStringLiteral("The pre-authorisation looked up (NSU %1) does not show the %2: it ends "
                                           "failed, and its row is left to the settlement")
                                .arg(found.charge->nsu,
                                     operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE
                                         ? QStringLiteral("capture")
                                         : QStringLiteral("increment"));
    found.charge.reset();
    return found;
}

} // namespace

GoOnlineTransactionHandler::GoOnlineTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                       std::shared_ptr<IGateway> gateway, UnitOfWork &unitOfWork)
    : m_device(std::move(device))
    , m_gateway(std::move(gateway))
    , m_unitOfWork(unitOfWork)
    , m_sleep([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); })
{
}

GoOnlineTransactionHandler::~GoOnlineTransactionHandler() = default;

void GoOnlineTransactionHandler::setSleepFunction(SleepFunction sleep)
{
    m_sleep = std::move(sleep);
}

void GoOnlineTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    // From here on an abort is refused; one accepted before keeps the charge from leaving.
    if (!data.abortState->closeForCharge()) {
        qInfo() << "No charge is sent: the payment was aborted";
        throw AbecsResult(AbecsResult::ST_CANCEL);
    }

    // A chip that decided offline needs no charge.
    if (EntryType::isChip(data.cardData.cardEntryType) && (!data.goOnChipResponse || !data.goOnChipResponse->goOnline))
        return;

    qDebug() << "== GoOnlineTransactionHandler";
    data.setStatus(TransactionStatus::PROCESSING_ONLINE);
    m_device->display(DisplayMessageSettings::processingMessage(), 0, TransactionStatus::PROCESSING_ONLINE,
                      AssetIdEnum::UNDEFINED);

    // No charge leaves without its row: a charge whose row is not stored could neither be
    // settled after a crash nor reversed.
    if (!storeRow(data)) {
        qCritical() << "The transaction row could not be stored; nothing is sent";
        if (isNewCharge(data.payRequest.operationType))
            data.transaction.reset();
        FinishChipTransactionHandler(m_device, m_gateway, &m_unitOfWork).handle(data);
        throw Exception(Exception::CODE(-2001), QStringLiteral("Transaction row could not be stored"));
    }

    GatewayDataContracts::ChargeResponse response;
    try {
        response = goOnline(data);
    } catch (...) {
        qCritical() << "Unable to go online";
    }

    PayOperationTransactionDataMapper::fromChargeResponse(response, data);
    if (data.charge && !data.approvedByGateway() && continuesPreAuthorization(data.payRequest.operationType))
        keepRefusalReasons(response, data);
    if (!data.charge) {
        // The host hears that the sale failed, yet the charge may have reached the gateway and
        // be booked later: the row owes its reversal before anything else can fail.
        oweReversalOfNewCharge(data);
        // The gateway's own reasons come first, so host and PIN pad can tell why.
        for (const Models::Error &error : response.errors)
            data.errors.push_back(error);
        FinishChipTransactionHandler(m_device, m_gateway, &m_unitOfWork).handle(data);
        throw Exception(Exception::CODE(-1957), QString());
    }
}

bool GoOnlineTransactionHandler::oweReversalOfNewCharge(PayOperationTransactionData &data) const
{
    // A continued pre-authorisation's row is the original charge's: reversing it would undo the
    // pre-authorisation the host still holds. The row stays PENDING and the pending-transactions
    // worker brings it up to date from the gateway's charge.
    if (!isNewCharge(data.payRequest.operationType) || !data.transaction)
        return false;
    return OwedReversal::store(data, m_unitOfWork);
}

bool GoOnlineTransactionHandler::storeRow(PayOperationTransactionData &data) const
{
    const PayOperationRequest &request = data.payRequest;
    const std::shared_ptr<TransactionRepository> transactions = m_unitOfWork.Transactions();

    if (isNewCharge(request.operationType)) {
        auto row = std::make_shared<Entities::Transaction>();
        data.transaction = row;
        const QString serialNumber = data.terminalInfo ? data.terminalInfo->serialNumber : QString();
        const QString merchantTransactionId = createNewMerchantTransactionId(serialNumber);
        row->setmerchantTransactionId(merchantTransactionId);
        row->setmerchantChargeId(request.merchantChargeId.isEmpty() ? merchantTransactionId : request.merchantChargeId);
        Mapping::toTransactionEntity(data, *row);
        // The activation's test sale owes its undo from before its request goes: cut off anywhere
        // after that, the settlement undoes whatever the gateway holds of it, and no list ever
        // offers it for a confirmation.
        row->setoperationStatus(request.testSale ? OperationStatus::PENDING_REVERSAL : OperationStatus::PENDING);
        row->setcreationDateTime(rowTime());
        return notedAsSent(transactions->insert(*row).ok, *row);
    }

    if (!data.transaction)
        return false;
    Entities::Transaction &row = *data.transaction;
    row.setoperationStatus(OperationStatus::PENDING);
    row.setchargeStatus(ChargeStatus::UNDEFINED);
    if (request.operationType == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE)
        row.setamount(request.amount);
    else
        row.setamount(row.getamount() + request.amount);
    row.setcreationDateTime(rowTime());
    // The row names the operation sent, before it goes, as its outcome would: killed after the
    // gateway made it and before the outcome is written, the program's next start settles the row
    // from the gateway's charge, and the operation's request sent again is then told by these from
    // another one and answered with its end rather than made twice. Its end is answered to nobody
    // yet. An increment the gateway did not make is taken off the row by the settlement.
    const bool increment = request.operationType == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION;
    row.setoperationType(int(request.operationType));
    row.setincrementAmount(increment ? request.amount : 0);
    row.setincrementMerchantChargeId(increment ? request.merchantChargeId : QString());
    row.setfailedEnd(QString());
    row.setendAnswered(false);
    if (data.originalTransactionStored && row.getId() != 0)
        return notedAsSent(transactions->writeOutcome(row), row);
    return notedAsSent(transactions->insert(row).ok, row);
}

QString GoOnlineTransactionHandler::createNewMerchantTransactionId(const QString &serialNumber) const
{
    quint64 counter = 0;
    if (const std::optional<Entities::Transaction> last = m_unitOfWork.Transactions()->getLast())
        counter = (last->getId() + 1) % 9999;
    return serialNumber + QString::number(QDateTime::currentSecsSinceEpoch())
           + QString::number(counter).rightJustified(4, u'0');
}

GatewayDataContracts::ChargeResponse GoOnlineTransactionHandler::goOnline(const PayOperationTransactionData &data) const
{
    GatewayDataContracts::ChargeRequest request;
    PayOperationTransactionDataMapper::toChargeRequest(data, request);

    try {
        switch (data.payRequest.operationType) {
        case PayOperationTypeEnum::AUTHORIZATION:
            return m_gateway->chargeAuthorization(request);
        case PayOperationTypeEnum::PRE_AUTHORIZATION:
            return m_gateway->chargePreAuthorization(request);
        case PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION:
            request.charge.chargeId = data.transaction ? data.transaction->gettransactionId() : QString();
            return m_gateway->chargeIncrementalPreAuthorization(request);
        case PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE:
            request.charge.originalNsu = data.payRequest.originalNsu;
            return m_gateway->chargeCapture(request);
        default:
            return {};
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "The charge got no answer (" + QString::fromUtf8(e.what())
                                    + "); looking it up by its merchant transaction id";
    } catch (...) {
        qWarning() << "The charge got no answer; looking it up by its merchant transaction id";
    }
    m_sleep(kLookupPause);
    const QString &merchantTransactionId = request.charge.transaction.merchantTransactionId;
    return continuationLookedUp(data, m_gateway->getChargeByMerchantTransactionId(merchantTransactionId));
}

} // namespace tarvex
