// The cancellation app: the refusals before any library call with their PIN-pad texts, the
// operator's confirmation answered from the main thread, card and QR-code charges going to their
// own library, the NSU rule, a terminal without PIN pad, and nothing typed reaching the log.

#include "SaleAppsTestSupport.h"

#include "QmlApplications/Apps/CancelationApp/CancelationApp.h"

#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"

#include "TestSupport/LogCapture.h"

#include <QSignalSpy>

using namespace tarvex;
using zevorotest::DatabaseTest;
using zevorotest::EventLog;
using zevorotest::FakeFacade;
using zevorotest::RecordingQRCodeFacade;
using zevorotest::waitFor;

namespace {

// Builds an approved card charge that gets past the app's refusals as it stands. A test then
// changes the one or two fields it is about, so a new refusal rule in the app may need a matching
// field here.
Entities::Transaction storedRow(const QString &nsu)
{
    Entities::Transaction row;
    row.setchargeNsu(nsu);
    row.settransactionId(QStringLiteral("a1b2c3d4-0000-4000-8000-000000000042"));
    // The amount is in hundredths: 15050 is shown to the operator as 150.50.
    row.setamount(15050);
    row.setcurrency(986);
    row.setpaymentType(PaymentType::CREDIT);
    row.setmaskedPan(QStringLiteral("555555******4444"));
    row.setchargeStatus(ChargeStatus::AUTHORIZED);
    row.setisApproved(true);
    row.setentryMode(EntryType::MAGNETIC_STRIPE);
    return row;
}

// Runs the app against a fake card facade and a recording QR-code facade. Tests steer it through
// row, which is the lookup's answer, and approve, which is the operator's, then read what the app
// did from the recorded lists and the shared log.
class CancelationAppTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        fake = std::make_unique<FakeFacade>();
        // A device that is present stands for a connected PIN pad; one test takes it away to get
        // the other path.
        fake->device = std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
        fake->onDisplay = [](const QString &) {};
        // Answers with row whatever NSU is asked for, so a test must check lookedUp to know that
        // the right one was searched. An empty row means that nothing was found.
        fake->onGetChargeByNsu = [this](const QString &nsu) -> std::optional<Entities::Transaction> {
            lookedUp << nsu;
            return row;
        };
        qr = std::make_unique<RecordingQRCodeFacade>(log);
        app = std::make_unique<CancelationApp>(*fake, *qr);
        // Records the pause instead of sleeping, so the tests can check its length without
        // spending it.
        app->setPause([this](std::chrono::milliseconds duration) { pauses.push_back(duration); });
        // The confirmation page, answering from the main thread.
        QObject::connect(app.get(), &CancelationApp::requestCancelConfirmation, app.get(),
                         [this](const QVariantMap &details) {
            // The queued connection runs this slot from the event loop of the app's thread, not
            // inside the signal. The loop has to turn while a cancellation is under way, or the
            // confirmation stays unanswered.
            confirmations << details;
            emit app->confirmationFinished(approve);
        }, Qt::QueuedConnection);
    }
    void TearDown() override
    {
        // The app holds references to both facades, so it is destroyed before them.
        app.reset();
        qr.reset();
        fake.reset();
        DatabaseTest::TearDown();
    }

    // Runs one cancellation to its end and returns both forms of its outcome: the answer in the
    // future and the map sent with cancelFinished. Along the way it checks that the signal came
    // exactly once, so each test using it checks that as well.
    std::pair<LibDataContracts::CancelResponse, QVariantMap> cancel(const QString &nsu)
    {
        // The spy has to exist before the call, or an early cancelFinished would be missed.
        QSignalSpy finished(app.get(), &CancelationApp::cancelFinished);
        const auto future = app->cancel(nsu);
        waitFor(future);
        EXPECT_EQ(finished.count(), 1);
        // If the signal did not come, an empty map is returned, so the test goes on to report its
        // own failures instead of reading past the end of the spy.
        return {future.result(), finished.isEmpty() ? QVariantMap() : finished.at(0).at(0).toMap()};
    }

    EventLog log;
    std::unique_ptr<FakeFacade> fake;
    std::unique_ptr<RecordingQRCodeFacade> qr;
    std::unique_ptr<CancelationApp> app;
    std::optional<Entities::Transaction> row;
    bool approve = true;
    QStringList lookedUp;
    QList<QVariantMap> confirmations;
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(CancelationAppTest, RefusalsBeforeTheLibraryShowTheirTextOnThePinPad)
{
    struct Case
    {
        const char *what;
        std::function<void(Entities::Transaction &)> change; // null: no row stored
        bool approve;
        int code;
    };
    // The cases also fix the order of the checks. With three faults at once the charge status wins
    // (-1939); with two, the missing completion wins over the earlier cancellation (-1941); the
    // cancellation alone gives -1950.
    const Case cases[] = {
        {"not found", nullptr, true, -1987},
        {"not authorised, whatever else", [](Entities::Transaction &r) {
             r.setchargeStatus(ChargeStatus::NOT_AUTHORIZED);
             r.setneedCompletion(true);
             r.setisCanceled(true);
         }, true, -1939},
        {"waiting for confirmation before cancelled", [](Entities::Transaction &r) {
             r.setneedCompletion(true);
             r.setisCanceled(true);
         }, true, -1941},
        {"already cancelled", [](Entities::Transaction &r) { r.setisCanceled(true); }, true, -1950},
        {"operator refuses", [](Entities::Transaction &) {}, false, 13},
    };
    for (const Case &c : cases) {
        // One app serves the whole table, so the records of the previous case are cleared first.
        fake->displayed.clear();
        pauses.clear();
        confirmations.clear();
        row.reset();
        // An empty function tests as false, which leaves row without a value and makes the lookup
        // find nothing.
        if (c.change) {
            row = storedRow(QStringLiteral("000000123"));
            c.change(*row);
        }
        approve = c.approve;
        // The fixed PIN-pad text of the code, fitted to the 2 x 16 screen.
        const QString shown = c.code == 13 ? AbecsResult(AbecsResult::ST_CANCEL).displayMessage()
                                           : Exception(Exception::CODE(c.code)).displayMessage();
        const auto [result, map] = cancel(QStringLiteral("123"));

        // A refusal's map holds these two keys and nothing else, so a page can tell it from a
        // cancellation by the presence of errorCode.
        EXPECT_EQ(map.keys(), (QStringList{QStringLiteral("errorCode"), QStringLiteral("errorMessage")})) << c.what;
        EXPECT_EQ(map.value(QStringLiteral("errorCode")).toInt(), c.code) << c.what;
        EXPECT_EQ(map.value(QStringLiteral("errorMessage")).toString(), shown) << c.what;
        // Exactly two texts appear, the search notice and then the refusal, followed by a single
        // pause of two seconds so that the text can be read.
        EXPECT_EQ(fake->displayed, (std::vector<QString>{QStringLiteral("BUSCANDO TRANSAÇÃO..."), shown})) << c.what;
        EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000)})) << c.what;
        // The operator is asked only once the charge has passed the other checks, so a
        // confirmation is recorded for the last case alone.
        EXPECT_EQ(confirmations.size(), c.code == 13 ? 1 : 0) << c.what;
        EXPECT_FALSE(result.canceled) << c.what;
        ASSERT_EQ(result.errors.size(), 1u) << c.what;
        EXPECT_EQ(result.errors[0].errorCode, c.code) << c.what;
    }
    // Neither library was called in the five cases.
    EXPECT_TRUE(fake->cancelRequests.empty());
    EXPECT_TRUE(log.events().isEmpty());
}

