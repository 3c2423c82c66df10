/*
 * Checks the headers that tell the server which terminal and program is calling, and the HMAC
 * signature that some requests carry. The identity is static, and a request lacking a required
 * value is refused before it leaves. Signature tests decode the recorded Authorization header,
 * rebuild the signed text and recompute the HMAC with OpenSSL, so the library is not checked
 * against itself. A new signature is also stored in a database and becomes the partner token of
 * later requests, which makes the order of sends matter. Base URLs from the environment and the
 * choice of a device address are covered as well.
 */
#include "NetworkTestSupport.h"

#include "TarvexNetwork/Controller/IntegrationService/DeviceMacAddress.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexPersistence/Model/DatabaseAccessManager.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <openssl/evp.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The tests of this suite share one database, so a stored signature can outlast the test that
// wrote it.
class IdentityHeadersTest : public NetworkTest
{
protected:
    // Signing stores the signature in the configuration table of the process's database.
    static void SetUpTestSuite()
    {
        s_dataDir = std::make_unique<QTemporaryDir>();
        DatabaseAccessManager::instance().setSleepFunction([](int) {});
        UnitOfWork::setDbPath(s_dataDir->filePath(QStringLiteral("tarvex.db")));
    }
    static void TearDownTestSuite()
    {
        // The manager is reset before the directory goes, because destroying QTemporaryDir deletes
        // the database file in it.
        DatabaseAccessManager::instance().resetToDefaults();
        s_dataDir.reset();
    }

    static inline std::unique_ptr<QTemporaryDir> s_dataDir;
};

// Parts of a decoded Authorization value. The -1 left by a failed decode lies far outside the 120
// second window, so expectValidSignature() reports it.
struct DecodedSignature
{
    QByteArray version;
    QByteArray uuid;
    qint64 epochSeconds = -1;
    QByteArray hmacHex;
};

// The header is Base64 of version:uuid:seconds:hmac. None of the fields may hold a colon, so any
// count other than four means a malformed value and gives a default object.
DecodedSignature decode(const QByteArray &authorization)
{
    const QList<QByteArray> fields = QByteArray::fromBase64(authorization).split(':');
    if (fields.size() != 4)
        return {};
    return {fields[0], fields[1], fields[2].toLongLong(), fields[3]};
}

// HMAC-SHA512 computed with OpenSSL directly, independent of the library's own code.
QByteArray hmacSha512Hex(const QByteArray &key, const QByteArray &message)
{
    // EVP_MAX_MD_SIZE bounds the digests OpenSSL produces, so the 64 bytes of SHA-512 fit. On
    // failure the function returns an empty array, which cannot match a signature of 128 hex
    // digits.
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t outLen = 0;
    const unsigned char *result =
        EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA512", nullptr, key.constData(), static_cast<size_t>(key.size()),
                  reinterpret_cast<const unsigned char *>(message.constData()), static_cast<size_t>(message.size()),
                  out, sizeof out, &outLen);
    if (!result)
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(outLen)).toHex();
}

// The message the server rebuilds from what it received and verifies with the shared key.
QByteArray signedMessage(const DecodedSignature &s, const RecordedRequest &r, const QUrl &url)
{
    // Field order and @ separators must match what the library signs. With the body {"a":1} the
    // fourth field is eyJhIjoxfQ==; without a body it is empty, which leaves @@ after the seconds.
    return s.version + '@' + s.uuid + '@' + QByteArray::number(s.epochSeconds) + '@' + r.body.toBase64() + '@'
           + url.toString().toUtf8() + '@' + r.method;
}

