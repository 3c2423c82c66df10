#include "TarvexPayment/Controller/Core/PaymentDevice.h"

#include "TarvexCommon/Controller/Common/DisplayMediaSettings.h"
#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexEncryptionHelper/EncryptionHelper.h"
#include "TarvexPayment/Controller/Communication/IPaymentProtocol.h"
#include "TarvexPayment/Controller/Communication/IPinpadDevice.h"
#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"

#include <QDebug>

#include <algorithm>
#include <thread>

namespace tarvex {

namespace {

constexpr std::size_t kSessionKeySize = 16;

AbecsResult resultOf(int code)
{
    return AbecsResult(static_cast<AbecsResult::CODE>(code));
}

// The status a reply that does not answer the command stands for. The PIN pad's own refusal
// ("ERR" and three digits) keeps its status; anything else - the reply of another command,
// bytes that are no reply - is no valid reply at all, never a success. An "ERR" reply with
// status 000 refuses nothing, so it is no valid reply either.
int statusOfForeignReply(const QByteArray &replyHead)
{
    if (replyHead.startsWith("ERR") && replyHead.size() >= 6) {
        const QByteArray digits = replyHead.mid(3, 3);
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })
            && digits.toInt() != 0)
            return digits.toInt();
    }
    return AbecsResult::UNKNOWN;
}

} // namespace

PaymentDevice::PaymentDevice(std::shared_ptr<IPaymentProtocol> protocol, std::shared_ptr<IPaymentCallbacks> callbacks,
                             std::chrono::milliseconds reconnectionWait)
    : m_callbacks(std::move(callbacks))
    , m_protocol(std::move(protocol))
    , m_reconnectionWait(reconnectionWait)
{
    if (m_callbacks)
        m_callbacks->setDevice(*this);
    if (m_protocol)
        m_deviceType = m_protocol->deviceType();
}

PaymentDevice::~PaymentDevice() = default;

QByteArray PaymentDevice::exchange(const BaseCommandRequest &request, BaseCommandResponse &response)
{
    const bool useTlv = m_protocol->isSecureCommunicationActive();
    const QByteArray command = request.toRawRequest(useTlv);
    const QByteArray reply = m_protocol->send(command);
    response.fromRawResponse(reply);
    checkResponse(command.left(3), reply.left(6), response);
    return reply;
}

AbecsResult PaymentDevice::checkConnection()
{
    if (m_open)
        return resultOf(AbecsResult::ST_OK);
    const OpenResponse first = open();
    if (first.result.code == AbecsResult::UNKNOWN && !m_open)
        return open().result;
    return resultOf(AbecsResult::ST_OK);
}

void PaymentDevice::checkResponse(QByteArray commandCode, const QByteArray &replyHead, BaseCommandResponse &response)
{
    if (!replyHead.startsWith(commandCode)) {
        response.result = resultOf(replyHead.isEmpty() ? int(AbecsResult::UNKNOWN) : statusOfForeignReply(replyHead));

        // The PIN pad did not answer this command: whatever session it had is gone.
        m_protocol->setEncryptionKey({});
        m_terminalInfo.reset();
        m_open = false;

        if (commandCode == "CLO" || commandCode == "CLX")
            return;

        std::this_thread::sleep_for(m_reconnectionWait);
        if (m_protocol->reconnect() && m_reconnectionProcedure) {
            // Out of the member while it runs, so that a failed reply inside the procedure
            // does not start it again.
            std::function<void(IPaymentDevice &)> procedure = std::move(m_reconnectionProcedure);
            m_reconnectionProcedure = nullptr;
            try {
                procedure(*this);
            } catch (...) {
                qDebug() << "Reconnection procedure throwed an exception!";
            }
            if (!m_reconnectionProcedure)
                m_reconnectionProcedure = std::move(procedure);
        }
    }
    qDebug().noquote() << QStringLiteral("Command %1, rawresponse %2")
                              .arg(QString::fromLatin1(commandCode), QString::fromLatin1(replyHead.toPercentEncoding(" ")));
}

