/*
 * Plays the gateway in memory: a map of charges by id, guarded together with the NSU sequence and
 * the test switches by one mutex. A charge starts PENDING; payCharge moves it to AUTHORIZED and
 * chargeCancel to CANCELED, each keeping the charge status, the transaction status and the
 * matching flag in step. Answers carry copies of the charge, so a later change shows only in the
 * next answer. A held cancellation waits after the mutex is released, which keeps the other calls
 * working meanwhile.
 */
#include "TarvexQRCodePayment/Controller/Gateway/StatefulQRCodeGatewaySimulator.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QUuid>

#include <chrono>
#include <memory>
#include <thread>

namespace tarvex {

using QRCodeDataContracts::QRCodeResponse;
using QRCodeGatewayDataContracts::Charge;
using QRCodeGatewayDataContracts::TransactionResult;

namespace {

constexpr quint32 kLastNsu = SimulatedNsuSequence::kLastNsu;
constexpr quint32 kFirstSeededNsu = 500000000;

// Derives the first NSU from the clock, so that a later run starts higher than an earlier one. One
// day after the start of 2025 (UTC) gives 500000000 + 86400 = 500086400. A clock set before 2025
// counts as 0 seconds, and the remainder keeps the result below kLastNsu.
quint32 nsuSeed()
{
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    const qint64 seconds = std::max<qint64>(0, start.secsTo(QDateTime::currentDateTimeUtc()));
    return kFirstSeededNsu + quint32(seconds % (kLastNsu - kFirstSeededNsu));
}

QRCodeResponse answerWith(const Charge &charge)
{
    QRCodeResponse answer;
    answer.success = true;
    answer.statusCode = 200;
    answer.charge = std::make_shared<Charge>(charge);
    return answer;
}

// This answer has no charge, unlike that of refused(), so callers must test the pointer before
// they use it.
QRCodeResponse notFound(const QString &chargeId)
{
    QRCodeResponse answer;
    answer.statusCode = StatefulQRCodeGatewaySimulator::kNotFound;
    answer.errors.emplace_back(StatefulQRCodeGatewaySimulator::kNotFound,
                               QStringLiteral("Charge %1 not found").arg(chargeId));
    return answer;
}

// The charge goes along with the error so that the caller can see the state it is still in;
// chargeCancel also relies on it when it logs a held answer.
QRCodeResponse refused(const Charge &charge, const QString &text)
{
    QRCodeResponse answer;
    answer.statusCode = StatefulQRCodeGatewaySimulator::kRefused;
    answer.errors.emplace_back(StatefulQRCodeGatewaySimulator::kRefused, text);
    answer.charge = std::make_shared<Charge>(charge);
    return answer;
}

} // namespace

StatefulQRCodeGatewaySimulator::StatefulQRCodeGatewaySimulator() : StatefulQRCodeGatewaySimulator(nsuSeed()) {}

StatefulQRCodeGatewaySimulator::StatefulQRCodeGatewaySimulator(quint32 firstNsu) : m_nsus(firstNsu) {}

StatefulQRCodeGatewaySimulator::~StatefulQRCodeGatewaySimulator() = default;

void StatefulQRCodeGatewaySimulator::setStoredNsuCheck(StoredNsuCheck check)
{
    std::lock_guard lock(m_mutex);
    m_nsus.setStoredNsuCheck(std::move(check));
}

// Requests are not compared with earlier ones: two with the same merchant charge id make two
// charges, each with its own id and NSU.
QRCodeResponse StatefulQRCodeGatewaySimulator::chargeCreate(const QRCodeDataContracts::QRCodePayRequest &request)
{
    std::lock_guard lock(m_mutex);
    Charge charge;
    charge.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    charge.nsu = m_nsus.take();
    charge.merchantChargeId = request.merchantChargeId;
    charge.sourceSoftwareVersion = request.sourceSoftwareVersion;
    charge.source = request.source;
    charge.origin = request.origin;
    charge.chargeStatus = ChargeStatus::PENDING;
    TransactionResult &transaction = charge.transaction;
    transaction.acquirerCode = request.acquirer;
    transaction.creationDateTime = QDateTime::currentDateTime().toString(Qt::ISODate);
    transaction.transactionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    transaction.paymentType = request.paymentType;
    transaction.amount = request.amount;
    transaction.transactionStatus = TransactionResult::PendingPayment;
    // A text of the form of a PIX code; the simulated customer never pays it.
    transaction.qrCode = QStringLiteral("00020126580014br.gov.bcb.pix0136%1520400005303986540%2%35802BR5909SIMULADOR")
                             .arg(charge.id)
                             .arg(QString::number(request.amount).size())
                             .arg(request.amount);
    // The map takes a copy under the charge id, the key that chargeStatus, payCharge and
    // chargeCancel look up; the transaction id made above is not a key.
    m_charges.emplace(charge.id, charge);
    return answerWith(charge);
}

QRCodeResponse StatefulQRCodeGatewaySimulator::chargeStatus(const QString &chargeId)
{
    std::lock_guard lock(m_mutex);
    const auto known = m_charges.find(chargeId);
    return known == m_charges.end() ? notFound(chargeId) : answerWith(known->second);
}

bool StatefulQRCodeGatewaySimulator::payCharge(const QString &chargeId)
{
    std::lock_guard lock(m_mutex);
    const auto known = m_charges.find(chargeId);
    // Only a pending charge can be paid, so a second payment, or one after a cancellation, changes
    // nothing and gives false.
    if (known == m_charges.end() || known->second.chargeStatus != ChargeStatus::PENDING)
        return false;
    Charge &charge = known->second;
    charge.chargeStatus = ChargeStatus::AUTHORIZED;
    charge.transaction.transactionStatus = TransactionResult::Paid;
    charge.transaction.isApproved = true;
    return true;
}

void StatefulQRCodeGatewaySimulator::setCancelationAnswerHold(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_cancelationAnswerHold = path;
}

void StatefulQRCodeGatewaySimulator::setPaidChargeRefundRefused(bool refused)
{
    std::lock_guard lock(m_mutex);
    m_paidChargeRefundRefused = refused;
}

// Cancelling a charge that is already cancelled succeeds again with the same state. A paid charge
// that gets cancelled keeps isApproved, so both flags are then true.
QRCodeResponse StatefulQRCodeGatewaySimulator::chargeCancel(const QRCodeDataContracts::QRCodeCancelRequest &request)
{
    QRCodeResponse answer;
    QString hold;
    {
        std::lock_guard lock(m_mutex);
        const auto known = m_charges.find(request.transactionId);
        if (known == m_charges.end())
            return notFound(request.transactionId);
        Charge &charge = known->second;
        // The switch affects paid charges alone; a pending one is still cancelled while it is set.
        if (m_paidChargeRefundRefused && charge.chargeStatus == ChargeStatus::AUTHORIZED) {
            answer = refused(charge, QStringLiteral("Charge %1 cannot be refunded").arg(charge.id));
        } else {
            charge.chargeStatus = ChargeStatus::CANCELED;
            charge.transaction.transactionStatus = TransactionResult::Canceled;
            charge.transaction.isCanceled = true;
            answer = answerWith(charge);
        }
        // Copied under the lock, so a path set later neither releases nor redirects a cancellation
        // that is already waiting.
        hold = m_cancelationAnswerHold;
    }
    // The charge is never null here, since an unknown id has returned above. By now the new state
    // is stored, so chargeStatus can report CANCELED while this answer is still held back.
    if (!hold.isEmpty()) {
        qWarning().noquote() << "Test only: the simulated QR-code gateway"
                             << (answer.charge->transaction.isCanceled ? "cancelled" : "refused to refund")
                             << "a charge; its answer waits for" << hold;
        // Looks for the file every 20 ms without a time limit; a file that already exists means no
        // wait.
        while (!QFile::exists(hold))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return answer;
}

} // namespace tarvex
