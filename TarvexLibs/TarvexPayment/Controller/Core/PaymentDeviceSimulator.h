#pragma once

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"

#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexCommon/Models/CardData.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include <QMap>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace tarvex {

class AidTableRecord;
class IPaymentCallbacks;
class IPaymentProtocol;

// A payment device without a PIN pad, for running the payment operations on a desk and in
// tests. Every operation answers at once: first from the queues of canned answers its user
// fills, otherwise from the stored card, the AID records of the last table load and canned
// terminal information. It is always open, and its refusals are statuses in the answers
// (41 and 61 for a card without tracks, 70 and 84 when no chip application matches).
//
// With a link (a test may give one), menus and typed data are asked of the link's host
// callbacks; without one they come from the canned answers, and with the test cards in use
// from the simulated cardholder where no answer is canned.
class TARVEXPAYMENT_EXPORT PaymentDeviceSimulator : public IPaymentDevice
{
public:
    using SleepFunction = std::function<void(std::chrono::milliseconds)>;
    using TransactionNumberLookup = std::function<QString()>;

    // Without callbacks the simulator makes its own do-nothing callbacks object.
    PaymentDeviceSimulator(std::shared_ptr<IPaymentCallbacks> callbacks, std::shared_ptr<IPaymentProtocol> protocol);
    ~PaymentDeviceSimulator() override;

    PaymentDeviceSimulator(const PaymentDeviceSimulator &) = delete;
    PaymentDeviceSimulator &operator=(const PaymentDeviceSimulator &) = delete;

    // ---- Scripting ----
    void setCard(const Models::CardData &card);
    // The simulated terminal's magnetic-stripe test cards, whose numbers fall into the test
    // products of the terminal-management simulator: for a voucher sale a voucher card, for
    // any other payment type a Visa card that pays by credit and by debit (with a PIN).
    static Models::CardData testCard(PaymentType::CODE paymentType);
    // From now on a card read without a queued answer hands over the test card of the payment
    // type it asks for, in place of the card set before, and the simulated cardholder answers
    // a menu without a queued answer with its first option and the CPF prompt with
    // kTestCardholderCpf.
    void useTestCards();
    // The simulated cardholder's CPF: a test number whose check digits are valid.
    static constexpr const char *kTestCardholderCpf = "52998224725";
    // With the test cards in use, the answer to the transaction-number prompt (DOC TEF) when no
    // answer of that index is stored: the number a cardholder at the counter would type, read
    // when the prompt comes. Empty: the prompt gets an empty text.
    void setTransactionNumberLookup(TransactionNumberLookup lookup);
    // Replaces the tables and rebuilds the key maps of the terminal information from them.
    void setEmvTables(const TmsDataContracts::EmvTablesResponse &tables);
    void setDeviceType(const DeviceType::CODE &deviceType);
    // May be empty: the simulated PIN entry then answers at once.
    void setCallbacks(std::shared_ptr<IPaymentCallbacks> callbacks);
    // The stored terminal information, for its user to change.
    GetTerminalInfoResponse &terminalInfo();
    // Queued answers are used once each, oldest first. A raw reply is parsed by the
    // response's own reader and queued whatever its status.
    void addCheckEventResponse(const CheckEventResponse &response);
    void addCheckEventResponse(const QByteArray &rawResponse);
    void addGetCardResponse(const GetCardResponse &response);
    void addGetCardResponse(const QByteArray &rawResponse);
    void addGoOnChipResponse(const GoOnChipResponse &response);
    void addGoOnChipResponse(const QByteArray &rawResponse);
    void addGetMenuSelectionResponse(int selectedIndex);
    // The answer to every later prompt of that index, replacing an earlier one.
    void addGetClearDataResponse(GetClearDataMessageIndex::CODE index, const QString &clearData);
    // The simulated PIN entry: one prompt and four digits on the host, a second apart. An abort
    // ends it at its next pause, as the link ends a PIN pad's entry at its next wait step; false
    // then. An abort that came before the entry began is dropped, as the link drops it.
    bool showPinForPOS() const;
    // Replaces the pauses of the simulated PIN entry (tests make them instant).
    void setSleepFunction(SleepFunction sleep);
    // Test seam of the simulated terminal: the wait for the card (card event and card read) holds
    // until the file `path` exists, or ends cancelled (13) when an abort comes first. Empty: no
    // hold. Lets a test hold a sale at its card read from outside the program.
    void setCardReadHold(const QString &path);
    // Test seam of the simulated terminal: menus are asked of the host's callbacks, as a PIN pad
    // that leaves its menus to the host asks them, in place of the simulated cardholder. Lets a
    // test hold a sale on a prompt that the host relays.
    void setMenusAskedOfHost(bool asked);
    // Test seam of the simulated terminal: from now on the Visa test card is a chip card, read by
    // the credit application of the simulators' tables, that completes each charge at its second
    // GENERATE AC unless a file exists at `path`: then it refuses the charge there or, when the file
    // says "pulled", it is pulled out before the end (43). Empty: the test cards are stripe cards.
    // Lets a test end a charge the gateway made with the card's refusal, from outside the program.
    void setChipCardRefusal(const QString &path);

