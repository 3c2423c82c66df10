/*
 * Builds gateway answers in memory from one canned charge answer, which starts as the JSON text
 * below and can be replaced. chargeAuthorization waits out the delay, checks the charge switch,
 * copies the canned answer and lays the request's values over it; the pre-authorization, capture
 * and referral operations call it and then adjust their own copy. Cancellations and look-ups
 * follow the same order of wait, lock, switch and copy. No record of earlier charges is kept, so a
 * cancellation or look-up answers from the canned charge whatever was paid before. The settings,
 * the queued NSUs and the canned answer are shared between threads under one mutex.
 */
#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"

#include <QDateTime>
#include <QThread>

#include <nlohmann/json.hpp>

namespace tarvex {

using namespace GatewayDataContracts;
using nlohmann::json;

namespace {

// A test merchant's approved, captured credit sale of 1000 read from a MasterCard stripe; also
// the confirmation answer ("confirmed").
constexpr char kDefaultAnswer[] = R"({
  "success": true,
  "traceKey": "5d0c9b1e-simulator-trace",
  "errors": [],
  "confirmed": true,
  "charge": {
    "id": "7b1f3c52-9d4e-4a8b-b6f0-2c5e8d9a1f30",
    "merchantChargeId": "SIM-CHARGE-0001",
    "origin": "Simulator",
    "nsu": "000000001",
    "chargeStatus": "Authorized",
    "transactions": [{
      "card": {
        "fallback": false,
        "cardNumber": "545301******0019",
        "entryMode": "MagneticStripe",
        "brand": "MasterCard",
        "expirationMonth": 12,
        "expirationYear": 2030,
        "cardholderName": "CLIENTE SIMULADO"
      },
      "isApproved": true,
      "needCompletion": true,
      "paymentType": "Credit",
      "installmentType": "None",
      "installmentNumber": 1,
      "softDescriptor": "TX*LOJA TESTE",
      "amount": 1000,
      "isCapture": true,
      "isCanceled": false,
      "transactionStatus": "Captured",
      "merchantTransactionId": "1",
      "acquirer": "Simulator",
      "creationDateTime": "2021-04-01T10:00:00.000",
      "captureDateTime": "2021-04-01T10:00:00.000",
      "authorizationResponseCode": "00",
      "authorizationCode": "123456",
      "merchantReceipt": [
        "      LOJA TESTE SIMULADOR",
        "CNPJ: 00.000.000/0001-00",
        "MASTERCARD CREDITO A VISTA",
        "545301******0019",
        "VALOR: R$ 10,00",
        "AUT: 123456  NSU: 000000001"
      ],
      "cardholderReceipt": [
        "      LOJA TESTE SIMULADOR",
        "MASTERCARD CREDITO A VISTA",
        "545301******0019",
        "VALOR: R$ 10,00",
        "AUT: 123456  NSU: 000000001"
      ],
      "deviceId": "SIMULATOR-0001",
      "tarvexTraceNumber": "000001",
      "issuerTraceNumber": "000001",
      "transactionId": "a3c7e9f1-0b2d-4e6f-8a1c-3e5b7d9f1a2c"
    }]
  }
})";

// Local time with milliseconds and no offset, the same form as the dates in the built-in answer,
// such as 2021-04-01T10:00:00.000.
QString now()
{
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

// Fixed amount and date, so the list is the same on each run and does not follow the requested
// amount: hour 0 gives 1000 at midnight, hour 12 gives 1000 at noon.
IncrementalPreAuthorizationResult increment(int hour)
{
    return {1000, QDateTime(QDate(2021, 4, 1), QTime(hour, 0))};
}

// A response holds its charge by pointer; writing it out and reading it back builds a new charge
// object that is not shared with the source.
template<typename T>
T throughJson(const T &value)
{
    return json(value).get<T>();
}

} // namespace

// getDefaultChargeResponse reads no member, so it can be called here while the object is still
// being built.
GatewaySimulator::GatewaySimulator()
    : m_sleeper([](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); })
    , m_chargeResponse(getDefaultChargeResponse())
{
}

GatewaySimulator::~GatewaySimulator() = default;

void GatewaySimulator::setGetChargeShouldSucceed(bool succeed)
{
    std::lock_guard lock(m_mutex);
    m_getChargeShouldSucceed = succeed;
}

void GatewaySimulator::setChargeShouldSucceed(bool succeed)
{
    std::lock_guard lock(m_mutex);
    m_chargeShouldSucceed = succeed;
}

void GatewaySimulator::setCaptureShouldSucceed(bool succeed)
{
    std::lock_guard lock(m_mutex);
    m_captureShouldSucceed = succeed;
}

void GatewaySimulator::setCancelShouldSucceed(bool succeed)
{
    std::lock_guard lock(m_mutex);
    m_cancelShouldSucceed = succeed;
}

void GatewaySimulator::setDelayMs(int milliseconds)
{
    std::lock_guard lock(m_mutex);
    m_delayMs = milliseconds;
}

