/*
 * Turns each gateway operation into one HTTP request. An operation picks the verb and route and
 * supplies the JSON body, if there is one; send() builds the request from that and returns the
 * token manager's typed answer. Cancellation and reversal first go through undoRoute(), which
 * decides how the charge is named. Exceptions from send() pass through the operations to their
 * caller, whereas checkLink() builds its own request and turns exceptions into false. The timeout
 * is the only member that changes after construction, and it is read afresh for each request.
 */
#include "TarvexPayment/Controller/Gateway/TarvexGateway.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"

#include <QDebug>

#include <optional>

namespace tarvex {

using namespace GatewayDataContracts;
using HttpRequestHelper::HttpMethod;
using HttpRequestHelper::HttpRequestBuilder;

namespace {

// Ends without a slash because each route path starts with one: "/v1" + "/charge/capture" gives
// "/v1/charge/capture".
const QString kVersion = QStringLiteral("/v1");

// How one gateway call is laid out: the route under "/v1", an optional id as one more path
// segment, an optional query item and an optional JSON body.
struct Route
{
    HttpMethod::HttpMethodEnum method;
    QString path;
    // Empty means that no segment is appended, so the request goes to the bare route.
    QString segment;
    std::optional<std::pair<QString, QString>> query;
    // Left disengaged by the two GET lookups, so that send() sets no body at all for them.
    std::optional<nlohmann::json> body;
};

// T appears only in the return type, so callers must name it explicitly; it selects the contract
// that the answer is read into.
template<typename T>
T send(HttpTokenManager &tokenManager, int timeoutMs, const Route &route)
{
    HttpRequestBuilder builder(AppSettings::getGatewayUrl(), route.method);
    builder.setTimeout(timeoutMs);
    builder.setUrlPath(kVersion + route.path);
    // The id goes in as a single percent-encoded segment, so it cannot reach another route.
    if (!route.segment.isEmpty())
        builder.appendPath(route.segment);
    // Presence decides here, not content: a pair whose value is empty is still sent as a query
    // item.
    if (route.query)
        builder.addQuery(route.query->first, route.query->second);
    if (route.body)
        builder.setBody(*route.body);
    return tokenManager.processRequest<T>(builder);
}

// A cancellation or reversal names its charge by id in the path, or, when no id is known, by
// the merchant transaction id as a query item.
Route undoRoute(const QString &path, const CancelRequest &request)
{
    // Only the nested contract becomes the body; the identifiers beside it in the request are used
    // for the URL.
    Route route{HttpMethod::PUT, path, {}, std::nullopt, nlohmann::json(request.contract)};
    // The charge id wins when both are set. With charge id "C1" the path ends in
    // "/charge/cancelation/C1"; with an empty one and merchant id "M1" it stays
    // "/charge/cancelation" and the query carries merchantTransactionId=M1.
    if (!request.chargeId.isEmpty())
        route.segment = request.chargeId;
    else
        route.query = std::make_pair(QStringLiteral("merchantTransactionId"), request.merchantTransactionId);
    return route;
}

} // namespace

// The token manager must not be null, since the operations dereference it without a test.
TarvexGateway::TarvexGateway(std::shared_ptr<HttpTokenManager> tokenManager)
    : m_tokenManager(std::move(tokenManager))
{
}

TarvexGateway::~TarvexGateway() = default;

void TarvexGateway::setRequestTimeout(int milliseconds)
{
    // The member is atomic, so this may run while another thread sends; a request already started
    // keeps the value it was given.
    m_requestTimeoutMs = milliseconds;
}

int TarvexGateway::requestTimeout() const
{
    return m_requestTimeoutMs;
}

// Sends a GET to the bare base URL to learn whether something answers there. It shows
// reachability, not health: a returned answer with status 500 still counts as a link.
bool TarvexGateway::checkLink(int timeoutMs) const
{
    try {
        HttpRequestBuilder builder(AppSettings::getGatewayUrl(), HttpMethod::GET);
        builder.setTimeout(timeoutMs);
        const Models::AbstractResponseModel answer = m_tokenManager->processRequest<Models::AbstractResponseModel>(builder);
        // Status 0 is treated as no answer, and 404 as an answer from something other than the
        // gateway's address.
        return answer.statusCode != 0 && answer.statusCode != 404;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("Gateway link check failed: ") + QString::fromUtf8(e.what());
    } catch (...) {
        // Catches what does not derive from std::exception, so that a failed check of whatever
        // kind ends in false.
        qWarning().noquote() << QStringLiteral("Gateway link check failed");
    }
    return false;
}

ChargeResponse TarvexGateway::chargeAuthorization(const ChargeRequest &request)
{
    return send<ChargeResponse>(*m_tokenManager, m_requestTimeoutMs.load(),
                                {HttpMethod::POST, QStringLiteral("/charge/authorization"), {}, std::nullopt,
                                 nlohmann::json(request)});
}

DeniedAdviceResponse TarvexGateway::chargeDeniedAdvice(const DeniedAdviceRequest &request)
{
    return send<DeniedAdviceResponse>(*m_tokenManager, m_requestTimeoutMs.load(),
                                      {HttpMethod::POST, QStringLiteral("/charge/1stgenac/denial"), {}, std::nullopt,
                                       nlohmann::json(request)});
}

ChargeResponse TarvexGateway::chargePreAuthorization(const ChargeRequest &request)
{
    return send<ChargeResponse>(*m_tokenManager, m_requestTimeoutMs.load(),
                                {HttpMethod::POST, QStringLiteral("/charge/preauthorization"), {}, std::nullopt,
                                 nlohmann::json(request)});
}

// Shares its path with chargePreAuthorization(); only the verb tells them apart, PUT here and POST
// there.
ChargeResponse TarvexGateway::chargeIncrementalPreAuthorization(const ChargeRequest &request)
{
    return send<ChargeResponse>(*m_tokenManager, m_requestTimeoutMs.load(),
                                {HttpMethod::PUT, QStringLiteral("/charge/preauthorization"), {}, std::nullopt,
                                 nlohmann::json(request)});
}

ChargeResponse TarvexGateway::chargeCapture(const ChargeRequest &request)
{
    return send<ChargeResponse>(*m_tokenManager, m_requestTimeoutMs.load(),
                                {HttpMethod::PUT, QStringLiteral("/charge/capture"), {}, std::nullopt,
                                 nlohmann::json(request)});
}

// The charge id is taken from the nested charge and goes into the path, while the whole request,
// that charge included, is still the body.
ChargeResponse TarvexGateway::chargeReferral(const ChargeRequest &request)
{
    return send<ChargeResponse>(*m_tokenManager, m_requestTimeoutMs.load(),
                                {HttpMethod::POST, QStringLiteral("/charge/referral"), request.charge.chargeId,
                                 std::nullopt, nlohmann::json(request)});
}

CancelResponse TarvexGateway::chargeCancel(const CancelRequest &request)
{
    return send<CancelResponse>(*m_tokenManager, m_requestTimeoutMs.load(),
                                undoRoute(QStringLiteral("/charge/cancelation"), request));
}

CancelResponse TarvexGateway::chargeReversal(const CancelRequest &request)
{
    return send<CancelResponse>(*m_tokenManager, m_requestTimeoutMs.load(),
                                undoRoute(QStringLiteral("/charge/reversal"), request));
}

// Unlike undoRoute(), this has no fallback to a merchant transaction id: an empty charge id leaves
// the path without a segment.
ConfirmationResponse TarvexGateway::chargeConfirmation(const ConfirmationRequest &request)
{
    return send<ConfirmationResponse>(*m_tokenManager, m_requestTimeoutMs.load(),
                                      {HttpMethod::PUT, QStringLiteral("/charge/confirmation"), request.chargeId,
                                       std::nullopt, nlohmann::json(request)});
}

ChargeResponse TarvexGateway::getChargeById(const QString &chargeId)
{
    return send<ChargeResponse>(*m_tokenManager, m_requestTimeoutMs.load(),
                                {HttpMethod::GET, QStringLiteral("/charge"), chargeId, std::nullopt, std::nullopt});
}

// Uses the same "/charge" route as getChargeById(), with the id as a query item instead of a path
// segment.
ChargeResponse TarvexGateway::getChargeByMerchantTransactionId(const QString &merchantTransactionId)
{
    return send<ChargeResponse>(*m_tokenManager, m_requestTimeoutMs.load(),
                                {HttpMethod::GET, QStringLiteral("/charge"), {},
                                 std::make_pair(QStringLiteral("merchantTransactionId"), merchantTransactionId),
                                 std::nullopt});
}

} // namespace tarvex
