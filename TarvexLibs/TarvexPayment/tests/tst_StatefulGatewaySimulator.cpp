// The gateway simulator that keeps its charges: each charge is its own, and the calls about a
// charge move it from state to state as the gateway does.

#include "TarvexCommon/Models/CardData.h"
#include "TarvexPayment/Controller/Core/Operations/Common/QuelmDataEncryption.h"
#include "TarvexPayment/Controller/Gateway/StatefulGatewaySimulator.h"

#include "TestRsaKeyPair.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace tarvex;
using namespace tarvex::GatewayDataContracts;

namespace {

// Builds the request that the tests send, both for new charges and as the body of increments,
// captures and referrals. The merchant transaction id is the part that matters most: sending the
// same one again yields the charge already made, so a test that wants a new charge has to pass a
// new id.
ChargeRequest saleRequest(const QString &merchantTransactionId, quint64 amount,
                          PaymentType::CODE paymentType = PaymentType::CREDIT, int installments = 1)
{
    ChargeRequest r;
    // The prefix keeps the two merchant ids apart. For "m-1" the charge carries "pdv-m-1" and the
    // transaction "m-1", so an answer that mixed them up would fail the comparison.
    r.charge.merchantChargeId = QStringLiteral("pdv-") + merchantTransactionId;
    r.charge.origin = QStringLiteral("Caixa 1");
    Transaction &t = r.charge.transaction;
    t.merchantTransactionId = merchantTransactionId;
    t.amount = amount;
    t.paymentType = paymentType;
    t.installmentNumber = installments;
    // The installment type follows from the count: 3 gives MERCHANT, while the default 1 gives
    // NONE. The expected rows of the first test rest on this rule.
    t.installmentType = installments > 1 ? InstallmentType::MERCHANT : InstallmentType::NONE;
    t.acquirer = AcquirerEnum::STONE;
    t.card.cardNumber = QStringLiteral("5555555555554444");
    // The track, PIN block and security code are filled in so that their absence from the answer
    // means something. Were they empty here, the checks that they do not come back would pass
    // whatever the simulator did.
    t.card.track2 = QStringLiteral("5555555555554444=30121010000000000");
    t.card.pinBlock = QStringLiteral("0123456789ABCDEF");
    t.card.cvv = QStringLiteral("123");
    t.card.entryMode = EntryType::MAGNETIC_STRIPE;
    return r;
}

// Names the charge to undo by either of two keys. Callers pass the charge id and leave the
// merchant transaction id empty, or pass an empty charge id so that the merchant transaction id is
// the only key the simulator can go by.
CancelRequest undoRequest(const QString &chargeId, const QString &merchantTransactionId = {})
{
    CancelRequest r;
    r.chargeId = chargeId;
    r.merchantTransactionId = merchantTransactionId;
    r.contract.track2 = QStringLiteral("5555555555554444=30121010000000000");
    return r;
}

} // namespace

