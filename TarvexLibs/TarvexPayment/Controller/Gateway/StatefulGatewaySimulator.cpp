/*
 * Plays a payment gateway in memory: a sale or pre-authorisation becomes a charge in m_charges,
 * and later calls look that charge up, move its state on and answer with a copy of it. A
 * pre-authorisation can be increased and then captured; a sale or a capture waits for its
 * confirmation; a charge not yet cancelled can be undone. The shared state is used under m_mutex,
 * and a change is passed to store, which rewrites the charges file when one is set, before the
 * answer goes back. The waits set for tests run after the lock is released, so other calls go on
 * meanwhile.
 */
#include "TarvexPayment/Controller/Gateway/StatefulGatewaySimulator.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

#include <nlohmann/json.hpp>

#include "TarvexEncryptionHelper/RsaKeyPair.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <string>
#include <string_view>

namespace tarvex {

using namespace GatewayDataContracts;

namespace {

// Set by store on the new file before its content goes in, and by keepChargesIn on a file it has
// just read.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Local time with milliseconds and no offset, such as 2025-03-01T14:05:09.123; the entries of
// preAuthorizations are stamped in UTC instead.
QString now()
{
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

// The hyphens left in the text keep an id from passing for an NSU in find, which takes only digits
// there.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Compares with '0' to '9' because QChar::isDigit also accepts the digits of other scripts. Empty
// text is false, so callers need no check of their own.
bool allDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// The text of a hex block encrypted under the card key (RSA PKCS#1 v1.5, one block per chunk, as
// the terminal encrypts it); empty without a key or when it is no such block.
QString decryptedCardText(const QString &hexBlock, const RsaKeyPair *cardKey)
{
    if (!cardKey)
        return {};
    // QByteArray::fromHex skips characters that are not hex, so the bytes are turned back into hex
    // and compared: "12zz" gives the byte 12, whose hex "12" differs from the input, and the text
    // is turned down. The comparison is in lower case because toHex writes lower case.
    const QByteArray blocks = QByteArray::fromHex(hexBlock.toLatin1());
    if (blocks.isEmpty() || blocks.toHex() != hexBlock.toLatin1().toLower())
        return {};
    try {
        const std::string text =
            cardKey->decryptPKCS1(std::string_view(blocks.constData(), std::size_t(blocks.size())));
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    } catch (const std::invalid_argument &) {
        // A block refused this way counts as having no card number, so the charge is still made;
        // other exceptions pass through to the caller.
        return {};
    }
}

// A clear card number masked; a masked one as it is; one encrypted under the card key read and
// masked; anything else (a block under another key, or any block without a key) left out.
QString maskedCardNumber(const QString &sent, const RsaKeyPair *cardKey)
{
    // Length alone tells the two forms apart: 12 to 19 characters are taken as a card number,
    // clear or masked, and any other length is tried as an encrypted block. The decrypted text
    // must then pass the same length check.
    const bool readable = sent.size() >= 12 && sent.size() <= 19;
    const QString cardNumber = readable ? sent : decryptedCardText(sent, cardKey);
    if (cardNumber.size() < 12 || cardNumber.size() > 19)
        return {};
    if (allDigits(cardNumber))
        return StringUtils::maskPAN(cardNumber);
    // One other character, such as a letter from a short piece of hex, drops the whole text, so
    // nothing unrecognised is echoed.
    for (const QChar c : cardNumber) {
        if (!c.isDigit() && c != QLatin1Char('*'))
            return {};
    }
    return cardNumber;
}

// What the gateway echoes of the card: never a track, a PIN block, a security code or the EMV data.
Card keptCard(const Card &sent, const RsaKeyPair *cardKey)
{
    // Starts from an empty card and copies field by field, so a field added to Card later stays
    // out of the stored charge until it is named here.
    Card card;
    card.fallback = sent.fallback;
    card.cardNumber = maskedCardNumber(sent.cardNumber, cardKey);
    card.expirationMonth = sent.expirationMonth;
    card.expirationYear = sent.expirationYear;
    card.aid = sent.aid;
    card.entryMode = sent.entryMode;
    card.cardholderName = sent.cardholderName;
    card.brand = sent.brand;
    return card;
}

// The amount is in cents; the remainder is padded to two digits, so 1205 gives 12 and 05, printed
// as "R$ 12,05".
QString amountText(quint64 amount)
{
    return QStringLiteral("R$ %1,%2").arg(amount / 100).arg(amount % 100, 2, 10, QLatin1Char('0'));
}

// Reads the masked card number, amount, authorisation code and NSU from the charge, so it must run
// after these are filled in. Only the merchant's copy has the CNPJ line.
QStringList receipt(const Charge &charge, bool merchant)
{
    const TransactionResult &t = charge.transactions;
    QStringList lines{QStringLiteral("      LOJA TESTE SIMULADOR")};
    if (merchant)
        lines << QStringLiteral("CNPJ: 00.000.000/0001-00");
    lines << t.card.cardNumber << QStringLiteral("VALOR: ") + amountText(t.amount)
          << QStringLiteral("AUT: %1  NSU: %2").arg(t.authorizationCode, charge.nsu);
    return lines;
}

// Works for any answer type with success, statusCode and errors; the same number serves as HTTP
// status and as error code.
template<typename Answer>
Answer failure(int status, const QString &text)
{
    Answer answer;
    answer.success = false;
    answer.statusCode = status;
    answer.errors.emplace_back(status, text);
    return answer;
}

// The text reaches the operator as it is (the point of sale's 030, the local API's error), so it
// is the operator's words; the charge asked for goes to the log.
template<typename Answer>
Answer notFound(const QString &key)
{
    qInfo().noquote() << QStringLiteral("The simulated gateway has no charge '%1'").arg(key);
    return failure<Answer>(StatefulGatewaySimulator::kNotFound, QString::fromUtf8(StatefulGatewaySimulator::kNotFoundText));
}

// The answer carries a copy of the charge, so the caller sees the state that led to the refusal
// and can go on using it once the lock is released.
template<typename Answer>
Answer refused(const Charge &charge, const QString &text)
{
    Answer answer = failure<Answer>(StatefulGatewaySimulator::kRefused, text);
    answer.charge = std::make_shared<Charge>(charge);
    return answer;
}

// Copies the charge as it is now: build the answer after the change it reports, and while the lock
// is held.
ChargeResponse found(const Charge &charge)
{
    ChargeResponse answer;
    answer.success = true;
    answer.statusCode = 200;
    answer.charge = std::make_shared<Charge>(charge);
    return answer;
}

// The charge as a gateway holds one it cancelled or let expire: nothing held, nothing to complete.
void cancel(Charge &charge)
{
    // Changes the charge in memory only; the caller must hold the lock and call store afterwards.
    // The amount stays as it was.
    TransactionResult &t = charge.transactions;
    charge.chargeStatus = ChargeStatus::CANCELED;
    t.isCanceled = true;
    t.needCompletion = false;
    t.transactionStatus = TransactionResult::Canceled;
    t.canceledDateTime = now();
}

// One NSU per second since the start of 2025: exactly one day later the seed is 86400 + 1 = 86401.
// The remainder lies between 0 and 999999998, so adding 1 keeps the seed within 1 to kLastNsu, and
// a clock set before 2025 gives 1.
quint32 nsuSeed()
{
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    const qint64 seconds = start.secsTo(QDateTime::currentDateTimeUtc());
    return seconds < 1 ? 1 : quint32(seconds % SimulatedNsuSequence::kLastNsu) + 1;
}

} // namespace

StatefulGatewaySimulator::StatefulGatewaySimulator() : StatefulGatewaySimulator(nsuSeed()) {}

StatefulGatewaySimulator::StatefulGatewaySimulator(quint32 firstNsu) : m_nsus(firstNsu) {}

StatefulGatewaySimulator::~StatefulGatewaySimulator() = default;

bool StatefulGatewaySimulator::keepChargesIn(const QString &path)
{
    std::lock_guard lock(m_mutex);
    // Set before anything is read, so that later changes are written to this path even when the
    // file is missing or unreadable.
    m_chargesFile = path;
    QFile file(path);
    if (!file.exists())
        return true;
    // Read into a map of its own, so that one broken element leaves m_charges untouched instead of
    // half filled.
    std::map<QString, Charge> charges;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        const QByteArray text = file.readAll();
        file.close();
        try {
            const nlohmann::json stored = nlohmann::json::parse(text.constBegin(), text.constEnd());
            // A missing "charges" member makes at() throw, which counts as unreadable just like
            // broken JSON or a charge that does not convert.
            for (const nlohmann::json &element : stored.at("charges")) {
                Charge charge = element.get<Charge>();
                // Copied first, because the next line moves the charge the id belongs to.
                const QString id = charge.id;
                charges.emplace(id, std::move(charge));
            }
        } catch (const std::exception &) {
            readable = false;
        }
    }
    if (!readable) {
        // Kept for whoever wants to know what it held; the next change writes a new file.
        const QString aside = path + QStringLiteral(".unreadable");
        // QFile::rename does not replace an existing file, so an older set-aside copy must go
        // first; only the latest one is kept.
        QFile::remove(aside);
        QFile::rename(path, aside);
        qWarning().noquote() << "The simulated gateway's charges cannot be read; it starts without them:" << aside;
        return false;
    }
    // An older copy may have been left readable by others.
    QFile::setPermissions(path, kOwnerOnly);
    // Charges made before the file was read are this object's own and stand.
    charges.merge(m_charges);
    // Nothing is written here: charges merged in from memory reach the file with the next store.
    m_charges = std::move(charges);
    return true;
}

// Writes the whole list again on each call, so it must run under the lock and after the change is
// complete. A failed write is only logged: the change stands in memory, and the next call tries
// again with all charges.
void StatefulGatewaySimulator::store() const
{
    if (m_chargesFile.isEmpty())
        return;
    nlohmann::json charges = nlohmann::json::array();
    for (const auto &[id, charge] : m_charges)
        charges.push_back(charge);
    // The nested braces make an object with the single member "charges", the name keepChargesIn
    // looks for.
    const std::string text = nlohmann::json{{"charges", std::move(charges)}}.dump();
    // Every other user is kept out before the first byte is written.
    QSaveFile file(m_chargesFile);
    // The steps run in this order and stop at the first failure. Until commit succeeds the old
    // file stays in place, since QSaveFile writes to a temporary file and discards it if it is
    // never committed.
    const qint64 size = qint64(text.size());
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly) || file.write(text.data(), size) != size
        || !file.commit()) {
        qWarning().noquote() << "The simulated gateway's charges cannot be written to" << m_chargesFile << ":"
                             << file.errorString();
    }
}

