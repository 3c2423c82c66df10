// The payment prompts: a payment thread blocked in each kind of request, the GUI thread answering
// as the QML pages do; devices that never wait; requests nobody can answer.

#include "TarvexComponents/PPCompCallbacks/PPCompCallbacks.h"

#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include "TestSupport/LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>

using namespace tarvex;

namespace {

// Runs `call` on a thread of its own (the payment thread) and serves the GUI thread's events
// until it returns.
template <typename Call>
auto onPaymentThread(Call call) -> decltype(call())
{
    // The async launch policy forces a real second thread. A deferred call would never report
    // ready, and it would run on this thread at get(), where a blocking request leaves nobody to
    // serve its events.
    auto future = std::async(std::launch::async, call);
    QElapsedTimer clock;
    clock.start();
    // Each turn waits at most 1 ms for the result and then serves events. Signals queued from the
    // payment thread and the tests' single-shot timers are delivered only here.
    while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.elapsed() > 10000) {
            ADD_FAILURE() << "the payment thread is still waiting";
            break;
        }
    }
    return future.get();
}

// The callbacks object is made on the test's thread and is the context of the connections, so a
// signal emitted on the payment thread is queued and its handler runs on this thread. Each test
// gets fresh objects, with no device until useDevice is called.
class PPCompCallbacksTest : public ::testing::Test
{
protected:
    // Can be called repeatedly in one test. The type is set before the device is handed over, and
    // the fixture's pointer keeps the simulator alive until the next call.
    void useDevice(DeviceType::CODE type)
    {
        device = std::make_shared<PaymentDeviceSimulator>(nullptr, nullptr);
        device->setDeviceType(type);
        callbacks.setDevice(*device);
    }

    PPCompCallbacks callbacks;
    std::shared_ptr<PaymentDeviceSimulator> device;
};

TEST_F(PPCompCallbacksTest, TypedValueWaitsForThePageAndCarriesThePrompt)
{
    QList<QVariantList> asked;
    QThread *askedOn = nullptr;
    QObject::connect(&callbacks, &PPCompCallbacks::startGetClearData, &callbacks,
                     [&](int code, int minSize, int maxSize, int timeout, bool alpha, const QString &description,
                         const QString &title) {
        // Noted inside the handler, since only there does the current thread show where the page
        // is asked.
        askedOn = QThread::currentThread();
        asked.append({code, minSize, maxSize, timeout, alpha, description, title});
        // Answering 20 ms later, after the handler has returned, makes the request really wait
        // instead of finding its answer already there.
        QTimer::singleShot(20, &callbacks, [&] { emit callbacks.getClearDataFinished(QStringLiteral("123")); });
    });

    // The minimum size and the alpha flag are left unset, so the 0 and false expected below are
    // the request's defaults passed on to the page.
    GetClearDataRequest request;
    request.code = GetClearDataMessageIndex::CVV;
    request.maxSize = 4;
    request.timeout = 30;
    request.description = QStringLiteral("Código de segurança");
    request.title = QStringLiteral("Venda");
    const auto answer = onPaymentThread([&] { return callbacks.getClearData(request); });

    EXPECT_EQ(answer, std::optional<QString>(QStringLiteral("123")));
    EXPECT_EQ(askedOn, QThread::currentThread()) << "the page is asked on the GUI thread";
    // Fatal on purpose: front() must not be called on an empty list.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.front(), (QVariantList{int(GetClearDataMessageIndex::CVV), 0, 4, 30, false,
                                           QStringLiteral("Código de segurança"), QStringLiteral("Venda")}));
}