const QRegularExpression uuidPattern(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
// SHA-512 gives 512 bits at 4 bits per hex digit, hence 128 digits; upper case is not accepted.
const QRegularExpression hmacPattern(QStringLiteral("^[0-9a-f]{128}$"));

// Checks the shape of a signature and that it verifies with `key`.
void expectValidSignature(const RecordedRequest &r, const QUrl &url, const QByteArray &key)
{
    const DecodedSignature s = decode(r.header("Authorization"));
    EXPECT_EQ(s.version, "1.5.10");
    EXPECT_TRUE(uuidPattern.match(QString::fromLatin1(s.uuid)).hasMatch()) << s.uuid.toStdString();
    // Allows two minutes in either direction, so a slow run passes while a time in milliseconds
    // would not.
    EXPECT_LE(std::abs(s.epochSeconds - QDateTime::currentSecsSinceEpoch()), 120);
    EXPECT_TRUE(hmacPattern.match(QString::fromLatin1(s.hmacHex)).hasMatch()) << s.hmacHex.toStdString();
    EXPECT_EQ(s.hmacHex, hmacSha512Hex(key, signedMessage(s, r, url)));
}

TEST_F(IdentityHeadersTest, MissingIdentityIsRefusedBeforeSending)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QString description;
    };
    // Every row starts from a complete identity and takes something away. A required value that is
    // empty counts as missing, whereas an optional one, such as the partner app name in the next
    // test, may be empty and is still sent.
    const Case cases[] = {
        {"nothing but the application version",
         [] {
             clearIdentity();
             QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
         },
         "Http request missing attributes: TerminalSerialNumber, Manufacturer, Source, TerminalModel"},
        {"only the application version", [] { QCoreApplication::setApplicationVersion(QString()); },
         "Http request missing attributes: TarvexAppVersion"},
        {"an empty source", [] { HttpRequestBuilder::setHeaderSource(QStringLiteral("")); },
         "Http request missing attributes: Source"},
    };
    for (const Case &c : cases) {
        clearIdentity();
        setRequiredIdentity();
        c.arrange();
        HttpRequestBuilder builder(server.url(QStringLiteral("/v1")), HttpMethod::GET);
        const auto thrown = thrownException([&] { builder.send(); });
        ASSERT_TRUE(thrown.has_value()) << c.name;
        EXPECT_EQ(thrown->first, -1969) << c.name;
        EXPECT_EQ(thrown->second, c.description) << c.name;
        // The identity is checked as a whole before the first header is written, so a refused
        // request is not left half filled.
        EXPECT_TRUE(builder.request().rawHeaderList().isEmpty()) << c.name << ": no header is added";
    }
    // The application version is process-wide and outlives this test; the next one expects 2.3.4.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
    EXPECT_EQ(server.requestCount(), 0);
}

// Three states are told apart: a value that was set, one set to empty, which travels as a header
// without a value, and one never set, which is not sent. That is why hasHeader() is checked beside
// the value.
TEST_F(IdentityHeadersTest, IdentityValuesTravelAsHeaders)
{
    QCoreApplication::setApplicationName(QStringLiteral("TarvexTests"));
    HttpRequestBuilder::setHeaderTerminalMacAddress(QStringLiteral("AA:BB:CC:DD:EE:FF"));
    HttpRequestBuilder::setHeaderPartnerAppToken(QStringLiteral("partner-token"));
    HttpRequestBuilder::setHeaderPartnerAppVersion(QStringLiteral("7.0"));
    HttpRequestBuilder::setHeaderPartnerAppName(QStringLiteral(""));  // empty: sent with no value
    HttpRequestBuilder::setHeaderAdministrativePassword(QStringLiteral("senha-ção"));

    HttpRequestBuilder first(server.url(QStringLiteral("/v1")), HttpMethod::GET);
    first.send();
    const RecordedRequest r = server.lastRequest();
    const std::pair<const char *, QByteArray> expected[] = {
        {"x-tarvex-terminalserialnumber", "SN-0001"},
        {"x-tarvex-terminalmodel", "PPC930"},
        {"x-tarvex-terminalmanufacturer", "Ingenico"},
        {"x-tarvex-source", "Pinpad"},
        {"x-tarvex-terminalmacaddress", "AA:BB:CC:DD:EE:FF"},
        {"x-tarvex-partnerapptoken", "partner-token"},
        {"x-tarvex-partnerappversion", "7.0"},
        {"x-tarvex-partnerappname", ""},
        {"AdministrativePassword", QStringLiteral("senha-ção").toUtf8()},
        {"x-tarvex-tarvexlibversion", "1.5.10"},
        {"x-tarvex-tarvexappversion", "2.3.4"},
        {"x-tarvex-tarvexappname", "TarvexTests"},
    };
    for (const auto &[name, value] : expected) {
        EXPECT_TRUE(r.hasHeader(name)) << name;
        EXPECT_EQ(r.header(name), value) << name;
    }
    // Never set: not sent at all.
    for (const char *absent : {"x-tarvex-terminalimei", "x-tarvex-simcard", "x-tarvex-checkoutid"})
        EXPECT_FALSE(r.hasHeader(absent)) << absent;

    HttpRequestBuilder::setHeaderCheckoutId(QStringLiteral("chk-9"));
    EXPECT_EQ(HttpRequestBuilder::getHeaderCheckoutId(), "chk-9");
    HttpRequestBuilder second(server.url(QStringLiteral("/v1")), HttpMethod::GET);
    second.send();
    EXPECT_EQ(server.lastRequest().header("x-tarvex-checkoutid"), "chk-9");
}

