#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>

namespace tarvex {

namespace Models {
class CardData;
}

namespace GatewayDataContracts {
struct CancelRequestContract;
}

// Puts the card into the body of a cancellation or a reversal: entry mode, expiry (four-digit
// year), why there is no security code, and the track, PAN and CVV fields. These are encrypted
// under the EMV tables' card key when there is one, otherwise they travel as read, over the
// gateway client's verified TLS. A key that cannot encrypt raises std::invalid_argument.
TARVEXPAYMENT_EXPORT void putCancelCardFields(GatewayDataContracts::CancelRequestContract &body,
                                              const Models::CardData &card, const QString &cardEncryptionKey);

} // namespace tarvex
