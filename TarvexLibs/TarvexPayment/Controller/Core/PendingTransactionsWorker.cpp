#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"

#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/OwedReversalRule.h"
#include "TarvexPayment/Controller/Core/SaleLocks.h"
#include "TarvexPayment/Controller/Core/SentRequests.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include "TarvexCommon/Controller/Common/LibraryVersion.h"
#include "TarvexPayment/Controller/Core/Operations/Receipt.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Enums/PayOperationTypeEnum.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace tarvex {
namespace {

using GatewayDataContracts::Charge;
using GatewayDataContracts::TransactionResult;

// The stored values a write or a removal is conditioned on: a payment, cancellation or
// confirmation that changed the row since the pass read it has the last word. A write leaves out
// whether the row's end was answered (see TransactionRepository::columnsWrittenBack): the point of
// sale may collect that end while the pass waits for the gateway.
SqlCondition unchangedSince(const Entities::Transaction &read)
{
    return TransactionRepository::unchangedSince(read);
}

QDateTime readCreationTime(const Entities::Transaction &transaction)
{
    return QDateTime::fromString(transaction.getcreationDateTime(), Qt::ISODateWithMs);
}

// Names the request that wrote the row: a later request on the same row writes another time.
QString requestKey(const Entities::Transaction &transaction)
{
    return transaction.getmerchantTransactionId() + QLatin1Char('\n') + transaction.getcreationDateTime();
}

qint64 msecsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// A pre-authorisation the gateway holds cancelled (undone, or ended there): no capture or increment
// can be made on it any more.
bool nothingCanBeMadeOn(const Entities::Transaction &charged)
{
    return charged.getisCanceled() || charged.getchargeStatus() == ChargeStatus::CANCELED;
}

// The end of a capture or an increment cut off before its outcome was stored, that the gateway did
// not make because the pre-authorisation had ended there: the refusal's own words were lost with
// its answer, so it is told in the terminal's, with the code of an operation on a charge that is no
// longer pre-authorised.
QString notMadeOnAnEndedPreAuthorization(const Entities::Transaction &read)
{
    const bool capture = read.getoperationType() == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
    const QString words = capture ? QStringLiteral("CAPTURA NÃO REALIZADA") : QStringLiteral("INCREMENTO NÃO REALIZADO");
    Models::Error error(-1968, words);
    error.description = QStringLiteral("A pré-autorização '%1' terminou no gateway (expirou ou foi cancelada) antes "
                                       "d%2: nada foi cobrado. Faça uma nova pré-autorização se ainda precisar dela.")
                            .arg(read.getchargeNsu(), capture ? QStringLiteral("a captura") : QStringLiteral("o incremento"));
    return Mapping::failedEndText(capture ? read.getamount() : read.getincrementAmount(),
                                  capture ? QString() : read.getincrementMerchantChargeId(), {error}, words);
}

// Runs `step`, turning every error into a log line so that no error of one row ends the thread.
template<typename Step>
bool guarded(const char *what, const Entities::Transaction &transaction, Step step)
{
    try {
        step();
        return true;
    } catch (const Exception &error) {
        qCritical().noquote() << QStringLiteral("%1 of transaction %2 failed: %3")
                                     .arg(QLatin1String(what), transaction.getmerchantTransactionId(),
                                          QString::fromUtf8(error.what()));
    } catch (const std::exception &error) {
        qCritical().noquote() << QStringLiteral("%1 of transaction %2 failed: %3")
                                     .arg(QLatin1String(what), transaction.getmerchantTransactionId(),
                                          QString::fromUtf8(error.what()));
    } catch (...) {
        qCritical().noquote() << QStringLiteral("%1 of transaction %2 failed with an unknown error")
                                     .arg(QLatin1String(what), transaction.getmerchantTransactionId());
    }
    return false;
}

// Holds the row's sale for the pass's work on it (SaleLocks), and takes the row as it stands under
// the hold. False when another operation acts on the sale (a confirmation, an undo, a cancellation
// at the gateway) or the row is no longer unfinished: the pass leaves it, and a later pass reads
// what that operation wrote.
bool holdRow(UnitOfWork &unitOfWork, Entities::Transaction &transaction, std::unique_ptr<SaleLocks::Hold> &hold)
{
    if (transaction.getchargeNsu().isEmpty())
        return true;
    hold = SaleLocks::tryHold(transaction.getchargeNsu());
    if (!hold) {
        qDebug().noquote() << "Another operation acts on the sale, left for the next pass:"
                           << transaction.getmerchantTransactionId();
        return false;
    }
    const std::vector<Entities::Transaction> now =
        unitOfWork.Transactions()->getAll({QStringLiteral("WHERE id=?"), {transaction.getId()}});
    if (now.empty())
        return false;
    const int state = now.front().getoperationStatus();
    if (state != OperationStatus::PENDING && state != OperationStatus::PENDING_REVERSAL
        && state != OperationStatus::PENDING_CONFIRMATION && !now.front().getcancelationSent())
        return false;
    transaction = now.front();
    return true;
}

} // namespace

