#pragma once

#include "TarvexCommon/Enums/AssetIdEnum.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Enums/TransactionStatus.h"
#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/BaseMessage.h"
#include "TarvexPayment/Controller/Core/MediaLoadRequest.h"
#include "TarvexPayment/Controller/Core/TableLoadRequest.h"
#include "TarvexPayment/Model/DataContracts/Abecs/CardCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/ChipCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/MediaCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PinCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/SessionCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TableLoadCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TerminalInfoCommands.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace tarvex {

class IPinpadDevice;

// The PIN pad as the payment library sees it: one operation per task. Operations run on the
// caller's thread and block until the PIN pad has answered; the PIN pad's status comes back in
// the returned AbecsResult (or the response's `result`), never as an exception. One operation
// at a time per device; only requestAbort may come from another thread.
class TARVEXPAYMENT_EXPORT IPaymentDevice
{
public:
    virtual ~IPaymentDevice();

    virtual OpenResponse open() = 0;
    virtual bool isOpen() const = 0;
    virtual AbecsResult close(const QString &message, AssetIdEnum::CODE asset) = 0;
    virtual GetTerminalInfoResponse getTerminalInfo() = 0;
    virtual GetTableVersionResponse getTableVersion(int acquirerIndex) = 0;
    virtual AbecsResult display(const BaseMessage &message, int waitMs, TransactionStatus::CODE status,
                                AssetIdEnum::CODE asset) = 0;
    virtual AbecsResult display(const QString &text, int waitMs, TransactionStatus::CODE status,
                                AssetIdEnum::CODE asset) = 0;
    virtual AbecsResult displayMedia(const QByteArray &pinpadName) = 0;
    virtual AbecsResult mediaLoad(const MediaLoadRequest &request) = 0;
    virtual ListMediaFileResponse mediaList() = 0;
    virtual AbecsResult mediaClean(const DeleteMediaFileRequest &request) = 0;
    virtual AbecsResult tableLoad(const TableLoadRequest &request) = 0;
    virtual AbecsResult tableClean() = 0;
    virtual GetCardResponse getCard(const GetCardRequest &request) = 0;
    virtual ChangeEmvParameterResponse changeEmvParameter(const ChangeEmvParameterRequest &request) = 0;
    virtual GetEmvDataResponse getEmvData(const GetEmvDataRequest &request) = 0;
    virtual GetPinResponse getPin(const GetPinRequest &request) = 0;
    virtual GoOnChipResponse goOnChip(const GoOnChipRequest &request) = 0;
    virtual FinishChipResponse finishChip(const FinishChipRequest &request) = 0;
    virtual AbecsResult removeCard(const QString &message) = 0;
    virtual EncryptBufferResponse encryptBuffer(const EncryptBufferRequest &request) = 0;
    virtual CheckEventResponse checkEvent(const CheckEventRequest &request) = 0;
    virtual GetMenuSelectionResponse getMenuSelection(const GetMenuSelectionRequest &request) = 0;
    virtual GetClearDataResponse getClearData(const GetClearDataRequest &request) = 0;
    virtual QByteArray sendRawCommand(const QByteArray &command) = 0;
    virtual void requestAbort() = 0;
    virtual DeviceType::CODE deviceType() const = 0;
    // Run once after the link to a PIN pad was lost and found again (for example to reload
    // the tables of a different PIN pad).
    virtual void setReconnectionProcedure(const std::function<void(IPaymentDevice &)> &procedure);
    virtual std::shared_ptr<IPinpadDevice> getPinpadDevice();
};

} // namespace tarvex
