// The gateway test double: canned answers, NSUs handed out, the success switches and the delay.

#include "TarvexPayment/Controller/Gateway/GatewaySimulator.h"

#include <QDateTime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace tarvex;
using namespace tarvex::GatewayDataContracts;
using nlohmann::json;

namespace {

// googletest builds a fresh fixture object for each test, so the NSUs, switches, delay and canned
// answer that one test sets never reach the next.
class GatewaySimulatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorder takes the place of a real wait. A test can then count the delays and check
        // their lengths without losing the time.
        simulator.setSleeper([this](int ms) { sleeps.push_back(ms); });
    }

    // The payment type, installments, amount, acquirer and entry mode all differ from the default
    // answer, for example 2590 against 1000 and DEBIT against CREDIT. A field copied from the
    // request can therefore be told apart from one left over from the canned charge. Keep that
    // difference when changing either side.
    static ChargeRequest request()
    {
        ChargeRequest r;
        r.charge.merchantChargeId = QStringLiteral("mc-7");
        r.charge.origin = QStringLiteral("Caixa 1");
        Transaction &t = r.charge.transaction;
        t.paymentType = PaymentType::DEBIT;
        t.installmentType = InstallmentType::MERCHANT;
        t.installmentNumber = 4;
        t.amount = 2590;
        t.acquirer = AcquirerEnum::STONE;
        t.merchantTransactionId = QStringLiteral("88");
        t.card.cardNumber = QStringLiteral("5453010000000019");
        t.card.entryMode = EntryType::EMV;
        return r;
    }

    GatewaySimulator simulator;
    std::vector<int> sleeps;
};

TEST_F(GatewaySimulatorTest, DefaultAnswerHasTheDocumentedShape)
{
    const ChargeResponse answer = simulator.getDefaultChargeResponse();
    EXPECT_TRUE(answer.success);
    EXPECT_FALSE(answer.traceKey.isEmpty());
    EXPECT_TRUE(answer.errors.empty());
    ASSERT_NE(answer.charge, nullptr);
    EXPECT_FALSE(answer.charge->id.isEmpty());
    EXPECT_FALSE(answer.charge->nsu.isEmpty());
    EXPECT_EQ(answer.charge->chargeStatus, ChargeStatus::AUTHORIZED);
    const TransactionResult &t = answer.charge->transactions;
    EXPECT_TRUE(t.isApproved);
    // The canned charge says true here, which gives the later checks for a false isCapture their
    // meaning: the charge operations must not let this value through.
    EXPECT_TRUE(t.isCapture);
    EXPECT_TRUE(t.needCompletion);
    EXPECT_EQ(t.paymentType, PaymentType::CREDIT);
    EXPECT_EQ(t.installmentType, InstallmentType::NONE);
    EXPECT_EQ(t.amount, 1000u);
    EXPECT_EQ(t.card.entryMode, EntryType::MAGNETIC_STRIPE);
    EXPECT_EQ(t.card.brand, CardBrandEnum::MASTERCARD);
    EXPECT_EQ(t.acquirer, AcquirerEnum::SIMULATOR);
    EXPECT_FALSE(t.authorizationCode.isEmpty());
    EXPECT_FALSE(t.merchantReceipt.isEmpty());
    EXPECT_FALSE(t.cardholderReceipt.isEmpty());
    EXPECT_TRUE(simulator.checkLink(0));
}

TEST_F(GatewaySimulatorTest, AuthorizationTakesTheRequestsCharge)
{
    simulator.setChargeId(QStringLiteral("fixed-id"));
    // Taken before the call as a lower bound. ISO text runs from year down to milliseconds in
    // fixed-width fields, so comparing the strings compares the times. The simulator's stamp needs
    // milliseconds too: a stamp cut to "10:00:00" would sort before "10:00:00.250" and fail the
    // check.
    const QString before = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    const ChargeResponse answer = simulator.chargeAuthorization(request());

    ASSERT_NE(answer.charge, nullptr);
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.charge->id, QStringLiteral("fixed-id"));
    EXPECT_EQ(answer.charge->merchantChargeId, QStringLiteral("mc-7"));
    EXPECT_EQ(answer.charge->origin, QStringLiteral("Caixa 1"));
    // No NSU was queued with addNSU, so the charge keeps the one from the canned answer.
    EXPECT_EQ(answer.charge->nsu, simulator.getDefaultChargeResponse().charge->nsu);
    const TransactionResult &t = answer.charge->transactions;
    EXPECT_EQ(t.paymentType, PaymentType::DEBIT);
    EXPECT_EQ(t.installmentType, InstallmentType::MERCHANT);
    EXPECT_EQ(t.installmentNumber, 4);
    EXPECT_EQ(t.amount, 2590u);
    EXPECT_EQ(t.acquirer, AcquirerEnum::STONE);
    EXPECT_EQ(t.merchantTransactionId, QStringLiteral("88"));
    EXPECT_FALSE(t.isCapture);
    EXPECT_GE(t.creationDateTime, before);
    EXPECT_EQ(t.captureDateTime, t.creationDateTime);
    EXPECT_EQ(t.card.cardNumber, QStringLiteral("5453010000000019"));
    EXPECT_EQ(t.card.entryMode, EntryType::EMV);
    EXPECT_FALSE(answer.incremented);
    EXPECT_FALSE(answer.captured);
}

