#pragma once

#include "TarvexNetwork/tarvexnetwork_export.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpResponse.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexCommon/Json/JsonBounds.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"
#include "TarvexTms/ITms.h"

#include <QDebug>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

namespace tarvex {

class UnitOfWork;

namespace TmsDataContracts {

// Body and answer of the token renewal route. Only "refreshToken" is sent; the answer's
// envelope keys are not read, only the two tokens.
struct TARVEXNETWORK_EXPORT AuthContract : public Models::AbstractResponseModel
{
    QString accessToken;
    QString refreshToken;

    AuthContract() = default;
    AuthContract(const AuthContract &) = default;
    AuthContract(AuthContract &&) = default;
    AuthContract &operator=(const AuthContract &) = default;
    AuthContract &operator=(AuthContract &&) = default;
    ~AuthContract() override;
};

// {"refreshToken": <text, null when empty>}; the access token is not written.
TARVEXNETWORK_EXPORT void to_json(nlohmann::json &j, const AuthContract &contract);
// "accessToken" and "refreshToken", each empty when absent or null.
TARVEXNETWORK_EXPORT void from_json(const nlohmann::json &j, AuthContract &contract);

} // namespace TmsDataContracts

// Keeps the bearer token pair of the terminal and is the one way a request is sent and its JSON
// answer read. processRequest adds the bearer token (unless the request is signed), sends,
// reads the answer into the contract T, and on HTTP 401 renews the pair once and resends once.
//
// The pair is process-wide and persisted under "accessToken" and "refreshToken", so every
// manager of the process and a restarted program use the same pair. It is read and written
// under a lock. Renewals are serialised: when several threads get 401 at once, the first renews
// and the others, finding the token changed once they get their turn, simply resend.
//
// T derives from Models::AbstractResponseModel, is default-constructible and move-assignable,
// and has a JSON reader found by argument-dependent lookup.
class TARVEXNETWORK_EXPORT HttpTokenManager
{
public:
    // Loads the stored pair into the process-wide pair (every construction does); a stored pair
    // that cannot be read leaves the pair in use as it is. Construction and setTokens exclude
    // each other, so a pair stored meanwhile is never replaced by the one read before it. The
    // unit of work is not owned and must outlive the manager.
    explicit HttpTokenManager(UnitOfWork &unitOfWork);
    virtual ~HttpTokenManager();

    HttpTokenManager(const HttpTokenManager &) = delete;
    HttpTokenManager &operator=(const HttpTokenManager &) = delete;

    // The client used to activate the terminal again when a renewal yields no access token.
    void setTms(std::weak_ptr<ITms> tms);

    // Replaces the process-wide pair and stores it.
    virtual void setTokens(const QString &accessToken, const QString &refreshToken);
    // Both tokens of the pair are non-empty.
    virtual bool hasTokens() const;
    virtual HttpRequestHelper::HttpResponse httpRequestBuilderSendWrapper(HttpRequestHelper::HttpRequestBuilder &builder);
    // Renews the pair at the service; when it hands out no access token, activates the
    // terminal again with the stored activation code and request. True when a new pair is in
    // place; false when the renewal failed and nothing could stand in for it. Throws
    // Exception -2003 when the re-activation brings no access token, and lets the transport
    // exceptions of either request through.
    virtual bool refreshTokens();

    // The process-wide pair, read under its lock.
    static QString accessToken();
    static QString refreshToken();

    template <typename T>
    T processRequest(HttpRequestHelper::HttpRequestBuilder &builder);
    template <typename T>
    T sendAndParse(HttpRequestHelper::HttpRequestBuilder &builder);

    // A JSON library error as it may be logged: the message without the input text the parser
    // had read, which may be part of a token.
    static QString jsonErrorForLog(const nlohmann::json::exception &error);

protected:
    // After a 401 of a request sent with `tokenSent`: renews the pair unless another thread has
    // already replaced that token meanwhile. True when the request should be sent again.
    bool renewAfterUnauthorized(const QString &tokenSent);

private:
    std::weak_ptr<ITms> m_tms;
    UnitOfWork &m_unitOfWork;
};

template <typename T>
T HttpTokenManager::processRequest(HttpRequestHelper::HttpRequestBuilder &builder)
{
    const QString tokenSent = accessToken();
    if (!builder.hasHMAC())
        builder.addBearerToken(tokenSent);

    T result = sendAndParse<T>(builder);
    if (result.statusCode != 401)
        return result;

    try {
        if (!renewAfterUnauthorized(tokenSent))
            return result;
    } catch (const Exception &e) {
        qCritical().noquote() << QStringLiteral("refreshToken fail: ") + e.displayMessage();
        return result;
    }

    // A signed request is signed again when sent; its signature then replaces this header.
    builder.addBearerToken(accessToken());
    return sendAndParse<T>(builder);
}

template <typename T>
T HttpTokenManager::sendAndParse(HttpRequestHelper::HttpRequestBuilder &builder)
{
    const HttpRequestHelper::HttpResponse response = httpRequestBuilderSendWrapper(builder);

    T result;
    if (response.payload.isEmpty()) {
        result.errors.emplace_back(Exception(Exception::CODE(-1957)));
        qCritical().noquote() << "HTTP request error: [" << builder.getUrl().toString() << "], response.statusCode: ["
                              << response.statusCode << "], response.payload: [" << response.payload << "]";
    } else if (const JsonBounds bounds = JsonBounds::document(); !bounds.admits(response.payload)) {
        // Unread, as an answer that is no JSON: reading it into the contracts would walk it.
        qCritical().noquote() << "HTTP answer of [" << builder.getUrl().toString() << "] not read:"
                              << bounds.describe(bounds.check(response.payload));
        result.errors.emplace_back(Exception(Exception::CODE(-1953)));
    } else {
        try {
            const nlohmann::json document =
                nlohmann::json::parse(response.payload.constData(), response.payload.constData() + response.payload.size());
            // Read into a value of its own, so a reader that fails half-way leaves nothing behind.
            T parsed;
            from_json(document, parsed);
            result = std::move(parsed);
        } catch (const nlohmann::json::exception &e) {
            qCritical().noquote() << "nlohmann::exception:" << jsonErrorForLog(e);
            result.errors.emplace_back(Exception(Exception::CODE(-1953)));
        }
    }
    result.statusCode = response.statusCode;
    return result;
}

} // namespace tarvex
