/*
 * Talks to the terminal-management service: each operation builds an HTTP request, hands it to the
 * shared token manager and returns the parsed answer to the caller. Activation answers do more,
 * since an accepted one replaces the token pair, the saved checkout id and partner token, and the
 * checkout header. The saved values let a newly constructed client restore its headers from the
 * configuration store. Those headers are set through static calls on the request builder, so they
 * are shared by every client in the process rather than owned by one object. Metadata is the
 * exception in routing, because it goes to an address given in the request instead of the
 * service's base URL.
 */
#include "TarvexTms/TarvexTms.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarvex {

using HttpRequestHelper::HttpMethod;
using HttpRequestHelper::HttpRequestBuilder;

namespace {

// These names are the keys in the persisted configuration. Renaming one would make the constructor
// miss values saved earlier and fall back to an empty string.
const QString kCheckoutIdKey = QStringLiteral("checkoutId");
const QString kPartnerAppTokenKey = QStringLiteral("partnerapptoken");

// A request on the service's base URL; the route replaces the base URL's own path.
std::unique_ptr<HttpRequestBuilder> tmsRequest(HttpMethod::HttpMethodEnum method, const QString &route)
{
    auto builder = std::make_unique<HttpRequestBuilder>(AppSettings::getTmsUrl(), method);
    // The route must start with a slash, since it is joined as is: "/merchant/id" becomes
    // "/v1/merchant/id".
    builder->setUrlPath(QStringLiteral("/v1") + route);
    return builder;
}

// An activation is taken only when the service accepted it and handed over a merchant and an
// access token: anything less must not replace the pair, the checkout id or the partner token
// that the terminal works with now.
bool isSuccessfulActivation(const TmsDataContracts::ActivationResponse &answer)
{
    // The refresh token is not part of the test, so an answer without one still counts as an
    // activation.
    return answer.merchant && answer.success && !answer.accessToken.isEmpty();
}

} // namespace

// Restores the shared headers from the last saved activation, so requests sent after a restart
// carry the same identity. On a terminal with nothing saved both headers are set to an empty
// string. The token manager must not be null: the operations dereference it without a check.
TarvexTms::TarvexTms(std::shared_ptr<HttpTokenManager> tokenManager)
    : m_tokenManager(std::move(tokenManager))
{
    UnitOfWork unitOfWork;
    const auto config = unitOfWork.configRepository();
    HttpRequestBuilder::setHeaderCheckoutId(config->value(kCheckoutIdKey, QString()));
    HttpRequestBuilder::setHeaderPartnerAppToken(config->value(kPartnerAppTokenKey, QString()));
}

TarvexTms::~TarvexTms() = default;

// Takes effect at the next getTables call and limits each attempt separately, not the whole retry
// loop. With 30000 ms and 3 attempts, a caller can be held for about 90 seconds.
void TarvexTms::setTablesRequestTimeout(int milliseconds)
{
    m_tablesTimeoutMs = milliseconds;
}

// Counts the first try too, so 1 means no retry. Zero and negative values are raised to 1, because
// getTables sends at least once in any case.
void TarvexTms::setTablesRequestAttempts(int attempts)
{
    m_tablesAttempts = std::max(1, attempts);
}

// Callers must check isSuccessfulActivation first, as nothing is verified here and the previous
// values are overwritten.
void TarvexTms::storeActivation(const TmsDataContracts::ActivationResponse &answer)
{
    m_tokenManager->setTokens(answer.accessToken, answer.refreshToken);
    UnitOfWork unitOfWork;
    const auto config = unitOfWork.configRepository();
    config->setValue(kCheckoutIdKey, answer.checkoutId);
    // The access token is saved a second time under the partner key, which is where the
    // constructor reads it back.
    config->setValue(kPartnerAppTokenKey, answer.accessToken);
    // The partner-token header follows at the next construction of a client.
    HttpRequestBuilder::setHeaderCheckoutId(answer.checkoutId);
}

TmsDataContracts::CreateCheckoutActivationMfaResponse
TarvexTms::createCheckoutActivationMfa(const TmsDataContracts::CreateCheckoutActivationMfaRequest &request)
{
    auto builder = tmsRequest(HttpMethod::POST, QStringLiteral("/checkout/activation/mfa"));
    nlohmann::json body = nlohmann::json::object();
    body["merchantDocument"] = request.merchantDocument;
    body["partnerSupportPhone"] = request.partnerSupportPhone;
    builder->setBody(body);
    // The HMAC header is added last, here and in the other operations that use it, so whatever it
    // covers of the request is already in place.
    builder->addHeaderHMAC();
    return m_tokenManager->processRequest<TmsDataContracts::CreateCheckoutActivationMfaResponse>(*builder);
}