TEST_F(CancelationAppTest, ConfirmedCardChargeIsCancelledByThePaymentLibrary)
{
    row = storedRow(QStringLiteral("000000077"));
    fake->onCancel = [](const LibDataContracts::CancelRequest &) {
        FakeFacade::CancelResponse response;
        response.success = true;
        response.canceled = true;
        response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
        response.charge->merchantReceipt = {QStringLiteral("VIA LOJISTA")};
        response.charge->cardholderReceipt = {QStringLiteral("VIA CLIENTE")};
        return response;
    };
    QSignalSpy status(app.get(), &CancelationApp::cancelStatusChanged);
    // Emitted by hand before the cancellation starts: one status from the library must come out of
    // the app as one signal.
    emit fake->cancelationStatusChanged(3);
    const auto [result, map] = cancel(QStringLiteral("77"));

    EXPECT_EQ(status.count(), 1);
    // The typed "77" is looked up with zeros in front, at nine digits.
    EXPECT_EQ(lookedUp, QStringList{QStringLiteral("000000077")});
    ASSERT_EQ(confirmations.size(), 1);
    // A QVariantMap returns its keys sorted, so this list says which fields are sent and nothing
    // about their order on the page.
    EXPECT_EQ(confirmations[0].keys(), (QStringList{QStringLiteral("Cartão"), QStringLiteral("DOC TEF"),
                                                    QStringLiteral("Modalidade"), QStringLiteral("Valor")}));
    EXPECT_EQ(confirmations[0].value(QStringLiteral("Modalidade")).toString(), QStringLiteral("crédito"));
    EXPECT_EQ(confirmations[0].value(QStringLiteral("Valor")).toString(),
              QLocale(QLocale::Portuguese, QLocale::Brazil).toCurrencyString(150.50));
    ASSERT_EQ(fake->cancelRequests.size(), 1u);
    const LibDataContracts::CancelRequest &request = fake->cancelRequests[0];
    EXPECT_EQ(request.nsu, QStringLiteral("000000077"));
    EXPECT_EQ(request.reversionReason, 0);
    EXPECT_FALSE(request.isReversal);
    // The stored row travels with the request, so the library is handed the charge that was
    // already looked up.
    ASSERT_TRUE(request.transaction);
    EXPECT_EQ(request.transaction->getchargeNsu(), QStringLiteral("000000077"));
    EXPECT_TRUE(result.canceled);
    EXPECT_EQ(map.value(QStringLiteral("canceled")).toBool(), true);
    EXPECT_EQ(map.value(QStringLiteral("merchantReceipt")).toStringList(), QStringList{QStringLiteral("VIA LOJISTA")});
    EXPECT_EQ(map.value(QStringLiteral("cardholderReceipt")).toStringList(), QStringList{QStringLiteral("VIA CLIENTE")});
    EXPECT_TRUE(qr->cancelRequests.empty());

    // A library answer with errors: its first error, as operator lines.
    fake->onCancel = [](const LibDataContracts::CancelRequest &) {
        FakeFacade::CancelResponse response;
        // The text is 32 characters, two rows of 16 for the PIN pad: 3 + 8 + 5 in the first and 2
        // + 11 + 3 in the second. The map must carry the rows without their padding, joined by a
        // line break.
        response.errors.emplace_back(-1957, QStringLiteral("   FALHA NA       COMUNICACAO   "));
        return response;
    };
    const auto [failed, failedMap] = cancel(QStringLiteral("77"));
    EXPECT_EQ(failedMap.value(QStringLiteral("errorCode")).toInt(), -1957);
    EXPECT_EQ(failedMap.value(QStringLiteral("errorMessage")).toString(), QStringLiteral("FALHA NA\nCOMUNICACAO"));
}

