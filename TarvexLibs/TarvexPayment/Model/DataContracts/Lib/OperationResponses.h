#pragma once

#include "TarvexPayment/Model/DataContracts/Lib/PaymentResultCharge.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/TransactionStatus.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"

#include <memory>

namespace tarvex::LibDataContracts {

// The outcome of a cancellation or reversal. Its JSON form belongs to the main program.
class TARVEXPAYMENT_EXPORT CancelResponse : public Models::AbstractResponseModel
{
public:
    CancelResponse() = default;
    CancelResponse(const CancelResponse &) = default;
    CancelResponse(CancelResponse &&) = default;
    CancelResponse &operator=(const CancelResponse &) = default;
    CancelResponse &operator=(CancelResponse &&) = default;
    ~CancelResponse() override;

    // The gateway cancelled the charge.
    bool canceled = false;
    std::shared_ptr<PaymentResultCharge> charge;
    // How the card was presented for the cancellation (0 when none was read); drives the
    // reading counters of the statistics.
    EntryType::CODE entryType = EntryType::NONE;
    // Selects the statistics row; 0 means the statistics are not updated.
    AcquirerEnum::CODE acquirer = AcquirerEnum::UNDEFINED;
    TransactionStatus::CODE status = TransactionStatus::UNDEFINED;
};

// The outcome of confirming a pending charge; not written as JSON by the library.
class TARVEXPAYMENT_EXPORT ConfirmResponse : public Models::AbstractResponseModel
{
public:
    ConfirmResponse() = default;
    ConfirmResponse(const ConfirmResponse &) = default;
    ConfirmResponse(ConfirmResponse &&) = default;
    ConfirmResponse &operator=(const ConfirmResponse &) = default;
    ConfirmResponse &operator=(ConfirmResponse &&) = default;
    ~ConfirmResponse() override;

    AcquirerEnum::CODE acquirer = AcquirerEnum::UNDEFINED;
    // The host is to reload the EMV tables.
    bool needEmvTableUpdate = false;
    // As the gateway answered.
    bool confirmed = false;
};

// Which card or key events the card-event wait is to report, and for how long it waits (handed
// to the PIN pad unchanged).
struct CheckEventRequest
{
    bool onKeyPressed = false;
    bool onMagneticStripe = false;
    bool onIcc = false;
    bool onCtls = false;
    int timeout = 0;
};

} // namespace tarvex::LibDataContracts