TEST_F(GatewaySimulatorTest, EmptyMerchantTransactionIdKeepsTheCannedOne)
{
    ChargeRequest r = request();
    // An empty id counts as not given and must not overwrite the canned one, unlike the "88" that
    // the shared request normally carries.
    r.charge.transaction.merchantTransactionId.clear();
    const ChargeResponse answer = simulator.chargeAuthorization(r);
    EXPECT_EQ(answer.charge->transactions.merchantTransactionId,
              simulator.getDefaultChargeResponse().charge->transactions.merchantTransactionId);
}

TEST_F(GatewaySimulatorTest, NsusAreHandedOutInOrderAndTheLastStays)
{
    simulator.addNSU(QStringLiteral("1"));
    simulator.addNSU(QStringLiteral("2"));
    QStringList nsus;
    // Three calls draw on a queue of two. The first takes "1", the second takes "2", and the third
    // gets "2" again because the last entry is not removed.
    for (int i = 0; i < 3; ++i)
        nsus << simulator.chargeAuthorization(request()).charge->nsu;
    EXPECT_EQ(nsus, QStringList({"1", "2", "2"}));
    // Cancellations draw from the same list.
    EXPECT_EQ(simulator.chargeCancel({}).charge->nsu, QStringLiteral("2"));
}