TEST_F(CancelationAppTest, QrCodeChargeGoesToTheQrCodeLibraryNeverToTheCardOne)
{
    row = storedRow(QStringLiteral("000000055"));
    row->setentryMode(EntryType::QR_CODE);
    row->setpaymentType(PaymentType::PIX);
    // Without a masked card number the confirmation must leave out the card field altogether, as
    // checked below, and not show it empty.
    row->setmaskedPan(QString());
    // The direct connection writes to the log at the moment of the signal. Queued, the entry could
    // land after "qr.cancel" and the order checked below would mean nothing.
    QObject::connect(app.get(), &CancelationApp::qrCodeStarted, app.get(), [this] { log.add(QStringLiteral("qrCodeStarted")); },
            Qt::DirectConnection);
    const auto [result, map] = cancel(QStringLiteral("55"));

    EXPECT_EQ(log.events(), (QStringList{QStringLiteral("qrCodeStarted"), QStringLiteral("qr.cancel")}));
    EXPECT_TRUE(fake->cancelRequests.empty());
    ASSERT_EQ(qr->cancelRequests.size(), 1u);
    EXPECT_EQ(qr->cancelRequests[0].nsu, QStringLiteral("000000055"));
    EXPECT_EQ(qr->cancelRequests[0].transactionId, row->gettransactionId());
    ASSERT_EQ(confirmations.size(), 1);
    EXPECT_FALSE(confirmations[0].contains(QStringLiteral("Cartão")));
    EXPECT_EQ(confirmations[0].value(QStringLiteral("Modalidade")).toString(), QStringLiteral("PIX"));
    // The simulated QR gateway answers nothing: the failure reaches both the map and the answer.
    EXPECT_TRUE(map.contains(QStringLiteral("errorCode")));
    // Both outcomes are checked because a caller may read either the future or the signal's map.
    EXPECT_FALSE(result.errors.empty());
    EXPECT_FALSE(result.canceled);
}