// The pointer leads into m_charges, so use it only while the lock is held. An id is tried before
// an NSU; null means no match, and an empty key matches nothing.
Charge *StatefulGatewaySimulator::find(const QString &idOrNsu)
{
    if (idOrNsu.isEmpty())
        return nullptr;
    const auto byId = m_charges.find(idOrNsu);
    if (byId != m_charges.end())
        return &byId->second;
    if (idOrNsu.size() > 9 || !allDigits(idOrNsu))
        return nullptr;
    // Stored NSUs have nine digits, so a shorter one is padded to match: "123" is looked up as
    // "000000123".
    const QString nsu = idOrNsu.rightJustified(9, QLatin1Char('0'));
    for (auto &[id, charge] : m_charges) {
        if (charge.nsu == nsu)
            return &charge;
    }
    return nullptr;
}

// An empty id must not match, or charges sent without one would all be taken for repeats of the
// first such charge.
Charge *StatefulGatewaySimulator::findByMerchantTransactionId(const QString &merchantTransactionId)
{
    if (merchantTransactionId.isEmpty())
        return nullptr;
    for (auto &[id, charge] : m_charges) {
        if (charge.transactions.merchantTransactionId == merchantTransactionId)
            return &charge;
    }
    return nullptr;
}

// Looks for a repeat by merchant transaction id before making anything. A repeat is answered with
// the known charge in its present state, even if cancelled since, and uses no NSU; a request
// without that id makes a new charge each time.
ChargeResponse StatefulGatewaySimulator::newCharge(const ChargeRequest &request, bool preAuthorization)
{
    const ChargeRequestContract &requested = request.charge;
    // A charge sent again (its answer was lost) is the same charge, not a second one.
    if (const Charge *known = findByMerchantTransactionId(requested.transaction.merchantTransactionId))
        return found(*known);

    Charge charge;
    charge.id = newId();
    charge.merchantChargeId = requested.merchantChargeId;
    charge.origin = requested.origin;
    // Never an NSU of a charge this gateway holds, though the clock may start below them.
    charge.nsu = m_nsus.take([this](const QString &nsu) { return find(nsu) != nullptr; });
    // A sale is authorised and captured in one step, while a pre-authorisation stays open for
    // increments and a capture; the fields below must agree with this status.
    charge.chargeStatus = preAuthorization ? ChargeStatus::PRE_AUTHORIZED : ChargeStatus::AUTHORIZED;

    TransactionResult &t = charge.transactions;
    const Transaction &sent = requested.transaction;
    t.card = keptCard(sent.card, m_cardKey.get());
    t.isApproved = true;
    // A sale waits for the terminal's confirmation; a pre-authorisation waits for its capture.
    t.needCompletion = !preAuthorization;
    t.paymentType = sent.paymentType;
    t.installmentType = sent.installmentType;
    t.installmentNumber = static_cast<quint8>(sent.installmentNumber);
    t.softDescriptor = sent.softDescriptor;
    t.amount = sent.amount;
    t.isCapture = !preAuthorization;
    t.transactionStatus = preAuthorization ? TransactionResult::PreAuthorized : TransactionResult::Captured;
    t.merchantTransactionId = sent.merchantTransactionId;
    t.acquirer = sent.acquirer;
    t.creationDateTime = now();
    if (preAuthorization)
        t.preAuthorizations = {{sent.amount, QDateTime::currentDateTimeUtc()}};
    else
        t.captureDateTime = t.creationDateTime;
    t.authorizationResponseCode = QStringLiteral("00");
    // The last six of the nine digits: NSU 001234567 gives "234567". These codes can repeat among
    // charges whose NSUs lie a million apart, so they do not identify a charge.
    t.authorizationCode = charge.nsu.right(6);
    t.deviceId = sent.deviceIdentifier;
    t.tarvexTraceNumber = charge.nsu.right(6);
    t.issuerTraceNumber = charge.nsu.right(6);
    t.transactionId = newId();
    // Comes last because the receipts are built from the fields set above.
    t.merchantReceipt = receipt(charge, true);
    t.cardholderReceipt = receipt(charge, false);

    // The charge is moved into the map here, so the answer below is made from the stored one. The
    // write to the file comes before the answer.
    const auto stored = m_charges.emplace(charge.id, std::move(charge)).first;
    store();
    return found(stored->second);
}