TEST(StatefulGatewaySimulator, EachChargeIsItsOwnAndIsFoundByEveryKey)
{
    // The seed is the first NSU handed out, padded with zeros to nine digits: 41 becomes
    // "000000041", and the next two new charges get 42 and 43.
    StatefulGatewaySimulator gateway(41);
    const ChargeResponse first = gateway.chargeAuthorization(saleRequest(QStringLiteral("m-1"), 1500));
    const ChargeResponse second = gateway.chargeAuthorization(saleRequest(QStringLiteral("m-2"), 2590, PaymentType::DEBIT));
    const ChargeResponse third =
        gateway.chargeAuthorization(saleRequest(QStringLiteral("m-3"), 30000, PaymentType::CREDIT, 3));
    ASSERT_TRUE(first.success && second.success && third.success);
    // These have to be assertions and not expectations, because the lines below dereference the
    // three charges and a null one would crash the test program.
    ASSERT_TRUE(first.charge && second.charge && third.charge);

    EXPECT_EQ(first.charge->nsu, "000000041");
    EXPECT_EQ(second.charge->nsu, "000000042");
    EXPECT_EQ(third.charge->nsu, "000000043");
    EXPECT_NE(first.charge->id, second.charge->id);
    EXPECT_NE(second.charge->id, third.charge->id);

    const struct
    {
        // A reference and not a copy, so the answers have to outlive the table. They do, as locals
        // of the test declared before it.
        const ChargeResponse &answer;
        const char *merchantTransactionId;
        quint64 amount;
        PaymentType::CODE paymentType;
        InstallmentType::CODE installmentType;
        int installments;
    } rows[] = {
        {first, "m-1", 1500, PaymentType::CREDIT, InstallmentType::NONE, 1},
        {second, "m-2", 2590, PaymentType::DEBIT, InstallmentType::NONE, 1},
        {third, "m-3", 30000, PaymentType::CREDIT, InstallmentType::MERCHANT, 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.merchantTransactionId);
        const Charge &charge = *row.answer.charge;
        EXPECT_EQ(charge.chargeStatus, ChargeStatus::AUTHORIZED);
        EXPECT_EQ(charge.merchantChargeId, QStringLiteral("pdv-") + row.merchantTransactionId);
        EXPECT_EQ(charge.origin, "Caixa 1");
        const TransactionResult &t = charge.transactions;
        EXPECT_EQ(t.merchantTransactionId, row.merchantTransactionId);
        EXPECT_EQ(t.amount, row.amount);
        EXPECT_EQ(t.paymentType, row.paymentType);
        EXPECT_EQ(t.installmentType, row.installmentType);
        EXPECT_EQ(t.installmentNumber, row.installments);
        EXPECT_TRUE(t.isApproved);
        // A sale is approved but still waits for its confirmation. The call sequences further down
        // show the flag being cleared by a confirmation, a cancellation or a reversal.
        EXPECT_TRUE(t.needCompletion);
        EXPECT_EQ(t.authorizationResponseCode, "00");
        // Only the masked number of the card comes back: no track, PIN block or security code.
        EXPECT_EQ(t.card.cardNumber, "555555******4444");
        EXPECT_TRUE(t.card.track2.isEmpty());
        EXPECT_TRUE(t.card.pinBlock.isEmpty());
        EXPECT_TRUE(t.card.cvv.isEmpty());
        // The receipt is a list of lines, so it is joined first and the NSU may stand on whichever
        // line the receipt puts it.
        EXPECT_TRUE(t.merchantReceipt.join('\n').contains(charge.nsu));

        // Found by charge id, by NSU (with or without its leading zeros) and by merchant
        // transaction id, always as the same charge.
        const QString shortNsu = QString::number(charge.nsu.toInt());
        for (const ChargeResponse &lookup :
             {gateway.getChargeById(charge.id), gateway.getChargeById(charge.nsu), gateway.getChargeById(shortNsu),
              gateway.getChargeByMerchantTransactionId(row.merchantTransactionId)}) {
            ASSERT_TRUE(lookup.success);
            ASSERT_NE(lookup.charge, nullptr);
            EXPECT_EQ(lookup.charge->id, charge.id);
            EXPECT_EQ(lookup.charge->nsu, charge.nsu);
            EXPECT_EQ(lookup.charge->transactions.amount, row.amount);
        }
    }

    // A charge sent again under the same merchant transaction id is the same charge.
    const ChargeResponse again = gateway.chargeAuthorization(saleRequest(QStringLiteral("m-2"), 2590, PaymentType::DEBIT));
    // The resend comes after the third sale, so an answer that merely repeated the latest charge
    // would fail here. The sale of "m-4" below then gets 44, right after 43, which shows that the
    // resend used up no NSU.
    ASSERT_NE(again.charge, nullptr);
    EXPECT_EQ(again.charge->id, second.charge->id);
    EXPECT_EQ(gateway.chargeAuthorization(saleRequest(QStringLiteral("m-4"), 100)).charge->nsu, "000000044");
}

TEST(StatefulGatewaySimulator, NsusStayNineDigitsAndAnUnseededOneStartsAboveOne)
{
    // This is the largest number nine digits can hold. The count wraps from it to 000000001, so
    // neither a tenth digit nor an all-zero NSU comes out.
    StatefulGatewaySimulator last(999999999);
    EXPECT_EQ(last.chargeAuthorization(saleRequest(QStringLiteral("a"), 1)).charge->nsu, "999999999");
    EXPECT_EQ(last.chargeAuthorization(saleRequest(QStringLiteral("b"), 1)).charge->nsu, "000000001");

    // Started again later, a simulator does not hand out the NSUs of an earlier run's first sales.
    StatefulGatewaySimulator seeded;
    EXPECT_GT(seeded.chargeAuthorization(saleRequest(QStringLiteral("a"), 1)).charge->nsu.toLongLong(), 1000000);
}

// An NSU the terminal has stored (an earlier run's, whose clock-seeded NSUs a later run reaches
// again) is never handed out, whichever call makes the charge; the count goes on past it. A
// charge sent again is the same charge and takes no NSU.
TEST(StatefulGatewaySimulator, SkipsTheNsusTheTerminalStored)
{
    // Traced from 41: the terminal holds 41 and 42, so sale "a" gets 43. It also holds 44, so the
    // pre-authorisation gets 45. Sending "a" again returns 43, and sale "b" goes on with 46.
    StatefulGatewaySimulator gateway(41);
    const QStringList stored{QStringLiteral("000000041"), QStringLiteral("000000042"), QStringLiteral("000000044")};
    QStringList asked;
    // The check returns true when the NSU is taken. It captures both lists by reference, so the
    // calls that make charges have to run while those lists are alive, as they do here.
    gateway.setStoredNsuCheck([&](const QString &nsu) {
        asked << nsu;
        return stored.contains(nsu);
    });
    ChargeRequest preAuthorization = saleRequest(QStringLiteral("pre"), 900);
    // The calls run while the table is being built. The elements of a braced list are evaluated
    // from left to right, and the expected NSUs depend on that order.
    const struct
    {
        ChargeResponse answer;
        const char *nsu;
    } cases[] = {
        {gateway.chargeAuthorization(saleRequest(QStringLiteral("a"), 100)), "000000043"},
        {gateway.chargePreAuthorization(preAuthorization), "000000045"},
        {gateway.chargeAuthorization(saleRequest(QStringLiteral("a"), 100)), "000000043"},
        {gateway.chargeAuthorization(saleRequest(QStringLiteral("b"), 100)), "000000046"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.nsu);
        ASSERT_NE(c.answer.charge, nullptr);
        EXPECT_EQ(c.answer.charge->nsu.toStdString(), c.nsu);
    }
    // Each candidate is asked about once, in counting order, including those that turn out to be
    // taken. The resend of "a" leaves no trace between 45 and 46, so it is recognised without a
    // question about an NSU.
    EXPECT_EQ(asked.join(u' ').toStdString(), "000000041 000000042 000000043 000000044 000000045 000000046");
}