// The id travels in the query, the code in a header and the rest as the JSON body. A rejected
// answer is returned untouched and leaves the current activation in force.
TmsDataContracts::ActivationResponse
TarvexTms::validateCheckoutActivationMfa(const TmsDataContracts::ActivationRequest &request)
{
    auto builder = tmsRequest(HttpMethod::PUT, QStringLiteral("/checkout/activation/mfa/validation"));
    builder->addQuery(QStringLiteral("id"), request.id);
    builder->addHeader(QByteArrayLiteral("x-tarvex-mfacode"), request.code);
    builder->setBody(nlohmann::json(request.body));
    builder->addHeaderHMAC();
    TmsDataContracts::ActivationResponse answer =
        m_tokenManager->processRequest<TmsDataContracts::ActivationResponse>(*builder);
    if (isSuccessfulActivation(answer))
        storeActivation(answer);
    return answer;
}

TmsDataContracts::ActivationResponse TarvexTms::activateTerminal(const TmsDataContracts::ActivationRequest &request)
{
    auto builder = tmsRequest(HttpMethod::POST, QStringLiteral("/checkout/activation/code"));
    builder->addHeader(QByteArrayLiteral("x-tarvex-activationcode"), request.code);
    builder->setBody(nlohmann::json(request.body));
    builder->addHeaderHMAC();
    // No renewal here: the token manager itself activates through this operation.
    TmsDataContracts::ActivationResponse answer =
        m_tokenManager->sendAndParse<TmsDataContracts::ActivationResponse>(*builder);
    if (isSuccessfulActivation(answer))
        storeActivation(answer);
    return answer;
}

// Refreshes the checkout id only. Unlike an activation, it does not pass tokens from the answer to
// the token manager or save them.
TmsDataContracts::ActivationResponse TarvexTms::getMerchant()
{
    auto builder = tmsRequest(HttpMethod::GET, QStringLiteral("/merchant/id"));
    TmsDataContracts::ActivationResponse answer =
        m_tokenManager->processRequest<TmsDataContracts::ActivationResponse>(*builder);
    // An answer that names no checkout leaves the terminal's own checkout id alone.
    if (answer.merchant && !answer.checkoutId.isEmpty()) {
        UnitOfWork unitOfWork;
        unitOfWork.configRepository()->setValue(kCheckoutIdKey, answer.checkoutId);
        HttpRequestBuilder::setHeaderCheckoutId(answer.checkoutId);
    }
    return answer;
}

// Only relays the request: this method itself leaves the saved checkout id, partner token and
// headers as they were.
Models::AbstractResponseModel TarvexTms::deactivateTerminal() const
{
    auto builder = tmsRequest(HttpMethod::PUT, QStringLiteral("/checkout/deactivation"));
    return m_tokenManager->processRequest<Models::AbstractResponseModel>(*builder);
}

TmsDataContracts::EmvTablesResponse TarvexTms::getTables(const TmsDataContracts::EmvTablesRequest &request)
{
    auto builder = tmsRequest(HttpMethod::GET, QStringLiteral("/emvtables"));
    builder->addQuery(QStringLiteral("terminalModel"), request.terminalModel);
    builder->addQuery(QStringLiteral("terminalSerialNumber"), request.terminalSerialNumber);
    builder->addQuery(QStringLiteral("terminalManufacturer"), request.terminalManufacturer);
    builder->addQuery(QStringLiteral("tefVersion"), request.tefVersion);
    // The MAC address comes from the builder's shared header value, not from the request like the
    // other terminal details.
    builder->addQuery(QStringLiteral("terminalMacAddress"), HttpRequestBuilder::getHeaderTerminalMacAddress());
    builder->addQuery(QStringLiteral("source"), DeviceType::toString(request.source));
    builder->addQuery(QStringLiteral("terminalTableVersion"), request.terminalTableVersion);
    builder->addQuery(QStringLiteral("forceDownload"),
                      request.forceDownload ? QStringLiteral("true") : QStringLiteral("false"));
    builder->setTimeout(m_tablesTimeoutMs);

    // The tables are large and the service may be slow to build them: a request that fails in
    // transport is sent again at once. What the service answered is never repeated.
    for (int attempt = 1;; ++attempt) {
        try {
            return m_tokenManager->processRequest<TmsDataContracts::EmvTablesResponse>(*builder);
        } catch (const Exception &) {
            if (attempt >= m_tablesAttempts) {
                qCritical() << "Timeout na tentativa" << attempt;
                throw;
            }
            qWarning() << "Timeout na tentativa" << attempt << ". Retentando...";
        }
    }
}

