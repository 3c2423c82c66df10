#pragma once

// A test of the real HTTPS gateway client against the loopback server: the database and
// server of DatabaseNetworkTest, the gateway's address pointed at that server, and a client
// (TarvexGateway, or a subclass of it) holding a pair of access tokens. Header-only.

#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include "TarvexPayment/Controller/Gateway/TarvexGateway.h"

#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"

#include <memory>

namespace tarvex::test {

template <typename Gateway = TarvexGateway>
class GatewayClientTest : public DatabaseNetworkTest
{
protected:
    void SetUp() override
    {
        DatabaseNetworkTest::SetUp();
        qputenv("GPRS_API_GATEWAY_URL", server.url().toString().toUtf8());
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

    std::shared_ptr<HttpTokenManager> tokens;
    std::shared_ptr<Gateway> gateway;
};

} // namespace tarvex::test
