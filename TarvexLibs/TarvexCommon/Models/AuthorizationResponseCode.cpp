#include "TarvexCommon/Enums/AuthorizationResponseCode.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexCommon/Models/CardData.h"

namespace tarvex {

namespace {

// The card must be read by its chip after a contactless attempt.
constexpr int kUseChipError = -1954;

} // namespace

AuthorizationResponseCode::AuthorizationResponseCode(const QString &authorizationResponseCode,
                                                     const Models::CardData &card, QObject *parent)
    : QObject(parent)
{
    // A text that is not a number reads as 0, which no special answer uses.
    switch (authorizationResponseCode.toInt(nullptr, 10)) {
    case ERROR_65:
        responseCode = ERROR_65;
        // Contactless Mastercard and Maestro answer 65 when the issuer wants the chip.
        if (card.cardEntryType == EntryType::CONTACTLESS_EMV
            && (card.brand == CardBrandEnum::MASTERCARD || card.brand == CardBrandEnum::MAESTRO)) {
            throw Exception(Exception::CODE(kUseChipError));
        }
        break;
    case TIMEOUT:
        responseCode = TIMEOUT;
        break;
    default:
        break;
    }
}

AuthorizationResponseCode::CODE AuthorizationResponseCode::code() const
{
    return responseCode;
}

QString AuthorizationResponseCode::getDisplayMessage() const
{
    return displayMessage;
}

} // namespace tarvex