// A table of call sequences on one charge (or on ids nobody handed out), with the answer each
// call gets and the state the charge is left in: on one simulator, and on simulators that keep
// their charges in one file, a new one (as after the program's restart) for every call.
TEST(StatefulGatewaySimulator, CallSequencesLeaveTheChargeInTheGatewaysState)
{
    // The steps a sequence can be built from. The Unknown variants make the same calls with a key
    // that no charge has, while the others use the id, NSU or merchant transaction id of the
    // charge that the sequence made.
    enum class Call {
        Sale,
        PreAuthorize,
        Confirm,
        Cancel,
        Reverse,
        CancelByMerchantTransactionId,
        Increment,
        Capture,
        Refer,
        ConfirmUnknown,
        CancelUnknown,
        ReverseUnknown,
        IncrementUnknown,
        CaptureUnknown,
        LookUpUnknownId,
        LookUpUnknownNsu,
        LookUpUnknownMerchantTransactionId,
    };
    // Refused and NotFound both fail with one error, but a refusal still carries the charge and
    // NotFound does not. Nothing is a success without a charge, the answer to a lookup by a
    // merchant transaction id that is not known.
    enum class Answer { Ok, NotFound, Refused, Nothing };
    struct Step
    {
        Call call;
        Answer answer;
    };
    // What a lookup has to show after the last step. A plain pre-authorisation does not need
    // completion, but its capture does: it becomes AUTHORIZED with needCompletion set, just like a
    // fresh sale, and a confirmation clears the flag. Cancelling or reversing clears it too and
    // leaves the amount as it was.
    struct State
    {
        ChargeStatus::CODE chargeStatus;
        bool needCompletion;
        bool isCanceled;
        quint64 amount;
    };
    const struct
    {
        const char *name;
        std::vector<Step> steps;
        State state;
    } cases[] = {
        {"sale", {{Call::Sale, Answer::Ok}}, {ChargeStatus::AUTHORIZED, true, false, 1500}},
        {"sale, confirmed", {{Call::Sale, Answer::Ok}, {Call::Confirm, Answer::Ok}},
         {ChargeStatus::AUTHORIZED, false, false, 1500}},
        {"sale, confirmed twice", {{Call::Sale, Answer::Ok}, {Call::Confirm, Answer::Ok}, {Call::Confirm, Answer::Ok}},
         {ChargeStatus::AUTHORIZED, false, false, 1500}},
        {"sale, confirmed, cancelled", {{Call::Sale, Answer::Ok}, {Call::Confirm, Answer::Ok}, {Call::Cancel, Answer::Ok}},
         {ChargeStatus::CANCELED, false, true, 1500}},
        {"sale, reversed", {{Call::Sale, Answer::Ok}, {Call::Reverse, Answer::Ok}},
         {ChargeStatus::CANCELED, false, true, 1500}},
        {"sale, reversed by merchant transaction id", {{Call::Sale, Answer::Ok}, {Call::CancelByMerchantTransactionId, Answer::Ok}},
         {ChargeStatus::CANCELED, false, true, 1500}},
        {"sale, reversed twice", {{Call::Sale, Answer::Ok}, {Call::Reverse, Answer::Ok}, {Call::Reverse, Answer::Refused}},
         {ChargeStatus::CANCELED, false, true, 1500}},
        {"sale, reversed, confirmed", {{Call::Sale, Answer::Ok}, {Call::Reverse, Answer::Ok}, {Call::Confirm, Answer::Refused}},
         {ChargeStatus::CANCELED, false, true, 1500}},
        {"sale, increment refused", {{Call::Sale, Answer::Ok}, {Call::Increment, Answer::Refused}},
         {ChargeStatus::AUTHORIZED, true, false, 1500}},
        {"sale, capture refused", {{Call::Sale, Answer::Ok}, {Call::Capture, Answer::Refused}},
         {ChargeStatus::AUTHORIZED, true, false, 1500}},
        {"sale, referral answered", {{Call::Sale, Answer::Ok}, {Call::Refer, Answer::Ok}},
         {ChargeStatus::AUTHORIZED, true, false, 1500}},
        {"pre-authorisation", {{Call::PreAuthorize, Answer::Ok}}, {ChargeStatus::PRE_AUTHORIZED, false, false, 1500}},
        {"pre-authorisation, incremented", {{Call::PreAuthorize, Answer::Ok}, {Call::Increment, Answer::Ok}},
         {ChargeStatus::PRE_AUTHORIZED, false, false, 2000}},
        {"pre-authorisation, incremented, captured",
         {{Call::PreAuthorize, Answer::Ok}, {Call::Increment, Answer::Ok}, {Call::Capture, Answer::Ok}},
         {ChargeStatus::AUTHORIZED, true, false, 1200}},
        {"pre-authorisation, captured, confirmed",
         {{Call::PreAuthorize, Answer::Ok}, {Call::Capture, Answer::Ok}, {Call::Confirm, Answer::Ok}},
         {ChargeStatus::AUTHORIZED, false, false, 1200}},
        {"pre-authorisation, captured twice",
         {{Call::PreAuthorize, Answer::Ok}, {Call::Capture, Answer::Ok}, {Call::Capture, Answer::Refused}},
         {ChargeStatus::AUTHORIZED, true, false, 1200}},
        {"pre-authorisation, reversed", {{Call::PreAuthorize, Answer::Ok}, {Call::Reverse, Answer::Ok}},
         {ChargeStatus::CANCELED, false, true, 1500}},
        {"unknown ids answer not found and change nothing",
         {{Call::Sale, Answer::Ok}, {Call::ConfirmUnknown, Answer::NotFound}, {Call::CancelUnknown, Answer::NotFound},
          {Call::ReverseUnknown, Answer::NotFound}, {Call::IncrementUnknown, Answer::NotFound},
          {Call::CaptureUnknown, Answer::NotFound}, {Call::LookUpUnknownId, Answer::NotFound},
          {Call::LookUpUnknownNsu, Answer::NotFound}, {Call::LookUpUnknownMerchantTransactionId, Answer::Nothing}},
         {ChargeStatus::AUTHORIZED, true, false, 1500}},
    };

    // Each case on one simulator first, then restarted.
    for (std::size_t run = 0; run < 2 * std::size(cases); ++run) {
        // The table is walked twice with one counter. With 18 cases, runs 0 to 17 use one
        // simulator each and runs 18 to 35 are the restarted ones, so run 18 is the first case
        // again.
        const auto &c = cases[run % std::size(cases)];
        const bool restarted = run >= std::size(cases);
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(restarted ? "a new simulator over the kept charges for every call" : "one simulator");
        // Each run gets its own folder. Every case sells under "m-1", so a file left by another
        // case would turn the first sale into a resend of that older charge, already in its final
        // state.
        const QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("charges.json"));
        auto made = std::make_unique<StatefulGatewaySimulator>(500);
        if (restarted)
            made->keepChargesIn(file);
        // Both are filled by the first step, since each sequence begins with a sale or a
        // pre-authorisation. Later steps and the final lookup use them, so a new sequence has to
        // begin the same way.
        QString chargeId;
        QString nsu;
        int index = 0;
        for (const Step &step : c.steps) {
            SCOPED_TRACE(index++);
            // The trace above has already advanced the index, so it is 1 during the first step and
            // the restart begins with the second. The first step runs on the simulator made before
            // the loop, when there is no file yet.
            if (restarted && index > 1) {
                made = std::make_unique<StatefulGatewaySimulator>(500);
                EXPECT_TRUE(made->keepChargesIn(file));
            }
            // Bound only after the possible replacement above. A reference taken earlier would
            // point at the simulator that has just been destroyed.
            StatefulGatewaySimulator &gateway = *made;
            bool success = false;
            bool hasCharge = false;
            int status = 0;
            std::vector<Models::Error> errors;
            // Generic because a confirmation answers with another type than a charge does, though
            // both have these four members. The values are copied out since most answers are
            // temporaries that are gone after the call.
            auto take = [&](const auto &answer) {
                success = answer.success;
                hasCharge = answer.charge != nullptr;
                status = answer.statusCode;
                errors = answer.errors;
            };
            // The body of the follow-up calls. Its merchant transaction id differs from the sale's
            // "m-1", so the charge has to be found by the charge id or original NSU set below. The
            // zero amount is replaced for increments and captures; a referral sends it as it is,
            // and the charge still keeps its 1500.
            ChargeRequest follow = saleRequest(QStringLiteral("other"), 0);
            switch (step.call) {
            case Call::Sale:
            case Call::PreAuthorize: {
                const ChargeRequest request = saleRequest(QStringLiteral("m-1"), 1500);
                const ChargeResponse answer = step.call == Call::Sale ? gateway.chargeAuthorization(request)
                                                                      : gateway.chargePreAuthorization(request);
                take(answer);
                if (answer.charge) {
                    chargeId = answer.charge->id;
                    nsu = answer.charge->nsu;
                }
                break;
            }
            case Call::Confirm:
            case Call::ConfirmUnknown: {
                ConfirmationRequest request;
                request.chargeId = step.call == Call::Confirm ? chargeId : QStringLiteral("no-such-charge");
                const ConfirmationResponse answer = gateway.chargeConfirmation(request);
                // The order matters: this sets success from the general flag, and the line below
                // then replaces it with what the confirmation itself says.
                take(answer);
                // The gateway client reads only "confirmed" and the charge of a confirmation.
                success = answer.confirmed && answer.errors.empty();
                break;
            }
            case Call::Cancel:
                take(gateway.chargeCancel(undoRequest(chargeId)));
                break;
            case Call::Reverse:
                take(gateway.chargeReversal(undoRequest(chargeId)));
                break;
            case Call::CancelByMerchantTransactionId:
                // The charge id is left empty, so the reversal has to find the sale by its
                // merchant transaction id alone.
                take(gateway.chargeReversal(undoRequest({}, QStringLiteral("m-1"))));
                break;
            case Call::CancelUnknown:
                take(gateway.chargeCancel(undoRequest(QStringLiteral("no-such-charge"))));
                break;
            case Call::ReverseUnknown:
                take(gateway.chargeReversal(undoRequest({}, QStringLiteral("no-such-sale"))));
                break;
            case Call::Increment:
            case Call::IncrementUnknown:
                follow.charge.chargeId = step.call == Call::Increment ? chargeId : QStringLiteral("no-such-charge");
                // An increment is added to the amount held and does not replace it: 1500 and 500
                // make the 2000 that the table expects.
                follow.charge.transaction.amount = 500;
                take(gateway.chargeIncrementalPreAuthorization(follow));
                break;
            case Call::Capture:
            case Call::CaptureUnknown:
                // The capture names its charge by the original NSU here; the test of the captured
                // amount uses the charge id, so both ways are covered. The simulator counts from
                // 500, so 000000001 belongs to no charge.
                follow.charge.originalNsu = step.call == Call::Capture ? nsu : QStringLiteral("000000001");
                // A capture replaces the amount. After the increment to 2000, as well as on the
                // plain 1500, the charge ends at 1200, which stays within what was pre-authorised
                // in both cases.
                follow.charge.transaction.amount = 1200;
                take(gateway.chargeCapture(follow));
                break;
            case Call::Refer:
                follow.charge.chargeId = chargeId;
                take(gateway.chargeReferral(follow));
                break;
            case Call::LookUpUnknownId:
                take(gateway.getChargeById(QStringLiteral("no-such-charge")));
                break;
            case Call::LookUpUnknownNsu:
                // Made of digits like a short NSU, unlike the id above, so a number that matches
                // no charge is covered as well. The only charge of the sequence has the NSU 500.
                take(gateway.getChargeById(QStringLiteral("123")));
                break;
            case Call::LookUpUnknownMerchantTransactionId:
                take(gateway.getChargeByMerchantTransactionId(QStringLiteral("no-such-sale")));
                break;
            }
            switch (step.answer) {
            case Answer::Ok:
                EXPECT_TRUE(success);
                EXPECT_TRUE(hasCharge);
                break;
            case Answer::NotFound:
                EXPECT_FALSE(success);
                EXPECT_FALSE(hasCharge);
                EXPECT_EQ(status, 404);
                // Asserted because front() on an empty vector is undefined. A failure here leaves
                // the whole test, so the remaining cases do not run.
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_EQ(errors.front().errorCode, StatefulGatewaySimulator::kNotFound);
                // The text reaches the operator as it is.
                EXPECT_EQ(errors.front().message.toStdString(), "COBRANÇA NÃO ENCONTRADA NO GATEWAY");
                break;
            case Answer::Refused:
                EXPECT_FALSE(success);
                EXPECT_TRUE(hasCharge) << "a refusal shows the charge as it stands";
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_EQ(errors.front().errorCode, StatefulGatewaySimulator::kRefused);
                break;
            case Answer::Nothing:
                EXPECT_TRUE(success);
                EXPECT_FALSE(hasCharge);
                break;
            }
        }

        // One more restart before the final look, so that the state compared below comes from the
        // file. Without it, a last step that changed the charge in memory but was not written
        // would go unnoticed.
        if (restarted) {
            made = std::make_unique<StatefulGatewaySimulator>(500);
            EXPECT_TRUE(made->keepChargesIn(file));
        }
        const ChargeResponse after = made->getChargeById(chargeId);
        ASSERT_NE(after.charge, nullptr);
        EXPECT_EQ(after.charge->nsu, nsu) << "every call leaves the charge its NSU";
        EXPECT_EQ(after.charge->chargeStatus, c.state.chargeStatus);
        EXPECT_EQ(after.charge->transactions.needCompletion, c.state.needCompletion);
        EXPECT_EQ(after.charge->transactions.isCanceled, c.state.isCanceled);
        EXPECT_EQ(after.charge->transactions.amount, c.state.amount);
    }
}

