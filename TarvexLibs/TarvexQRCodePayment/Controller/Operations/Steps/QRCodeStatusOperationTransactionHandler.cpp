/*
 * Follows a QR charge by asking the gateway for its state until the charge settles, the deadline
 * passes, a request fails or an abort comes. handleRequest arms a timer and blocks in a nested
 * event loop; on each timeout checkStatusTransaction either arms the timer again or quits the
 * loop, and onAborted quits it from outside. What those two leave behind, the abort flag, a kept
 * exception and the data's pollingEnd, is turned into a normal return or a throw once the loop has
 * ended. The abort flag is shared between them and is touched under m_mutex.
 */
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeStatusOperationTransactionHandler.h"

#include "TarvexQRCodePayment/Controller/Gateway/IQRCodeGateway.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodePayAbort.h"

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"

#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include <QDebug>
#include <QMetaEnum>
#include <QMutexLocker>

#include <utility>

namespace tarvex {

namespace {

constexpr int kDefaultIntervalSeconds = 1;
constexpr int kDefaultExpirationSeconds = 60;

// Any other status, UNDEFINED included, ends the polling as settled; a pre-authorized charge is
// not final yet and keeps being polled.
bool isWaiting(const QRCodeGatewayDataContracts::Charge &charge)
{
    return charge.chargeStatus == ChargeStatus::PENDING || charge.chargeStatus == ChargeStatus::PRE_AUTHORIZED;
}

} // namespace

QRCodeStatusOperationTransactionHandler::QRCodeStatusOperationTransactionHandler(
    std::shared_ptr<IQRCodeGateway> gateway, std::shared_ptr<IPaymentCallbacks> callbacks, QRCodeTiming timing)
    : m_gateway(std::move(gateway))
    , m_callbacks(std::move(callbacks))
    , m_timing(std::move(timing))
{
    // The next poll is armed after the answer to the last one, so a request slower than the
    // interval cannot make polls pile up.
    m_timer.setSingleShot(true);
    // Queued when the host aborts from another thread: delivered by this step's loop, or by
    // any local loop on the operation's thread such as that of a status request in flight.
    if (m_callbacks)
        connect(m_callbacks.get(), &IPaymentCallbacks::aborted, this,
                &QRCodeStatusOperationTransactionHandler::onAborted);
}

QRCodeStatusOperationTransactionHandler::~QRCodeStatusOperationTransactionHandler() = default;

void QRCodeStatusOperationTransactionHandler::handleRequest(QRCodeOperationTransactionData &data)
{
    qDebug() << "<== Status QRCode Transaction";
    data.setStatus(TransactionStatus::PROCESSING_ONLINE);

    // data.response must be set on entry; its charge may be null.
    const std::shared_ptr<QRCodeGatewayDataContracts::Charge> charge = data.response->charge;
    // Without a QR text there is nothing to scan and so nothing to wait for; the step returns
    // normally and leaves pollingEnd as it was.
    if (charge && charge->transaction.qrCode.isEmpty()) {
        qDebug() << "charge != nullptr && charge->transaction.qrCode.isEmpty(), return";
        return;
    }
    // A charge id alone is enough to poll, so a missing charge ends the step only when the id is
    // missing too.
    if (!charge && data.chargeId.isEmpty()) {
        qDebug() << "No charge to follow, return";
        return;
    }
    if (charge) {
        qDebug().noquote() << "transaction.response->charge->chargeStatus: "
                           << QMetaEnum::fromType<ChargeStatus::CODE>().valueToKey(charge->chargeStatus);
    }

    // When an abort wins, the throw further down leaves a kept exception in place, so it is
    // cleared before a new run.
    m_pollFailure = nullptr;
    const QMetaObject::Connection poll = connect(
        &m_timer, &QTimer::timeout, this, [this, &data] { checkStatusTransaction(data); }, Qt::DirectConnection);
    // The payment's own abort, connected before it is looked at so that none slips past; queued
    // to this step's loop like the host's.
    QMetaObject::Connection paymentAbort;
    if (data.abort) {
        paymentAbort = connect(data.abort.get(), &QRCodePayAbort::abortRequested, this,
                               &QRCodeStatusOperationTransactionHandler::onAborted, Qt::QueuedConnection);
    }
    // Has to come before the timer starts: it sets the interval that start() uses, and the
    // deadline counts from here, not from the first poll.
    setIntervalStatusTimer(data);
    {
        // The lock is released before the loop runs, because the poll and onAborted take the same
        // non-recursive mutex from inside it.
        QMutexLocker lock(&m_mutex);
        if (data.abort && data.abort->requested())
            m_abortRequested = true;
        // An abort kept before the loop still lets one poll tell whether the charge was paid
        // meanwhile; that poll does not wait for the interval.
        if (m_abortRequested)
            m_timer.start(0);
        else
            m_timer.start();
    }
    // A quit() before exec() has no effect, which is why an early abort is carried by the flag and
    // the zero timer.
    m_loop.exec();
    // The poll's lambda refers to the caller's data, so the connection must not outlive this call;
    // a later run would otherwise poll with the old data too.
    disconnect(poll);
    disconnect(paymentAbort);

    std::exception_ptr failure;
    {
        // NotPolled means that no ending was recorded, not that no poll ran: after three PENDING
        // answers it still stands, and an abort then cancels. It must also be NotPolled on entry,
        // as nothing here resets it. A request that threw leaves it alone, so an abort wins over
        // that exception.
        QMutexLocker lock(&m_mutex);
        // An abort that comes once a poll has found the charge settled is too late: the payment
        // ends as the gateway answered.
        const bool aborted = m_abortRequested && data.pollingEnd == QRCodeOperationTransactionData::PollingEnd::NotPolled;
        // Cleared so that this abort does not cancel the next payment run through the same
        // handler.
        m_abortRequested = false;
        if (aborted) {
            lock.unlock();
            data.pollingEnd = QRCodeOperationTransactionData::PollingEnd::Aborted;
            data.setStatus(TransactionStatus::CANCELED);
            throw AbecsResult(AbecsResult::ST_CANCEL);
        }
        failure = std::exchange(m_pollFailure, nullptr);
    }
    if (failure) {
        data.pollingEnd = QRCodeOperationTransactionData::PollingEnd::Failed;
        std::rethrow_exception(failure);
    }
}

void QRCodeStatusOperationTransactionHandler::setIntervalStatusTimer(const QRCodeOperationTransactionData &data)
{
    AcquirerEnum::CODE acquirer = AcquirerEnum::UNDEFINED;
    if (data.payRequest)
        acquirer = data.payRequest->acquirer;
    else if (data.transactionEntity)
        acquirer = static_cast<AcquirerEnum::CODE>(
            Json::valueOfText(Json::acquirerWords(), data.transactionEntity->getacquirerName()));

    const TmsDataContracts::QRCode *scheme = nullptr;
    if (data.emvTables) {
        // The first entry for the acquirer wins; with no match the defaults apply.
        for (const TmsDataContracts::QRCode &candidate : data.emvTables->qrCodes) {
            if (candidate.acquirer == acquirer) {
                scheme = &candidate;
                break;
            }
        }
    }
    // The table counts in seconds and m_timing.second gives the milliseconds one of them lasts.
    // With an interval of 5, an expiration of 120 and a second of 1000, polls are 5000 ms apart
    // and the deadline is 120000 ms from now.
    const qint64 intervalSeconds = scheme ? scheme->checkIntervalSeconds : kDefaultIntervalSeconds;
    const qint64 waitingSeconds = scheme ? scheme->expirationSeconds : kDefaultExpirationSeconds;
    const qint64 second = m_timing.second.count();

    m_deadline = m_timing.currentDateTime().addMSecs(waitingSeconds * second);
    QMutexLocker lock(&m_mutex);
    m_timer.setInterval(static_cast<int>(intervalSeconds * second));
}

void QRCodeStatusOperationTransactionHandler::checkStatusTransaction(QRCodeOperationTransactionData &data)
{
    // The id is taken before the response is replaced below, since the old response may be the one
    // place that holds it.
    QString chargeId = data.chargeId;
    if (chargeId.isEmpty() && data.response->charge)
        chargeId = data.response->charge->id;
    data.response = std::make_shared<QRCodeDataContracts::QRCodeResponse>();

    try {
        // The request runs without m_mutex: a local loop inside it may deliver onAborted on this
        // same thread, which would then block on the held lock.
        data.response = std::make_shared<QRCodeDataContracts::QRCodeResponse>(m_gateway->chargeStatus(chargeId));
    } catch (...) {
        // Kept for after the loop: an exception must not cross the event loop.
        QMutexLocker lock(&m_mutex);
        m_pollFailure = std::current_exception();
        m_loop.quit();
        return;
    }
    const std::shared_ptr<QRCodeGatewayDataContracts::Charge> charge = data.response->charge;
    data.rememberCharge(charge);
    // Read after the answer, so the time the request took counts towards the deadline.
    const QDateTime now = m_timing.currentDateTime();

    QMutexLocker lock(&m_mutex);
    const bool waiting = charge && isWaiting(*charge);
    // Expiry is noticed at a poll, not at the deadline itself: with polls at 5, 10 and 15 s and a
    // deadline of 12 s, the one at 15 s ends the wait. A charge found settled in that late answer
    // still counts as Settled, because that is tested before the deadline.
    if (!m_abortRequested && now < m_deadline && waiting) {
        qDebug() << "Pooling status QRCode Transaction";
        m_timer.start();
        return;
    }
    // An abort is recorded by handleRequest once the loop has ended.
    if (!charge)
        data.pollingEnd = QRCodeOperationTransactionData::PollingEnd::Failed;
    else if (!waiting)
        data.pollingEnd = QRCodeOperationTransactionData::PollingEnd::Settled;
    else if (now >= m_deadline)
        data.pollingEnd = QRCodeOperationTransactionData::PollingEnd::Expired;
    m_loop.quit();
}

// Stopping the timer prevents the next poll. If a request is in flight, its poll still finishes,
// sees the flag and does not start the timer again. A QTimer has to be stopped on its own thread,
// hence the queued delivery of aborts from other threads.
void QRCodeStatusOperationTransactionHandler::onAborted()
{
    QMutexLocker lock(&m_mutex);
    m_abortRequested = true;
    m_timer.stop();
    m_loop.quit();
}

} // namespace tarvex