TmsDataContracts::StatisticsResponse TarvexTms::pushStatistics(const TmsDataContracts::StatisticsRequest &request)
{
    auto builder = tmsRequest(HttpMethod::POST, QStringLiteral("/tef/statistics"));
    builder->setBody(nlohmann::json(request));
    return m_tokenManager->processRequest<TmsDataContracts::StatisticsResponse>(*builder);
}

// The HMAC is added only while the token manager holds no tokens, which lets a terminal look for
// updates before it is activated.
TmsDataContracts::UpdateResponse TarvexTms::checkForUpdate(const TmsDataContracts::UpdateRequest &request)
{
    auto builder = tmsRequest(HttpMethod::GET, QStringLiteral("/deploy/package"));
    builder->setBody(nlohmann::json(request));
    // Before the first activation there is no bearer token to prove who asks.
    if (!m_tokenManager->hasTokens())
        builder->addHeaderHMAC();
    return m_tokenManager->processRequest<TmsDataContracts::UpdateResponse>(*builder);
}

TmsDataContracts::DownloadAssetsResponse
TarvexTms::downloadAssets(const TmsDataContracts::DownloadAssetsRequest &request)
{
    auto builder = tmsRequest(HttpMethod::GET, QStringLiteral("/merchant/assets"));
    nlohmann::json body = nlohmann::json::object();
    // With no assets listed the key is left out altogether, so the body is an empty object rather
    // than one holding an empty array.
    if (!request.assets.isEmpty()) {
        nlohmann::json assets = nlohmann::json::array();
        for (const TmsDataContracts::Asset &asset : request.assets) {
            nlohmann::json entry = nlohmann::json::object();
            entry["name"] = asset.name;
            entry["checksum"] = asset.checksum;
            assets.push_back(std::move(entry));
        }
        body["assets"] = std::move(assets);
    }
    builder->setBody(body);
    return m_tokenManager->processRequest<TmsDataContracts::DownloadAssetsResponse>(*builder);
}

// Each entry of the map becomes an object with a key and a value inside the "metadata" array. An
// empty map still sends the request, with an empty array.
Models::AbstractResponseModel TarvexTms::sendMetadata(const TmsDataContracts::MetadataRequest &request)
{
    // The address comes from the merchant's conditions, that is from a server: the answers and
    // the bearer token go only to a host that proves itself over TLS.
    const QUrl url(request.url, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || url.host().isEmpty()) {
        qWarning().noquote() << "sendMetadata: address refused, only https is accepted (scheme:" << url.scheme()
                             << ")";
        // A refusal comes back as an error inside the answer, not as an exception, so callers must
        // look at the error list. Nothing has been sent at this point.
        Models::AbstractResponseModel refused;
        refused.errors.emplace_back(
            Exception(Exception::CODE(-1969), QStringLiteral("Metadata address refused: only https is accepted")));
        return refused;
    }

    HttpRequestBuilder builder(url, HttpMethod::POST);
    nlohmann::json entries = nlohmann::json::array();
    for (auto it = request.metadata.cbegin(); it != request.metadata.cend(); ++it) {
        nlohmann::json entry = nlohmann::json::object();
        entry["key"] = it.key();
        entry["value"] = it.value();
        entries.push_back(std::move(entry));
    }
    nlohmann::json body = nlohmann::json::object();
    body["metadata"] = std::move(entries);
    builder.setBody(body);
    return m_tokenManager->processRequest<Models::AbstractResponseModel>(builder);
}

// The checkout id is added to the path after "/v1/checkout" and comes from the caller, so it need
// not be the one saved for this terminal.
TmsDataContracts::CheckoutResponse TarvexTms::checkActivation(const QString &checkoutId)
{
    auto builder = tmsRequest(HttpMethod::GET, QStringLiteral("/checkout"));
    builder->appendPath(checkoutId);
    return m_tokenManager->processRequest<TmsDataContracts::CheckoutResponse>(*builder);
}

} // namespace tarvex