TEST_F(IdentityHeadersTest, SignedRequestCarriesAVerifiableSignature)
{
    server.setDefaultAnswer(ScriptedAnswer::json(200, "{}"));
    struct Case
    {
        const char *name;
        HttpMethod::HttpMethodEnum method;
        std::optional<nlohmann::json> body;
    };
    const Case cases[] = {
        {"POST with a body", HttpMethod::POST, nlohmann::json{{"activationCode", "123456"}}},
        {"POST without a body", HttpMethod::POST, std::nullopt},
        {"GET with a query", HttpMethod::GET, std::nullopt},
    };
    const QByteArray key = NetworkSecuritySettings::signingKey();
    // The key is 128 bytes, written as 256 hex digits in the setting. With another length the
    // checks below would mean little, so the test stops here.
    ASSERT_EQ(key.size(), 128);
    for (const Case &c : cases) {
        HttpRequestBuilder builder(server.url(QStringLiteral("/v1/activation")), c.method);
        builder.addQuery(QStringLiteral("source"), QStringLiteral("Pinpad"));
        // Bearer token and signature use the same Authorization header, and the signature must
        // win.
        builder.addBearerToken(QStringLiteral("old-bearer"));
        if (c.body)
            builder.setBody(*c.body);
        builder.addHeaderHMAC();
        EXPECT_TRUE(builder.hasHMAC());
        builder.send();
        const RecordedRequest r = server.lastRequest();
        EXPECT_FALSE(r.header("Authorization").startsWith("Bearer")) << c.name << ": the signature replaces it";
        SCOPED_TRACE(c.name);
        // The signature covers the URL with its query, so the text is rebuilt from the builder's
        // final URL, ?source=Pinpad included.
        expectValidSignature(r, builder.getUrl(), key);
        if (!c.body) {
            const DecodedSignature s = decode(r.header("Authorization"));
            EXPECT_TRUE(signedMessage(s, r, builder.getUrl()).contains(QByteArray::number(s.epochSeconds) + "@@"))
                << "an empty body signs an empty field";
        }
    }
}

// Follows a chain: the first request has no partner token, its signature becomes the token, the
// second request carries that token and replaces it, and the unsigned third one carries the second
// signature.
TEST_F(IdentityHeadersTest, EverySendSignsAnewAndTheSignatureBecomesThePartnerToken)
{
    server.setDefaultAnswer(ScriptedAnswer::json(200, "{}"));
    HttpRequestBuilder builder(server.url(QStringLiteral("/v1/activation")), HttpMethod::POST);
    builder.setBody(nlohmann::json{{"a", 1}});
    builder.addHeaderHMAC();

    builder.send();
    const RecordedRequest first = server.lastRequest();
    EXPECT_FALSE(first.hasHeader("x-tarvex-partnerapptoken")) << "no partner token before the first signature";
    EXPECT_EQ(HttpRequestBuilder::getHeaderPartnerAppToken(), QString::fromLatin1(first.header("Authorization")));
    EXPECT_EQ(UnitOfWork().configRepository()->value(QStringLiteral("partnerapptoken"), {}),
              QString::fromLatin1(first.header("Authorization")))
        << "stored for the next run of the program";

    // addHeaderHMAC() is not called again: the request stays marked for signing, and send()
    // computes a signature with a new uuid each time.
    builder.send();
    const RecordedRequest second = server.lastRequest();
    EXPECT_EQ(second.header("x-tarvex-partnerapptoken"), first.header("Authorization"))
        << "a signed request carries the signature held before it";
    EXPECT_NE(decode(second.header("Authorization")).uuid, decode(first.header("Authorization")).uuid);
    expectValidSignature(second, builder.getUrl(), NetworkSecuritySettings::signingKey());

    HttpRequestBuilder unsigned_(server.url(QStringLiteral("/v1/merchant")), HttpMethod::GET);
    unsigned_.send();
    EXPECT_EQ(server.lastRequest().header("x-tarvex-partnerapptoken"), second.header("Authorization"));
}

