// What the request builder writes to the log about bodies that carry data typed by the cardholder
// or the driver: the values stay out, the keys and the harmless fields stay in, so the log still
// tells what was sent. The network is stood in for by a seam, so nothing leaves the process.

#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexNetwork/Controller/IntegrationService/QNetworkAccessManagerWrapper.h"
#include "TarvexNetwork/Controller/IntegrationService/QNetworkReplyWrapper.h"

#include "TestSupport/LogCapture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarvex;
using HttpRequestHelper::HttpMethod;
using HttpRequestHelper::HttpRequestBuilder;

namespace {

// A finished answer with the given status and body.
class AnswerReply : public QNetworkReplyWrapper
{
public:
    AnswerReply(int status, QByteArray body) : QNetworkReplyWrapper(nullptr), m_status(status), m_body(std::move(body)) {}
    QNetworkReply::NetworkError error() const override { return QNetworkReply::NoError; }
    QString errorString() override { return QStringLiteral("refused"); }
    QVariant attribute(QNetworkRequest::Attribute code) const override
    {
        return code == QNetworkRequest::HttpStatusCodeAttribute ? QVariant(m_status) : QVariant();
    }
    QByteArray readAll() override { return m_body; }
    QList<QPair<QByteArray, QByteArray>> rawHeaderPairs() const override { return {}; }
    bool isFinished() const override { return true; }

private:
    int m_status;
    QByteArray m_body;
};

// Answers every POST with a refusal that echoes the body it got, as some services do.
class EchoingSeam : public QNetworkAccessManagerWrapper
{
public:
    QNetworkReplyWrapper *post(const QNetworkRequest &, const QByteArray &data) override
    {
        return new AnswerReply(422, data);
    }
};

class RequestLogMaskingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HttpRequestBuilder::setHeaderTerminalSerialNumber(QStringLiteral("SN-0001"));
        HttpRequestBuilder::setHeaderTerminalModel(QStringLiteral("PPC930"));
        HttpRequestBuilder::setHeaderManufacturer(QStringLiteral("Ingenico"));
        HttpRequestBuilder::setHeaderSource(QStringLiteral("Pinpad"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
    }

    void TearDown() override
    {
        HttpRequestBuilder::setHeaderTerminalSerialNumber(QString());
        HttpRequestBuilder::setHeaderTerminalModel(QString());
        HttpRequestBuilder::setHeaderManufacturer(QString());
        HttpRequestBuilder::setHeaderSource(QString());
    }

    // Sends the body and returns everything logged meanwhile.
    static QString logOfSending(const nlohmann::json &body)
    {
        test::LogCapture log;
        HttpRequestBuilder builder(QUrl(QStringLiteral("https://services.tarvex.example/v1/route")), HttpMethod::POST,
                                   std::make_shared<EchoingSeam>());
        builder.setBody(body);
        EXPECT_EQ(builder.send().statusCode, 422);
        return log.all();
    }
};

TEST_F(RequestLogMaskingTest, TypedAnswersAndDriverCodeStayOutOfBothLoggedBodies)
{
    const struct
    {
        const char *name;
        nlohmann::json body;
        QStringList secrets;
        QStringList shown;
    } cases[] = {
        {"metadata sent to the terminal-management service",
         {{"metadata",
           {{{"key", "cpf"}, {"value", "98765432100"}}, {{"key", "phone"}, {"value", "11987654321"}}}}},
         {QStringLiteral("98765432100"), QStringLiteral("11987654321")},
         {QStringLiteral("\"key\":\"cpf\""), QStringLiteral("\"key\":\"phone\"")}},
        {"fleet charge",
         {{"charge",
           {{"metadata", {{{"key", "clientId"}, {"value", "CLIENT-55213"}}}},
            {"transactions",
             {{{"amount", 1234},
               {"automobileData", {{"licensePlate", "ABC1D23"}, {"licenseCode", "DRV-7391"}, {"odometer", 88}}}}}}}}},
         {QStringLiteral("CLIENT-55213"), QStringLiteral("DRV-7391")},
         {QStringLiteral("\"key\":\"clientId\""), QStringLiteral("\"licensePlate\":\"ABC1D23\""),
          QStringLiteral("\"amount\":1234")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString log = logOfSending(c.body);
        ASSERT_TRUE(log.contains(QStringLiteral("Request Payload:"))) << log.toStdString();
        ASSERT_TRUE(log.contains(QStringLiteral("Response payload:"))) << log.toStdString();
        for (const QString &secret : c.secrets)
            EXPECT_FALSE(log.contains(secret)) << secret.toStdString() << "\n" << log.toStdString();
        for (const QString &field : c.shown)
            EXPECT_EQ(log.count(field), 2) << field.toStdString() << "\n" << log.toStdString();
    }
}

// Every key whose value must stay out of a logged body, written out here rather than taken from
// the code, so that a key dropped from the code's list fails this test. Each value is sent
// nested in an object inside an array, as a text and as a number; the key itself stays readable.
TEST_F(RequestLogMaskingTest, EveryMaskedKeyIsMaskedInBothLoggedBodies)
{
    const char *const keys[] = {
        // masked in every logged body
        "cardNumber", "track1", "track2", "track3", "cvv", "pinBlock", "refreshToken",
        // masked in the bodies of gateway and terminal-management requests and answers
        "accessToken", "activationCode", "workingKey", "AdministrativePassword", "newAdminPassword", "puk", "pan",
        "emvTags", "tarvexEmvTags1Ac", "tarvexEmvTags2Ac", "fncResult", "encryptedData", "cardholderName",
        "expirationMonth", "expirationYear", "cardExpirationMonth", "cardExpirationYear", "licenseCode", "value",
    };
    for (const char *key : keys) {
        SCOPED_TRACE(key);
        const std::string secret = std::string("S3CR3T-") + key;
        const nlohmann::json body = {{"outer", {{{key, secret}, {"shown", "visible-field"}}}},
                                     {"numbers", {{{key, 987654321}}}}};
        const QString log = logOfSending(body);
        ASSERT_TRUE(log.contains(QStringLiteral("Request Payload:"))) << log.toStdString();
        ASSERT_TRUE(log.contains(QStringLiteral("Response payload:"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QString::fromStdString(secret))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("987654321"))) << log.toStdString();
        // Request and answer bodies both still show the key and the harmless field.
        EXPECT_GE(log.count(QStringLiteral("\"%1\":").arg(QLatin1String(key))), 4) << log.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("visible-field")), 2) << log.toStdString();
    }
}

} // namespace
