/*
 * Settles how the card is presented and leaves the accepted card event in the payment data. An
 * event handed over through setLastCheckEventResponse is evaluated first; without one,
 * handleRequest either returns, when the tables hold no special AIDs, or prompts and asks the PIN
 * pad through checkEvent. Both sources end in evaluate, which stores the event or throws an
 * AbecsResult. A kept event has to be set before handleRequest runs, and m_lastEvent holds it in
 * between.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/CheckCardEventTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/ReadCounters.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"

#include <QDebug>

namespace tarvex {

namespace {

EntryType::CODE entryTypeOf(CheckEventEventCode::CODE event)
{
    switch (event) {
    case CheckEventEventCode::ON_MAGNETIC_STRIPE:
        return EntryType::MAGNETIC_STRIPE;
    case CheckEventEventCode::ON_ICC:
        return EntryType::EMV;
    case CheckEventEventCode::ON_CTLS:
        return EntryType::CONTACTLESS_EMV;
    // Any other code, such as a key press, gives NONE rather than an error; evaluate is what
    // rejects it later.
    default:
        return EntryType::NONE;
    }
}

const char *flag(bool value)
{
    return value ? "true" : "false";
}

} // namespace

CheckCardEventTransactionHandler::CheckCardEventTransactionHandler(std::shared_ptr<IPaymentDevice> device)
    : m_device(std::move(device))
{
}

CheckCardEventTransactionHandler::~CheckCardEventTransactionHandler() = default;

void CheckCardEventTransactionHandler::setLastCheckEventResponse(PayOperationTransactionData &data,
                                                                 std::unique_ptr<CheckEventResponse> event)
{
    if (!event)
        return;
    // The code is read before the move, which leaves event null. The entry type is thus set ahead
    // of handleRequest, and evaluate sets it again for a card event it accepts.
    data.cardData.cardEntryType = entryTypeOf(event->eventCode);
    m_lastEvent = std::move(event);
}

void CheckCardEventTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    qDebug() << "IN == Check Card Event";
    if (data.payRequest.manualEntry || data.cardData.typedFallback || data.cardData.fallback) {
        qDebug() << "OUT == Check Card Event";
        return;
    }

    // Contactless needs the tables, the PIN pad and the request to agree: true, true, false gives
    // false. The tables' answer stays in its own variable so that the log can show it beside the
    // final one.
    const bool tablesAllow = data.emvTables.cardRestrictions().allowContactless;
    bool allowContactless = tablesAllow;
    if (allowContactless && !m_device->getTerminalInfo().contactlessSupported)
        allowContactless = false;
    if (allowContactless && !data.payRequest.allowContactless)
        allowContactless = false;
    qDebug().nospace() << "    cardRestrictions().allowContactless: " << flag(tablesAllow)
                       << "\ngetTerminalInfo().contactlessSupported: "
                       << flag(m_device->getTerminalInfo().contactlessSupported)
                       << "\n           payRequest.allowContactless: " << flag(data.payRequest.allowContactless)
                       << "\n                final allowContactless: " << flag(allowContactless);

    // Moving the event out empties m_lastEvent before evaluate can throw, so a later run cannot
    // use it twice. An UNDEFINED event is dropped here and handled as if none had been kept.
    std::unique_ptr<CheckEventResponse> kept = std::move(m_lastEvent);
    if (kept && kept->eventCode != CheckEventEventCode::UNDEFINED) {
        evaluate(data, std::move(kept));
        return;
    }

    // Tested after the kept event, which is therefore evaluated even when there are no special
    // AIDs.
    if (!data.emvTables.haveSpecialAids()) {
        // The card read waits for the card itself.
        qDebug() << "OUT == Check Card Event";
        return;
    }

    data.setStatus(TransactionStatus::CHECK_CARD_EVENT);
    if (allowContactless)
        m_device->display(DisplayMessageSettings::checkCardCtlsMessage, 0, TransactionStatus::CHECK_CARD_EVENT,
                          AssetIdEnum::UNDEFINED);
    else
        m_device->display(DisplayMessageSettings::checkCardNoCtlsMessage, 0, TransactionStatus::UNDEFINED,
                          AssetIdEnum::UNDEFINED);

    CheckEventRequest request;
    request.onKeyPressed = false;
    request.onMagneticStripe = true;
    request.onIcc = true;
    // Follows the same flag as the text shown above, so the prompt and the accepted readers agree.
    request.onCtls = allowContactless;
    request.watchCancelKey = true;
    evaluate(data, std::make_unique<CheckEventResponse>(m_device->checkEvent(request)));
}

void CheckCardEventTransactionHandler::evaluate(PayOperationTransactionData &data,
                                                std::unique_ptr<CheckEventResponse> event) const
{
    // Must come before the general test, which would also throw this code but without counting the
    // read or recording the stripe entry type.
    if (event->result.code == AbecsResult::ST_MCDATAERR) {
        countRead(data.magneticStripeReads);
        data.cardData.cardEntryType = EntryType::MAGNETIC_STRIPE;
        throw event->result;
    }
    if (event->result.code != AbecsResult::ST_OK)
        throw event->result;

    switch (event->eventCode) {
    case CheckEventEventCode::ON_ICC:
        data.cardData.cardEntryType = EntryType::EMV;
        break;
    case CheckEventEventCode::ON_CTLS:
        data.cardData.cardEntryType = EntryType::CONTACTLESS_EMV;
        break;
    case CheckEventEventCode::ON_MAGNETIC_STRIPE:
        countRead(data.magneticStripeReads);
        data.cardData.cardEntryType = EntryType::MAGNETIC_STRIPE;
        data.cardData.track1 = event->track1;
        data.cardData.track2 = event->track2;
        data.cardData.track3 = event->track3;
        break;
    default:
        // A key instead of a card.
        throw AbecsResult(AbecsResult::ST_CANCEL);
    }
    // Reached only by an accepted card event; after a throw, data.checkEventResponse keeps what it
    // held before.
    data.checkEventResponse = std::move(event);
    qDebug() << "checkEventResponse: " << static_cast<const void *>(data.checkEventResponse.get());
}

} // namespace tarvex
