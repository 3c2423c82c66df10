// Card capture on the PIN pad: waiting for a card event and reading the card.

#include "TarvexPayment/Controller/Core/PaymentDevice.h"

#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexCommon/Models/CardData.h"
#include "TarvexPayment/Controller/Communication/IPaymentProtocol.h"

namespace tarvex {

GetCardResponse PaymentDevice::getCard(const GetCardRequest &request)
{
    GetCardResponse response;
    response.result = checkConnection();
    if (response.result.code != AbecsResult::ST_OK)
        return response;

    // A POS terminal shows its own prompt; a PIN pad's host shows this one beside it.
    if (m_deviceType != DeviceType::Pos) {
        notifyHost(request.contactless ? DisplayMessageSettings::checkCardCtlsMessage
                                       : DisplayMessageSettings::checkCardNoCtlsMessage,
                   TransactionStatus::CHECK_CARD_EVENT, AbecsCommandsEnum::GET_CARD);
    }

    response = sendCommand<GetCardResponse>(request);

    // Over the encrypted channel the card read leaves the tracks out; they come with GTK.
    if (response.result.code == AbecsResult::ST_OK && m_protocol->isSecureCommunicationActive()) {
        GetTrackResponse tracks;
        exchange(GetTrackRequest(), tracks);
        response.track1 = tracks.track1;
        response.track2 = tracks.track2;
        response.track3 = tracks.track3;
        if (tracks.result.code != AbecsResult::ST_OK || !tracks.track1.isEmpty() || !tracks.track2.isEmpty())
            response.result = tracks.result;
        else
            response.result = AbecsResult(AbecsResult::ST_MCDATAERR);
    }

    // The chip's data must be the card's own: the track 2 the chip gave must name the same
    // number and expiry. A chip that reports no expiry ("00"/"00") cannot be compared.
    if (EntryType::isChip(response.entryType)) {
        Models::CardData card;
        card.track2 = response.track2;
        const bool noExpiry = response.expYear == QLatin1String("00") && response.expMonth == QLatin1String("00");
        if (!noExpiry
            && (card.pan != response.pan || card.expMonth != response.expMonth || card.expYear != response.expYear))
            throw Exception(Exception::CODE(-1945));
    }
    return response;
}

CheckEventResponse PaymentDevice::checkEvent(const CheckEventRequest &request)
{
    CheckEventResponse response;
    response.result = checkConnection();
    if (response.result.code != AbecsResult::ST_OK)
        return response;

    if (!request.watchCancelKey)
        return sendCommand<CheckEventResponse>(request);

    // Key presses are always asked for, so that the cancel key is seen.
    CheckEventRequest watching = request;
    watching.onKeyPressed = true;
    for (;;) {
        CheckEventResponse event = sendCommand<CheckEventResponse>(watching);
        if (event.eventCode != CheckEventEventCode::ON_KEY_PRESSED || event.result.code != AbecsResult::ST_OK)
            return event;
        if (event.keyCode == CheckEventKeyCode::CANCEL)
            throw AbecsResult(AbecsResult::ST_CANCEL);
        if (request.onKeyPressed)
            return event;
        // A key the caller did not ask for: wait again.
    }
}

} // namespace tarvex