TEST_F(PPCompCallbacksTest, MenuAndConfirmationWaitForTheirAnswers)
{
    QObject::connect(&callbacks, &PPCompCallbacks::startGetMenuSelection, &callbacks,
                     [&](const QString &, const QStringList &options, int timeout) {
        EXPECT_EQ(options.size(), 3);
        EXPECT_EQ(timeout, 5);
        // The answer comes back unchanged: 2 emitted here is the 2 expected from getMenuSelection.
        QTimer::singleShot(10, &callbacks, [&] { emit callbacks.getMenuSelectionFinished(2); });
    });
    GetMenuSelectionRequest menu;
    menu.title = QStringLiteral("Parcelas");
    menu.options = {QStringLiteral("1x"), QStringLiteral("2x"), QStringLiteral("3x")};
    menu.timeout = 5;
    EXPECT_EQ(onPaymentThread([&] { return callbacks.getMenuSelection(menu); }), std::optional<int>(2));

    // The menu above needed no device, but a confirmation does: without one askConfirmation
    // returns nullopt and asks nobody.
    useDevice(DeviceType::Pos);
    // Written by the handler on this thread while onPaymentThread serves events and read after it
    // returns, so it needs no lock.
    QVariantMap shown;
    QObject::connect(&callbacks, &PPCompCallbacks::confirmTransaction, &callbacks, [&](const QVariantMap &original) {
        shown = original;
        QTimer::singleShot(10, &callbacks, [&] { emit callbacks.confirmTransactionFinished(true); });
    });
    Entities::Transaction row;
    row.setamount(1234);
    row.setmaskedPan(QStringLiteral("411111******1111"));
    EXPECT_EQ(onPaymentThread([&] { return callbacks.askConfirmation(row); }), std::optional<bool>(true));
    EXPECT_EQ(shown.value(QStringLiteral("amount")).toULongLong(), 1234u);
    EXPECT_EQ(shown.value(QStringLiteral("maskedPan")).toString(), QStringLiteral("411111******1111"));
    // The page must get only the transaction's data: no key with a leading underscore, nor
    // objectName, the property that every QObject has.
    for (const QString &key : shown.keys())
        EXPECT_FALSE(key.startsWith(QLatin1Char('_'))) << key.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("objectName")));
}

TEST_F(PPCompCallbacksTest, ReceiptsWaitOnPrintingDevicesOnly)
{
    int printed = 0;
    // Connected once, before the loop. Connecting again for each device would add handlers, and
    // the second device would already count two prints for one request.
    QObject::connect(&callbacks, &PPCompCallbacks::printReceipts, &callbacks,
                     [&](const QStringList &merchant, const QStringList &cardholder) {
        ++printed;
        EXPECT_EQ(merchant, QStringList{QStringLiteral("VIA LOJA")});
        EXPECT_EQ(cardholder, QStringList{QStringLiteral("VIA CLIENTE")});
        QTimer::singleShot(10, &callbacks, [&] { emit callbacks.printReceiptsFinished(); });
    });
    struct Case { DeviceType::CODE type; bool prints; };
    for (const Case c : {Case{DeviceType::Pos, true}, Case{DeviceType::SmartPos, true},
                         Case{DeviceType::Simulated, true}, Case{DeviceType::Pinpad, false},
                         Case{DeviceType::MobilePos, false}}) {
        useDevice(c.type);
        printed = 0;
        // For a device that does not print, no handler runs and nobody emits
        // printReceiptsFinished, so a call that waited anyway would run into the 10 second limit.
        onPaymentThread([&] {
            callbacks.printReceipt({QStringLiteral("VIA LOJA")}, {QStringLiteral("VIA CLIENTE")});
            return 0;
        });
        EXPECT_EQ(printed, c.prints ? 1 : 0) << int(c.type);
        // deviceCanPrint must agree with what printReceipt did for the same device type.
        EXPECT_EQ(callbacks.deviceCanPrint(), c.prints) << int(c.type);
    }
}

TEST_F(PPCompCallbacksTest, PinpadNeverWaitsForAConfirmation)
{
    int asked = 0;
    // A listener is connected so that nullopt can only come from the device. With a Pos and no
    // listener the answer is false instead.
    QObject::connect(&callbacks, &PPCompCallbacks::confirmTransaction, &callbacks, [&] { ++asked; });
    Entities::Transaction row;
    EXPECT_EQ(callbacks.askConfirmation(row), std::nullopt) << "no device";
    // Simulated belongs here although it prints receipts: printing and asking for a confirmation
    // are decided separately.
    for (const auto type : {DeviceType::Pinpad, DeviceType::MobilePos, DeviceType::Simulated}) {
        useDevice(type);
        EXPECT_EQ(callbacks.askConfirmation(row), std::nullopt) << int(type);
    }
    EXPECT_EQ(asked, 0);
}

