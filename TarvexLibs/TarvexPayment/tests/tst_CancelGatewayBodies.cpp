// What a cancellation and a reversal send to the gateway, through the real HTTPS gateway client
// against the loopback server: the routes, the bodies (card fields clear, encrypted under the
// EMV tables' card key, or absent for a reversal) and that no card field reaches a log line.

#include "CancelChainFixtures.h"
#include "RecordingPaymentDevice.h"
#include "TestRsaKeyPair.h"

#include "TarvexNetwork/tests/NetworkTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/CancelOperation/CancelOperation.h"
#include "TarvexPayment/Controller/Gateway/TarvexGateway.h"

using namespace tarvex;
using namespace tarvex::test;
using nlohmann::json;

namespace {

// The look-up is addressed by the sale's NSU, while the two ways of undoing the sale are addressed
// by the gateway's charge id, so an id mixed up by the chain would miss the scripted route.
const QString kLookupPath = QStringLiteral("/v1/charge/") + kSaleNsu;
const QString kCancelPath = QStringLiteral("/v1/charge/cancelation/") + kSaleChargeId;
const QString kReversalPath = QStringLiteral("/v1/charge/reversal/") + kSaleChargeId;
// Comes with the caller's request and not from the card reader, so it has to reach the body by its
// own way and is masked in the logs like the card data.
const QString kHostCvv = QStringLiteral("9731");

// Runs a cancel operation against the loopback server. A test calls prepareSale, changes the
// tables if it needs a card key, calls run, and then compares sentBody with expectedBody.
class CancelGatewayBodiesTest : public GatewayTest<TarvexGateway>
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp returns from that function alone; the macro makes this
        // one stop as well, before the tests use a server or database that did not come up.
        ASSERT_NO_FATAL_FAILURE(GatewayTest::SetUp());
        device->setCard(stripeCard());
    }

    // The stored sale, the gateway's charge of it and the gateway's cancellation answer.
    void prepareSale(bool awaitingConfirmation)
    {
        // The row's status and the charge's needCompletion follow the same flag, as the chain
        // checks both: a reversal needs a sale awaiting confirmation, a cancellation one that is
        // settled.
        Entities::Transaction row = saleRow(
            kSaleNsu, awaitingConfirmation ? OperationStatus::PENDING_CONFIRMATION : OperationStatus::PROCESSED);
        unitOfWork->Transactions()->insert(row);
        GatewayDataContracts::Charge charge = saleCharge();
        charge.transactions.needCompletion = awaitingConfirmation;
        server.setAnswer(kLookupPath, ScriptedAnswer::json(200, QByteArray::fromStdString(
                                                                    json(chargeAnswer(charge)).dump())));
        json cancelled = json(*cancelledAnswer().charge);
        const QByteArray answer =
            QByteArray::fromStdString(json{{"success", true}, {"canceled", true}, {"charge", cancelled}}.dump());
        // Both routes give the same approval, so a request sent to the wrong one would still
        // succeed. The tests therefore also check that the other route received nothing.
        server.setAnswer(kCancelPath, ScriptedAnswer::json(200, answer), "PUT");
        server.setAnswer(kReversalPath, ScriptedAnswer::json(200, answer), "PUT");
    }

    LibDataContracts::CancelResponse run(const LibDataContracts::CancelRequest &request)
    {
        // The operation is built anew from the fixture's members, so a change to the tables, such
        // as a card key, must come before this call.
        CancelOperation operation(device, callbacks, gateway, *unitOfWork, tables, merchant, {});
        return operation.process(request);
    }

    // The body the gateway is to receive, before any encryption.
    json expectedBody(bool reversal)
    {
        GatewayDataContracts::CancelRequestContract body;
        const GetTerminalInfoResponse info = device->getTerminalInfo();
        body.device = info;
        // The version is set after the terminal info has been assigned to the device as a whole;
        // in the other order the assignment could overwrite it.
        body.device.tefVersion = QStringLiteral("1.5.10");
        body.source = info.deviceType;
        if (reversal) {
            // The card fields stay unset for a reversal and are then written to the JSON as null,
            // not left out.
            body.reversionReason = ReversionReason::MANUAL;
        } else {
            body.track1 = kCardTrack1;
            body.track2 = kCardTrack2;
            body.pan = kCardPan;
            body.cvv = kHostCvv;
            body.cardExpirationMonth = 12;
            body.cardExpirationYear = 2030;
            body.entryMode = EntryType::MAGNETIC_STRIPE;
        }
        return json(body);
    }

    // Gives a null JSON unless exactly one request reached the path, so a missing or repeated send
    // fails the comparison with the expected object.
    json sentBody(const QString &path) const
    {
        const QList<RecordedRequest> sent = requestsTo(path);
        return sent.size() == 1 ? bodyOf(sent.front()) : json();
    }

    std::shared_ptr<RecordingPaymentDevice> device = std::make_shared<RecordingPaymentDevice>();
    std::shared_ptr<ReceiptCallbacks> callbacks = std::make_shared<ReceiptCallbacks>();
    TmsDataContracts::EmvTablesResponse tables = cancelTables();
    TmsDataContracts::Merchant merchant;
};