PendingTransactionsWorker::PendingTransactionsWorker(IGateway &gateway, UnitOfWork &unitOfWork,
                                                     const TmsDataContracts::EmvTablesResponse &emvTables)
    : m_clock([]() { return QDateTime::currentDateTime(); })
    , m_monotonicClock([]() { return std::chrono::steady_clock::now(); })
    , m_emvTables(emvTables)
    , m_gateway(gateway)
    , m_unitOfWork(unitOfWork)
{
}

PendingTransactionsWorker::~PendingTransactionsWorker()
{
    {
        QMutexLocker lock(&m_mutex);
        m_running = false;
        m_waitCondition.wakeAll();
    }
    QThread::wait();
}

void PendingTransactionsWorker::start()
{
    QMutexLocker lock(&m_mutex);
    m_running = true;
    ++m_startGeneration;
    if (m_threadActive)
        return; // the thread sees the flag and goes on with its cycles
    m_threadActive = true;
    lock.unlock();
    // A thread that has already decided to end may still be returning from run().
    QThread::wait();
    QThread::start();
}

void PendingTransactionsWorker::stop()
{
    {
        QMutexLocker lock(&m_mutex);
        m_running = false;
    }
    m_waitCondition.wakeAll();
}

bool PendingTransactionsWorker::isProcessing() const
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

void PendingTransactionsWorker::setEmvTables(const TmsDataContracts::EmvTablesResponse &emvTables)
{
    QMutexLocker lock(&m_mutex);
    m_emvTables = emvTables;
}

void PendingTransactionsWorker::setWaitTime(unsigned long milliseconds)
{
    QMutexLocker lock(&m_mutex);
    m_waitTime = milliseconds;
}

void PendingTransactionsWorker::setRequestTimeout(qint64 milliseconds)
{
    QMutexLocker lock(&m_mutex);
    m_requestTimeoutMs = milliseconds;
}

void PendingTransactionsWorker::setClock(Clock clock)
{
    QMutexLocker lock(&m_mutex);
    m_clock = std::move(clock);
}

void PendingTransactionsWorker::setMonotonicClock(MonotonicClock clock)
{
    QMutexLocker lock(&m_mutex);
    m_monotonicClock = std::move(clock);
}

void PendingTransactionsWorker::setQRCodeSettlement(QRCodeSettlement settlement)
{
    QMutexLocker lock(&m_mutex);
    m_qrCodeSettlement = std::move(settlement);
}

QDateTime PendingTransactionsWorker::now() const
{
    Clock clock;
    {
        QMutexLocker lock(&m_mutex);
        clock = m_clock;
    }
    return clock();
}

std::chrono::steady_clock::time_point PendingTransactionsWorker::monotonicNow() const
{
    MonotonicClock clock;
    {
        QMutexLocker lock(&m_mutex);
        clock = m_monotonicClock;
    }
    return clock();
}

TmsDataContracts::EmvTablesResponse PendingTransactionsWorker::emvTables() const
{
    QMutexLocker lock(&m_mutex);
    return m_emvTables;
}

void PendingTransactionsWorker::run()
{
    // Whatever ends the thread, a later start() must be able to start it again.
    struct EndOfThread
    {
        PendingTransactionsWorker &worker;
        ~EndOfThread()
        {
            QMutexLocker lock(&worker.m_mutex);
            worker.m_threadActive = false;
        }
    } endOfThread{*this};

    for (;;) {
        quint64 generation = 0;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_running)
                return;
            generation = m_startGeneration;
        }

        updatePendingTransactionsList();
        if (m_transactions.empty()) {
            QMutexLocker lock(&m_mutex);
            // A start() since the rows were read may have left new ones: look again.
            if (m_startGeneration != generation)
                continue;
            m_running = false;
            return;
        }

        processPendingTransactions();

        QMutexLocker lock(&m_mutex);
        if (!m_running)
            return;
        m_waitCondition.wait(&m_mutex, m_waitTime);
        if (!m_running)
            return;
    }
}