// A simulator started again over the kept charges (its count starting below their NSUs, as the
// clock does after a quick restart, and the terminal's check finding none of them, as when their
// rows were never stored) hands out none of their NSUs and knows them by every key. The file is
// its owner's only.
TEST(StatefulGatewaySimulator, KeptChargesOutliveTheSimulatorAndTheirNsusAreNeverHandedOutAgain)
{
    const QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("charges.json"));
    // A set, so an NSU handed out twice would leave fewer entries than sales. The five sales of
    // each simulator must add up to ten at the end.
    std::set<QString> handedOut;
    {
        StatefulGatewaySimulator first(70);
        EXPECT_TRUE(first.keepChargesIn(file)) << "a missing file is no error";
        for (int i = 0; i < 5; ++i)
            handedOut.insert(first.chargeAuthorization(saleRequest(QStringLiteral("first-%1").arg(i), 100)).charge->nsu);
    }
    // Removes the read and write bits of the owner from the permissions and expects nothing to
    // remain, so any group, other or execute bit fails the test. Qt reports the current user and
    // the owner as separate flags, hence both pairs.
    EXPECT_EQ(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadOwner
                                           | QFileDevice::WriteOwner),
              QFileDevice::Permissions());

    // Starts at 70 again although 70 to 74 are taken, and the check below calls every NSU free.
    // That leaves the kept charges as the only thing that can stop 70 from being handed out a
    // second time.
    StatefulGatewaySimulator again(70);
    again.setStoredNsuCheck([](const QString &) { return false; });
    ASSERT_TRUE(again.keepChargesIn(file));
    for (int i = 0; i < 5; ++i) {
        const QString nsu = again.chargeAuthorization(saleRequest(QStringLiteral("again-%1").arg(i), 100)).charge->nsu;
        EXPECT_EQ(handedOut.count(nsu), 0u) << nsu.toStdString() << " handed out again";
        handedOut.insert(nsu);
    }
    EXPECT_EQ(handedOut.size(), 10u);
    // The first run sold "first-0" to "first-4" under 70 to 74, so 70 has to lead to "first-0",
    // "first-4" to 74, and the resent "first-1" to 71.
    const ChargeResponse byNsu = again.getChargeById(QStringLiteral("000000070"));
    ASSERT_NE(byNsu.charge, nullptr);
    EXPECT_EQ(byNsu.charge->transactions.merchantTransactionId, "first-0");
    EXPECT_EQ(byNsu.charge->transactions.card.cardNumber, "555555******4444");
    const ChargeResponse byMerchantTransactionId = again.getChargeByMerchantTransactionId(QStringLiteral("first-4"));
    ASSERT_NE(byMerchantTransactionId.charge, nullptr);
    EXPECT_EQ(byMerchantTransactionId.charge->nsu, "000000074");
    // A charge sent again after the restart is the charge of the earlier run.
    EXPECT_EQ(again.chargeAuthorization(saleRequest(QStringLiteral("first-1"), 100)).charge->nsu, "000000071");
}

