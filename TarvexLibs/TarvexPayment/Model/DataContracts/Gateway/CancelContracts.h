#pragma once

#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/Model/DataContracts/Gateway/Device.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/CvvMissingReason.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"

#include <QMap>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace tarvex {
namespace GatewayDataContracts {

// Why a charge is reversed.
class TARVEXPAYMENT_EXPORT ReversionReason
{
public:
    enum CODE {
        UNDEFINED = 0,
        // A stored charge whose answer never arrived.
        TEF_TIMEOUT = 3,
        // The chip refused, at the finish-chip command, a charge the gateway had approved.
        FNC_DENIAL = 4,
        // Reverted by the operator from the pending-charges screen.
        MANUAL = 5,
        // Approved subject to a referral that was not completed.
        REFERRAL_ABORTED = 6,
        // The test cancellation of the cancellation screen.
        TEST_TRANSACTION = 7,
    };

    // The reason words; the first row ("Undefined") is written for a value without a row.
    static Json::WordTable words();
};

template<typename BasicJsonType>
void to_json(BasicJsonType &json, ReversionReason::CODE value)
{
    Json::writeWord(json, ReversionReason::words(), static_cast<int>(value));
}

// The body of a cancellation or reversal.
struct CancelRequestContract
{
    QString track1;
    QString track2;
    QString cvv;
    QString pan;
    int cardExpirationMonth = 0;
    // Four digits.
    int cardExpirationYear = 0;
    ReversionReason::CODE reversionReason = ReversionReason::UNDEFINED;
    CvvMissingReason::CODE cvvMissingReason = CvvMissingReason::NONE;
    // The chip's final EMV tags, for a reversal after a chip refusal.
    QString fncResult;
    QString issuerScriptsResult;
    Device device;
    DeviceType::CODE source = DeviceType::Pinpad;
    EntryType::CODE entryMode = EntryType::NONE;
    QMap<QString, QString> encryptedData;
};

// Names the charge to undo: by the gateway's charge id (in the path) or, when that is not
// known, by the merchant transaction id (as a query item).
struct CancelRequest
{
    QString chargeId;
    QString merchantTransactionId;
    CancelRequestContract contract;
};

// The answer of a cancellation or reversal.
class TARVEXPAYMENT_EXPORT CancelResponse : public Models::AbstractResponseModel
{
public:
    CancelResponse() = default;
    CancelResponse(const CancelResponse &) = default;
    CancelResponse(CancelResponse &&) = default;
    CancelResponse &operator=(const CancelResponse &) = default;
    CancelResponse &operator=(CancelResponse &&) = default;
    ~CancelResponse() override;

    // The gateway undid the charge.
    bool canceled = false;
    // The charge in its new state, when the answer carries one.
    std::shared_ptr<Charge> charge;
};

// Never fails; "encryptedData" only when the map has entries.
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const CancelRequestContract &contract);
// The envelope, "charge" (absent or null: none) and "canceled" (default false).
TARVEXPAYMENT_EXPORT void from_json(const nlohmann::json &json, CancelResponse &response);

} // namespace GatewayDataContracts

using GatewayDataContracts::ReversionReason;

} // namespace tarvex
