#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QReadWriteLock>

#include <mutex>
#include <optional>
#include <vector>

namespace tarvex {

namespace TmsDataContracts {

AuthContract::~AuthContract() = default;

void to_json(nlohmann::json &j, const AuthContract &contract)
{
    j = nlohmann::json::object();
    j["refreshToken"] = contract.refreshToken;
}

void from_json(const nlohmann::json &j, AuthContract &contract)
{
    contract.accessToken = j.value("accessToken", QString());
    contract.refreshToken = j.value("refreshToken", QString());
}

} // namespace TmsDataContracts

namespace {

const QString kAccessTokenKey = QStringLiteral("accessToken");
const QString kRefreshTokenKey = QStringLiteral("refreshToken");
const QString kActivationCodeKey = QStringLiteral("activationCode");
const QString kActivationRequestKey = QStringLiteral("activationRequest");

// The process-wide pair. Every sending thread reads it; activation and renewal write it.
QReadWriteLock tokenLock;
QString m_accessToken;
QString m_refreshToken;

// Held for the whole of a renewal, so only one thread at a time renews.
std::mutex renewalMutex;
// Held over a construction's read-and-replace and over setTokens' replace-and-write: a manager
// built while an activation stores a new pair can neither read the older stored pair and put it
// back after the new one, nor read half of each.
std::mutex storeMutex;

// The stored token of `key`: empty when none is stored, nothing when the read failed.
std::optional<QString> storedToken(const ConfigRepository &config, const QString &key)
{
    const std::optional<std::vector<Entities::Config>> rows = config.selectKey(key);
    if (!rows)
        return std::nullopt;
    return rows->empty() ? QString() : rows->front().getvalue();
}
// Set while this thread renews: a request sent from inside the renewal that is refused with
// 401 is not renewed again (that would wait on the renewal this very thread holds).
thread_local bool renewingOnThisThread = false;

void replaceTokens(const QString &accessToken, const QString &refreshToken)
{
    QWriteLocker lock(&tokenLock);
    m_accessToken = accessToken;
    m_refreshToken = refreshToken;
}

} // namespace

HttpTokenManager::HttpTokenManager(UnitOfWork &unitOfWork)
    : m_unitOfWork(unitOfWork)
{
    std::lock_guard lock(storeMutex);
    const auto config = m_unitOfWork.configRepository();
    const std::optional<QString> refresh = config ? storedToken(*config, kRefreshTokenKey) : std::nullopt;
    const std::optional<QString> access = config ? storedToken(*config, kAccessTokenKey) : std::nullopt;
    // A database that cannot be read says nothing about the pair: the one held stays.
    if (!refresh || !access) {
        qWarning() << "The stored token pair could not be read; the pair in use is kept";
        return;
    }
    replaceTokens(*access, *refresh);
}

HttpTokenManager::~HttpTokenManager() = default;

void HttpTokenManager::setTms(std::weak_ptr<ITms> tms)
{
    m_tms = std::move(tms);
}

void HttpTokenManager::setTokens(const QString &accessToken, const QString &refreshToken)
{
    std::lock_guard lock(storeMutex);
    replaceTokens(accessToken, refreshToken);
    const auto config = m_unitOfWork.configRepository();
    config->setValue(kAccessTokenKey, accessToken);
    config->setValue(kRefreshTokenKey, refreshToken);
}

bool HttpTokenManager::hasTokens() const
{
    QReadLocker lock(&tokenLock);
    return !m_accessToken.isEmpty() && !m_refreshToken.isEmpty();
}

QString HttpTokenManager::accessToken()
{
    QReadLocker lock(&tokenLock);
    return m_accessToken;
}

QString HttpTokenManager::refreshToken()
{
    QReadLocker lock(&tokenLock);
    return m_refreshToken;
}

HttpRequestHelper::HttpResponse HttpTokenManager::httpRequestBuilderSendWrapper(HttpRequestHelper::HttpRequestBuilder &builder)
{
    return builder.send();
}

bool HttpTokenManager::renewAfterUnauthorized(const QString &tokenSent)
{
    if (renewingOnThisThread)
        return false;

    std::unique_lock lock(renewalMutex);
    // Another thread renewed while this one waited: its pair serves this request too.
    if (accessToken() != tokenSent)
        return true;

    renewingOnThisThread = true;
    struct Reset
    {
        ~Reset() { renewingOnThisThread = false; }
    } reset;
    return refreshTokens();
}

bool HttpTokenManager::refreshTokens()
{
    TmsDataContracts::AuthContract current;
    {
        QReadLocker lock(&tokenLock);
        current.accessToken = m_accessToken;
        current.refreshToken = m_refreshToken;
    }

    HttpRequestHelper::HttpRequestBuilder builder(AppSettings::getTmsUrl(), HttpRequestHelper::HttpMethod::POST);
    builder.setUrlPath(QStringLiteral("/v1") + QStringLiteral("/refreshtoken"));
    builder.addBearerToken(current.accessToken);
    builder.setBody(nlohmann::json(current));

    const TmsDataContracts::AuthContract answer = sendAndParse<TmsDataContracts::AuthContract>(builder);
    if (!answer.accessToken.isEmpty()) {
        setTokens(answer.accessToken, answer.refreshToken);
        return true;
    }

    const std::shared_ptr<ITms> tms = m_tms.lock();
    if (!tms)
        return false;

    const auto config = m_unitOfWork.configRepository();
    TmsDataContracts::ActivationRequest request;
    request.code = config->value(kActivationCodeKey, QString());
    const QByteArray storedBody = config->value(kActivationRequestKey, QString()).toUtf8();
    try {
        const nlohmann::json body = nlohmann::json::parse(storedBody.constData(), storedBody.constData() + storedBody.size());
        TmsDataContracts::from_json(body, request.body);
    } catch (const nlohmann::json::exception &e) {
        // Without the request of the last activation the terminal cannot be activated again;
        // the renewal has simply failed.
        qCritical().noquote() << "refreshToken fail: stored activation request unreadable:" << jsonErrorForLog(e);
        return false;
    }

    const TmsDataContracts::ActivationResponse activation = tms->activateTerminal(request);
    if (!activation.success || activation.accessToken.isEmpty())
        throw Exception(Exception::CODE(-2003));

    setTokens(activation.accessToken, activation.refreshToken);
    return true;
}

QString HttpTokenManager::jsonErrorForLog(const nlohmann::json::exception &error)
{
    QString text = QString::fromUtf8(error.what());
    // The parser quotes the input it had read when it failed.
    const qsizetype lastRead = text.indexOf(QLatin1String("; last read:"));
    if (lastRead >= 0)
        text.truncate(lastRead);
    return text;
}

} // namespace tarvex