// A file that cannot be read is no charge list: the simulator starts without charges and says
// so, the file is kept beside it for whoever looks, and the next charge writes a readable one.
TEST(StatefulGatewaySimulator, AnUnreadableFileOfChargesIsKeptAsideAndReplaced)
{
    const QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("charges.json"));
    // Three ways to be no charge list: JSON that breaks off, valid JSON with an array where an
    // object is expected, and a well-formed list whose charge has an NSU but lacks the rest.
    for (const QByteArray &content : {QByteArray("{\"charges\":[{\"id\":"), QByteArray("[]"),
                                      QByteArray("{\"charges\":[{\"nsu\":\"000000001\"}]}")}) {
        SCOPED_TRACE(content.constData());
        // Clears the aside of the previous round, so the one read below can only come from this
        // round.
        QFile::remove(file + QStringLiteral(".unreadable"));
        {
            // The inner scope closes the file, which flushes it to disk before the simulator reads
            // it.
            QFile written(file);
            ASSERT_TRUE(written.open(QIODevice::WriteOnly));
            written.write(content);
        }
        StatefulGatewaySimulator gateway(1);
        EXPECT_FALSE(gateway.keepChargesIn(file));
        QFile aside(file + QStringLiteral(".unreadable"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), content);
        // The third content names this very NSU. That it is handed out all the same shows that
        // nothing from the unreadable file was taken over, not even its numbers.
        EXPECT_EQ(gateway.chargeAuthorization(saleRequest(QStringLiteral("m"), 100)).charge->nsu, "000000001");

        // A second simulator reads what the first one wrote, which proves that the charge above
        // replaced the unreadable file with a readable one.
        StatefulGatewaySimulator again(1);
        EXPECT_TRUE(again.keepChargesIn(file));
        EXPECT_NE(again.getChargeByMerchantTransactionId(QStringLiteral("m")).charge, nullptr);
    }
}