OpenResponse PaymentDevice::open()
{
    close(QString(), AssetIdEnum::LOGO);

    OpenRequest request;
    OpenResponse response;
    if (m_deviceType != DeviceType::Pos && m_deviceType != DeviceType::SmartPos) {
        try {
            EncryptionHelper().resetKeys();
        } catch (const std::exception &error) {
            // Without the key pair there is no channel to open; the open fails like one that
            // got no reply, so the connection check tries once more.
            qCritical() << "RSA key pair could not be made:" << error.what();
            response.result = resultOf(AbecsResult::UNKNOWN);
            m_open = false;
            return response;
        }
        request.modulus = QByteArray::fromStdString(EncryptionHelper::rsaModulus());
        request.exponent = QByteArray::fromStdString(EncryptionHelper::rsaPublicExp());
    }

    exchange(request, response);
    m_open = response.result.code == AbecsResult::ST_OK;

    if (m_open && !response.encryptedSessionKey.isEmpty()) {
        // The channel is set up only with a key this process could read: a key that does not
        // decrypt to 16 bytes would leave the PIN pad and this host speaking past each other.
        std::string key;
        try {
            key = EncryptionHelper().decryptPKCS(response.encryptedSessionKey.toStdString());
        } catch (const std::exception &error) {
            qWarning() << "Session key of the open reply could not be read:" << error.what();
            key.clear();
        }
        if (key.size() == kSessionKeySize) {
            m_protocol->setEncryptionKey(QByteArray(key.data(), qsizetype(key.size())));
        } else {
            m_open = false;
            response.result = resultOf(AbecsResult::UNKNOWN);
        }
        std::fill(key.begin(), key.end(), '\0');
    }
    return response;
}

bool PaymentDevice::isOpen() const
{
    return m_open;
}

AbecsResult PaymentDevice::close(const QString &message, AssetIdEnum::CODE asset)
{
    CloseRequest request;
    request.mediaName = DisplayMediaSettings::assetInfo(asset).idOnPinpad;
    request.message = message.isEmpty() ? DisplayMessageSettings::mainMessage() : message;

    CloseResponse response;
    exchange(request, response);

    m_protocol->setEncryptionKey({});
    m_open = false;
    return response.result;
}

AbecsResult PaymentDevice::display(const BaseMessage &message, int waitMs, TransactionStatus::CODE status,
                                   AssetIdEnum::CODE asset)
{
    const AbecsResult connection = checkConnection();
    if (connection.code != AbecsResult::ST_OK)
        return connection;

    AbecsResult result = resultOf(AbecsResult::ST_OK);
    const QByteArray mediaName =
        asset == AssetIdEnum::APPROVED_MESSAGE ? DisplayMediaSettings::assetInfo(asset).idOnPinpad : QByteArray();
    if (!mediaName.isEmpty()) {
        result = displayMedia(mediaName);
    } else {
        QString text = message.displayMessage();
        if (text.isEmpty())
            text = DisplayMessageSettings::mainMessage();
        DisplayRequest request;
        request.message = StringUtils::fitPinpadDisplay(text);
        result = sendCommand<DisplayResponse>(request).result;
    }

    // The host shows the same text, also when an image was shown or the PIN pad refused.
    QString hostText = StringUtils::fromDisplayMessage(message.displayMessage());
    if (message.code != 0)
        hostText.prepend(QStringLiteral("COD: %1\n").arg(message.code));
    notifyHost(hostText, status, AbecsCommandsEnum::DISPLAY);

    if (waitMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    return result;
}

AbecsResult PaymentDevice::display(const QString &text, int waitMs, TransactionStatus::CODE status,
                                   AssetIdEnum::CODE asset)
{
    return display(BaseMessage(0, QString(), text, QString()), waitMs, status, asset);
}

AbecsResult PaymentDevice::removeCard(const QString &message)
{
    const AbecsResult connection = checkConnection();
    if (connection.code != AbecsResult::ST_OK)
        return connection;

    notifyHost(StringUtils::fromDisplayMessage(message), TransactionStatus::UNDEFINED, AbecsCommandsEnum::REMOVE_CARD);
    RemoveCardRequest request;
    request.message = StringUtils::fitPinpadDisplay(message);
    return sendCommand<RemoveCardResponse>(request).result;
}

QByteArray PaymentDevice::sendRawCommand(const QByteArray &command)
{
    if (checkConnection().code != AbecsResult::ST_OK)
        return {};
    return m_protocol->send(command);
}

void PaymentDevice::requestAbort()
{
    if (m_protocol)
        m_protocol->requestAbort();
}

DeviceType::CODE PaymentDevice::deviceType() const
{
    return m_deviceType;
}

void PaymentDevice::setReconnectionProcedure(const std::function<void(IPaymentDevice &)> &procedure)
{
    m_reconnectionProcedure = procedure;
}

std::shared_ptr<IPinpadDevice> PaymentDevice::getPinpadDevice()
{
    return m_protocol ? m_protocol->getPinpadDevice() : nullptr;
}

std::optional<int> PaymentDevice::notifyHost(const QString &text, TransactionStatus::CODE status,
                                             AbecsCommandsEnum::CODE command)
{
    return m_callbacks ? m_callbacks->notify(text, status, command) : std::nullopt;
}

} // namespace tarvex