// The first check proves that a body was logged at all; without it, an empty log would pass the
// search for the secrets.
void expectNoCardFieldLogged(const LogCapture &log)
{
    // The bodies are logged, masked.
    EXPECT_TRUE(log.contains(QStringLiteral("\"track2\"")));
    for (const QString &secret : {kCardPan, kCardTrack1, kCardTrack2, kHostCvv})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

TEST_F(CancelGatewayBodiesTest, ReversalGoesToItsRouteWithoutCardFields)
{
    prepareSale(true);
    LogCapture log;

    const LibDataContracts::CancelResponse result = run(cancelRequest(QStringLiteral("123"), true, kHostCvv));

    EXPECT_TRUE(result.success);
    EXPECT_EQ(requestsTo(kLookupPath).size(), 1);
    EXPECT_TRUE(requestsTo(kCancelPath).isEmpty());
    const json body = sentBody(kReversalPath);
    EXPECT_EQ(body, expectedBody(true));
    // Checked key by key besides the comparison above, which would also pass if the expected body
    // itself carried card data. The request did bring a CVV, and it must be dropped.
    for (const char *key : {"track1", "track2", "pan", "cvv", "entryMode"})
        EXPECT_TRUE(body.at(key).is_null()) << key;
    EXPECT_EQ(device->count("GCR"), 0);
    expectNoCardFieldLogged(log);
}

TEST_F(CancelGatewayBodiesTest, CancellationWithoutACardKeySendsTheCardClear)
{
    prepareSale(false);
    LogCapture log;

    const LibDataContracts::CancelResponse result = run(cancelRequest(QStringLiteral("123"), false, kHostCvv));

    EXPECT_TRUE(result.success);
    EXPECT_TRUE(requestsTo(kReversalPath).isEmpty());
    EXPECT_EQ(sentBody(kCancelPath), expectedBody(false));
    expectNoCardFieldLogged(log);
}

TEST_F(CancelGatewayBodiesTest, CancellationWithACardKeySendsFieldsThatDecryptToTheCard)
{
    const TestRsaKeyPair keys;
    // Set before run, because the presence of this key is what turns the clear card fields into
    // encrypted ones.
    tables.cardEncryptionKey = QString::fromUtf8(keys.publicPem());
    prepareSale(false);
    LogCapture log;

    const LibDataContracts::CancelResponse result = run(cancelRequest(QStringLiteral("123"), false, kHostCvv));

    EXPECT_TRUE(result.success);
    json body = sentBody(kCancelPath);
    json expected = expectedBody(false);
    // The encrypted text cannot be compared with a fixed value, so each field is decrypted,
    // checked, and then replaced by its clear value. The comparison after the loop then covers the
    // rest of the body.
    for (const char *key : {"track1", "track2", "pan", "cvv"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(body.at(key).is_string());
        const QString sent = QString::fromStdString(body.at(key).get<std::string>());
        // Two hex digits stand for one byte, so the text must fill whole RSA blocks: with a block
        // of 256 bytes its length is a multiple of 512.
        EXPECT_EQ(sent.size() % (2 * keys.blockSize()), 0);
        EXPECT_EQ(keys.decryptHex(sent), QByteArray::fromStdString(expected.at(key).get<std::string>()));
        body[key] = expected.at(key);
    }
    EXPECT_EQ(body, expected);
    expectNoCardFieldLogged(log);
}

} // namespace