// Unreadable files in turn, one of them nested deeper than any list of charges: each is set
// aside in place of the one set aside before (the aside always holds the newest), the simulator
// starts without charges each time, and its next charge writes a readable file.
TEST(StatefulGatewaySimulator, EachUnreadableFileOfChargesIsSetAsideInPlaceOfTheOlder)
{
    const QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("charges.json"));
    const QString aside = file + QStringLiteral(".unreadable");
    // Gives a marker text when the file cannot be opened. No content in the table equals it, so a
    // missing aside fails the comparison and shows up as missing in the message.
    const auto contentOf = [](const QString &path) {
        QFile read(path);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray("<missing>");
    };
    // The brackets of the second content balance, so it is turned down for its depth and not for
    // being cut short. No aside is removed between the rounds, so from the second round on the
    // simulator has to replace an existing one.
    const QByteArray contents[] = {
        QByteArray("{\"charges\":[{\"id\":"),
        QByteArray("{\"charges\":") + QByteArray(300000, '[') + QByteArray(300000, ']') + "}",
        QByteArray("[]"),
    };
    for (const QByteArray &content : contents) {
        // Shortened because the nested content is over 600000 characters long and would swamp the
        // output of a failure.
        SCOPED_TRACE(content.left(20).constData());
        {
            QFile written(file);
            ASSERT_TRUE(written.open(QIODevice::WriteOnly));
            written.write(content);
        }
        StatefulGatewaySimulator gateway(1);
        EXPECT_FALSE(gateway.keepChargesIn(file));
        // The file has to be moved away and not copied; the path stays empty until the next charge
        // writes it.
        EXPECT_FALSE(QFile::exists(file)) << "the unreadable file was left in place";
        EXPECT_EQ(contentOf(aside), content) << "the aside does not hold the newest unreadable file";
        EXPECT_EQ(gateway.getChargeByMerchantTransactionId(QStringLiteral("m")).charge, nullptr);
        EXPECT_EQ(gateway.getChargeById(QStringLiteral("000000001")).charge, nullptr);

        const ChargeResponse charged = gateway.chargeAuthorization(saleRequest(QStringLiteral("m"), 100));
        ASSERT_NE(charged.charge, nullptr);
        EXPECT_EQ(charged.charge->nsu, "000000001");
        // Checked again after the charge, since writing the new list must leave the file set aside
        // as it was.
        EXPECT_EQ(contentOf(aside), content) << "the next charge changed the aside";
        StatefulGatewaySimulator again(1);
        EXPECT_TRUE(again.keepChargesIn(file));
        EXPECT_NE(again.getChargeByMerchantTransactionId(QStringLiteral("m")).charge, nullptr);
    }
}

