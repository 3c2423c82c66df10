// Which PIN pad is connected: identity, versions, abilities and key maps, kept in the device
// until the link is lost, and the stored serial number that names the log file.

#include "TarvexPayment/Controller/Core/PaymentDevice.h"

#include "TarvexLog/Controller/Logger.h"
#include "TarvexPayment/Controller/Communication/IPaymentProtocol.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace tarvex {

namespace {

// PaymentFacade::connectDevice writes the whole terminal object under this same key;
// storeSerialNumber below changes one member of it.
const QString kTerminalInfoKey = QStringLiteral("terminalInfo");
constexpr qsizetype kMaxSerialNumberLength = 32;

// The key-map queries of the fixed form: PIN keys of types 1 to 4, then data keys.
constexpr std::array<std::pair<EncryptionKeyTypeEnum::CODE, bool>, 8> kKeyMapQueries{{
    {EncryptionKeyTypeEnum::CODE(1), true},
    {EncryptionKeyTypeEnum::CODE(2), true},
    {EncryptionKeyTypeEnum::CODE(3), true},
    {EncryptionKeyTypeEnum::CODE(4), true},
    {EncryptionKeyTypeEnum::CODE(1), false},
    {EncryptionKeyTypeEnum::CODE(2), false},
    {EncryptionKeyTypeEnum::CODE(3), false},
    {EncryptionKeyTypeEnum::CODE(4), false},
}};

// Decides whether the kept answer may be served again. Without a real serial number
// getTerminalInfo asks the PIN pad on each call.
bool isUsable(const GetTerminalInfoResponse &info)
{
    return !info.serialNumber.isEmpty() && !info.serialNumber.contains(QLatin1String("NONE"));
}

// The serial number goes into request headers and the log file's name: only a plain
// identifier is taken from the PIN pad.
bool isValidSerialNumber(const QString &serial)
{
    // The text must be trimmed already, since $ also matches before a final newline. An empty text
    // fails because + needs one character.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return serial.size() <= kMaxSerialNumberLength && pattern.match(serial).hasMatch();
}

QString keyMapText(const GetTerminalInfoResponse::KeyMap &keys)
{
    QString text;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        text += QStringLiteral("(%1, %2)").arg(int(it.key())).arg(it.value());
    return text;
}

} // namespace

// Serves the kept answer, or builds a new one step by step. A failing step returns at once with
// its code and keeps nothing, so the next call starts over.
GetTerminalInfoResponse PaymentDevice::getTerminalInfo()
{
    if (m_terminalInfo && isUsable(*m_terminalInfo))
        return *m_terminalInfo;

    GetTerminalInfoResponse response;
    response.result = checkConnection();
    if (response.result.code != AbecsResult::ST_OK)
        return response;

    GetTerminalInfoRequest request;
    request.acquirerIndex = 0;
    // Replaces the whole response, including the result of the connection check.
    response = readTerminalInfo(request);
    if (response.result.code != AbecsResult::ST_OK)
        return response;

    // The TLV reply brings the key maps along; the fixed form asks for each map.
    if (!m_protocol->isSecureCommunicationActive()) {
        for (const auto &[keyType, pinKeys] : kKeyMapQueries) {
            GetEncryptionKeyMapRequest mapRequest;
            mapRequest.keyType = keyType;
            mapRequest.isPinKey = pinKeys;
            // Built for the two log lines alone; exchange takes the request object itself.
            const QByteArray raw = mapRequest.toRawRequest(false);
            qDebug().noquote() << "rawRequest : " << raw;
            qDebug().noquote() << "toString: " << QString::fromLatin1(raw);

            GetEncryptionKeyMapResponse map;
            exchange(mapRequest, map);
            response.result = map.result;
            if (response.result.code != AbecsResult::ST_OK)
                return response;

            // The same key types occur in both halves of the query table, so the flag, not the
            // type, picks the map.
            GetTerminalInfoResponse::KeyMap &target = pinKeys ? response.pinEncryptionKeys : response.dataEncryptionKeys;
            for (quint8 index : std::as_const(map.keyIndexes)) {
                // One type may hold several indexes, but each pair once: a reply of 3, 3, 7 leaves
                // two entries.
                if (!target.contains(keyType, index))
                    target.insert(keyType, index);
            }
        }
    }

    // Set after readTerminalInfo, whose answer overwrote the response, and before the copy is
    // kept.
    response.deviceType = m_deviceType;
    qDebug().noquote() << "response.dataEncryptionKeys" << keyMapText(response.dataEncryptionKeys);
    qDebug().noquote() << "response.pinEncryptionKeys" << keyMapText(response.pinEncryptionKeys);

    const QString serial = response.serialNumber.trimmed();
    if (!serial.isEmpty() && !isValidSerialNumber(serial)) {
        qWarning() << "PIN pad reported a serial number that is not a plain identifier; length" << serial.size();
        // The rest of the answer is still returned as a success. The empty serial makes isUsable
        // reject the kept copy and storeSerialNumber skip it.
        response.serialNumber.clear();
    } else {
        response.serialNumber = serial;
    }

    // Kept before the serial is stored, so a handler that asks for the terminal again can be
    // answered from here.
    m_terminalInfo = std::make_unique<GetTerminalInfoResponse>(response);
    storeSerialNumber(response.serialNumber);
    return response;
}

