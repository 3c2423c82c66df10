#pragma once

#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include <QString>

#include <memory>
#include <optional>

namespace tarvex {

namespace Entities {
class Transaction;
}

namespace QRCodeDataContracts {

// The cancellation of a stored QR-code payment. It has no JSON form.
struct TARVEXQRCODEPAYMENT_EXPORT QRCodeCancelRequest
{
    // NSU of the payment: 1 to 9 digits.
    QString nsu;
    // The gateway's charge id (the stored row's transaction id); the last segment of the
    // cancel route.
    QString transactionId;
    // The stored row when the caller already has it; otherwise it is looked up by NSU.
    std::shared_ptr<Entities::Transaction> transactionEntity;

    // The NSU right-justified to 9 digits with "0" when it is 1 to 9 digits; no value for
    // anything else, which is never looked up nor sent.
    static std::optional<QString> paddedNsu(const QString &nsu);
};

} // namespace QRCodeDataContracts
} // namespace tarvex
