#pragma once

// Shared set-up of the network tests: a trusted loopback HTTPS server, a complete terminal
// identity, and the process-wide settings put back between tests.

#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexNetwork/Controller/IntegrationService/NetworkSecuritySettings.h"

#include "TarvexCommon/Errors/Exception.h"

#include "TestSupport/HttpsTestServer.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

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

// Collects the log entries written while it exists.
class LogCapture
{
public:
    LogCapture() { s_previous = qInstallMessageHandler(&LogCapture::handler); }
    ~LogCapture()
    {
        qInstallMessageHandler(s_previous);
        QMutexLocker lock(&s_mutex);
        s_entries.clear();
    }
    QStringList entries() const
    {
        QMutexLocker lock(&s_mutex);
        return s_entries;
    }
    QString all() const { return entries().join(QLatin1Char('\n')); }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker lock(&s_mutex);
        s_entries << message;
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_entries;
};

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

    HttpsTestServer server;
};

} // namespace tarvex::test