void PendingTransactionsWorker::updatePendingTransactionsList()
{
    m_transactions = m_unitOfWork.Transactions()->getUnsettled();
}

void PendingTransactionsWorker::processPendingTransactions()
{
    m_rowsChanged = false;
    noteLoadedRowsSeen();
    for (Entities::Transaction &transaction : m_transactions) {
        std::unique_ptr<SaleLocks::Hold> hold;
        bool held = false;
        guarded("Reading", transaction, [&]() { held = holdRow(m_unitOfWork, transaction, hold); });
        if (!held)
            continue;
        if (transaction.getentryMode() == EntryType::QR_CODE) {
            guarded("Settling", transaction, [&]() { settleQRCodeRow(transaction); });
            continue;
        }
        const Entities::Transaction read = transaction;
        if (!guarded("Settling", transaction, [&]() { processPending(transaction); }))
            transaction = read; // the row stays as stored, for the next cycle
    }
    updatePendingConfirmationTransactions();
    if (m_rowsChanged.exchange(false))
        emit rowsChanged();
}

void PendingTransactionsWorker::settleQRCodeRow(const Entities::Transaction &transaction)
{
    QRCodeSettlement settlement;
    {
        QMutexLocker lock(&m_mutex);
        settlement = m_qrCodeSettlement;
    }
    if (!settlement) {
        qDebug().noquote() << "No QR-code settlement here: the QR-code sale is left for a later pass:"
                           << transaction.getchargeNsu();
        return;
    }
    if (settlement(transaction, m_unitOfWork))
        m_rowsChanged = true;
}