    // ---- IPaymentDevice ----
    OpenResponse open() override;
    bool isOpen() const override;
    AbecsResult close(const QString &message, AssetIdEnum::CODE asset) override;
    GetTerminalInfoResponse getTerminalInfo() override;
    GetTableVersionResponse getTableVersion(int acquirerIndex) override;
    AbecsResult display(const BaseMessage &message, int waitMs, TransactionStatus::CODE status,
                        AssetIdEnum::CODE asset) override;
    AbecsResult display(const QString &text, int waitMs, TransactionStatus::CODE status,
                        AssetIdEnum::CODE asset) override;
    AbecsResult displayMedia(const QByteArray &pinpadName) override;
    AbecsResult mediaLoad(const MediaLoadRequest &request) override;
    ListMediaFileResponse mediaList() override;
    AbecsResult mediaClean(const DeleteMediaFileRequest &request) override;
    AbecsResult tableLoad(const TableLoadRequest &request) override;
    AbecsResult tableClean() override;
    GetCardResponse getCard(const GetCardRequest &request) override;
    ChangeEmvParameterResponse changeEmvParameter(const ChangeEmvParameterRequest &request) override;
    GetEmvDataResponse getEmvData(const GetEmvDataRequest &request) override;
    GetPinResponse getPin(const GetPinRequest &request) override;
    GoOnChipResponse goOnChip(const GoOnChipRequest &request) override;
    FinishChipResponse finishChip(const FinishChipRequest &request) override;
    AbecsResult removeCard(const QString &message) override;
    EncryptBufferResponse encryptBuffer(const EncryptBufferRequest &request) override;
    CheckEventResponse checkEvent(const CheckEventRequest &request) override;
    GetMenuSelectionResponse getMenuSelection(const GetMenuSelectionRequest &request) override;
    GetClearDataResponse getClearData(const GetClearDataRequest &request) override;
    QByteArray sendRawCommand(const QByteArray &command) override;
    void requestAbort() override;
    DeviceType::CODE deviceType() const override;
    std::shared_ptr<IPinpadDevice> getPinpadDevice() override;

private:
    void addKeyEntries();
    // False when an abort ended the hold.
    bool holdCardRead();
    // The application selection of a chip card read; false when no AID record matches.
    bool selectApplication(const GetCardRequest &request, GetCardResponse &response) const;
    // The test card of the payment type, read by chip under setChipCardRefusal.
    Models::CardData heldTestCard(PaymentType::CODE paymentType) const;

    Models::CardData m_card;
    TmsDataContracts::EmvTablesResponse m_emvTables;
    std::deque<CheckEventResponse> m_checkEventResponses;
    std::deque<GetMenuSelectionResponse> m_menuResponses;
    std::deque<GoOnChipResponse> m_goOnChipResponses;
    std::deque<GetCardResponse> m_getCardResponses;
    std::vector<std::unique_ptr<AidTableRecord>> m_aidRecords;
    GetTerminalInfoResponse m_terminalInfo;
    QMap<GetClearDataMessageIndex::CODE, GetClearDataResponse> m_clearDataResponses;
    DeviceType::CODE m_deviceType = DeviceType::Simulated;
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    std::shared_ptr<IPaymentProtocol> m_protocol;
    SleepFunction m_sleep;
    TransactionNumberLookup m_transactionNumberLookup;
    bool m_testCards = false;
    bool m_menusAskedOfHost = false;
    QString m_cardReadHold;
    QString m_chipCardRefusal;
    mutable std::atomic<bool> m_abortRequested{false};
};

} // namespace tarvex
