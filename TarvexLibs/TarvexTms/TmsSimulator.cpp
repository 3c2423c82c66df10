#include "TarvexTms/TmsSimulator.h"

#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>
#include <QFile>
#include <QThread>

#include <nlohmann/json.hpp>

#include <stdexcept>

// Registers the library's resources explicitly, so that the canned answers are there however
// the library was loaded or linked. Q_INIT_RESOURCE must stand outside any namespace.
static void registerSimulatorAnswers()
{
    Q_INIT_RESOURCE(SimulatorAnswers);
}

namespace tarvex {

namespace {

// The canned answers ship as resources of this library (SimulatorAnswers.qrc):
//  - activation.json: a sample merchant with one acquirer setting. The address, contact list
//    and category are keys the merchant reader passes over, as in a real answer.
//  - emvTables.json: one acquirer table for "Simulator" (seven AID records, seven products)
//    and four QR-code schemes, in the layout of the service's tables answer.
QByteArray cannedAnswer(const QString &fileName)
{
    registerSimulatorAnswers();
    QFile file(QStringLiteral(":/TarvexTms/SimulatorAnswers/") + fileName);
    // The answers are built into the library: one that cannot be read is a broken build.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("TmsSimulator: canned answer missing: " + fileName.toStdString());
    return file.readAll();
}

// Built at run time rather than written out, so the sample values cannot be mistaken for real
// ones in the text of the program.
QString simulatorActivationCode()
{
    return QString(9, QLatin1Char('7'));
}

QString placeholderDocument()
{
    return QString(14, QLatin1Char('1'));
}

nlohmann::json parse(const QByteArray &text)
{
    return nlohmann::json::parse(text.constData(), text.constData() + text.size());
}

TmsDataContracts::ActivationResponse readActivation(const QByteArray &text)
{
    TmsDataContracts::ActivationResponse response;
    from_json(parse(text), response);
    return response;
}

} // namespace

TmsSimulator::TmsSimulator()
    : m_activationResponse(cannedAnswer(QStringLiteral("activation.json")))
{
    setEmvTablesResponse(cannedAnswer(QStringLiteral("emvTables.json")));
}

TmsSimulator::~TmsSimulator() = default;

void TmsSimulator::delay() const
{
    if (m_delayMs > 0)
        QThread::msleep(static_cast<unsigned long>(m_delayMs));
}

TmsDataContracts::CreateCheckoutActivationMfaResponse
TmsSimulator::createCheckoutActivationMfa(const TmsDataContracts::CreateCheckoutActivationMfaRequest &)
{
    return {};
}

TmsDataContracts::ActivationResponse
TmsSimulator::validateCheckoutActivationMfa(const TmsDataContracts::ActivationRequest &)
{
    return {};
}

TmsDataContracts::ActivationResponse TmsSimulator::activateTerminal(const TmsDataContracts::ActivationRequest &request)
{
    qDebug() << "== TmsSimulator::activateTerminal";
    delay();
    if (request.code != simulatorActivationCode())
        return {};

    TmsDataContracts::ActivationResponse response = readActivation(m_activationResponse);
    // Freshly read, so the merchant record is this answer's alone.
    if (response.merchant)
        response.merchant->cnpj = placeholderDocument();
    response.refreshToken = QStringLiteral("placeholderRenewB");
    response.accessToken = QStringLiteral("placeholderAuthA");
    return response;
}

TmsDataContracts::ActivationResponse TmsSimulator::getMerchant()
{
    delay();
    return readActivation(m_activationResponse);
}

Models::AbstractResponseModel TmsSimulator::deactivateTerminal() const
{
    qDebug() << "== TmsSimulator::deactivateTerminal";
    // The service takes the terminal off the merchant's account and says so; the same code
    // activates it again afterwards.
    Models::AbstractResponseModel response;
    response.success = true;
    return response;
}

TmsDataContracts::EmvTablesResponse TmsSimulator::getTables(const TmsDataContracts::EmvTablesRequest &)
{
    delay();
    if (!m_getTablesShouldSucceed)
        return {};
    TmsDataContracts::EmvTablesResponse response = m_emvTablesResponse;
    if (!m_cardEncryptionKey.isEmpty())
        response.cardEncryptionKey = m_cardEncryptionKey;
    return response;
}

TmsDataContracts::StatisticsResponse TmsSimulator::pushStatistics(const TmsDataContracts::StatisticsRequest &)
{
    qDebug() << "== TmsSimulator::pushStatistics";
    if (!m_pushStatisticsResponses.isEmpty())
        return m_pushStatisticsResponses.takeFirst();
    TmsDataContracts::StatisticsResponse response;
    response.success = true;
    response.needEmvTableUpdate = false;
    return response;
}

TmsDataContracts::UpdateResponse TmsSimulator::checkForUpdate(const TmsDataContracts::UpdateRequest &)
{
    qDebug() << "== TmsSimulator::checkForUpdate";
    TmsDataContracts::UpdateResponse response;
    response.success = true;
    return response;
}

TmsDataContracts::DownloadAssetsResponse TmsSimulator::downloadAssets(const TmsDataContracts::DownloadAssetsRequest &)
{
    qDebug() << "== TmsSimulator::download";
    TmsDataContracts::DownloadAssetsResponse response;
    response.success = true;
    return response;
}

Models::AbstractResponseModel TmsSimulator::sendMetadata(const TmsDataContracts::MetadataRequest &)
{
    qDebug() << "== TmsSimulator::sendMetadata";
    Models::AbstractResponseModel response;
    response.success = true;
    return response;
}

TmsDataContracts::CheckoutResponse TmsSimulator::checkActivation(const QString &)
{
    TmsDataContracts::CheckoutResponse response;
    response.success = true;
    response.status = CheckoutStatusEnum::UNDEFINED;
    return response;
}

void TmsSimulator::setDelayMs(int delayMs)
{
    m_delayMs = delayMs;
}

void TmsSimulator::setGetTablesShouldSucceed(bool succeed)
{
    m_getTablesShouldSucceed = succeed;
}

void TmsSimulator::addPushStatisticsResponse(const TmsDataContracts::StatisticsResponse &response)
{
    m_pushStatisticsResponses.append(response);
}

void TmsSimulator::setActivationResponse(const TmsDataContracts::ActivationResponse &response)
{
    m_activationResponse = QByteArray::fromStdString(nlohmann::json(response).dump());
}

TmsDataContracts::ActivationResponse TmsSimulator::getActivationResponse() const
{
    return readActivation(m_activationResponse);
}

void TmsSimulator::setEmvTablesResponse(const TmsDataContracts::EmvTablesResponse &response)
{
    m_emvTablesResponse = response;
}

void TmsSimulator::setEmvTablesResponse(const QByteArray &json)
{
    TmsDataContracts::EmvTablesResponse response;
    from_json(parse(json), response);
    m_emvTablesResponse = std::move(response);
}

void TmsSimulator::setCardEncryptionKey(const QString &publicKeyPem)
{
    m_cardEncryptionKey = publicKeyPem;
}

} // namespace tarvex