// The key is parsed before the lock is taken, so other calls do not wait for it. Text that holds
// no usable key also removes a key set earlier.
bool StatefulGatewaySimulator::setCardDecryptionKey(const QByteArray &privateKeyPem)
{
    std::shared_ptr<const RsaKeyPair> key;
    try {
        key = std::make_shared<const RsaKeyPair>(
            RsaKeyPair::fromPrivatePem(std::string_view(privateKeyPem.constData(), std::size_t(privateKeyPem.size()))));
    } catch (const std::invalid_argument &) {
    }
    std::lock_guard lock(m_mutex);
    m_cardKey = std::move(key);
    return m_cardKey != nullptr;
}

// The check runs inside newCharge with the lock held, so it must not call back into this
// simulator: the mutex is not recursive and the call would block for ever.
void StatefulGatewaySimulator::setStoredNsuCheck(StoredNsuCheck check)
{
    std::lock_guard lock(m_mutex);
    m_nsus.setStoredNsuCheck(std::move(check));
}

// There is no link to test, so the timeout is ignored.
bool StatefulGatewaySimulator::checkLink(int) const
{
    return true;
}

ChargeResponse StatefulGatewaySimulator::chargeAuthorization(const ChargeRequest &request)
{
    ChargeResponse answer;
    QString hold;
    {
        std::lock_guard lock(m_mutex);
        answer = newCharge(request, false);
        // Copied under the lock, because the wait below runs without it while a setter may change
        // the setting.
        hold = m_saleAnswerHold;
    }
    // A repeated request can return a charge cancelled since or one that is only pre-authorised;
    // such an answer is not held.
    if (answer.charge && answer.charge->chargeStatus == ChargeStatus::AUTHORIZED)
        holdAnswer(hold, "a sale");
    return answer;
}

