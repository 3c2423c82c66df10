/*
 * Obtains the card for a payment, either as a number typed on the PIN pad or through the reader's
 * get-card command. getCardCommand sends the command in a loop, and after each answer
 * repeatGetCard decides whether to read again, updating the read counts and the fallback flags
 * that shape the next pass. Failures that end the loop reach handleRequest as a result and are
 * thrown there, apart from a stripe data error, which repeatGetCard throws itself. The abort state
 * is checked around each read, and the last response is kept in the payment data for the steps
 * that follow.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetCardTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/Common/PinpadLink.h"
#include "TarvexPayment/Controller/Core/Operations/Common/SharedOperationFunctions.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/ReadCounters.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"
#include "TarvexPayment/Controller/Gateway/IGateway.h"

#include "TarvexCommon/Errors/Exception.h"

#include <QDateTime>
#include <QDebug>

#include <set>
#include <utility>

namespace tarvex {

namespace {

const char *flag(bool value)
{
    return value ? "true" : "false";
}

// The payment type the card reader is asked for, as the PIN pad understands it.
PaymentType::CODE requestedApplicationType(PaymentType::CODE paymentType)
{
    switch (paymentType) {
    case PaymentType::CREDIT:
        return PaymentType::fromAbecs(QStringLiteral("01"));
    case PaymentType::DEBIT:
    // Voucher shares debit's code, so both select the same special applications in specialAidList.
    case PaymentType::VOUCHER:
        return PaymentType::fromAbecs(QStringLiteral("02"));
    default:
        return PaymentType::fromAbecs(QStringLiteral("99"));
    }
}

} // namespace

GetCardTransactionHandler::GetCardTransactionHandler(std::shared_ptr<IPaymentDevice> device,
                                                     std::shared_ptr<IGateway> gateway)
    : m_device(std::move(device))
    , m_gateway(std::move(gateway))
{
}

GetCardTransactionHandler::~GetCardTransactionHandler() = default;

void GetCardTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    qDebug() << "IN == GetCardTransactionHandler";
    Models::CardData &card = data.cardData;

    // The two ways to a typed number have separate permissions and separate errors: a manual entry
    // is refused with -1956, a fallback from a failed read with the stripe data error.
    if (data.payRequest.manualEntry || card.typedFallback) {
        qDebug() << "== GetCardTransactionHandler - TYPED PAN OR FALLBACK";
        const TmsDataContracts::CardRestrictions restrictions = data.emvTables.cardRestrictions();
        if (data.payRequest.manualEntry && !restrictions.allowTypedPan) {
            qDebug() << "OUT == GetCardTransactionHandler - TYPED_TRASACTION_NOT_ALLOWED";
            throw Exception(Exception::CODE(-1956), QStringLiteral("Typed card number not allowed"));
        }
        if (card.typedFallback && !restrictions.allowTypedFallback) {
            qDebug() << "OUT == GetCardTransactionHandler - AbecsResult::ST_MCDATAERR";
            throw AbecsResult(AbecsResult::ST_MCDATAERR);
        }
        card.cardEntryType = EntryType::TYPED;
        SharedOperationFunctions::getTextualClearDataRequest prompt;
        prompt.messageIndex = GetClearDataMessageIndex::CARD_NUMBER;
        // Bounds for the length of the typed number. This path returns without a reader response,
        // so data.getCardResponse is not set here.
        prompt.minSize = 10;
        prompt.maxSize = 19;
        card.pan = SharedOperationFunctions::getTextualClearData(*m_device, prompt);
        return;
    }

    // A swipe already taken by the card-event wait keeps its tracks, unless the chip failed.
    if (!EntryType::isChip(card.cardEntryType) && card.cardEntryType != EntryType::NONE && !card.fallback)
        return;

    qDebug() << "== GetCardTransactionHandler";
    // Without special applications in the tables one plain read is enough; otherwise the entry
    // type known so far decides whether the special ones are tried first.
    const GetCardResponse response = data.emvTables.haveSpecialAids() ? getCardDependingOnEntryType(data)
                                                                       : getCardCommand(data, false);
    if (response.result.code != AbecsResult::ST_OK)
        throw response.result;

    // Only a chip answer fills these fields. For a swipe the tracks were already stored by
    // getCardCommand. The application type kept here is what the brand selection uses when the
    // request leaves the payment type open.
    if (EntryType::isChip(response.entryType)) {
        card.pan = response.pan;
        card.cardHolderName = response.cardHolderName;
        card.expYear = response.expYear;
        card.expMonth = response.expMonth;
        card.issuerCountryCode = response.issuerCountryCode;
        card.applicationType = response.paymentType;
    }
    // Stored only after a successful read. The brand selection takes the acquirer records from it
    // to find the application the chip chose.
    data.getCardResponse = std::make_unique<GetCardResponse>(response);
}

GetCardResponse GetCardTransactionHandler::getCardDependingOnEntryType(PayOperationTransactionData &data)
{
    if (data.cardData.cardEntryType == EntryType::EMV && data.emvTables.haveSpecialAids()) {
        GetCardResponse first = getCardCommand(data, true);
        // None of the special applications suited the card, so the read is made again without the
        // list. repeatGetCard returns this result unhandled when the list was sent, which keeps it
        // from counting as a chip failure or opening the stripe.
        if (first.result.code == AbecsResult::ST_CARDAPPNAV)
            return getCardCommand(data, false);
        return first;
    }
    return getCardCommand(data, false);
}

bool GetCardTransactionHandler::contactlessAllowed(const PayOperationTransactionData &data) const
{
    const bool tablesAllow = data.emvTables.cardRestrictions().allowContactless;
    bool allowed = false;
    if (tablesAllow) {
        const bool supported = m_device->getTerminalInfo().contactlessSupported;
        // Every condition must hold. m_allowContactless is the one that changes during a read:
        // repeatGetCard clears it after contactless failures, and the next request then goes out
        // without contactless.
        allowed = supported && data.payRequest.allowContactless && m_allowContactless;
    }
    qDebug().nospace() << "GCR request\n"
                       << "   cardRestrictions().allowContactless:" << flag(tablesAllow)
                       << "\ngetTerminalInfo().contactlessSupported:"
                       << flag(m_device->getTerminalInfo().contactlessSupported)
                       << "\n           payRequest.allowContactless:" << flag(data.payRequest.allowContactless)
                       << "\n                    m_allowContactless:" << flag(m_allowContactless);
    return allowed;
}

QStringList GetCardTransactionHandler::specialAidList(const PayOperationTransactionData &data)
{
    const PaymentType::CODE paymentType = data.payRequest.paymentType;
    const PaymentType::CODE requested = requestedApplicationType(paymentType);
    // A set, because the same table position can come from several applications; it also puts the
    // list in ascending order of acquirer and record.
    std::set<std::pair<quint8, quint16>> positions;
    for (const TmsDataContracts::AcquirerEmvTable &table : data.emvTables.emvTables) {
        for (const TmsDataContracts::Aid &aid : table.aids) {
            if (!aid.isSpecialAid)
                continue;
            // A request that leaves the type open takes every special application; otherwise the
            // application's own type must match.
            if (paymentType != PaymentType::ASK_USER && PaymentType::fromAbecs(aid.t1_APPTYPE) != requested)
                continue;
            positions.insert(aid.tableRecords.begin(), aid.tableRecords.end());
        }
    }
    QStringList list;
    // Each position becomes two digits of acquirer and two of record: acquirer 3 with record 7
    // gives "0307".
    for (const auto &[acquirerIndex, recordIndex] : positions)
        list << QString::number(acquirerIndex).rightJustified(2, u'0')
                    + QString::number(recordIndex).rightJustified(2, u'0');
    return list;
}

namespace {

// Marks the card read for the abort while it runs.
class ReadingCard
{
public:
    // The destructor clears the mark on every way out, exceptions included. The state is held by
    // reference and must outlive this object.
    explicit ReadingCard(PayAbortState &state) : m_state(state) { m_state.readingCard = true; }
    ~ReadingCard() { m_state.readingCard = false; }

private:
    PayAbortState &m_state;
};

void endIfAborted(const PayOperationTransactionData &data)
{
    // Has no result to test, so an abort can end the read only by an exception from this call.
    data.abortState->endIfRequested();
}

} // namespace

GetCardResponse GetCardTransactionHandler::getCardCommand(PayOperationTransactionData &data, bool withSpecialAids)
{
    // Stands outside the loop so that the mark covers all repeated reads and the messages between
    // them.
    const ReadingCard reading(*data.abortState);
    for (;;) {
        endIfAborted(data);
        // Built anew on each pass, since the time moves on and contactless may have been turned
        // off by the pass before.
        GetCardRequest request;
        request.dateTime = QDateTime::currentDateTime();
        request.amount = data.payRequest.amount;
        request.paymentType = data.payRequest.paymentType;
        request.currencyCode = data.payRequest.currency;
        request.tableVersion = data.emvTables.getTableVersion();
        request.contactless = contactlessAllowed(data);
        if (withSpecialAids)
            request.applicationIds = specialAidList(data);

        data.getCardRequest = std::make_unique<GetCardRequest>(request);
        // Set before getCard, so the status is already in place while the reader works.
        data.setStatus(TransactionStatus::CHECK_CARD_EVENT);
        const GetCardResponse response = m_device->getCard(request);
        // A good read that crossed the abort on the line is not used.
        endIfAborted(data);

        if (response.result.code == AbecsResult::ST_OK) {
            // Any good read ends the run of failures that repeatGetCard limits.
            m_failedReadsInRow = 0;
            Models::CardData &card = data.cardData;
            card.cardEntryType = response.entryType;
            card.cardHolderName = response.cardHolderName;
            card.track1 = response.track1;
            card.track2 = response.track2;
            card.track3 = response.track3;
            // Good reads go into the same counters as failed ones, split by the way the card was
            // read; other entry types are not counted.
            switch (response.entryType) {
            case EntryType::MAGNETIC_STRIPE:
            case EntryType::CONTACTLESS_MAGNETIC_STRIPE:
                countRead(data.magneticStripeReads);
                break;
            case EntryType::EMV:
                countRead(data.chipReads);
                break;
            case EntryType::CONTACTLESS_EMV:
                countRead(data.contactlessReads);
                break;
            default:
                break;
            }
        }

        // A good read falls to the default case of repeatGetCard, which answers false, so the loop
        // ends with it.
        if (!repeatGetCard(data, withSpecialAids, response))
            return response;
    }
}

void GetCardTransactionHandler::show(const QString &text) const
{
    m_device->display(text, 2000, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);
}

bool GetCardTransactionHandler::repeatGetCard(PayOperationTransactionData &data, bool withSpecialAids,
                                              const GetCardResponse &response)
{
    const int status = response.result.code;
    const quint8 fallbackCounter = data.emvTables.acquirerRestrictions().fallbackCounter;
    Models::CardData &card = data.cardData;

    // A lost PIN pad ends the read at once, whatever the counts allow.
    if (PinpadLink::isLost(response.result))
        return false;

    // A reader that fails at once (no card, a faulty reader) must not hold the PIN pad for ever:
    // the counts that lead to contactless off and to the stripe are kept, then a few more reads.
    if (status != AbecsResult::ST_OK) {
        ++m_failedReadsInRow;
        // With a fallbackCounter of 3 the reading stops at 6 + kExtraFailedReads failures. The
        // count is a member, so it runs on from the read with special applications into the plain
        // one.
        if (m_failedReadsInRow >= 2 * int(fallbackCounter) + kExtraFailedReads) {
            qWarning() << "The card read ends after" << m_failedReadsInRow << "failed reads in a row";
            return false;
        }
    }

    switch (status) {
    // Counted before the throw, so the failed swipe stays in the payment data.
    case AbecsResult::ST_MCDATAERR:
        countRead(data.magneticStripeReads);
        throw response.result;

    case AbecsResult::ST_CTLSCOMMERR:
    case AbecsResult::ST_CTLSPROBLEMS:
    case AbecsResult::ST_CTLSAPPNAV:
    case AbecsResult::ST_CTLSAPPNAUT:
    case AbecsResult::ST_CTLSIFCHG: {
        card.cardEntryType = EntryType::CONTACTLESS_EMV;
        countRead(data.contactlessReads);
        // These three results turn contactless off at the first failure. The other two allow more
        // tries: with a fallbackCounter of 3, contactless goes off when the count reaches 3.
        const bool immediate = status == AbecsResult::ST_CTLSPROBLEMS || status == AbecsResult::ST_CTLSAPPNAUT
                               || status == AbecsResult::ST_CTLSIFCHG;
        if (immediate || quint8(data.contactlessReads) == fallbackCounter) {
            m_allowContactless = false;
            card.contactlessFallback = true;
        }
        // Checked before the message, so an aborted payment does not put an error on the PIN pad
        // and start another read.
        endIfAborted(data);
        show(response.result.displayMessage());
        return true;
    }

    // Read again without counting a contactless failure or turning contactless off; only the limit
    // on failed reads in a row bounds the repeats.
    case AbecsResult::ST_CTLSEXTCVM:
        endIfAborted(data);
        show(response.result.displayMessage());
        return true;

    case AbecsResult::ST_CARDAPPNAV:
        // Left to getCardDependingOnEntryType, which reads again without the list.
        if (withSpecialAids)
            return false;
        [[fallthrough]];
    case AbecsResult::ST_DUMBCARD:
    case AbecsResult::ST_ERRCARD:
    case AbecsResult::ST_ERRFALLBACK: {
        // The stripe was offered already: a chip error now is the end of the read.
        if (card.fallback) {
            qWarning() << "The card read ends: the chip failed again after the stripe was offered";
            return false;
        }
        // Records the chip as the way the card was tried, although this read failed.
        card.cardEntryType = EntryType::EMV;
        QString text = response.result.displayMessage();
        countRead(data.chipReads);
        // Where the tables forbid the stripe, the flag stays false and the chip is read again
        // until the limit on failed reads is met.
        if (data.emvTables.cardRestrictions().allowMagneticFallback) {
            if (status == AbecsResult::ST_CARDAPPNAV) {
                card.fallback = true;
            } else if (data.chipReads >= 0 && quint8(data.chipReads) >= fallbackCounter) {
                card.fallback = true;
                text = QStringLiteral("ERRO NA LEITURA    USE TARJA");
            }
        }
        endIfAborted(data);
        show(text);
        data.setStatus(TransactionStatus::WAITING_REMOVE_CARD);
        // The card has to come out before the loop sends the next read, or the same inserted chip
        // would be met again.
        m_device->removeCard(text);
        return true;
    }

    // Success and the results not listed above end the loop; handleRequest throws whichever is not
    // a success.
    default:
        return false;
    }
}

} // namespace tarvex