// One row of the table below: the operation to run and how its answer should differ from a plain
// authorization.
struct VariantCase
{
    const char *name;
    // The simulator is passed in because the rows are built before any fixture exists. Each test
    // hands over its own instance.
    std::function<ChargeResponse(GatewaySimulator &, const ChargeRequest &)> call;
    ChargeStatus::CODE status;
    // Holds one hour per expected pre-authorization entry, all on 1 April 2021. {0, 12} means two
    // entries, at 00:00 and 12:00, and an empty list means none.
    std::vector<int> incrementHours;
    bool captureTimeCleared;
    bool incremented;
    bool captured;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// VariantCase. Without it a failure would print the row as raw bytes.
void PrintTo(const VariantCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimulatorChargeVariants : public GatewaySimulatorTest, public ::testing::WithParamInterface<VariantCase>
{
};

TEST_P(SimulatorChargeVariants, ChangeTheAuthorizedCharge)
{
    const VariantCase &c = GetParam();
    const ChargeResponse answer = c.call(simulator, request());
    ASSERT_NE(answer.charge, nullptr);
    const TransactionResult &t = answer.charge->transactions;
    EXPECT_EQ(answer.charge->chargeStatus, c.status);
    // This has to be an ASSERT, since the loop below indexes the answer's list by the expected
    // count and would run past the end of a shorter one.
    ASSERT_EQ(t.preAuthorizations.size(), static_cast<qsizetype>(c.incrementHours.size()));
    for (size_t i = 0; i < c.incrementHours.size(); ++i) {
        // The entries keep an amount of 1000 although the request asks for 2590. Only the
        // transaction's own amount, checked at the end, follows the request.
        EXPECT_EQ(t.preAuthorizations[i].amount, 1000u);
        // The expected time is built without a zone and is therefore local, and QDateTime compares
        // instants. An entry built in UTC would match only where local time is UTC.
        EXPECT_EQ(t.preAuthorizations[i].dateTimeUtc, QDateTime(QDate(2021, 4, 1), QTime(c.incrementHours[i], 0)));
    }
    EXPECT_EQ(t.captureDateTime.isEmpty(), c.captureTimeCleared);
    EXPECT_FALSE(t.isCapture);
    EXPECT_EQ(answer.incremented, c.incremented);
    EXPECT_EQ(answer.captured, c.captured);
    EXPECT_EQ(t.amount, 2590u);
}

// The last argument turns each row's name into the test's suffix, as in ".../Capture", so names
// must be unique and made of letters and digits. In the rows, only Incremental sets incremented,
// while only Capture sets captured and keeps its capture time.
INSTANTIATE_TEST_SUITE_P(
    Operations, SimulatorChargeVariants,
    ::testing::Values(
        VariantCase{"PreAuthorization", [](GatewaySimulator &s, const ChargeRequest &r) { return s.chargePreAuthorization(r); },
                    ChargeStatus::PRE_AUTHORIZED, {0}, true, false, false},
        VariantCase{"Incremental",
                    [](GatewaySimulator &s, const ChargeRequest &r) { return s.chargeIncrementalPreAuthorization(r); },
                    ChargeStatus::PRE_AUTHORIZED, {0, 12}, true, true, false},
        VariantCase{"Capture", [](GatewaySimulator &s, const ChargeRequest &r) { return s.chargeCapture(r); },
                    ChargeStatus::AUTHORIZED, {0, 12}, false, false, true},
        VariantCase{"Referral", [](GatewaySimulator &s, const ChargeRequest &r) { return s.chargeReferral(r); },
                    ChargeStatus::AUTHORIZED, {}, true, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(GatewaySimulatorTest, ChargeSwitchOffAnswersWithoutSuccessAfterTheDelay)
{
    simulator.setDelayMs(250);
    simulator.setChargeShouldSucceed(false);
    const ChargeRequest r = request();

    const ChargeResponse charges[] = {simulator.chargeAuthorization(r), simulator.chargePreAuthorization(r),
                                      simulator.chargeIncrementalPreAuthorization(r), simulator.chargeCapture(r),
                                      simulator.chargeReferral(r)};
    for (const ChargeResponse &answer : charges) {
        EXPECT_FALSE(answer.success);
        EXPECT_EQ(answer.charge, nullptr);
        EXPECT_TRUE(answer.errors.empty());
        EXPECT_FALSE(answer.incremented);
        EXPECT_FALSE(answer.captured);
    }
    // The braced list keeps both answers alive until the loop ends, so binding them by reference
    // is valid.
    for (const CancelResponse &answer : {simulator.chargeCancel({}), simulator.chargeReversal({})}) {
        EXPECT_FALSE(answer.success);
        EXPECT_FALSE(answer.canceled);
        EXPECT_EQ(answer.charge, nullptr);
    }
    const ConfirmationResponse confirmation = simulator.chargeConfirmation({});
    EXPECT_FALSE(confirmation.confirmed);
    EXPECT_EQ(confirmation.charge, nullptr);

    // The look-ups follow their own switch.
    const ChargeResponse lookup = simulator.getChargeById(QStringLiteral("000000321"));
    ASSERT_NE(lookup.charge, nullptr);

    // Refused calls wait as well. Five charges, two cancellations, one confirmation and one
    // look-up make nine waits of 250 ms.
    EXPECT_EQ(sleeps, std::vector<int>(9, 250));
}

// The delay is set and no switch is turned off, yet the advice records no wait and reports no
// success. An unsuccessful answer without errors is its normal result.
TEST_F(GatewaySimulatorTest, DenialAdviceNeitherWaitsNorSucceeds)
{
    simulator.setDelayMs(100);
    const DeniedAdviceResponse answer = simulator.chargeDeniedAdvice({});
    EXPECT_FALSE(answer.success);
    EXPECT_TRUE(answer.errors.empty());
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(GatewaySimulatorTest, LookUps)
{
    ChargeResponse byId = simulator.getChargeById(QStringLiteral("000000321"));
    ASSERT_NE(byId.charge, nullptr);
    // The looked-up value stands for the NSU, so the cancel search finds any NSU.
    EXPECT_EQ(byId.charge->nsu, QStringLiteral("000000321"));
    // Only the NSU takes the looked-up value. The charge id stays canned until setChargeId fixes
    // another one.
    EXPECT_EQ(byId.charge->id, simulator.getDefaultChargeResponse().charge->id);

    simulator.setChargeId(QStringLiteral("fixed"));
    EXPECT_EQ(simulator.getChargeById(QStringLiteral("1")).charge->id, QStringLiteral("fixed"));

    const ChargeResponse byMerchant = simulator.getChargeByMerchantTransactionId(QStringLiteral("55"));
    ASSERT_NE(byMerchant.charge, nullptr);
    EXPECT_EQ(byMerchant.charge->transactions.merchantTransactionId, QStringLiteral("55"));
    // This look-up puts its argument in the merchant transaction id instead, and leaves the NSU as
    // it was.
    EXPECT_EQ(byMerchant.charge->nsu, simulator.getDefaultChargeResponse().charge->nsu);

    // One switch governs both look-ups.
    simulator.setGetChargeShouldSucceed(false);
    EXPECT_EQ(simulator.getChargeById(QStringLiteral("1")).charge, nullptr);
    EXPECT_FALSE(simulator.getChargeByMerchantTransactionId(QStringLiteral("1")).success);
}

TEST_F(GatewaySimulatorTest, CancellationReportsTheRequestsCardMasked)
{
    // A single queued NSU serves both calls below, because the last one stays in the list.
    simulator.addNSU(QStringLiteral("000000777"));
    CancelRequest r;
    r.contract.pan = QStringLiteral("5453010000000019");
    r.contract.track1 = QStringLiteral("T1");
    r.contract.track2 = QStringLiteral("T2");
    r.contract.cvv = QStringLiteral("123");
    r.contract.cardExpirationMonth = 9;
    r.contract.cardExpirationYear = 2029;

    for (const CancelResponse &answer : {simulator.chargeCancel(r), simulator.chargeReversal(r)}) {
        EXPECT_TRUE(answer.success);
        EXPECT_TRUE(answer.canceled);
        ASSERT_NE(answer.charge, nullptr);
        EXPECT_EQ(answer.charge->chargeStatus, ChargeStatus::CANCELED);
        EXPECT_EQ(answer.charge->nsu, QStringLiteral("000000777"));
        const TransactionResult &t = answer.charge->transactions;
        EXPECT_TRUE(t.isCanceled);
        EXPECT_FALSE(t.canceledDateTime.isEmpty());
        // The mask keeps the first six and last four digits, so sixteen digits become 545301, six
        // asterisks and 0019. Tracks, CVV and expiry come back exactly as sent.
        EXPECT_EQ(t.card.cardNumber, QStringLiteral("545301******0019"));
        EXPECT_EQ(t.card.track1, QStringLiteral("T1"));
        EXPECT_EQ(t.card.track2, QStringLiteral("T2"));
        EXPECT_EQ(t.card.cvv, QStringLiteral("123"));
        EXPECT_EQ(t.card.expirationMonth, 9);
        EXPECT_EQ(t.card.expirationYear, 2029);
    }
}

// A confirmation that went through still has success at false and an empty trace key, so callers
// must judge it by confirmed.
TEST_F(GatewaySimulatorTest, ConfirmationReadsOnlyConfirmedAndCharge)
{
    const ConfirmationResponse answer = simulator.chargeConfirmation({});
    EXPECT_TRUE(answer.confirmed);
    ASSERT_NE(answer.charge, nullptr);
    EXPECT_FALSE(answer.success);
    EXPECT_TRUE(answer.traceKey.isEmpty());
}

TEST_F(GatewaySimulatorTest, CannedAnswerIsReplacedAndNeverChangedByCallers)
{
    ChargeResponse custom;
    custom.success = true;
    custom.traceKey = QStringLiteral("dropped by the writer");
    custom.charge = std::make_shared<Charge>();
    custom.charge->id = QStringLiteral("custom");
    custom.charge->chargeStatus = ChargeStatus::NOT_AUTHORIZED;
    custom.charge->transactions.pinpadErrorMessage = QStringLiteral("NEGADA");
    simulator.setChargeResponse(custom);
    // The charge is held by a shared pointer, so this edit would show up in later answers if the
    // simulator kept the pointer rather than its own copy.
    custom.charge->id = QStringLiteral("changed afterwards");

    ChargeResponse first = simulator.getChargeById(QStringLiteral("1"));
    ASSERT_NE(first.charge, nullptr);
    EXPECT_EQ(first.charge->id, QStringLiteral("custom"));
    EXPECT_TRUE(first.traceKey.isEmpty());
    EXPECT_EQ(first.charge->transactions.pinpadErrorMessage, QStringLiteral("NEGADA"));
    // The same rule in the other direction: each answer carries its own charge, and editing one
    // must not alter the next.
    first.charge->transactions.pinpadErrorMessage = QStringLiteral("touched");
    EXPECT_EQ(simulator.getChargeById(QStringLiteral("1")).charge->transactions.pinpadErrorMessage,
              QStringLiteral("NEGADA"));

    // A canned answer without a charge gives the authorization nothing to fill in. The charge
    // stays null, while the failure and its one error pass through.
    simulator.setChargeResponse(QByteArray(R"({"success": false, "errors": [{"errorCode": 5, "message": "x"}]})"));
    const ChargeResponse withoutCharge = simulator.chargeAuthorization(request());
    EXPECT_FALSE(withoutCharge.success);
    EXPECT_EQ(withoutCharge.errors.size(), 1u);
    EXPECT_EQ(withoutCharge.charge, nullptr);

    EXPECT_THROW(simulator.setChargeResponse(QByteArray("not json")), json::exception);
    // The text that failed to parse has not replaced anything: the previous answer, with its
    // single error, is still in use.
    EXPECT_EQ(simulator.chargeAuthorization(request()).errors.size(), 1u);
}

} // namespace
