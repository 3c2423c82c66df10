#include "TarvexPayment/Controller/Core/Operations/InitOperation.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/TableLoadOperation.h"
#include "TarvexPayment/Model/DataContracts/Lib/TerminalInfo.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Controller/Common/DisplayMediaSettings.h"
#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexLog/Controller/Logger.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/ITms.h"
#include "TarvexTms/TmsDataContracts/CheckoutContracts.h"

#include <QDebug>
#include <QSettings>
#include <QSysInfo>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarvex {

using HttpRequestHelper::HttpRequestBuilder;

namespace {

const QString kCheckoutIdKey = QStringLiteral("checkoutId");
const QString kActivationCodeKey = QStringLiteral("activationCode");
const QString kMerchantDataKey = QStringLiteral("merchantData");
const QString kActivationRequestKey = QStringLiteral("activationRequest");
const QString kTerminalInfoKey = QStringLiteral("terminalInfo");
constexpr int kActivationCodeLength = 9;
constexpr quint8 kPurgeDays = 30;

// Activation codes are compared and sent right-justified to nine digits; a longer code is never
// cut, so it can only equal a code of the same text.
QString paddedCode(const QString &code)
{
    return code.rightJustified(kActivationCodeLength, QLatin1Char('0'), false);
}

template <typename T>
QString compactJson(const T &value)
{
    const nlohmann::json document = value;
    return QString::fromStdString(document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The acquirer whose keys a PIN pad keeps at this key index.
AcquirerEnum::CODE acquirerOfKeyIndex(quint8 index)
{
    switch (index) {
    case 0x10:
        return AcquirerEnum::STONE;
    case 0x13:
        return AcquirerEnum::PAGSEGURO;
    case 0x14:
        return AcquirerEnum::VEVUVOZI;
    default:
        return AcquirerEnum::UNDEFINED;
    }
}

// One entry per key type the PIN pad holds PIN keys of, in type order, with the acquirers its
// key indexes belong to; a type without a known acquirer is listed all the same.
std::vector<TmsDataContracts::EncryptionKeyInfo> encryptionKeysOf(const GetTerminalInfoResponse::KeyMap &pinKeys)
{
    QList<EncryptionKeyTypeEnum::CODE> types = pinKeys.uniqueKeys();
    std::sort(types.begin(), types.end());
    std::vector<TmsDataContracts::EncryptionKeyInfo> keys;
    for (const EncryptionKeyTypeEnum::CODE type : std::as_const(types)) {
        QList<quint8> indexes = pinKeys.values(type);
        std::sort(indexes.begin(), indexes.end());
        TmsDataContracts::EncryptionKeyInfo info;
        info.encryptionType = type;
        for (const quint8 index : std::as_const(indexes)) {
            const AcquirerEnum::CODE acquirer = acquirerOfKeyIndex(index);
            if (acquirer != AcquirerEnum::UNDEFINED)
                info.acquirers.push_back(acquirer);
        }
        keys.push_back(std::move(info));
    }
    return keys;
}

void setTerminalHeaders(const GetTerminalInfoResponse &info)
{
    HttpRequestBuilder::setHeaderTerminalSerialNumber(info.serialNumber);
    HttpRequestBuilder::setHeaderManufacturer(info.manufacturerName);
    HttpRequestBuilder::setHeaderSource(DeviceType::toString(info.deviceType));
    HttpRequestBuilder::setHeaderTerminalModel(info.model);
}

// The answer stored at the last activation; empty when there is none or it does not read. The
// stored text holds the tokens: only the parser's error id and position are logged.
TmsDataContracts::ActivationResponse readStoredActivation(const QString &text)
{
    TmsDataContracts::ActivationResponse stored;
    try {
        const QByteArray bytes = text.toUtf8();
        const nlohmann::json document = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
        from_json(document, stored);
    } catch (const nlohmann::json::exception &error) {
        QString position;
        if (const auto *parseError = dynamic_cast<const nlohmann::json::parse_error *>(&error))
            position = QStringLiteral(" at byte %1").arg(parseError->byte);
        qCritical().noquote() << QStringLiteral("InitOperation::activate - json exception - error id %1%2")
                                     .arg(error.id)
                                     .arg(position);
        return {};
    }
    return stored;
}

// What an activation code the service does not know is answered with: the answer's words name the
// code, so that the operator types it again rather than look at the network.
const QString kUnknownCodeDescription = QStringLiteral("The terminal-management service does not know the activation code");
const QString kUnknownCodeDisplay = QStringLiteral("CÓDIGO ATIVAÇÃO DESCONHECIDO");

// The service answered an activation by code and took no merchant from it: the code is not one it
// knows. Not so when no answer came (the call threw, or came back without a body or with one that
// does not read), nor when the service failed itself (5xx) or refused the request's signature or
// pace rather than its code. A service without a transport (the simulator) answers without an HTTP
// status and without an error.
bool refusesTheCode(const TmsDataContracts::ActivationResponse &answer)
{
    if (answer.merchant)
        return false;
    for (const Models::Error &error : answer.errors) {
        if (error.errorCode == -1957 || error.errorCode == -1953)
            return false;
    }
    const int status = answer.statusCode;
    if (status == 0)
        return answer.errors.empty();
    return status >= 200 && status < 500 && status != 401 && status != 403 && status != 408 && status != 429;
}

qsizetype unsettledTransactionCount(const UnitOfWork &unitOfWork)
{
    const auto transactions = unitOfWork.Transactions();
    if (!transactions)
        return 0;
    return qsizetype(transactions->getByOperationStatus(TransactionRepository::unsettledStates()).size());
}

// Removes the merchant customisation folder, but only the one inside the program-data folder:
// a folder that resolves elsewhere (a link) is left alone.
void removeCustomizationFolder()
{
    const QString programData = QFileInfo(AppSettings::getProgramDataPath()).canonicalFilePath();
    const QString folder = QFileInfo(DisplayMediaSettings::customizationDir().absolutePath()).canonicalFilePath();
    if (programData.isEmpty() || folder.isEmpty() || !folder.startsWith(programData + QLatin1Char('/'))) {
        qWarning() << "The merchant customisation folder does not lie in the program data; it is left in place";
        return;
    }
    if (!QDir(folder).removeRecursively())
        qWarning() << "The merchant customisation folder could not be removed completely";
}

} // namespace

InitOperation::InitOperation(ITms &tms, UnitOfWork &unitOfWork, std::shared_ptr<IPaymentDevice> device)
    : m_tms(tms)
    , m_unitOfWork(unitOfWork)
    , m_device(std::move(device))
{
}

InitOperation::~InitOperation() = default;

QString InitOperation::machineUniqueId() const
{
    // The bytes up to the first zero byte, read as Latin-1.
    return QString::fromLatin1(QSysInfo::machineUniqueId().constData());
}

bool InitOperation::validateOperation(const LibDataContracts::InitRequest &request) const
{
    const std::pair<const QString *, const char *> required[] = {
        {&request.applicationName, "Invalid request: applicationName can't be empty"},
        {&request.applicationVersion, "Invalid request: applicationVersion can't be empty"},
        {&request.applicationToken, "Invalid request: applicationToken can't be empty"},
        {&request.activationCode, "Invalid request: activationCode can't be empty"},
    };
    for (const auto &[value, description] : required) {
        if (value->isEmpty())
            throw Exception(Exception::CODE(-1968), QString::fromLatin1(description));
    }
    return true;
}

InitOperationResponse InitOperation::processOperation(const LibDataContracts::InitRequest &request)
{
    qDebug() << "InitOperation::processOperation";
    // Every step talks to the PIN pad.
    if (!m_device)
        throw Exception(Exception::CODE(-1999), QStringLiteral("No PIN pad is connected"));

    InitOperationResponse response;
    try {
        // Before anything is asked of the service: leaving a merchant with charges to settle is
        // refused whatever the service would say.
        refuseSwitchWithUnsettledTransactions(request);
        checkActivation();
        m_device->display(DisplayMessageSettings::initializingMessage(), 0, TransactionStatus::UNDEFINED,
                          AssetIdEnum::UNDEFINED);
        response.activationResponse = activate(request);
        if (response.activationResponse.success && response.activationResponse.merchant)
            finishActivation(response, request, *response.activationResponse.merchant);
        response.terminalInfo = m_device->getTerminalInfo();
        m_device->close(QString(), AssetIdEnum::LOGO);
        return response;
    } catch (const Exception &error) {
        if (error.code == -2003)
            deactivate(m_unitOfWork);
        m_device->close(QString(), AssetIdEnum::LOGO);
        // The PIN pad shows the code's own text; the description says what went wrong. An
        // activation code the service does not know keeps its own words: "ATIVAÇÃO FALHOU" alone
        // would not tell the operator that the code is what to change.
        const bool unknownCode = error.code == -1991 && error.descriptionText == kUnknownCodeDescription;
        throw Exception(Exception::CODE(error.code), error.descriptionText, unknownCode ? error.displayText : QString());
    } catch (...) {
        m_device->close(QString(), AssetIdEnum::LOGO);
        throw;
    }
}

void InitOperation::checkActivation()
{
    const QString checkoutId = m_unitOfWork.configRepository()->value(kCheckoutIdKey, QString());
    if (checkoutId.isEmpty())
        return;
    const TmsDataContracts::CheckoutResponse checkout = m_tms.checkActivation(checkoutId);
    if (checkout.status == CheckoutStatusEnum::DEACTIVATED_BY_REQUEST)
        throw Exception(Exception::CODE(-2003));
}

void InitOperation::refuseSwitchWithUnsettledTransactions(const LibDataContracts::InitRequest &request) const
{
    const QString stored = m_unitOfWork.configRepository()->value(kActivationCodeKey, QString());
    if (stored.isEmpty() || paddedCode(stored) == paddedCode(request.activationCode))
        return;
    const qsizetype unsettled = unsettledTransactionCount(m_unitOfWork);
    if (unsettled > 0) {
        qWarning().noquote() << QStringLiteral("Activation for another merchant refused: %1 unsettled transactions")
                                    .arg(unsettled);
        throw Exception(Exception::CODE(-1968),
                        QStringLiteral("%1 pending transaction(s) of the current merchant must be settled before "
                                       "the terminal changes merchant")
                            .arg(unsettled));
    }
}

TmsDataContracts::ActivationResponse InitOperation::activate(const LibDataContracts::InitRequest &request)
{
    const GetTerminalInfoResponse info = m_device->getTerminalInfo();
    const auto config = m_unitOfWork.configRepository();
    const TmsDataContracts::ActivationResponse stored = readStoredActivation(config->value(kMerchantDataKey, QString()));
    const QString storedCode = config->value(kActivationCodeKey, QString());

    if (!storedCode.isEmpty() && !newActivation) {
        if (paddedCode(storedCode) != paddedCode(request.activationCode)) {
            refuseSwitchWithUnsettledTransactions(request);
            deactivate(m_unitOfWork);
            qInfo() << "Deactivate previous merchant - the stored activation code differs from the requested one";
            // The stored code is gone now: this is a first activation.
            return activate(request);
        }
    } else {
        newActivation = true;
        if (request.activationCode.size() > kActivationCodeLength)
            throw Exception(Exception::CODE(-1968), QStringLiteral("Activation code has at most 9 digits"));
    }

    TmsDataContracts::ActivationRequest activation;
    activation.partnerAppToken = request.applicationToken;
    activation.partnerAppVersion = request.applicationVersion;
    activation.partnerAppName = request.applicationName;
    activation.terminalSerialNumber = info.serialNumber;
    activation.terminalManufacturer = info.manufacturerName;
    activation.source = info.deviceType;
    activation.terminalModel = info.model;
    activation.body.kernelVersions.emvKernelVersion = info.kernelVersion;
    activation.body.kernelVersions.contactlessEmvKernelVersion = info.contactlessVersion;
    activation.body.kernelVersions.amexContactlessEmvKernelVersion = info.amexContactlessVersion;
    activation.body.kernelVersions.masterCardContactlessEmvKernelVersion = info.masterContactlessVersion;
    activation.body.kernelVersions.visaContactlessEmvKernelVersion = info.visaContactlessVersion;
    activation.body.kernelVersions.discoverEloContactlessEmvKernelVersion = info.discoverContactlessVersion;
    activation.body.kernelVersions.pureContactlessEmvKernelVersion = info.pureContactlessVersion;
    activation.body.deviceId = machineUniqueId();
    if (activation.body.deviceId.isEmpty())
        activation.body.deviceId = info.serialNumber;
    activation.body.os = QSysInfo::kernelType();
    activation.body.osVersion = QSysInfo::kernelVersion();

    HttpRequestBuilder::setHeaderPartnerAppToken(request.applicationToken);
    HttpRequestBuilder::setHeaderPartnerAppVersion(request.applicationVersion);
    HttpRequestBuilder::setHeaderPartnerAppName(request.applicationName);
    HttpRequestBuilder::setHeaderTerminalSerialNumber(info.serialNumber);
    HttpRequestBuilder::setHeaderManufacturer(info.manufacturerName);
    HttpRequestBuilder::setHeaderSource(DeviceType::toString(info.deviceType));
    HttpRequestBuilder::setHeaderTerminalModel(info.model);

    TmsDataContracts::ActivationResponse answer;
    // Set once the service's answer to a first activation by the code came back.
    bool codeAnswered = false;
    try {
        activation.body.encryptionKeys = encryptionKeysOf(info.pinEncryptionKeys);
        if (newActivation) {
            if (request.mfaToken.isEmpty()) {
                activation.code = paddedCode(request.activationCode);
                answer = m_tms.activateTerminal(activation);
                codeAnswered = true;
            } else {
                activation.code = request.activationCode;
                activation.id = request.mfaToken;
                answer = m_tms.validateCheckoutActivationMfa(activation);
            }
        } else {
            const QString checkoutId = config->value(kCheckoutIdKey, QString());
            answer = m_tms.getMerchant();
            if (checkoutId.isEmpty() && !answer.checkoutId.isEmpty()) {
                // The terminal lost its checkout id: it is activated again, with the merchant's
                // code, or with the request's (equal to the stored one) when the answer has none.
                const bool merchantCode = answer.merchant && !answer.merchant->activationCode.isEmpty();
                activation.code = merchantCode ? answer.merchant->activationCode : paddedCode(request.activationCode);
                answer = m_tms.activateTerminal(activation);
            }
        }
    } catch (...) {
        qCritical() << "Get merchant data from remote failed.";
    }

    if (answer.merchant) {
        if (answer.merchant->activationCode.isEmpty())
            answer.merchant->activationCode = request.activationCode;
        config->setValue(kActivationCodeKey, answer.merchant->activationCode);
        config->setValue(kMerchantDataKey, compactJson(answer));
        config->setValue(kActivationRequestKey, compactJson(activation.body));
        return answer;
    }
    if (stored.merchant) {
        qInfo() << "No merchant from the service: the initialisation goes on with the stored merchant";
        return stored;
    }
    if (codeAnswered && refusesTheCode(answer)) {
        qWarning().noquote() << QStringLiteral("The terminal-management service took no merchant from the activation "
                                               "code (HTTP status %1)")
                                    .arg(answer.statusCode);
        throw Exception(Exception::CODE(-1991), kUnknownCodeDescription, kUnknownCodeDisplay);
    }
    if (answer.statusCode != 0)
        throw Exception(Exception::CODE(-1991), QStringLiteral("The service answered without a merchant"));
    throw Exception(Exception::CODE(-1953), QStringLiteral("The service could not be reached"));
}

void InitOperation::finishActivation(InitOperationResponse &response, const LibDataContracts::InitRequest &request,
                                     const TmsDataContracts::Merchant &merchant)
{
    const QString knownSerialNumber = m_device->getTerminalInfo().serialNumber;
    m_device->setReconnectionProcedure(reconnectionProcedure(knownSerialNumber));

    const auto fail = [this](const Exception &error) {
        // A first activation that cannot be finished is undone; an activated terminal keeps its
        // activation, and the failure is reported all the same: it has no usable tables now.
        if (newActivation)
            m_unitOfWork.resetDatabase();
        throw error;
    };

    try {
        TableLoadOperation tableLoad(*m_device, m_unitOfWork, &m_tms);
        response.emvTablesResponse = tableLoad.processOperation();
        m_unitOfWork.expurgeTransactions(kPurgeDays);
        setDisplayMessages(request, merchant);
        const GetTerminalInfoResponse info = m_device->getTerminalInfo();
        m_unitOfWork.configRepository()->setValue(kTerminalInfoKey, compactJson(Models::TerminalInfo(info)));
        Logger::instance().configure();
    } catch (const AbecsResult &status) {
        fail(Exception(Exception::CODE(-1991), status.displayMessage(), status.operatorMessage()));
    } catch (const Exception &error) {
        fail(error);
    } catch (...) {
        const Exception unexpected(Exception::CODE(-2000));
        fail(Exception(Exception::CODE(-1991), unexpected.description(), unexpected.displayMessage()));
    }
}

std::function<void(IPaymentDevice &)> InitOperation::reconnectionProcedure(const QString &knownSerialNumber)
{
    return [knownSerialNumber](IPaymentDevice &device) {
        const GetTerminalInfoResponse info = device.getTerminalInfo();
        qDebug().noquote() << "on ReconnectionProcedure => knownSerialNumber " + knownSerialNumber;
        qDebug().noquote() << "on ReconnectionProcedure => info.serialNumber " + info.serialNumber;
        if (knownSerialNumber == info.serialNumber)
            return;

        qDebug() << "on ReconnectionProcedure => knownSerialNumber != info.serialNumber. Realiza carga de tabelas.";
        setTerminalHeaders(info);
        // This thread's own unit of work: database connections belong to one thread.
        UnitOfWork unitOfWork;
        TableLoadOperation tableLoad(device, unitOfWork, nullptr);
        tableLoad.processOperation();
    };
}

void InitOperation::deactivate(UnitOfWork &unitOfWork)
{
    qDebug() << "Deactivating previous merchant!";
    unitOfWork.resetDatabase();
    removeCustomizationFolder();
    QSettings settings;
    settings.clear();
    settings.sync();
}

} // namespace tarvex
