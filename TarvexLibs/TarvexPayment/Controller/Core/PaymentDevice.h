#pragma once

#include "TarvexCommon/Enums/AbecsCommandsEnum.h"
#include "TarvexPayment/Controller/Core/IPaymentDevice.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace tarvex {

class IPaymentCallbacks;
class IPaymentProtocol;

// The PIN pad over an ABECS link. Every operation opens the PIN pad on demand (connection
// check), sends its commands through the common exchange and checks each reply; a reply that
// does not answer the command means the link was lost: the session is dropped and, unless the
// command was a close, the link is found again and the reconnection procedure runs once.
//
// An operation is added as: checkConnection(), then sendCommand<TheResponse>(theRequest) for
// each command (or exchange() with a response object of the caller's), then the result.
class TARVEXPAYMENT_EXPORT PaymentDevice : public IPaymentDevice
{
public:
    static constexpr std::chrono::milliseconds defaultReconnectionWait{1000};

    PaymentDevice(std::shared_ptr<IPaymentProtocol> protocol, std::shared_ptr<IPaymentCallbacks> callbacks,
                  std::chrono::milliseconds reconnectionWait = defaultReconnectionWait);
    ~PaymentDevice() override;

    PaymentDevice(const PaymentDevice &) = delete;
    PaymentDevice &operator=(const PaymentDevice &) = delete;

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
    void setReconnectionProcedure(const std::function<void(IPaymentDevice &)> &procedure) override;
    std::shared_ptr<IPinpadDevice> getPinpadDevice() override;

    // The menu on the PIN pad's two display lines, walked with its keys: for a process without
    // a screen of its own while the PIN pad's own menu command is not available (no encrypted
    // channel).
    virtual GetMenuSelectionResponse obsoleteGetMenuSelection(const GetMenuSelectionRequest &request);

    // Opens the PIN pad unless it is open. Code 0 also when an open was refused (the
    // operation goes on and the next one tries again); the second open's result when two
    // opens in a row got no valid reply.
    virtual AbecsResult checkConnection();
    // Follows every reply: a reply that does not start with the command code drops the
    // session and recovers the link (see the class comment).
    virtual void checkResponse(QByteArray commandCode, const QByteArray &replyHead, BaseCommandResponse &response);

    // The common exchange: renders the request (TLV form while the channel is encrypted),
    // sends it, lets the response parse the reply, and checks it. Returns the raw reply.
    QByteArray exchange(const BaseCommandRequest &request, BaseCommandResponse &response);

    // The common exchange into a fresh response; responses that read their reply against
    // their request (chip commands) are given it.
    template<class T>
    T sendCommand(const BaseCommandRequest &request)
    {
        static_assert(std::is_base_of_v<BaseCommandResponse, T>);
        T response;
        if constexpr (requires { response.request; }) {
            using RequestType = std::remove_cvref_t<decltype(*response.request)>;
            response.request = dynamic_cast<const RequestType *>(&request);
        }
        exchange(request, response);
        return response;
    }

    // Called when the terminal information finds a PIN pad other than the stored one, after
    // the stored serial number was updated. By default the logger renames its file.
    void setSerialNumberChangedHandler(std::function<void()> handler);

protected:
    std::optional<int> notifyHost(const QString &text, TransactionStatus::CODE status, AbecsCommandsEnum::CODE command);
    // Whether the process shows a window of its own in which the host can ask the user.
    virtual bool hostHasGui() const;

    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    std::shared_ptr<IPaymentProtocol> m_protocol;
    std::unique_ptr<GetTerminalInfoResponse> m_terminalInfo;
    bool m_open = false;
    std::function<void(IPaymentDevice &)> m_reconnectionProcedure;
    DeviceType::CODE m_deviceType = DeviceType::Pinpad;
    std::chrono::milliseconds m_reconnectionWait;
    std::function<void()> m_serialNumberChanged = &PaymentDevice::reconfigureLogger;

private:
    // The terminal-information exchange: one TLV query over the encrypted channel, otherwise
    // the fixed queries for acquirer indexes 0 and 3 read into one response.
    GetTerminalInfoResponse readTerminalInfo(const GetTerminalInfoRequest &request);
    // Updates the "serialNumber" of the stored terminal information when it differs.
    void storeSerialNumber(const QString &serialNumber);
    static void reconfigureLogger();
    // The result a media operation ends with before any media command: terminal information
    // that failed, or a PIN pad without images. Empty when the operation goes on.
    std::optional<AbecsResult> mediaGate();
    // One screen of the key-driven menu, laid out as given.
    AbecsResult showMenuScreen(const QString &firstLine, const QString &secondLine);
};

} // namespace tarvex