// Accepts the advice without recording anything.
DeniedAdviceResponse StatefulGatewaySimulator::chargeDeniedAdvice(const DeniedAdviceRequest &)
{
    DeniedAdviceResponse answer;
    answer.success = true;
    answer.statusCode = 200;
    return answer;
}

// Unlike a sale, its answer is never held.
ChargeResponse StatefulGatewaySimulator::chargePreAuthorization(const ChargeRequest &request)
{
    std::lock_guard lock(m_mutex);
    return newCharge(request, true);
}

ChargeResponse StatefulGatewaySimulator::chargeIncrementalPreAuthorization(const ChargeRequest &request)
{
    ChargeResponse answer;
    QString hold;
    {
        std::lock_guard lock(m_mutex);
        Charge *charge = find(request.charge.chargeId);
        if (!charge)
            return notFound<ChargeResponse>(request.charge.chargeId);
        // Must come before the status check: the refusal may cancel the charge and return false,
        // leaving the check below to refuse it in the usual words.
        if (refusesCaptureOrIncrement(*charge, true, answer))
            return answer;
        if (charge->chargeStatus != ChargeStatus::PRE_AUTHORIZED)
            return refused<ChargeResponse>(*charge, QStringLiteral("Charge is not pre-authorized"));
        const quint64 increment = request.charge.transaction.amount;
        // The total grows and the list keeps the single steps: 10000 increased by 2500 gives an
        // amount of 12500 and the entries 10000 and 2500.
        charge->transactions.amount += increment;
        charge->transactions.preAuthorizations.append({increment, QDateTime::currentDateTimeUtc()});
        store();
        answer = found(*charge);
        // Set on the answer only; the stored charge does not carry it.
        answer.incremented = true;
        hold = m_captureAndIncrementAnswerHold;
    }
    holdAnswer(hold, "an increment");
    return answer;
}