void PendingTransactionsWorker::processPending(Entities::Transaction &transaction) const
{
    const Entities::Transaction read = transaction;
    const GatewayDataContracts::ChargeResponse answer =
        m_gateway.getChargeByMerchantTransactionId(transaction.getmerchantTransactionId());
    if (!answer.success)
        return;

    const int state = transaction.getoperationStatus();
    // Settled but for a cancellation whose outcome was never stored (the program ended between the
    // gateway's answer and its write): only the gateway's charge tells whether it was cancelled.
    const bool onlyItsCancelation = transaction.getcancelationSent() && state != OperationStatus::PENDING
                                    && state != OperationStatus::PENDING_REVERSAL
                                    && state != OperationStatus::PENDING_CONFIRMATION;
    if (!answer.charge && onlyItsCancelation) {
        // A charge the gateway does not know was cancelled by nobody: the row stays as it is.
        transaction.setcancelationSent(false);
        qWarning().noquote() << QStringLiteral("Transaction %1, whose cancellation's outcome was not stored, is not "
                                               "known to the gateway; it stays as stored")
                                    .arg(read.getmerchantTransactionId());
        if (m_unitOfWork.Transactions()->update({{QStringLiteral("cancelationSent"), false}}, unchangedSince(read)))
            m_rowsChanged = true;
        return;
    }
    if (!answer.charge) {
        // The gateway does not know the charge: one whose row is younger than the request time-out
        // may still be on its way, and stays for a later cycle.
        const qint64 timeoutMs = requestTimeoutMs();
        if (mayStillBeOnItsWay(transaction)) {
            qDebug().noquote() << "Charge not found yet, transaction kept:" << transaction.getmerchantTransactionId();
            return;
        }
        // A sale the terminal still listed goes for good: whoever looks for it later finds why
        // in the log.
        const std::shared_ptr<TransactionRepository> transactions = m_unitOfWork.Transactions();
        if (!transactions->deleteAll(unchangedSince(read))) {
            qWarning().noquote() << QStringLiteral("Transaction %1 the gateway does not know could not be removed")
                                        .arg(read.getmerchantTransactionId());
            return;
        }
        // Only a read that finds the row gone tells that this pass removed it; a read that failed
        // tells nothing, and the row may well still be there.
        const std::optional<bool> stored = transactions->isStored(read.getId());
        if (!stored) {
            qWarning().noquote() << QStringLiteral("Transaction %1 the gateway does not know could not be read back "
                                                   "after its removal was asked; it is not reported as removed")
                                        .arg(read.getmerchantTransactionId());
            return;
        }
        if (*stored) {
            qDebug().noquote() << "Transaction changed while it was looked up, kept:" << read.getmerchantTransactionId();
            return;
        }
        m_rowsChanged = true;
        qWarning().noquote()
            << QStringLiteral("Transaction dropped: NSU %1, merchant transaction id %2, amount %3 (cents), state %4; "
                              "reason: the gateway does not know its charge, and the row is older than the "
                              "request time-out (%5 s)")
                   .arg(read.getchargeNsu().isEmpty() ? QStringLiteral("none") : read.getchargeNsu(),
                        read.getmerchantTransactionId(), QString::number(read.getamount()),
                        QString::number(read.getoperationStatus()), QString::number(timeoutMs / 1000));
        return;
    }

    const std::shared_ptr<Charge> charge = answer.charge;
    // A lookup that answers another charge must not rewrite this row: the next pass asks again.
    if (!OwedReversalRule::isRowsCharge(transaction, *charge, "looked-up"))
        return;

    const bool owed = transaction.getoperationStatus() == OperationStatus::PENDING_REVERSAL;
    std::optional<ReversionReason::CODE> reversal;
    if (onlyItsCancelation) {
        // The row takes what the gateway holds, cancelled or still standing, and stays processed.
        qInfo().noquote() << QStringLiteral("The cancellation of transaction %1 (NSU %2), cut off before its outcome "
                                            "was stored, is settled by the gateway: %3")
                                 .arg(transaction.getmerchantTransactionId(), transaction.getchargeNsu(),
                                      charge->transactions.isCanceled || charge->chargeStatus == ChargeStatus::CANCELED
                                          ? QStringLiteral("cancelled")
                                          : QStringLiteral("not cancelled, the sale stands"));
    } else if (charge->chargeStatus == ChargeStatus::AUTHORIZED
        && charge->transactions.transactionStatus == TransactionResult::PendingReferral) {
        qDebug() << "Referral was aborted, revert transaction";
        reversal = ReversionReason::REFERRAL_ABORTED;
    } else if (owed) {
        switch (OwedReversalRule::stepFor(charge->chargeStatus)) {
        case OwedReversalRule::Step::Settled:
            transaction.setoperationStatus(OperationStatus::PROCESSED);
            break;
        case OwedReversalRule::Step::Reverse:
            qDebug() << "Charge got timeout revert transaction";
            reversal = ReversionReason::TEF_TIMEOUT;
            break;
        case OwedReversalRule::Step::Wait:
            qDebug().noquote() << "Charge not decided yet, the reversal stays owed:"
                               << transaction.getmerchantTransactionId();
            break;
        }
    } else if (charge->chargeStatus != ChargeStatus::AUTHORIZED) {
        transaction.setoperationStatus(OperationStatus::PROCESSED);
    } else if (charge->transactions.needCompletion) {
        qDebug() << "Charge is peding confirmation";
        transaction.setoperationStatus(OperationStatus::PENDING_CONFIRMATION);
    } else {
        qDebug() << "Charge is authorized and confirmed";
        transaction.setoperationStatus(OperationStatus::PROCESSED);
    }

    // The row takes the looked-up charge first, so that it holds the charge id the reversal names.
    Mapping::toTransactionEntity(*charge, transaction, true);
    if (!settleContinuation(read, transaction)) {
        transaction = read;
        return;
    }
    // The charge looked up tells what became of a cancellation sent: nothing waits for it any more.
    transaction.setcancelationSent(false);
    if (reversal) {
        transaction.setoperationStatus(OperationStatus::PENDING_REVERSAL);
        OwedReversalRule::applyReversalAnswer(transaction, sendReversal(charge->id, *reversal));
    }
    if (m_unitOfWork.Transactions()->update(TransactionRepository::columnsWrittenBack(transaction), unchangedSince(read)))
        m_rowsChanged = true;
}