TEST_F(CancelationAppTest, NsuIsPaddedAndAnythingButOneToNineDigitsIsRefusedBeforeALookup)
{
    row = storedRow(QStringLiteral("000000042"));
    // The operator refuses, so an NSU that is accepted ends with 13 after its lookup and does not
    // reach a library.
    approve = false;
    struct Case
    {
        QString given;
        QString typed;
        QString lookedUp; // empty: refused before the lookup
        int code;
    };
    // Code 13 arises in two ways here: with a lookup it is the operator's refusal, without one it
    // is a prompt that gave no usable number. A bad NSU passed by the caller gives -1968 instead.
    // Blanks are not trimmed, so " 12" is refused.
    const Case cases[] = {
        {QStringLiteral("123"), {}, QStringLiteral("000000123"), 13},
        {QStringLiteral("123456789"), {}, QStringLiteral("123456789"), 13},
        {{}, QStringLiteral("00042"), QStringLiteral("000000042"), 13},
        {QStringLiteral("1234567890"), {}, {}, -1968},
        {QStringLiteral("12a"), {}, {}, -1968},
        {QStringLiteral(" 12"), {}, {}, -1968},
        {QStringLiteral("-12"), {}, {}, -1968},
        {{}, QString(), {}, 13},
        {{}, QStringLiteral("4x"), {}, 13},
    };
    for (const Case &c : cases) {
        lookedUp.clear();
        fake->displayed.clear();
        int prompts = 0;
        // The prompt opens only if the caller passed no NSU, and it asks the PIN pad for one to
        // nine digits, the same range the app accepts from a caller.
        fake->onGetClearData = [&](GetClearDataMessageIndex::CODE prompt, std::optional<quint8> min,
                                   std::optional<quint8> max) {
            ++prompts;
            EXPECT_EQ(prompt, GetClearDataMessageIndex::DOC_TEF);
            EXPECT_EQ(min, std::optional<quint8>(1));
            EXPECT_EQ(max, std::optional<quint8>(9));
            return c.typed;
        };
        const auto [result, map] = cancel(c.given);
        const QString what = c.given + u'|' + c.typed;
        EXPECT_EQ(prompts, c.given.isEmpty() ? 1 : 0) << what.toStdString();
        EXPECT_EQ(lookedUp, c.lookedUp.isEmpty() ? QStringList() : QStringList{c.lookedUp}) << what.toStdString();
        EXPECT_EQ(map.value(QStringLiteral("errorCode")).toInt(), c.code) << what.toStdString();
        if (c.code == -1968) {
            EXPECT_EQ(result.errors.at(0).description, NsuText::ruleDescription());
            // A single text was shown, the error itself: the search notice is not displayed for an
            // NSU that is refused beforehand.
            EXPECT_EQ(fake->displayed.size(), 1u);
        }
    }
    EXPECT_TRUE(fake->cancelRequests.empty());
}

