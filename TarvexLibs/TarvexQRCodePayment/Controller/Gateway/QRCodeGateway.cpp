/*
 * Turns each charge call into one HTTP request and hands it to the token manager, which sends it
 * and reads the answer as a QRCodeResponse. The three public methods differ only in verb, route,
 * charge id and body; send() puts these together, so a change there reaches them all. Nothing is
 * caught here, so whatever the token manager throws goes on to the caller.
 */
#include "TarvexQRCodePayment/Controller/Gateway/QRCodeGateway.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace tarvex {

using QRCodeDataContracts::QRCodeResponse;
using HttpRequestHelper::HttpMethod;
using HttpRequestHelper::HttpRequestBuilder;

namespace {

const QString kChargeRoute = QStringLiteral("/v1") + QStringLiteral("/charge/qrcode");
const QString kCancelRoute = QStringLiteral("/v1") + QStringLiteral("/charge/qrcode/cancel");

// A fresh builder is made for each call, so no path or body is carried over from an earlier
// request. Without a body setBody is not called at all, which is not the same as sending a JSON
// null.
QRCodeResponse send(HttpTokenManager &tokenManager, HttpMethod::HttpMethodEnum method, const QString &route,
                    const QString &chargeId, const std::optional<nlohmann::json> &body)
{
    HttpRequestBuilder builder(AppSettings::getGatewayUrl(), method);
    builder.setUrlPath(route);
    // The charge id goes in as one percent-encoded segment, so it cannot reach another route.
    builder.appendPath(chargeId);
    if (body)
        builder.setBody(*body);
    return tokenManager.processRequest<QRCodeResponse>(builder);
}

} // namespace

QRCodeGateway::QRCodeGateway(std::shared_ptr<HttpTokenManager> tokenManager)
    : m_tokenManager(std::move(tokenManager))
{
}

QRCodeGateway::~QRCodeGateway() = default;

QRCodeResponse QRCodeGateway::chargeCreate(const QRCodeDataContracts::QRCodePayRequest &request)
{
    // Creation is the one call with a body: the pay request in its JSON form.
    return send(*m_tokenManager, HttpMethod::POST, kChargeRoute, QString(), nlohmann::json(request));
}

QRCodeResponse QRCodeGateway::chargeStatus(const QString &chargeId)
{
    return send(*m_tokenManager, HttpMethod::GET, kChargeRoute, chargeId, std::nullopt);
}

QRCodeResponse QRCodeGateway::chargeCancel(const QRCodeDataContracts::QRCodeCancelRequest &request)
{
    return send(*m_tokenManager, HttpMethod::PUT, kCancelRoute, request.transactionId, std::nullopt);
}

} // namespace tarvex