bool PendingTransactionsWorker::mayStillBeOnItsWay(const Entities::Transaction &row) const
{
    const qint64 timeoutMs = requestTimeoutMs();
    // Sent by this run: the time that passed since it went, whatever the wall clock did meanwhile.
    if (const std::optional<SentRequests::Instant> sent =
            SentRequests::sentAt(row.getmerchantTransactionId(), row.getcreationDateTime()))
        return msecsBetween(*sent, monotonicNow()) < timeoutMs;
    // The row's creation time is written as its request goes; an unreadable one cannot be shown
    // to be old.
    const QDateTime created = readCreationTime(row);
    if (!created.isValid())
        return true;
    // Sent before this run first saw it, and so at least as long ago as its stored time said then;
    // a time ahead of the clock says nothing, and the whole time-out is waited from that sight.
    const FirstSight seen = firstSight(row, created);
    const qint64 left = timeoutMs - std::clamp<qint64>(seen.ageMs, 0, std::max<qint64>(timeoutMs, 0));
    return msecsBetween(seen.at, monotonicNow()) < left;
}

PendingTransactionsWorker::FirstSight PendingTransactionsWorker::firstSight(const Entities::Transaction &row,
                                                                          const QDateTime &created) const
{
    const QString key = requestKey(row);
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_firstSeen.constFind(key);
        if (found != m_firstSeen.cend())
            return found.value();
    }
    const FirstSight seen{monotonicNow(), created.isValid() ? created.msecsTo(now()) : 0};
    QMutexLocker lock(&m_mutex);
    const auto found = m_firstSeen.constFind(key);
    return found != m_firstSeen.cend() ? found.value() : *m_firstSeen.insert(key, seen);
}

void PendingTransactionsWorker::noteLoadedRowsSeen()
{
    QSet<QString> loaded;
    for (const Entities::Transaction &row : m_transactions)
        loaded.insert(requestKey(row));
    {
        QMutexLocker lock(&m_mutex);
        m_firstSeen.removeIf([&loaded](const auto &seen) { return !loaded.contains(seen.key()); });
    }
    // Seen before its look-up, which may itself take up to the request time-out.
    for (const Entities::Transaction &row : m_transactions)
        firstSight(row, readCreationTime(row));
}

qint64 PendingTransactionsWorker::requestTimeoutMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_requestTimeoutMs;
}

bool PendingTransactionsWorker::settleContinuation(const Entities::Transaction &read,
                                                   Entities::Transaction &transaction) const
{
    // A capture or an increment names itself on its pre-authorisation's row before it goes, and
    // leaves the row pending until its outcome is stored: a pending row that names one was cut off.
    const int operation = read.getoperationType();
    if (read.getoperationStatus() != OperationStatus::PENDING
        || (operation != PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE
            && operation != PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION))
        return true;
    const bool capture = operation == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
    // An increment of nothing never went.
    const bool sent = capture || read.getincrementAmount() > 0;
    // The row holds what the pre-authorisation holds once the increment is made (see the online step).
    const bool made = capture ? transaction.getchargeStatus() == ChargeStatus::AUTHORIZED
                              : sent && transaction.getamount() == read.getamount();
    const QString what = capture ? QStringLiteral("capture") : QStringLiteral("increment");
    // Once the gateway holds the pre-authorisation cancelled or ended, nothing is on its way.
    if (!made && sent && !nothingCanBeMadeOn(transaction) && mayStillBeOnItsWay(read)) {
        // Its answer lost, the gateway may make it yet: written "not made" now, its request sent
        // again would be made a second time, or refused once the gateway has made the first. The
        // row stays pending (that request is asked to try again) and a later pass looks again.
        qInfo().noquote() << QStringLiteral("The %1 of transaction %2 (NSU %3) is not shown by the gateway yet and may "
                                            "still be on its way: the row stays pending for a later pass")
                                 .arg(what, read.getmerchantTransactionId(), read.getchargeNsu());
        return false;
    }
    if (!capture && !made) {
        // Nothing on the row is left to repeat: the increment's request sent again is made.
        transaction.setincrementAmount(0);
        transaction.setincrementMerchantChargeId(QString());
    }
    if (!made && sent && nothingCanBeMadeOn(transaction)) {
        // Refused because the pre-authorisation ended at the gateway, its answer lost: the end it is
        // told by is written with the row's outcome, so that its request sent again is answered
        // not made rather than approved, and an increment's is not made anew.
        transaction.setfailedEnd(notMadeOnAnEndedPreAuthorization(read));
    }
    qInfo().noquote() << QStringLiteral("The %1 of transaction %2 (NSU %3), cut off before its outcome was stored, is "
                                        "settled by the gateway: %4")
                             .arg(what, read.getmerchantTransactionId(), transaction.getchargeNsu(),
                                  made ? QStringLiteral("made, amount %1 (cents)").arg(transaction.getamount())
                                       : QStringLiteral("not made, the pre-authorisation holds %1 (cents)")
                                             .arg(transaction.getamount()));
    return true;
}