TEST_F(IdentityHeadersTest, SigningKeyComesFromTheSetting)
{
    // 256 digits of a decode to 128 bytes of 0xAA, the length a key must have.
    const QByteArray otherKeyHex = QByteArray(256, 'a');
    server.setDefaultAnswer(ScriptedAnswer::json(200, "{}"));
    auto sendSigned = [&] {
        HttpRequestBuilder builder(server.url(QStringLiteral("/v1/activation")), HttpMethod::POST);
        builder.addHeaderHMAC();
        builder.send();
        return builder.getUrl();
    };

    // The variable is set just around the call, so the key has to be looked up while the signed
    // request is made, not at program start.
    qputenv(NetworkSecuritySettings::signingKeyVariable, otherKeyHex);
    const QUrl url = sendSigned();
    qunsetenv(NetworkSecuritySettings::signingKeyVariable);
    expectValidSignature(server.lastRequest(), url, QByteArray::fromHex(otherKeyHex));

    NetworkSecuritySettings::setSigningKeyHex(QByteArray(256, 'B'));  // wins over the environment
    qputenv(NetworkSecuritySettings::signingKeyVariable, otherKeyHex);
    const QUrl url2 = sendSigned();
    qunsetenv(NetworkSecuritySettings::signingKeyVariable);
    expectValidSignature(server.lastRequest(), url2, QByteArray::fromHex(QByteArray(256, 'B')));

    // A malformed key is a configuration error: nothing is sent unsigned or badly signed.
    server.clearRequests();
    // Three kinds of malformed key: too short with an odd length, the right length but with g,
    // which is no hex digit, and 254 valid digits, which make 127 bytes instead of 128.
    for (const QByteArray bad : {QByteArray("abc"), QByteArray(256, 'g'), QByteArray(254, '0')}) {
        NetworkSecuritySettings::setSigningKeyHex(bad);
        const auto thrown = thrownException(sendSigned);
        ASSERT_TRUE(thrown.has_value());
        EXPECT_EQ(thrown->first, -1969);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(IdentityHeadersTest, EnvironmentOverrideReachesTheServerWithVerification)
{
    server.setDefaultAnswer(ScriptedAnswer::json(200, R"({"success":true})"));
    const QByteArray port = QByteArray::number(server.port());
    struct Case
    {
        const char *variable;
        QUrl (*baseUrl)();
    };
    for (const Case &c : {Case{"GPRS_API_TMS_URL", &AppSettings::getTmsUrl},
                          Case{"GPRS_API_GATEWAY_URL", &AppSettings::getGatewayUrl}}) {
        // Only host and port of the value count; the compiled-in scheme (https) stays.
        qputenv(c.variable, "http://localhost:" + port + "/ignored");
        // The getter reads the variable when called, so it can be unset right afterwards; the URL
        // already holds the replaced host and port.
        const QUrl base = c.baseUrl();
        qunsetenv(c.variable);
        EXPECT_EQ(base.scheme(), "https");
        HttpRequestBuilder builder(base, HttpMethod::POST);
        builder.setUrlPath(QStringLiteral("/v1/refreshtoken"));
        EXPECT_EQ(builder.send().statusCode, 200) << c.variable;
        EXPECT_EQ(server.lastRequest().header("Host"), "localhost:" + port);
        EXPECT_EQ(server.lastRequest().path, "/v1/refreshtoken");
    }
}

TEST(DeviceMacAddress, LastNonLoopbackInterfaceDecides)
{
    using E = NetworkInterfaceEntry;
    struct Case
    {
        const char *name;
        QList<E> interfaces;
        QString current;
        QString expected;
    };
    // Loopback entries are skipped, and the last remaining one decides even without a hardware
    // address: tun0 yields its name although eth0 before it had an address. With nothing left, the
    // current value is kept.
    const Case cases[] = {
        {"only loopback keeps the value", {E{true, "00:00:00:00:00:00", "lo"}}, "old", "old"},
        {"no interfaces keeps the value", {}, "old", "old"},
        {"last one wins",
         {E{true, "", "lo"}, E{false, "AA:AA:AA:AA:AA:AA", "eth0"}, E{false, "BB:BB:BB:BB:BB:BB", "wlan0"}},
         {},
         "BB:BB:BB:BB:BB:BB"},
        {"no hardware address gives the name",
         {E{false, "AA:AA:AA:AA:AA:AA", "eth0"}, E{false, "", "tun0"}},
         {},
         "tun0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pickDeviceMacAddress(c.interfaces, c.current), c.expected) << c.name;
}

} // namespace