// Over secure communication the caller's request is sent as it is; otherwise its index is ignored
// and two fixed queries fill one response.
GetTerminalInfoResponse PaymentDevice::readTerminalInfo(const GetTerminalInfoRequest &request)
{
    GetTerminalInfoResponse response;
    if (m_protocol->isSecureCommunicationActive()) {
        exchange(request, response);
        return response;
    }

    // The fixed form answers one acquirer index per query: 0 the identity, 3 the kernels.
    GetTerminalInfoRequest identity;
    identity.acquirerIndex = 0;
    response.acquirerIndex = 0;
    exchange(identity, response);
    if (response.result.code != AbecsResult::ST_OK)
        return response;

    GetTerminalInfoRequest kernels;
    kernels.acquirerIndex = 3;
    response.acquirerIndex = 3;
    exchange(kernels, response);
    return response;
}

// Updates an existing record but creates none: with nothing stored, the default {} has no
// serialNumber member and the method leaves.
void PaymentDevice::storeSerialNumber(const QString &serialNumber)
{
    if (serialNumber.isEmpty())
        return;
    try {
        UnitOfWork unitOfWork;
        const auto config = unitOfWork.configRepository();
        const QString stored = config->value(kTerminalInfoKey, QStringLiteral("{}"));

        // With false as the last argument, unreadable text gives a discarded value instead of an
        // exception.
        nlohmann::json info = nlohmann::json::parse(stored.toStdString(), nullptr, false);
        if (info.is_discarded() || !info.is_object())
            return;
        const auto member = info.find("serialNumber");
        if (member == info.end())
            return;
        QString storedSerial;
        // A null member counts as an empty serial and gets replaced; a number or an object ends
        // the update.
        if (member->is_string())
            storedSerial = QString::fromStdString(member->get<std::string>());
        else if (!member->is_null())
            return;
        // The same PIN pad again: no write, and the handler is not called.
        if (storedSerial == serialNumber)
            return;

        // The other members were parsed along and are written back unchanged.
        info["serialNumber"] = serialNumber.toStdString();
        config->setValue(kTerminalInfoKey, QString::fromStdString(info.dump()));
    } catch (const std::exception &error) {
        qWarning() << "Stored terminal information could not be updated:" << error.what();
        // Skips the handler; getTerminalInfo still returns what it read.
        return;
    }
    // Another PIN pad: the log file takes up its serial number.
    if (m_serialNumberChanged)
        m_serialNumberChanged();
}

// Replaces the previous handler; an empty function turns the notification off.
void PaymentDevice::setSerialNumberChangedHandler(std::function<void()> handler)
{
    m_serialNumberChanged = std::move(handler);
}

void PaymentDevice::reconfigureLogger()
{
    Logger::instance().configure();
}

} // namespace tarvex