std::shared_ptr<GatewayDataContracts::Charge>
PendingTransactionsWorker::sendReversal(const QString &chargeId, ReversionReason::CODE reason) const
{
    GatewayDataContracts::CancelRequest request;
    request.chargeId = chargeId;
    request.contract.reversionReason = reason;
    request.contract.device.tefVersion = LibraryVersion::text().remove(QLatin1Char('v'));
    return m_gateway.chargeReversal(request).charge;
}

void PendingTransactionsWorker::updatePendingConfirmationTransactions()
{
    QHash<QString, int> daysByAcquirer;
    for (const TmsDataContracts::AcquirerEmvTable &table : emvTables().emvTables) {
        if (table.acquirerRestrictions.pendingResolutionDays) {
            daysByAcquirer.insert(Json::wordText(Json::acquirerWords(), table.acquirer),
                                  int(*table.acquirerRestrictions.pendingResolutionDays) + 1);
        }
    }
    if (daysByAcquirer.isEmpty())
        return;

    const QDateTime current = now();
    for (Entities::Transaction &transaction : m_transactions) {
        const auto days = daysByAcquirer.constFind(transaction.getacquirerName());
        if (days == daysByAcquirer.cend())
            continue;
        const QDateTime created = readCreationTime(transaction);
        if (!created.isValid()) {
            qWarning().noquote() << "Unreadable creation time, transaction never expires:"
                                 << transaction.getmerchantTransactionId();
            continue;
        }
        const QDateTime deadline = QDateTime(created.date(), QTime(0, 0), Qt::LocalTime).addDays(*days);
        if (deadline >= current)
            continue;
        const int state = transaction.getoperationStatus();
        if (state == OperationStatus::PENDING || state == OperationStatus::PENDING_REVERSAL) {
            // Only the gateway's answer settles a charge whose outcome is unknown or whose reversal
            // is owed: giving it up by the clock would leave money taken for a failed sale.
            qCritical().noquote() << QStringLiteral("Transaction %1 (card %2, state %3) is still unsettled after its "
                                                    "acquirer's resolution period; it stays until the gateway settles it")
                                         .arg(transaction.getmerchantTransactionId(),
                                              Receipt::printableCardNumber(transaction.getmaskedPan()),
                                              QString::number(state));
            continue;
        }
        if (state != OperationStatus::PENDING_CONFIRMATION)
            continue;
        const std::unique_ptr<SaleLocks::Hold> hold = SaleLocks::tryHold(transaction.getchargeNsu());
        if (!hold && !transaction.getchargeNsu().isEmpty()) {
            qDebug().noquote() << "Another operation acts on the sale whose resolution period has run out, left for "
                                  "the next pass:"
                               << transaction.getmerchantTransactionId();
            continue; // a confirmation or an undo decides it now
        }
        const Entities::Transaction read = transaction;
        // Processed, so that nothing waits for it any more, and told apart from a confirmed sale.
        transaction.setoperationStatus(OperationStatus::PROCESSED);
        transaction.setgivenUp(true);
        guarded("Expiry", transaction, [&]() {
            const std::optional<bool> written = m_unitOfWork.Transactions()->writeIfUnchanged(
                TransactionRepository::columnsWrittenBack(transaction), read);
            if (!written || !*written) {
                qDebug().noquote() << "Transaction changed or unreadable while it was given up, kept:"
                                   << read.getmerchantTransactionId();
                transaction = read;
                return;
            }
            m_rowsChanged = true;
            qWarning().noquote()
                << QStringLiteral("Transaction %1 (NSU %2, card %3, amount %4 (cents)) was never confirmed within its "
                                  "acquirer's resolution period (%5 days): given up, not confirmed; the gateway still "
                                  "waits for its completion")
                       .arg(read.getmerchantTransactionId(), read.getchargeNsu(),
                            Receipt::printableCardNumber(read.getmaskedPan()), QString::number(read.getamount()),
                            QString::number(*days - 1));
        });
    }
}

} // namespace tarvex