ChargeResponse StatefulGatewaySimulator::chargeCapture(const ChargeRequest &request)
{
    ChargeResponse answer;
    QString hold;
    {
        std::lock_guard lock(m_mutex);
        // The charge id wins when both are given; the original NSU serves only when the id is
        // empty.
        const QString key = request.charge.chargeId.isEmpty() ? request.charge.originalNsu : request.charge.chargeId;
        Charge *charge = find(key);
        if (!charge)
            return notFound<ChargeResponse>(key);
        if (refusesCaptureOrIncrement(*charge, false, answer))
            return answer;
        if (charge->chargeStatus != ChargeStatus::PRE_AUTHORIZED)
            return refused<ChargeResponse>(*charge, QStringLiteral("Charge is not pre-authorized"));
        // A smaller amount is allowed: of 12500 pre-authorised, 10000 can be captured, while 12501
        // is refused and changes nothing.
        if (request.charge.transaction.amount > charge->transactions.amount)
            return refused<ChargeResponse>(*charge, QStringLiteral("Capture above the pre-authorized amount"));
        TransactionResult &t = charge->transactions;
        // From here the charge looks like a sale awaiting confirmation, so a second capture or a
        // later increment fails the status check above. The captured amount replaces the
        // pre-authorised one.
        charge->chargeStatus = ChargeStatus::AUTHORIZED;
        t.amount = request.charge.transaction.amount;
        t.isCapture = true;
        t.needCompletion = true;
        t.transactionStatus = TransactionResult::Captured;
        t.captureDateTime = now();
        store();
        answer = found(*charge);
        answer.captured = true;
        hold = m_captureAndIncrementAnswerHold;
    }
    holdAnswer(hold, "a capture");
    return answer;
}

// Only looks the charge up; nothing changes and nothing is written.
ChargeResponse StatefulGatewaySimulator::chargeReferral(const ChargeRequest &request)
{
    std::lock_guard lock(m_mutex);
    Charge *charge = find(request.charge.chargeId);
    if (!charge)
        return notFound<ChargeResponse>(request.charge.chargeId);
    return found(*charge);
}