void GatewaySimulator::setSleeper(Sleeper sleeper)
{
    std::lock_guard lock(m_mutex);
    m_sleeper = std::move(sleeper);
}

void GatewaySimulator::setChargeId(const QString &chargeId)
{
    std::lock_guard lock(m_mutex);
    m_chargeId = chargeId;
}

void GatewaySimulator::addNSU(const QString &nsu)
{
    std::lock_guard lock(m_mutex);
    m_nsus.append(nsu);
}

void GatewaySimulator::setChargeResponse(const ChargeResponse &response)
{
    std::lock_guard lock(m_mutex);
    m_chargeResponse = throughJson(response);
}

void GatewaySimulator::setChargeResponse(const QByteArray &text)
{
    // Parsing comes before the lock, so other threads do not wait for it and a throw happens
    // before anything is assigned.
    ChargeResponse response = json::parse(text.constData(), text.constData() + text.size()).get<ChargeResponse>();
    std::lock_guard lock(m_mutex);
    m_chargeResponse = std::move(response);
}

ChargeResponse GatewaySimulator::getDefaultChargeResponse() const
{
    return json::parse(kDefaultAnswer).get<ChargeResponse>();
}

void GatewaySimulator::wait() const
{
    // The delay is waited out without the lock, so that a slow answer on one thread does not
    // hold up the other threads' requests.
    int delayMs = 0;
    Sleeper sleeper;
    {
        std::lock_guard lock(m_mutex);
        delayMs = m_delayMs;
        sleeper = m_sleeper;
    }
    // A zero or negative delay, or an empty sleeper, means no wait at all.
    if (delayMs > 0 && sleeper)
        sleeper(delayMs);
}

ChargeResponse GatewaySimulator::cannedCopy() const
{
    // Through the JSON form, so that nothing a caller changes reaches the canned answer.
    return throughJson(m_chargeResponse);
}

// The last NSU is read without being removed: with A and B queued, successive calls return A, B, B
// and so on. Taking one changes the queue, which is why the caller's lock is needed.
QString GatewaySimulator::takeNsu()
{
    if (m_nsus.isEmpty())
        return {};
    if (m_nsus.size() == 1)
        return m_nsus.first();
    return m_nsus.takeFirst();
}

bool GatewaySimulator::checkLink(int) const
{
    return true;
}

ChargeResponse GatewaySimulator::chargeAuthorization(const ChargeRequest &request)
{
    // Has to run before the lock is taken: wait() locks the same non-recursive mutex, so calling
    // it with the lock held would deadlock.
    wait();
    std::lock_guard lock(m_mutex);
    // The operations built on this one recognise the refusal by the missing charge and skip their
    // own changes.
    if (!m_chargeShouldSucceed)
        return {};

    ChargeResponse response = cannedCopy();
    // A replaced canned answer may hold no charge; it is then returned as it is, and no NSU is
    // used up.
    if (!response.charge)
        return response;

    Charge &charge = *response.charge;
    // Only the fields assigned below follow the request; authorization code, trace numbers and
    // receipts stay canned. With the built-in answer, a request for 2500 returns amount 2500
    // beside receipt lines that still read R$ 10,00.
    const ChargeRequestContract &requested = request.charge;
    charge.merchantChargeId = requested.merchantChargeId;
    charge.origin = requested.origin;
    const QString nsu = takeNsu();
    if (!nsu.isEmpty())
        charge.nsu = nsu;
    if (!m_chargeId.isEmpty())
        charge.id = m_chargeId;

    TransactionResult &transaction = charge.transactions;
    transaction.paymentType = requested.transaction.paymentType;
    transaction.installmentType = requested.transaction.installmentType;
    transaction.installmentNumber = static_cast<quint8>(requested.transaction.installmentNumber);
    transaction.amount = requested.transaction.amount;
    transaction.acquirer = requested.transaction.acquirer;
    if (!requested.transaction.merchantTransactionId.isEmpty())
        transaction.merchantTransactionId = requested.transaction.merchantTransactionId;
    // Overrides the built-in answer's true, since an authorization alone captures nothing.
    transaction.isCapture = false;
    transaction.creationDateTime = now();
    // Copied rather than read from the clock again, so both times are identical;
    // pre-authorizations and referrals clear this one afterwards.
    transaction.captureDateTime = transaction.creationDateTime;
    transaction.card = requested.transaction.card;
    return response;
}

// Answers at once with a default response: neither the delay nor the switches apply here.
DeniedAdviceResponse GatewaySimulator::chargeDeniedAdvice(const DeniedAdviceRequest &)
{
    return {};
}

ChargeResponse GatewaySimulator::chargePreAuthorization(const ChargeRequest &request)
{
    ChargeResponse response = chargeAuthorization(request);
    // The lock was released when chargeAuthorization returned; none is needed here because the
    // response is this call's own copy.
    if (response.charge) {
        response.charge->chargeStatus = ChargeStatus::PRE_AUTHORIZED;
        response.charge->transactions.captureDateTime.clear();
        response.charge->transactions.preAuthorizations = {increment(0)};
    }
    return response;
}

