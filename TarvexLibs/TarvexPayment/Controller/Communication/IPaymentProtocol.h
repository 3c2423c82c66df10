#pragma once

#include "TarvexCommon/Enums/AbecsCommandsEnum.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Enums/TransactionStatus.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace tarvex {

class IPaymentCallbacks;
class IPinpadDevice;
class GetClearDataRequest;
class GetMenuSelectionRequest;

// The link to the PIN pad under the payment device: one command in, its reply out. Failures
// come back as bytes, never as exceptions: an empty reply when nothing valid came, the command
// code followed by "013" when the command was abandoned.
class TARVEXPAYMENT_EXPORT IPaymentProtocol
{
public:
    explicit IPaymentProtocol(std::shared_ptr<IPaymentCallbacks> callbacks);
    virtual ~IPaymentProtocol();

    IPaymentProtocol(const IPaymentProtocol &) = delete;
    IPaymentProtocol &operator=(const IPaymentProtocol &) = delete;

    virtual QByteArray send(const QByteArray &command) = 0;
    virtual bool reconnect() const;
    // Safe from any thread: asks the running exchange to abandon its command.
    virtual void requestAbort() = 0;
    // Installs the session key of the encrypted channel; an empty key means plain commands.
    virtual void setEncryptionKey(const QByteArray &key);
    virtual bool isSecureCommunicationActive() const;
    virtual DeviceType::CODE deviceType() const = 0;
    virtual std::optional<QString> getClearDataViaCallback(const GetClearDataRequest &request) = 0;
    virtual std::optional<int> getMenuSelectionViaCallback(const GetMenuSelectionRequest &request) = 0;
    virtual std::optional<int> notifyViaCallback(const QString &text, TransactionStatus::CODE status,
                                                 AbecsCommandsEnum::CODE command) = 0;
    virtual std::shared_ptr<IPinpadDevice> getPinpadDevice();

protected:
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    QByteArray m_sessionKey;
};

} // namespace tarvex