// Takes the lock itself, so call it without holding the lock. Any charge not yet cancelled can be
// undone, whether pre-authorised, captured or confirmed.
CancelResponse StatefulGatewaySimulator::undo(const CancelRequest &request)
{
    std::lock_guard lock(m_mutex);
    const QString key = request.chargeId.isEmpty() ? request.merchantTransactionId : request.chargeId;
    // The merchant transaction id is used only when no charge id came with the request; a charge
    // id that is not found is not retried by the other id.
    Charge *charge = request.chargeId.isEmpty() ? findByMerchantTransactionId(request.merchantTransactionId)
                                                : find(request.chargeId);
    if (!charge)
        return notFound<CancelResponse>(key);
    // Undone already: refused, with the charge that shows its money released.
    if (charge->chargeStatus == ChargeStatus::CANCELED)
        return refused<CancelResponse>(*charge, QStringLiteral("Charge already canceled"));

    cancel(*charge);
    store();

    CancelResponse answer;
    answer.success = true;
    answer.statusCode = 200;
    answer.canceled = true;
    answer.charge = std::make_shared<Charge>(*charge);
    return answer;
}

CancelResponse StatefulGatewaySimulator::chargeCancel(const CancelRequest &request)
{
    return undoThenHold(request, &StatefulGatewaySimulator::m_cancelationAnswerHold, "a cancellation");
}

// Shared by cancellation and reversal, which differ only in the hold setting and the word for the
// log. The setting comes as a pointer to member so that it can be read here under the lock.
CancelResponse StatefulGatewaySimulator::undoThenHold(const CancelRequest &request,
                                                     QString StatefulGatewaySimulator::*holdSetting,
                                                     const char *made)
{
    // Runs before the lock below is taken, because undo locks the same mutex.
    CancelResponse answer = undo(request);
    QString hold;
    {
        std::lock_guard lock(m_mutex);
        hold = this->*holdSetting;
    }
    // A refusal or an unknown charge is answered at once; only an undo that took effect waits.
    if (answer.canceled)
        holdAnswer(hold, made);
    return answer;
}