ChargeResponse GatewaySimulator::chargeIncrementalPreAuthorization(const ChargeRequest &request)
{
    ChargeResponse response = chargeAuthorization(request);
    if (response.charge) {
        response.charge->chargeStatus = ChargeStatus::PRE_AUTHORIZED;
        response.charge->transactions.captureDateTime.clear();
        // Two entries, midnight and noon, stand for the first pre-authorization and one increment:
        // 1000 + 1000, whatever amount the request names.
        response.charge->transactions.preAuthorizations = {increment(0), increment(12)};
    }
    // Follows the presence of the charge, so it is false when the charge switch is off.
    response.incremented = response.charge != nullptr;
    return response;
}

ChargeResponse GatewaySimulator::chargeCapture(const ChargeRequest &request)
{
    ChargeResponse response = chargeAuthorization(request);
    if (response.charge) {
        response.charge->chargeStatus = ChargeStatus::AUTHORIZED;
        // The capture time set by chargeAuthorization is kept here, unlike in the
        // pre-authorization operations.
        response.charge->transactions.preAuthorizations = {increment(0), increment(12)};
    }
    response.captured = response.charge != nullptr;
    return response;
}

ChargeResponse GatewaySimulator::chargeReferral(const ChargeRequest &request)
{
    ChargeResponse response = chargeAuthorization(request);
    if (response.charge) {
        response.charge->chargeStatus = ChargeStatus::AUTHORIZED;
        response.charge->transactions.captureDateTime.clear();
        response.charge->transactions.isCapture = false;
    }
    return response;
}

CancelResponse GatewaySimulator::chargeCancel(const CancelRequest &request)
{
    wait();
    std::lock_guard lock(m_mutex);
    CancelResponse response;
    if (!m_chargeShouldSucceed)
        return response;

    // Set before the charge is looked at, so a canned answer without a charge still gives a
    // successful cancellation, just with no charge in it.
    response.success = true;
    response.canceled = true;
    response.charge = cannedCopy().charge;
    if (!response.charge)
        return response;

    Charge &charge = *response.charge;
    charge.chargeStatus = ChargeStatus::CANCELED;
    const QString nsu = takeNsu();
    if (!nsu.isEmpty())
        charge.nsu = nsu;
    if (!m_chargeId.isEmpty())
        charge.id = m_chargeId;

    TransactionResult &transaction = charge.transactions;
    transaction.canceledDateTime = now();
    transaction.isCanceled = true;
    const CancelRequestContract &body = request.contract;
    // Single fields are overwritten here, whereas chargeAuthorization replaces the whole card:
    // brand, cardholder name and entry mode stay those of the canned card.
    transaction.card.track1 = body.track1;
    transaction.card.track2 = body.track2;
    transaction.card.cvv = body.cvv;
    transaction.card.cardNumber = StringUtils::maskPAN(body.pan);
    transaction.card.expirationMonth = body.cardExpirationMonth;
    transaction.card.expirationYear = body.cardExpirationYear;
    return response;
}

// Answers exactly as a cancellation does, so a reversed charge also comes back with the status
// CANCELED and uses up an NSU.
CancelResponse GatewaySimulator::chargeReversal(const CancelRequest &request)
{
    return chargeCancel(request);
}

ConfirmationResponse GatewaySimulator::chargeConfirmation(const ConfirmationRequest &)
{
    wait();
    {
        std::lock_guard lock(m_mutex);
        if (!m_chargeShouldSucceed)
            return {};
    }
    // Read from the built-in text, not from the replaceable answer, so setChargeResponse does not
    // affect confirmations and no lock is needed for the parsing.
    return json::parse(kDefaultAnswer).get<ConfirmationResponse>();
}

ChargeResponse GatewaySimulator::getChargeById(const QString &chargeId)
{
    wait();
    std::lock_guard lock(m_mutex);
    if (!m_getChargeShouldSucceed)
        return {};
    ChargeResponse response = cannedCopy();
    if (response.charge) {
        // The value looked up stands for the NSU, so a cancellation finds any NSU it asks for.
        response.charge->nsu = chargeId;
        // Without a set id the charge keeps the canned one, not the value that was looked up.
        if (!m_chargeId.isEmpty())
            response.charge->id = m_chargeId;
    }
    return response;
}

ChargeResponse GatewaySimulator::getChargeByMerchantTransactionId(const QString &merchantTransactionId)
{
    wait();
    std::lock_guard lock(m_mutex);
    if (!m_getChargeShouldSucceed)
        return {};
    ChargeResponse response = cannedCopy();
    // Echoes the id asked for, so a look-up matches whatever id it names.
    if (response.charge)
        response.charge->transactions.merchantTransactionId = merchantTransactionId;
    return response;
}

} // namespace tarvex