TEST_F(CancelationAppTest, WithoutAPinPadItEndsAtOnceTouchingNoDevice)
{
    fake->device.reset();
    fake->onDisplay = nullptr;
    int prompts = 0;
    fake->onGetClearData = [&](auto, auto, auto) {
        ++prompts;
        return QString();
    };
    // The empty NSU would lead to the prompt and "123" to the lookup, so both ways in are shown to
    // stop before their first step.
    for (const QString &nsu : {QString(), QStringLiteral("123")}) {
        const auto [result, map] = cancel(nsu);
        EXPECT_EQ(map.value(QStringLiteral("errorCode")).toInt(), -1000);
        EXPECT_EQ(map.value(QStringLiteral("errorMessage")).toString(), Exception(Exception::CODE(-1000)).displayMessage());
        ASSERT_EQ(result.errors.size(), 1u);
    }
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(fake->displayed.empty());
    EXPECT_TRUE(lookedUp.isEmpty());
    // With no screen to read from there is no reason to wait, so the two-second pause is left out
    // as well.
    EXPECT_TRUE(pauses.empty());
}

TEST_F(CancelationAppTest, ThrowingPinPadAndQrLibraryStillFinishTheCancellation)
{
    // The prompt abandoned on the PIN pad.
    fake->onGetClearData = [](auto, auto, auto) -> QString { throw AbecsResult(AbecsResult::ST_CANCEL); };
    auto [prompted, promptedMap] = cancel(QString());
    EXPECT_EQ(promptedMap.value(QStringLiteral("errorCode")).toInt(), 13);

    // The error display itself failing.
    row = storedRow(QStringLiteral("000000001"));
    row->setisCanceled(true);
    // Lets the search notice through and fails on the next text, so the fault strikes while the
    // refusal is being shown. The answer must still carry -1950, the reason for the refusal, and
    // not -1999 from the display.
    fake->onDisplay = [](const QString &text) {
        if (text != QStringLiteral("BUSCANDO TRANSAÇÃO..."))
            throw Exception(Exception::CODE(-1999));
    };
    auto [shown, shownMap] = cancel(QStringLiteral("1"));
    EXPECT_EQ(shownMap.value(QStringLiteral("errorCode")).toInt(), -1950);

    // Something unexpected in the lookup.
    fake->onGetChargeByNsu = [](const QString &) -> std::optional<Entities::Transaction> {
        // An exception that is not one of the program's own is reported as -2000, and
        // cancelFinished still comes, which the helper checks.
        throw std::runtime_error("disk I/O error");
    };
    auto [unexpected, unexpectedMap] = cancel(QStringLiteral("1"));
    EXPECT_EQ(unexpectedMap.value(QStringLiteral("errorCode")).toInt(), -2000);
}

TEST_F(CancelationAppTest, TypedNsuNeverReachesTheLog)
{
    row = storedRow(QStringLiteral("000987654"));
    approve = false;
    // The search text is the unpadded number, so it would also be found inside the padded
    // "000987654".
    fake->onGetClearData = [](auto, auto, auto) { return QStringLiteral("987654"); };
    tarvex::test::LogCapture capture;
    cancel(QString());
    EXPECT_FALSE(capture.all().contains(QStringLiteral("987654")));
}

} // namespace