// Must be called without the lock, or all other calls on the charges would stop until the file
// appears.
void StatefulGatewaySimulator::holdAnswer(const QString &hold, const char *made)
{
    if (hold.isEmpty())
        return;
    qWarning().noquote() << QStringLiteral("Test only: the simulated gateway made and kept %1; its answer waits for")
                                .arg(QLatin1String(made))
                         << hold;
    // Checks every 20 milliseconds with no time limit, so the calling thread stays here until the
    // file exists. A file already there lets the answer through at once.
    while (!QFile::exists(hold))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// An empty path turns the hold off for later calls; an answer already waiting keeps the path it
// copied.
void StatefulGatewaySimulator::setCancelationAnswerHold(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_cancelationAnswerHold = path;
}

void StatefulGatewaySimulator::setSaleAnswerHold(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_saleAnswerHold = path;
}

void StatefulGatewaySimulator::setCaptureAndIncrementAnswerHold(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_captureAndIncrementAnswerHold = path;
}

// Stays in force for later captures and increments until set again; it is not used up by the first
// refusal.
void StatefulGatewaySimulator::setCaptureAndIncrementRefusal(CaptureAndIncrementRefusal refusal)
{
    std::lock_guard lock(m_mutex);
    m_captureAndIncrementRefusal = refusal;
}

// The match is exact and case-sensitive: "Ended" or an empty name gives None.
StatefulGatewaySimulator::CaptureAndIncrementRefusal
StatefulGatewaySimulator::captureAndIncrementRefusalNamed(const QString &name)
{
    if (name == QLatin1String("ended"))
        return CaptureAndIncrementRefusal::PreAuthorizationEnded;
    if (name == QLatin1String("declined"))
        return CaptureAndIncrementRefusal::IncrementDeclined;
    if (name == QLatin1String("ended-without-words"))
        return CaptureAndIncrementRefusal::PreAuthorizationEndedWithoutWords;
    if (name == QLatin1String("ended-answer-lost"))
        return CaptureAndIncrementRefusal::PreAuthorizationEndedAnswerLost;
    return CaptureAndIncrementRefusal::None;
}

// Runs under the lock before the usual checks. False means the caller goes on with those checks,
// not that the operation will succeed; `answer` is filled only when the result is true.
bool StatefulGatewaySimulator::refusesCaptureOrIncrement(Charge &charge, bool increment, ChargeResponse &answer)
{
    switch (m_captureAndIncrementRefusal) {
    case CaptureAndIncrementRefusal::PreAuthorizationEnded:
    case CaptureAndIncrementRefusal::PreAuthorizationEndedWithoutWords:
    case CaptureAndIncrementRefusal::PreAuthorizationEndedAnswerLost:
        // Only an open pre-authorisation is cancelled and stored; one already captured or
        // cancelled keeps its state, though the call is still refused.
        if (charge.chargeStatus == ChargeStatus::PRE_AUTHORIZED) {
            qWarning() << "Test only: the simulated gateway's pre-authorisation ended before its capture or increment";
            cancel(charge);
            store();
        }
        if (m_captureAndIncrementRefusal == CaptureAndIncrementRefusal::PreAuthorizationEnded)
            return false; // refused below, with the gateway's words
        if (m_captureAndIncrementRefusal == CaptureAndIncrementRefusal::PreAuthorizationEndedAnswerLost) {
            qWarning() << "Test only: the simulated gateway's refusal of the capture or increment is lost on its way";
            // A fresh answer without a charge, so the caller cannot tell that the
            // pre-authorisation was cancelled; a later lookup shows it.
            answer = ChargeResponse();
            answer.success = false;
            answer.statusCode = 0;
            answer.errors.emplace_back(Exception(Exception::CODE(-1957)));
            return true;
        }
        qWarning() << "Test only: the simulated gateway refuses the capture or increment without any error";
        answer = refused<ChargeResponse>(charge, QString());
        // Leaves status 422 and the cancelled charge as the only signs of the refusal.
        answer.errors.clear();
        return true;
    case CaptureAndIncrementRefusal::IncrementDeclined:
        // A capture, or an increment of a charge that is no longer pre-authorised, goes on to the
        // usual checks.
        if (!increment || charge.chargeStatus != ChargeStatus::PRE_AUTHORIZED)
            return false;
        qWarning() << "Test only: the simulated gateway's issuer declined the increment";
        answer = refused<ChargeResponse>(charge, QString::fromUtf8(kIncrementDeclinedText));
        return true;
    case CaptureAndIncrementRefusal::None:
        break;
    }
    return false;
}

CancelResponse StatefulGatewaySimulator::chargeReversal(const CancelRequest &request)
{
    return undoThenHold(request, &StatefulGatewaySimulator::m_reversalAnswerHold, "a reversal");
}

void StatefulGatewaySimulator::setReversalAnswerHold(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_reversalAnswerHold = path;
}

// May be repeated: a second confirmation gets the same answer, and the file is written only when
// needCompletion changes. A cancelled charge is refused, so a confirmation cannot revive it.
ConfirmationResponse StatefulGatewaySimulator::chargeConfirmation(const ConfirmationRequest &request)
{
    std::lock_guard lock(m_mutex);
    Charge *charge = find(request.chargeId);
    if (!charge)
        return notFound<ConfirmationResponse>(request.chargeId);
    if (charge->chargeStatus == ChargeStatus::CANCELED)
        return refused<ConfirmationResponse>(*charge, QStringLiteral("Charge is canceled"));
    if (charge->transactions.needCompletion) {
        charge->transactions.needCompletion = false;
        store();
    }
    // As the gateway client reads a confirmation: "confirmed" and the charge, not the envelope.
    ConfirmationResponse answer;
    answer.statusCode = 200;
    answer.confirmed = true;
    answer.charge = std::make_shared<Charge>(*charge);
    return answer;
}

// An unknown key is an error with status 404 here, while the search by merchant transaction id
// below answers 200 without a charge; callers of that one must check the charge as well as the
// status.
ChargeResponse StatefulGatewaySimulator::getChargeById(const QString &chargeId)
{
    std::lock_guard lock(m_mutex);
    const Charge *charge = find(chargeId);
    return charge ? found(*charge) : notFound<ChargeResponse>(chargeId);
}

ChargeResponse StatefulGatewaySimulator::getChargeByMerchantTransactionId(const QString &merchantTransactionId)
{
    std::lock_guard lock(m_mutex);
    if (const Charge *charge = findByMerchantTransactionId(merchantTransactionId))
        return found(*charge);
    // The search found nothing: a successful answer without a charge.
    ChargeResponse answer;
    answer.success = true;
    answer.statusCode = 200;
    return answer;
}

} // namespace tarvex