// A capture takes at most the amount pre-authorised: up to it the charge is captured at the
// captured amount; above it the capture is refused and the pre-authorisation stands untouched.
TEST(StatefulGatewaySimulator, CapturesUpToThePreAuthorisedAmount)
{
    // The amounts lie around the limit of 1500: one below, exactly on it and one above. The
    // refused row expects the values of the untouched pre-authorisation, so its amount is 1500 and
    // not 1501.
    const struct
    {
        quint64 capture;
        bool captured;
        ChargeStatus::CODE chargeStatus;
        quint64 amount;
        bool needCompletion;
        TransactionResult::CODE transactionStatus;
    } cases[] = {
        {1499, true, ChargeStatus::AUTHORIZED, 1499, true, TransactionResult::Captured},
        {1500, true, ChargeStatus::AUTHORIZED, 1500, true, TransactionResult::Captured},
        {1501, false, ChargeStatus::PRE_AUTHORIZED, 1500, false, TransactionResult::PreAuthorized},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.capture);
        StatefulGatewaySimulator gateway(700);
        const ChargeResponse preAuthorized = gateway.chargePreAuthorization(saleRequest(QStringLiteral("m-1"), 1500));
        ASSERT_NE(preAuthorized.charge, nullptr);
        ASSERT_EQ(preAuthorized.charge->chargeStatus, ChargeStatus::PRE_AUTHORIZED);

        // Carries a merchant transaction id of its own, which the last check of the loop looks up
        // to see whether the capture was recorded as a separate charge.
        ChargeRequest capture = saleRequest(QStringLiteral("capture"), c.capture);
        capture.charge.chargeId = preAuthorized.charge->id;
        const ChargeResponse answer = gateway.chargeCapture(capture);
        EXPECT_EQ(answer.success, c.captured);
        EXPECT_EQ(answer.captured, c.captured);
        if (c.captured) {
            EXPECT_EQ(answer.statusCode, 200);
            EXPECT_TRUE(answer.errors.empty());
        } else {
            EXPECT_EQ(answer.statusCode, StatefulGatewaySimulator::kRefused);
            EXPECT_EQ(answer.errors.size(), 1u);
            // The count above is only an expectation, so the test goes on after a mismatch. This
            // guard keeps front() from being called on an empty vector.
            if (!answer.errors.empty())
                EXPECT_EQ(answer.errors.front().errorCode, StatefulGatewaySimulator::kRefused);
        }

        // The answer and a later lookup show the same charge.
        const ChargeResponse lookup = gateway.getChargeById(preAuthorized.charge->id);
        // Pointers are used so that the trace can tell the two apart by address and neither
        // response is copied.
        for (const ChargeResponse *shown : {&answer, &lookup}) {
            SCOPED_TRACE(shown == &answer ? "answer" : "lookup");
            if (!shown->charge) {
                // Records the failure and moves on, where an assertion would leave the test and
                // skip the lookup and the remaining amounts.
                ADD_FAILURE() << "no charge";
                continue;
            }
            const Charge &charge = *shown->charge;
            EXPECT_EQ(charge.id, preAuthorized.charge->id);
            EXPECT_EQ(charge.nsu, preAuthorized.charge->nsu);
            EXPECT_EQ(charge.chargeStatus, c.chargeStatus);
            EXPECT_EQ(charge.transactions.amount, c.amount);
            EXPECT_EQ(charge.transactions.isCapture, c.captured);
            EXPECT_EQ(charge.transactions.needCompletion, c.needCompletion);
            EXPECT_EQ(charge.transactions.transactionStatus, c.transactionStatus);
        }
        // Only the pre-authorisation is known: the capture made no charge of its own.
        EXPECT_EQ(gateway.getChargeByMerchantTransactionId(QStringLiteral("capture")).charge, nullptr);
    }
}