TEST_F(PPCompCallbacksTest, RequestsNobodyListensToAreAnsweredAtOnce)
{
    tarvex::test::LogCapture log;
    // A Pos both prints and asks for confirmations, so the missing listener is the only reason
    // left for the immediate answers.
    useDevice(DeviceType::Pos);
    GetClearDataRequest typed;
    GetMenuSelectionRequest menu;
    Entities::Transaction row;
    // The fallbacks are values, not nullopt: an empty text, -1 as the selection and false as the
    // confirmation.
    EXPECT_EQ(callbacks.getClearData(typed), std::optional<QString>(QString()));
    EXPECT_EQ(callbacks.getMenuSelection(menu), std::optional<int>(-1));
    EXPECT_EQ(callbacks.askConfirmation(row), std::optional<bool>(false));
    callbacks.printReceipt({QStringLiteral("x")}, {QStringLiteral("y")});
    // One warning for each of the four requests above, printReceipt included, which has no answer
    // to check.
    EXPECT_EQ(log.lines(QtWarningMsg).size(), 4);
}

TEST_F(PPCompCallbacksTest, AnAnswerGivenDuringTheRequestOnTheSameThreadDoesNotHang)
{
    // Emitter and receiver share a thread, so this handler runs inside the emission and the answer
    // arrives before startGetClearData returns. A request that began listening only afterwards
    // would miss it and wait forever.
    QObject::connect(&callbacks, &PPCompCallbacks::startGetClearData, &callbacks,
                     [&] { emit callbacks.getClearDataFinished(QStringLiteral("42")); });
    GetClearDataRequest request;
    EXPECT_EQ(callbacks.getClearData(request), std::optional<QString>(QStringLiteral("42")));
}

TEST_F(PPCompCallbacksTest, NotificationsLedsAndPinProgressOnlySignal)
{
    // One list for the three signals, so the final comparison checks their order as well as their
    // arguments.
    QList<QVariantList> seen;
    QObject::connect(&callbacks, &PPCompCallbacks::notification, &callbacks,
                     [&](const QString &m, int s, int c) { seen.append({QStringLiteral("notification"), m, s, c}); });
    QObject::connect(&callbacks, &PPCompCallbacks::showContactlessLeds, &callbacks,
                     [&](int mask) { seen.append({QStringLiteral("leds"), mask}); });
    QObject::connect(&callbacks, &PPCompCallbacks::updatePinData, &callbacks,
                     [&](const QString &m, int n) { seen.append({QStringLiteral("pin"), m, n}); });
    // Called directly on this thread with no events served: the handlers run within the calls, and
    // each call returns 0 without waiting for an answer.
    EXPECT_EQ(callbacks.notify(QStringLiteral("INSIRA OU PASSE"), TransactionStatus::CHECK_CARD_EVENT,
                               AbecsCommandsEnum::GET_CARD), std::optional<int>(0));
    EXPECT_EQ(callbacks.blinkLeds(3), std::optional<int>(0));
    EXPECT_EQ(callbacks.pinData(QStringLiteral("SENHA"), 4), std::optional<int>(0));
    EXPECT_EQ(seen, (QList<QVariantList>{
                        {QStringLiteral("notification"), QStringLiteral("INSIRA OU PASSE"),
                         int(TransactionStatus::CHECK_CARD_EVENT), int(AbecsCommandsEnum::GET_CARD)},
                        {QStringLiteral("leds"), 3},
                        {QStringLiteral("pin"), QStringLiteral("SENHA"), 4}}));
}

TEST_F(PPCompCallbacksTest, AbortStopsTheDeviceAndTellsTheLibrary)
{
    int aborted = 0;
    QObject::connect(&callbacks, &IPaymentCallbacks::aborted, &callbacks, [&] { ++aborted; });
    callbacks.abort(); // no device yet
    useDevice(DeviceType::Pinpad);
    callbacks.abort();
    // One signal from the abort without a device and one from the abort with the Pinpad.
    EXPECT_EQ(aborted, 2);
}

} // namespace
