#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/PayOperationTypeEnum.h"
#include "TarvexCommon/Enums/PaymentSubType.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexCommon/Errors/AbecsResult.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <functional>

namespace tarvex {

namespace TmsDataContracts {
struct Product;
}

namespace LibDataContracts {

// A host's request for a card payment: a sale, a pre-authorisation, an incremental
// pre-authorisation or the capture of a pre-authorisation.
struct TARVEXPAYMENT_EXPORT PayRequest
{
    // The host's chance to adjust the request once the card's product is known; a non-zero
    // result ends the payment with that PIN-pad result.
    using SelfUpdateCallback = std::function<AbecsResult::CODE(PayRequest &, const TmsDataContracts::Product &)>;

    // Hundredths of the currency unit.
    quint64 amount = 0;
    // Carried for the host; the payment library does not read it.
    quint64 entryAmount = 0;
    // Boarding tax; 0 means none.
    quint64 boardingAmount = 0;
    PaymentType::CODE paymentType = PaymentType::ASK_USER;
    PaymentSubType::CODE paymentSubType = PaymentSubType::UNDEFINED;
    InstallmentType::CODE installmentType = InstallmentType::UNDEFINED;
    quint8 installmentNumber = 0;
    // The host asks for the card number to be typed.
    bool manualEntry = false;
    bool allowContactless = true;
    // Carried for the host; the payment library does not read it.
    bool isQrCode = false;
    QString merchantChargeId;
    QString origin;
    // The pre-authorisation an incremental pre-authorisation or a capture refers to.
    QString originalNsu;
    // ISO 4217 numeric code.
    int currency = 986;
    // Private-label plan; sent to the gateway only for the private-label sub-type.
    quint8 paymentPlan = 0;
    quint8 cyclesToSkip = 0;
    QString productCode;
    // Set by the host from the route or screen, never read from JSON.
    PayOperationTypeEnum::CODE operationType = PayOperationTypeEnum::AUTHORIZATION;
    // The activation's test sale, undone as soon as it is approved. Set by the host, never read
    // from JSON.
    bool testSale = false;
    SelfUpdateCallback selfUpdateCallback;

    // Runs the host's callback with this request and the product; 0 and no change without one.
    AbecsResult::CODE selfUpdate(const TmsDataContracts::Product &product);
};

// Reads the members that have a JSON key, each returning to its default when the key is absent;
// entryAmount, allowContactless, isQrCode, operationType and the callback stay as they were.
//
// Fails with the JSON library's exceptions: a body that is not an object or lacks "amount", a
// value of the wrong kind. Values that would turn into a different charge are refused too,
// naming the key, rather than narrowed: an "amount" that is not a whole number above 0, a
// negative or fractional boarding tax or currency, and one-byte counts ("installmentNumber",
// "paymentPlan", "cyclesToSkip") outside 0 to 255 or with a fraction.
TARVEXPAYMENT_EXPORT void from_json(const nlohmann::json &json, PayRequest &request);

} // namespace LibDataContracts
} // namespace tarvex