TEST(StatefulGatewaySimulator, ChargesFromManyThreadsGetDistinctNsus)
{
    StatefulGatewaySimulator gateway(1);
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    // Sized before the threads start. Each thread appends to the inner vector at its own index and
    // the outer one does not change, so the test needs no lock of its own.
    std::vector<std::vector<QString>> nsus(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop goes on changing its variable
        // while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const ChargeResponse answer =
                    gateway.chargeAuthorization(saleRequest(QStringLiteral("t%1-%2").arg(t).arg(i), 100));
                // A missing charge is stored as an empty string and judged after the join, so that
                // a worker does not dereference null.
                nsus[t].push_back(answer.charge ? answer.charge->nsu : QString());
                // The settlement worker looks charges up while payments are sent.
                gateway.getChargeByMerchantTransactionId(QStringLiteral("t%1-%2").arg((t + 1) % kThreads).arg(i));
            }
        });
    }
    // All threads have to end before their lists are read below; a std::thread destroyed while
    // still joinable would also terminate the program.
    for (std::thread &thread : threads)
        thread.join();
    std::set<QString> distinct;
    for (const auto &list : nsus)
        distinct.insert(list.begin(), list.end());
    // Four threads with 50 sales each must give 200 different values. The check below is needed as
    // well: 199 NSUs and one empty string would also make 200.
    EXPECT_EQ(distinct.size(), size_t(kThreads * kEach));
    EXPECT_EQ(distinct.count(QString()), 0u);
}

// The simulated terminal sends the card number encrypted under the card key that the
// terminal-management simulator hands out; the simulated gateway, given the key's private half,
// reads it as the gateway does and echoes it masked (the screens tell a card charge from a QR-code
// charge by it). A block under another key, and any block when no key (or no readable key) was
// given, is no number it can read and is left out.
TEST(StatefulGatewaySimulator, ReadsTheCardNumberEncryptedUnderTheSimulatorsCardKey)
{
    Models::CardData card;
    card.pan = QStringLiteral("4111111111111111");
    const test::TestRsaKeyPair cardKey;
    const test::TestRsaKeyPair otherKey;
    const QString underTheCardKey = QuelmDataEncryption(cardKey.publicPem()).process(card).value("pan");
    const QString underAnotherKey = QuelmDataEncryption(otherKey.publicPem()).process(card).value("pan");
    // Each row pairs the key given to the gateway with the card number sent and the masked number
    // expected back, where an empty one means that it was left out. The third block has 512
    // characters but starts with letters that are not hexadecimal. The damaged key keeps its first
    // 300 bytes and gets a proper end line, so it still looks like a key from outside.
    const struct
    {
        const char *name;
        QByteArray privateKey;
        QString cardNumber;
        QString echoed;
    } rows[] = {
        {"under the card key", cardKey.privatePem(), underTheCardKey, QStringLiteral("411111******1111")},
        {"under another key", cardKey.privatePem(), underAnotherKey, QString()},
        {"not hexadecimal", cardKey.privatePem(), QStringLiteral("zz") + QString(510, u'0'), QString()},
        {"no key given", QByteArray(), underTheCardKey, QString()},
        {"a public key given", cardKey.publicPem(), underTheCardKey, QString()},
        {"a damaged key given", cardKey.privatePem().left(300) + "\n-----END PRIVATE KEY-----\n", underTheCardKey,
         QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A plain card number has at most 19 digits, so this makes sure that the row really sends
        // a block and not a number that could be masked without any key.
        ASSERT_GT(row.cardNumber.size(), 19);
        StatefulGatewaySimulator gateway(7);
        // The setter reports whether the key can be used: true for the private key, false for the
        // public and the damaged one. The row without a key skips the call, which leaves the
        // simulator as it was constructed.
        if (!row.privateKey.isEmpty())
            EXPECT_EQ(gateway.setCardDecryptionKey(row.privateKey), row.privateKey == cardKey.privatePem());
        ChargeRequest request = saleRequest(QString::fromUtf8(row.name), 1000);
        request.charge.transaction.card.cardNumber = row.cardNumber;
        const ChargeResponse sold = gateway.chargeAuthorization(request);
        // The sale has to produce a charge in every row. A number that cannot be read costs the
        // echo, not the charge.
        ASSERT_TRUE(sold.charge);
        EXPECT_EQ(sold.charge->transactions.card.cardNumber, row.echoed);
        // The lookup shows that the kept charge holds the same masked or empty number as the
        // answer to the sale.
        const ChargeResponse found = gateway.getChargeById(sold.charge->nsu);
        ASSERT_TRUE(found.charge);
        EXPECT_EQ(found.charge->transactions.card.cardNumber, row.echoed);
    }
}
