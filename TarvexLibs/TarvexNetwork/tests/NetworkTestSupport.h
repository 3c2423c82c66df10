#pragma once

// Shared set-up of the network tests: a trusted loopback HTTPS server, a complete terminal
// identity, the process-wide settings put back between tests, and (for the clients that keep
// their tokens) a private database; for the gateway clients, the gateway's address on the
// server and a pair of access tokens.

#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"
#include "TarvexNetwork/Controller/IntegrationService/NetworkSecuritySettings.h"

#include "TarvexCommon/Errors/Exception.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include "TestSupport/HttpsTestServer.h"
#include "TestSupport/LogCapture.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvex::test {

using HttpRequestHelper::HttpMethod;
using HttpRequestHelper::HttpRequestBuilder;
using HttpRequestHelper::HttpResponse;

inline void clearIdentity()
{
    for (auto setter : {&HttpRequestBuilder::setHeaderTerminalSerialNumber, &HttpRequestBuilder::setHeaderTerminalModel,
                        &HttpRequestBuilder::setHeaderManufacturer, &HttpRequestBuilder::setHeaderSource,
                        &HttpRequestBuilder::setHeaderTerminalMacAddress, &HttpRequestBuilder::setHeaderCheckoutId,
                        &HttpRequestBuilder::setHeaderPosImei, &HttpRequestBuilder::setHeaderSimCcid,
                        &HttpRequestBuilder::setHeaderPartnerAppToken, &HttpRequestBuilder::setHeaderPartnerAppVersion,
                        &HttpRequestBuilder::setHeaderPartnerAppName,
                        &HttpRequestBuilder::setHeaderAdministrativePassword})
        setter(QString());
}

inline void setRequiredIdentity()
{
    HttpRequestBuilder::setHeaderTerminalSerialNumber(QStringLiteral("SN-0001"));
    HttpRequestBuilder::setHeaderTerminalModel(QStringLiteral("PPC930"));
    HttpRequestBuilder::setHeaderManufacturer(QStringLiteral("Ingenico"));
    HttpRequestBuilder::setHeaderSource(QStringLiteral("Pinpad"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
}

// The code and description of the Exception that `action` throws; nothing when it throws none.
inline std::optional<std::pair<int, QString>> thrownException(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &e) {
        return std::make_pair(e.code, e.description());
    }
    return std::nullopt;
}

// The error codes of an answer, in the order given.
inline std::vector<int> errorCodes(const Models::AbstractResponseModel &answer)
{
    std::vector<int> codes;
    for (const Models::Error &e : answer.errors)
        codes.push_back(e.errorCode);
    return codes;
}

// The body of a recorded request, read as JSON.
inline nlohmann::json bodyOf(const RecordedRequest &request)
{
    return nlohmann::json::parse(request.body.toStdString());
}

class NetworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        clearIdentity();
        setRequiredIdentity();
        HttpRequestBuilder::setHostMapping({});
        NetworkSecuritySettings::setAdditionalCaCertificates({server.caCertificate()});
        NetworkSecuritySettings::setSigningKeyHex({});
    }

    void TearDown() override
    {
        clearIdentity();
        HttpRequestBuilder::setHostMapping({});
        NetworkSecuritySettings::setAdditionalCaCertificates({});
        NetworkSecuritySettings::setSigningKeyHex({});
    }

    // The requests the server received for `path`, in the order received.
    QList<RecordedRequest> requestsTo(const QString &path) const { return server.requestsTo(path); }

    HttpsTestServer server;
};

// A network test whose client keeps its tokens in a database: a private database file, database
// retries that do not sleep, the terminal-management service's base URL on the test server (where
// the token renewal goes), and a unit of work on that database. A fixture that builds a token
// manager or a client on `unitOfWork` drops them before calling TearDown.
class DatabaseNetworkTest : public NetworkTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetworkTest::SetUp());
        ASSERT_TRUE(m_databaseDir.isValid());
        DatabaseAccessManager::instance().setSleepFunction([](int) {});
        UnitOfWork::setDbPath(m_databaseDir.filePath(QStringLiteral("tarvex.db")));
        ConfigRepository::clearCache();
        pointTmsAt(server.url());
        unitOfWork = std::make_shared<UnitOfWork>();
    }

    void TearDown() override
    {
        unitOfWork.reset();
        qunsetenv("GPRS_API_TMS_URL");
        DatabaseAccessManager::instance().closeConnection(DatabaseAccessManager::connectionNameForCurrentThread());
        DatabaseAccessManager::instance().resetToDefaults();
        ConfigRepository::clearCache();
        NetworkTest::TearDown();
    }

    // Read at every request, so a test may move the service after SetUp.
    static void pointTmsAt(const QUrl &url) { qputenv("GPRS_API_TMS_URL", url.toString().toUtf8()); }

    QString stored(const QString &key) const { return unitOfWork->configRepository()->value(key); }
    void store(const QString &key, const QString &value) const { unitOfWork->configRepository()->setValue(key, value); }

    QTemporaryDir m_databaseDir;
    // Shared, so that a facade under test can hold it too.
    std::shared_ptr<UnitOfWork> unitOfWork;
};

// A test of a real HTTPS gateway client (any client made from a token manager) against the
// loopback server, with the gateway's address pointed at that server.
template <typename Gateway>
class GatewayTest : public DatabaseNetworkTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseNetworkTest::SetUp());
        pointGatewayAt(server.url());
        tokens = std::make_shared<HttpTokenManager>(*unitOfWork);
        tokens->setTokens(QStringLiteral("tok-1"), QStringLiteral("ref-1"));
        gateway = std::make_shared<Gateway>(tokens);
    }

    void TearDown() override
    {
        gateway.reset();
        tokens.reset();
        qunsetenv("GPRS_API_GATEWAY_URL");
        DatabaseNetworkTest::TearDown();
    }

    // Read at every request, so a test may move the gateway after SetUp.
    static void pointGatewayAt(const QUrl &url) { qputenv("GPRS_API_GATEWAY_URL", url.toString().toUtf8()); }

    std::shared_ptr<HttpTokenManager> tokens;
    std::shared_ptr<Gateway> gateway;
};

} // namespace tarvex::test
