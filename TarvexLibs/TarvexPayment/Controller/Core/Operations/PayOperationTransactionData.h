#pragma once

#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayAbortState.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationRequest.h"
#include "TarvexPayment/Controller/Core/Operations/PaymentCurrentSelectionData.h"
#include "TarvexPayment/Model/DataContracts/Abecs/CardCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/ChipCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PinCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TerminalInfoCommands.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeRequest.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/EncryptionKeyTypeEnum.h"
#include "TarvexCommon/Enums/TransactionStatus.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"
#include "TarvexCommon/Models/CardData.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"
#include "TarvexTms/TmsDataContracts/Currency.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

// The state of one card payment, shared by every step of the pay chain. The pay operation
// creates it once per payment; the first step clears it at the start of every attempt with
// resetToInitialState, which keeps what must survive a restart (fallback flags, read counters,
// pre-payment answers, errors recorded so far). The result envelope of the base is the
// payment's own: the operation appends the errors of failed attempts there.
class TARVEXPAYMENT_EXPORT PayOperationTransactionData : public Models::AbstractResponseModel
{
public:
    using StatusFunction = std::function<void(TransactionStatus::CODE)>;
    using ApprovalFunction = std::function<void(bool)>;

    PayOperationTransactionData(PayOperationRequest &request, StatusFunction statusFunction,
                                ApprovalFunction approvalFunction);
    ~PayOperationTransactionData() override;

    PayOperationTransactionData(const PayOperationTransactionData &) = delete;
    PayOperationTransactionData &operator=(const PayOperationTransactionData &) = delete;

    // Clears the state of one attempt; see the class comment for what stays.
    void resetToInitialState();

    // The items of the first candidate. They log a warning when more than one candidate is
    // left, and throw Exception -2000 (naming what is missing) when there is no candidate or
    // the first one lacks the item: the finalize step, which may run after an early failure,
    // must not rely on them.
    const TmsDataContracts::AcquirerEmvTable &currentAcquirerEmvTable() const;
    const TmsDataContracts::AcquirerSetting &currentAcquirerSettings() const;
    const TmsDataContracts::Product &currentProduct() const;
    const TmsDataContracts::BinRange &currentBinRange() const;
    const TmsDataContracts::Aid &currentAid() const;

    // Read by chip (contact or contactless), else a service code that announces a chip.
    bool cardHasChip() const;

    TransactionStatus::CODE status() const;
    // Stores the status, then reports it through the status function when there is one.
    void setStatus(TransactionStatus::CODE status);
    // Reports the approval outcome through the approval function; nothing is stored.
    void setApproved(bool approved) const;
    // Whether the gateway made what was asked. A capture's or an increment's answer carries the
    // pre-authorisation's charge, whose approval is the pre-authorisation's own: only the gateway's
    // "captured" or "incremented" says that the operation itself was made.
    bool approvedByGateway() const;

    // The first currency with that code in the currency lists of the acquirer tables, in table
    // order; any acquirer, not only the current one.
    std::optional<TmsDataContracts::Currency> find_currency(CurrencyIsoCode::CODE code) const;

    // Cleared on reset: fleet-card data of the fleet step.
    std::shared_ptr<GatewayDataContracts::AutomobileData> automobileData;
    // Kept: answers to the merchant's pre-payment questions, asked only while this is empty.
    QHash<QString, QString> prePaymentData;
    PayOperationRequest &payRequest;
    const TmsDataContracts::EmvTablesResponse &emvTables;
    const TmsDataContracts::Merchant &merchant;
    // Cleared: the candidate selections for the card; later steps use the first.
    QList<PaymentCurrentSelectionData> candidates;
    // Replaced by a default card on reset, except its three fallback flags.
    Models::CardData cardData;
    // Kept: reads of this payment by kind, good or failed.
    qint8 contactlessReads = 0;
    qint8 magneticStripeReads = 0;
    qint8 chipReads = 0;
    StatusFunction statusFunction;
    // Kept: shared with the pay operation, which sets it; never null.
    std::shared_ptr<PayAbortState> abortState = std::make_shared<PayAbortState>();
    // Cleared: PIN-pad replies of the attempt.
    std::unique_ptr<GetTerminalInfoResponse> terminalInfo;
    std::unique_ptr<CheckEventResponse> checkEventResponse;
    // Kept: the last card-read command sent.
    std::unique_ptr<GetCardRequest> getCardRequest;
    std::unique_ptr<GetCardResponse> getCardResponse;
    std::unique_ptr<GoOnChipResponse> goOnChipResponse;
    std::unique_ptr<GetPinResponse> getPinResponse;
    std::unique_ptr<FinishChipResponse> finishChipResponse;
    // Kept: referral prompts and answers.
    std::unique_ptr<GatewayDataContracts::Referral> referral;
    // Cleared: the gateway's charge and the stored row of the payment (for an incremental
    // pre-authorisation or a capture, the row of the original transaction).
    std::shared_ptr<GatewayDataContracts::Charge> charge;
    std::shared_ptr<Entities::Transaction> transaction;
    // Kept: the original row of an incremental pre-authorisation or capture was found.
    bool originalTransactionStored = false;
    bool incremented = false;
    bool captured = false;
    // Cleared: the pre-authorisation that a capture's or an increment's owed reversal releases, as
    // the gateway last showed it (its answer to that reversal, once it came).
    std::shared_ptr<GatewayDataContracts::Charge> undonePreAuthorization;
    // Reset to 0 / cleared / false, except pinOnline, which returns to true.
    EncryptionKeyTypeEnum::CODE dataEncryptionType = EncryptionKeyTypeEnum::UNDEFINED;
    QMap<QString, QString> encryptedData;
    bool goOnline = false;
    bool deniedOffline = false;
    bool pinOnline = true;
    bool pinVerifiedOffline = false;
    bool pinBlocked = false;
    bool signatureRequired = false;
    int offlinePinErrors = 0;
    QString ksn;
    QString pinBlock;
    EncryptionKeyTypeEnum::CODE pinEncryptionType = EncryptionKeyTypeEnum::UNDEFINED;
    // Kept: the reversal still to send (a GatewayDataContracts::ReversionReason value).
    int reversionReason = 0;
    QString reversalChargeId;
    ApprovalFunction approvalFunction;

private:
    const PaymentCurrentSelectionData &firstCandidate() const;

    TransactionStatus::CODE m_status = TransactionStatus::UNDEFINED;
};

} // namespace tarvex
