// The sale app and its pay request provider: the provider's setters and copies, the operator's
// steps answered as the screens answer them (queued, from the main thread), the card-or-QR
// decision, the order of the signals, the confirmation of waiting charges after a screen sale,
// the test sale over the simulators, the words the screens are handed for a capture or an
// increment the gateway refused, and failures that never escape a payment task.

#include "SaleAppsTestSupport.h"

#include "QmlApplications/Apps/CancelationApp/CancelationApp.h"
#include "QmlApplications/Apps/PaymentApp/PayRequestProvider.h"
#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPayment/Controller/Core/PendingTransactionsWorker.h"
#include "TarvexPayment/Controller/Gateway/StatefulGatewaySimulator.h"
#include "TarvexPayment/Model/DataContracts/Gateway/ConfirmationContracts.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexTms/TmsDataContracts/ProductContracts.h"

#include "TestSupport/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

using namespace tarvex;
using zevorotest::DatabaseTest;
using zevorotest::EventLog;
using zevorotest::FakeFacade;
using zevorotest::RecordingAdapter;
using zevorotest::RecordingQRCodeFacade;
using zevorotest::waitFor;

namespace {

// ---- Provider ----

template <typename Getter, typename Setter, typename Signal, typename Value>
void expectOneSignalPerChange(const char *name, Getter get, Setter set, Signal signal, Value value)
{
    // A fresh provider per call means the value passed in must differ from that property's
    // default. With the default, the first set would change nothing, no signal would come, and the
    // count below would be 0 instead of 1.
    PayRequestProvider provider;
    // The spy is attached before the first set so that both calls are counted.
    QSignalSpy spy(&provider, signal);
    (provider.*set)(value);
    (provider.*set)(value);
    EXPECT_EQ((provider.*get)(), value) << name;
    // Two sets of one value must give one signal: 0 would mean the change went unannounced, 2 that
    // the setter emits without comparing. The comparison keeps bindings that write back into the
    // provider from looping.
    EXPECT_EQ(spy.count(), 1) << name;
}

// The helper checks one property at a time against its own signal. The second half looks at the
// whole meta-object to see that a setter raises nothing else and that the list of calls matches
// the declared properties.
TEST(PayRequestProvider, EachPropertyAnnouncesAChangeOnceAndOnlyThroughItsOwnSignal)
{
    using P = PayRequestProvider;
    expectOneSignalPerChange("amount", &P::amount, &P::setAmount, &P::amountChanged, quint64(150));
    expectOneSignalPerChange("entryAmount", &P::entryAmount, &P::setEntryAmount, &P::entryAmountChanged, quint64(5));
    expectOneSignalPerChange("originalAmount", &P::originalAmount, &P::setOriginalAmount, &P::originalAmountChanged,
                             quint64(9));
    expectOneSignalPerChange("installmentNumber", &P::installmentNumber, &P::setInstallmentNumber,
                             &P::installmentNumberChanged, quint8(3));
    expectOneSignalPerChange("cyclesToSkip", &P::cyclesToSkip, &P::setCyclesToSkip, &P::cyclesToSkipChanged, quint8(1));
    expectOneSignalPerChange("paymentPlan", &P::paymentPlan, &P::setPaymentPlan, &P::paymentPlanChanged, quint8(2));
    expectOneSignalPerChange("paymentType", &P::paymentType, &P::setPaymentType, &P::paymentTypeChanged,
                             PaymentType::PIX);
    expectOneSignalPerChange("paymentSubType", &P::paymentSubType, &P::setPaymentSubType, &P::paymentSubTypeChanged,
                             PaymentSubType::IATA);
    expectOneSignalPerChange("acquirer", &P::acquirer, &P::setAcquirer, &P::acquirerChanged, AcquirerEnum::STONE);
    expectOneSignalPerChange("currency", &P::currency, &P::setCurrency, &P::currencyChanged, CurrencyIsoCode::USD);
    expectOneSignalPerChange("operationType", &P::operationType, &P::setOperationType, &P::operationTypeChanged,
                             PayOperationTypeEnum::PRE_AUTHORIZATION);
    expectOneSignalPerChange("boardingAmount", &P::boardingAmount, &P::setBoardingAmount, &P::boardingAmountChanged,
                             quint64(7));
    expectOneSignalPerChange("installmentType", &P::installmentType, &P::setInstallmentType,
                             &P::installmentTypeChanged, InstallmentType::ISSUER);
    expectOneSignalPerChange("productCode", &P::productCode, &P::setProductCode, &P::productCodeChanged,
                             QStringLiteral("P1"));
    expectOneSignalPerChange("wallet", &P::wallet, &P::setWallet, &P::walletChanged, QStringLiteral("Carteira"));
    expectOneSignalPerChange("originalNsu", &P::originalNsu, &P::setOriginalNsu, &P::originalNsuChanged,
                             QStringLiteral("000000001"));
    expectOneSignalPerChange("manualEntry", &P::manualEntry, &P::setManualEntry, &P::manualEntryChanged, true);
    expectOneSignalPerChange("isQrCode", &P::isQrCode, &P::setIsQrCode, &P::isQrCodeChanged, true);
    expectOneSignalPerChange("scheme", &P::scheme, &P::setScheme, &P::schemeChanged, QStringLiteral("pix"));

    // One setter never raises another property's signal.
    PayRequestProvider provider;
    // The loop starts at propertyOffset, so properties inherited from QObject, such as objectName,
    // are left out and the spies cover what the provider itself declares.
    const QMetaObject *meta = provider.metaObject();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        spies.push_back(std::make_unique<QSignalSpy>(&provider, meta->property(i).notifySignal()));
    // The value 1 differs from the default amount of 0, so this is a real change and must be
    // announced.
    provider.setAmount(1);
    int raised = 0;
    for (const auto &spy : spies)
        raised += spy->count();
    // The counts of the spies are summed, so two properties sharing one notify signal would also
    // show here: amount's signal would then be counted twice and give 2.
    EXPECT_EQ(raised, 1);
    // 19 is the number of helper calls above. A property added to the provider makes this fail
    // until it gets its own call there and the number is raised with it.
    EXPECT_EQ(meta->propertyCount() - meta->propertyOffset(), 19);
}

// The defaults matter to the sale: ASK_USER is what sends a sale to the pre-selection screen, and
// an UNDEFINED installment kind makes a credit sale ask for it.
TEST(PayRequestProvider, DefaultsCurrencyAndLocales)
{
    PayRequestProvider provider;
    EXPECT_EQ(provider.paymentType(), PaymentType::ASK_USER);
    EXPECT_EQ(provider.installmentType(), InstallmentType::UNDEFINED);
    EXPECT_EQ(provider.currency(), CurrencyIsoCode::BRL);
    // The amounts are unsigned, so a sum of 0 stands for four zeros without four separate checks.
    EXPECT_EQ(provider.amount() + provider.entryAmount() + provider.originalAmount() + provider.boardingAmount(), 0u);

    // The provider already holds BRL here. An unknown currency must leave it there without a
    // signal, whether it comes through the setter or as -1 in a request.
    QSignalSpy currency(&provider, &PayRequestProvider::currencyChanged);
    provider.setCurrency(CurrencyIsoCode::UNDEFINED);
    EXPECT_EQ(provider.currency(), CurrencyIsoCode::BRL);
    LibDataContracts::PayRequest noCurrency;
    noCurrency.currency = -1;
    provider.fromPayRequest(noCurrency);
    EXPECT_EQ(provider.currency(), CurrencyIsoCode::BRL);
    EXPECT_EQ(currency.count(), 0);

    // ARS expects pt_BR like BRL, so a currency without a locale of its own is shown in the
    // Brazilian format; EUR and USD have theirs.
    const std::pair<CurrencyIsoCode::CODE, QString> locales[] = {
        {CurrencyIsoCode::BRL, QStringLiteral("pt_BR")},
        {CurrencyIsoCode::ARS, QStringLiteral("pt_BR")},
        {CurrencyIsoCode::EUR, QStringLiteral("pt_PT")},
        {CurrencyIsoCode::USD, QStringLiteral("en_US")},
    };
    for (const auto &[code, name] : locales) {
        provider.setCurrency(code);
        EXPECT_EQ(provider.currencyString(), name) << code;
    }
}

// Each member gets a value of its own so that a member dropped in either direction, or swapped
// with another, is seen after the round trip. Amounts, for example, are 12345, 10 and 20 rather
// than one repeated number.
TEST(PayRequestProvider, RoundTripKeepsTheRequestsOwnMembers)
{
    LibDataContracts::PayRequest in;
    in.amount = 12345;
    in.boardingAmount = 10;
    in.entryAmount = 20;
    // 840 is the ISO 4217 number of the US dollar. A currency other than BRL is needed, because a
    // lost copy would leave the provider's default BRL and go unnoticed if the request held BRL
    // too.
    in.currency = 840;
    in.paymentType = PaymentType::CREDIT;
    in.paymentSubType = PaymentSubType::PRIVATE_LABEL;
    in.installmentType = InstallmentType::MERCHANT;
    in.installmentNumber = 4;
    in.manualEntry = true;
    in.cyclesToSkip = 2;
    in.paymentPlan = 3;
    in.productCode = QStringLiteral("77");
    in.isQrCode = true;
    in.originalNsu = QStringLiteral("000000321");
    in.operationType = PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;

    PayRequestProvider provider;
    // Acquirer and scheme are set on the provider and not on the request. fromPayRequest must
    // leave them as they stand, since the choice of a QR code wallet lives there and would be lost
    // if the copy overwrote it.
    provider.setAcquirer(AcquirerEnum::STONE);
    provider.setScheme(QStringLiteral("pix"));
    provider.fromPayRequest(in);
    EXPECT_EQ(provider.acquirer(), AcquirerEnum::STONE);
    EXPECT_EQ(provider.scheme(), QStringLiteral("pix"));

    // The target request already holds the caller's charge id and origin, which are no properties
    // of the provider. toPayRequest therefore has to write member by member into the existing
    // request; assigning a new one would wipe them.
    LibDataContracts::PayRequest out;
    out.merchantChargeId = QStringLiteral("pdv-1");
    out.origin = QStringLiteral("caixa 3");
    provider.toPayRequest(out);
    EXPECT_EQ(out.merchantChargeId, QStringLiteral("pdv-1"));
    EXPECT_EQ(out.origin, QStringLiteral("caixa 3"));
    EXPECT_EQ(out.amount, in.amount);
    EXPECT_EQ(out.boardingAmount, in.boardingAmount);
    EXPECT_EQ(out.entryAmount, in.entryAmount);
    EXPECT_EQ(out.currency, in.currency);
    EXPECT_EQ(out.paymentType, in.paymentType);
    EXPECT_EQ(out.paymentSubType, in.paymentSubType);
    EXPECT_EQ(out.installmentType, in.installmentType);
    EXPECT_EQ(out.installmentNumber, in.installmentNumber);
    EXPECT_EQ(out.manualEntry, in.manualEntry);
    EXPECT_EQ(out.cyclesToSkip, in.cyclesToSkip);
    EXPECT_EQ(out.paymentPlan, in.paymentPlan);
    EXPECT_EQ(out.productCode, in.productCode);
    EXPECT_EQ(out.isQrCode, in.isQrCode);
    EXPECT_EQ(out.originalNsu, in.originalNsu);
    EXPECT_EQ(out.operationType, in.operationType);
}

// ---- Sale app ----

// The screens as the sale app sees them: they live on the main thread and answer its "start…"
// signals by writing the provider and emitting the answering signal.
class ScreenStandIn : public QObject
{
public:
    explicit ScreenStandIn(PaymentApp &app) : m_app(app)
    {
        connect(&app, &PaymentApp::startPreSelectPayRequest, this, [this] {
            ++preSelections;
            // An empty handler stands for the operator's X: the sale is aborted instead of being
            // left waiting. Tests that want an open wait must install a handler that does nothing.
            if (onPreSelect)
                onPreSelect(*m_app.getPayRequestProvider());
            else
                m_app.abortPayment();
        }, Qt::QueuedConnection);
        connect(&app, &PaymentApp::startUpdateRequest, this, [this](const QVariantMap &parameters) {
            // The parameters are recorded before the answer is given, so a test can read what was
            // asked even when the step ends in an abort.
            updateRequests << parameters;
            if (onUpdate)
                onUpdate(parameters);
            else
                m_app.abortPayment();
        }, Qt::QueuedConnection);
    }

    // Chooses on the provider, then answers the pre-selection.
    void choose(std::function<void(PayRequestProvider &)> write)
    {
        // The writes come before the signal, because the signal tells the app that the provider
        // can be read. The function is captured by value since it runs long after choose has
        // returned.
        onPreSelect = [this, write](PayRequestProvider &provider) {
            write(provider);
            emit m_app.preSelectPayRequestFinished();
        };
    }
    void answerUpdate(quint64 amount, int paymentType, int installmentType, int installmentNumber)
    {
        // The answer is copied into the handler, which runs when the sale asks and not when this
        // method is called. The parameters of the question are ignored; the map is already kept in
        // updateRequests.
        onUpdate = [=, this](const QVariantMap &) {
            emit m_app.updateRequestFinished(amount, paymentType, installmentType, installmentNumber);
        };
    }

    std::function<void(PayRequestProvider &)> onPreSelect;
    std::function<void(const QVariantMap &)> onUpdate;
    int preSelections = 0;
    QList<QVariantMap> updateRequests;

private:
    PaymentApp &m_app;
};

// A product that allows credit at sight from 100 cents and merchant installments from 2 to 6. The
// tests answer with 3 installments, inside that range, and compare the list the screens receive
// with these two entries.
TmsDataContracts::Product creditProduct()
{
    TmsDataContracts::Product product;
    TmsDataContracts::TransactionRestriction none;
    none.paymentType = PaymentType::CREDIT;
    none.installmentType = InstallmentType::NONE;
    none.minTransactionAmount = 100;
    TmsDataContracts::TransactionRestriction merchant;
    merchant.paymentType = PaymentType::CREDIT;
    merchant.installmentType = InstallmentType::MERCHANT;
    merchant.minInstallmentNumber = 2;
    merchant.maxInstallmentNumber = 6;
    product.transactionRestrictions = {none, merchant};
    return product;
}

// A card payment as the library runs it: the self-update step once the card's product is known,
// and a non-zero result ends the payment with that PIN-pad result.
FakeFacade::PayResponse librarySale(const LibDataContracts::PayRequest &request, LibDataContracts::PayRequest &seen)
{
    // The request is copied because the self-update step writes the operator's answer into it. The
    // caller's copy then shows what the library would charge: in the installment test 2000 goes in
    // and 987654 comes out.
    seen = request;
    FakeFacade::PayResponse response;
    const AbecsResult::CODE result = seen.selfUpdate(creditProduct());
    if (result != AbecsResult::ST_OK) {
        // The PIN-pad result becomes the error code unchanged, so a cancelled step ends the
        // payment with ST_CANCEL, 13, and its display text.
        response.errors.emplace_back(int(result), AbecsResult(result).displayMessage());
        return response;
    }
    response.success = true;
    // The verdict is a pointer with three states: null for no verdict, otherwise true or false. It
    // has to be set here for the sale to count as approved.
    response.isApproved = std::make_shared<bool>(true);
    response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
    response.charge->transactionId = QStringLiteral("6f1c2d3e-0000-4000-8000-000000000001");
    return response;
}

class PaymentAppTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up does not leave this function by itself. The macro
        // stops here, so that no app is built over a database that failed to open.
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        fake = std::make_unique<FakeFacade>();
        qr = std::make_unique<RecordingQRCodeFacade>(log);
        // The app holds neither library, it gets them by reference. Both must exist before it and
        // be destroyed after it, which TearDown follows.
        app = std::make_unique<PaymentApp>(*fake, *qr);
        screens = std::make_unique<ScreenStandIn>(*app);
    }
    void TearDown() override
    {
        // Reverse order of creation: the screens refer to the app, the app to the two libraries.
        screens.reset();
        app.reset();
        qr.reset();
        fake.reset();
        // Events still queued on the main thread are delivered while the database is open, before
        // the base class closes the test.
        QCoreApplication::processEvents();
        DatabaseTest::TearDown();
    }

    // Runs a request-driven sale to its end. The request is passed by reference because the app
    // writes the operator's choice back into it, and waiting has to let the main event loop run,
    // or the queued screen answers would never be delivered.
    PaymentApp::AnswerModel sale(LibDataContracts::PayRequest &request)
    {
        const QFuture<PaymentApp::AnswerModel> future = app->pay(request);
        waitFor(future);
        return future.result();
    }

    EventLog log;
    std::unique_ptr<FakeFacade> fake;
    std::unique_ptr<RecordingQRCodeFacade> qr;
    std::unique_ptr<PaymentApp> app;
    std::unique_ptr<ScreenStandIn> screens;
};

TEST_F(PaymentAppTest, AbortDuringThePreSelectionCancelsWithoutCallingALibrary)
{
    QSignalSpy finished(app.get(), &PaymentApp::paymentFinished);
    LibDataContracts::PayRequest request;
    request.amount = 500;
    const PaymentApp::AnswerModel answer = sale(request);

    EXPECT_EQ(screens->preSelections, 1);
    ASSERT_EQ(answer->errors.size(), 1u);
    // 13 is the value of AbecsResult::ST_CANCEL, so an abort on the screens looks to the caller
    // like a cancel on the PIN pad.
    EXPECT_EQ(answer->errors[0].errorCode, 13);
    EXPECT_EQ(answer->errors[0].message, AbecsResult(AbecsResult::ST_CANCEL).displayMessage());
    // The answer is handed out through a base class pointer. A sale that ends before its kind is
    // chosen must still come as a card response, since callers cast it to read the status and the
    // verdict.
    EXPECT_NE(dynamic_cast<LibDataContracts::PayResponse *>(answer.get()), nullptr);
    EXPECT_TRUE(fake->payRequests.empty());
    EXPECT_TRUE(log.events().isEmpty());
    ASSERT_EQ(finished.count(), 1);
    // The first argument of paymentFinished is the text shown to the operator, with the line break
    // of the two-line display message.
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("OPERAÇÃO\nCANCELADA"));
}

// The choice of PIX on the screen decides which library gets the sale. The screens must hear
// qrCodeStarted before the library is called, so that they can be ready for the code it generates.
TEST_F(PaymentAppTest, PixChosenOnScreenGoesToTheQrCodeLibraryAfterQrCodeStarted)
{
    // The direct connection writes to the log at the moment of emission, in the emitting thread. A
    // queued one would be recorded when the main loop gets to it, possibly after qr.pay, and the
    // order checked below would mean nothing.
    QObject::connect(app.get(), &PaymentApp::qrCodeStarted, app.get(), [this] { log.add(QStringLiteral("qrCodeStarted")); },
            Qt::DirectConnection);
    QSignalSpy generated(app.get(), &PaymentApp::qrCodeGenerated);
    screens->choose([](PayRequestProvider &provider) {
        provider.setPaymentType(PaymentType::PIX);
        provider.setAcquirer(AcquirerEnum::STONE);
        provider.setScheme(QStringLiteral("pix"));
        provider.setInstallmentType(InstallmentType::NONE);
    });
    LibDataContracts::PayRequest request;
    request.amount = 700;
    request.merchantChargeId = QStringLiteral("pdv-7");
    const PaymentApp::AnswerModel answer = sale(request);

    // The exact list also proves that the QR code library was called once and nothing else was
    // logged.
    EXPECT_EQ(log.events(), (QStringList{QStringLiteral("qrCodeStarted"), QStringLiteral("qr.pay")}));
    EXPECT_TRUE(fake->payRequests.empty());
    ASSERT_EQ(qr->payRequests.size(), 1u);
    // Acquirer and scheme come from the provider, amount and charge id from the caller's request:
    // both sources have to be merged into the one the library gets.
    EXPECT_EQ(qr->payRequests[0].acquirer, AcquirerEnum::STONE);
    EXPECT_EQ(qr->payRequests[0].scheme, QStringLiteral("pix"));
    EXPECT_EQ(qr->payRequests[0].installmentType, InstallmentType::NONE);
    EXPECT_EQ(qr->payRequests[0].amount, 700u);
    EXPECT_EQ(qr->payRequests[0].merchantChargeId, QStringLiteral("pdv-7"));
    // The caller's request now holds the choice, although it was sent in without a payment type.
    EXPECT_EQ(request.paymentType, PaymentType::PIX);
    EXPECT_NE(dynamic_cast<QRCodeDataContracts::QRCodeResponse *>(answer.get()), nullptr);
    EXPECT_GE(generated.count(), 1);
}

// The payment type is known but the credit kind is not, so the sale skips the pre-selection and
// asks later, once the library knows the card's product. The screens need that product's
// restrictions to offer valid installments.
TEST_F(PaymentAppTest, CreditWithoutInstallmentKindAsksTheScreensWithTheProductsRestrictions)
{
    LibDataContracts::PayRequest seen;
    fake->onPay = [&seen](const LibDataContracts::PayRequest &request) { return librarySale(request, seen); };
    // The amount answered differs from the 2000 requested, which shows that the answer wins.
    // 987654 is also unusual enough to be searched for in the log.
    screens->answerUpdate(987654, PaymentType::CREDIT, InstallmentType::MERCHANT, 3);
    tarvex::test::LogCapture capture;
    LibDataContracts::PayRequest request;
    request.amount = 2000;
    request.paymentType = PaymentType::CREDIT;
    request.installmentType = InstallmentType::UNDEFINED;
    const PaymentApp::AnswerModel answer = sale(request);

    EXPECT_EQ(screens->preSelections, 0);
    ASSERT_EQ(screens->updateRequests.size(), 1);
    const QVariantMap &map = screens->updateRequests[0];
    // QVariantMap returns its keys sorted, hence the alphabetical list. Comparing the whole list
    // also catches a key added by mistake.
    EXPECT_EQ(map.keys(), (QStringList{QStringLiteral("amount"), QStringLiteral("installmentNumber"),
                                       QStringLiteral("installmentType"), QStringLiteral("paymentType"),
                                       QStringLiteral("transactionRestrictionList")}));
    EXPECT_EQ(map.value(QStringLiteral("amount")).toULongLong(), 2000u);
    EXPECT_EQ(map.value(QStringLiteral("paymentType")).toInt(), int(PaymentType::CREDIT));
    // UNDEFINED crosses to the screens as the number -1, which they can tell from a real
    // installment kind.
    EXPECT_EQ(map.value(QStringLiteral("installmentType")).toInt(), -1);
    const QString restrictions = map.value(QStringLiteral("transactionRestrictionList")).toString();
    // The restriction list travels as one compact JSON string; a line break or a blank after a
    // comma would show that it was written in the indented or spaced form.
    EXPECT_FALSE(restrictions.contains(u'\n'));
    EXPECT_FALSE(restrictions.contains(QStringLiteral(", ")));
    nlohmann::json expected = nlohmann::json::array();
    for (const auto &restriction : creditProduct().transactionRestrictions)
        expected.push_back(restriction);
    // Parsed values are compared rather than strings, so the order of the keys does not matter
    // while each value does.
    EXPECT_EQ(nlohmann::json::parse(restrictions.toStdString()), expected);
    // Enumerations are written by name. A screen that reads this text depends on the word
    // Merchant, not on the enum's number.
    EXPECT_TRUE(restrictions.contains(QStringLiteral("\"installmentType\":\"Merchant\"")));

    EXPECT_EQ(seen.amount, 987654u);
    EXPECT_EQ(seen.installmentType, InstallmentType::MERCHANT);
    EXPECT_EQ(seen.installmentNumber, 3);
    EXPECT_TRUE(answer->errors.empty());
    // What the operator typed stays out of the log.
    EXPECT_FALSE(capture.all().contains(QStringLiteral("987654")));
    // The same amount written in reais: 987654 cents is 9876,54.
    EXPECT_FALSE(capture.all().contains(QStringLiteral("9876,54")));
}

// The sale holds the PIN pad through both waits for the operator (paymentInProgress is true in
// each), so the screens ask which one is open to answer it.
TEST_F(PaymentAppTest, TheScreensKnowWhichWaitForTheOperatorIsOpen)
{
    struct Seen
    {
        bool preSelection;
        bool updateRequest;
        bool inProgress;
        // The defaulted comparison lets a whole snapshot be checked in one line, all three flags
        // together.
        bool operator==(const Seen &) const = default;
    };
    std::vector<Seen> seen;
    // The snapshots are taken on the main thread, before the sale, inside the two answers and
    // after it, so the vector needs no lock and its index tells the moment.
    const auto look = [&] {
        seen.push_back({app->waitsForPreSelection(), app->waitsForUpdateRequest(), app->paymentInProgress()});
    };
    LibDataContracts::PayRequest library;
    fake->onPay = [&](const LibDataContracts::PayRequest &request) { return librarySale(request, library); };
    screens->onPreSelect = [&](PayRequestProvider &provider) {
        look();
        // CREDIT is chosen without an installment kind, which is what makes the sale open its
        // second wait. Choosing DEBIT with this non-zero amount would leave nothing more to ask.
        provider.setPaymentType(PaymentType::CREDIT);
        emit app->preSelectPayRequestFinished();
    };
    screens->onUpdate = [&](const QVariantMap &) {
        look();
        // The snapshot is taken before this answer is emitted, while the wait is still open; taken
        // afterwards, it could race with the sale going on.
        emit app->updateRequestFinished(2000, PaymentType::CREDIT, InstallmentType::NONE, 0);
    };
    look();
    LibDataContracts::PayRequest request;
    request.amount = 2000;
    const PaymentApp::AnswerModel answer = sale(request);
    look();

    EXPECT_TRUE(answer->errors.empty());
    EXPECT_EQ(library.installmentType, InstallmentType::NONE);
    // Four snapshots: idle, pre-selection, update request, idle again. Fewer would mean that one
    // of the waits was not opened, more that one was opened twice.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], (Seen{false, false, false}));
    EXPECT_EQ(seen[1], (Seen{true, false, true})) << "choosing the payment type";
    EXPECT_EQ(seen[2], (Seen{false, true, true})) << "choosing the credit kind";
    EXPECT_EQ(seen[3], (Seen{false, false, false}));
}

// The amount is left at 0, so the sale has to ask for it even though debit has no installments to
// choose. An answer of 0 again is no amount to charge, and the step returns the cancel result
// instead of going on.
TEST_F(PaymentAppTest, ZeroAmountAnsweredWithZeroEndsTheCardPaymentAsCancelled)
{
    LibDataContracts::PayRequest seen;
    fake->onPay = [&seen](const LibDataContracts::PayRequest &request) { return librarySale(request, seen); };
    screens->answerUpdate(0, PaymentType::DEBIT, 0, 0);
    QSignalSpy finished(app.get(), &PaymentApp::paymentFinished);
    LibDataContracts::PayRequest request;
    request.paymentType = PaymentType::DEBIT;
    const PaymentApp::AnswerModel answer = sale(request);

    ASSERT_EQ(screens->updateRequests.size(), 1);
    ASSERT_EQ(answer->errors.size(), 1u);
    EXPECT_EQ(answer->errors[0].errorCode, 13);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("OPERAÇÃO\nCANCELADA"));
}

// The order is part of what the screens rely on: a start, the question, the library's work, the
// end, and after it the reset with a new provider.
TEST_F(PaymentAppTest, RequestDrivenSaleSignalsInOrderAndLeavesAFreshProvider)
{
    // Recorded where each signal is emitted, in emission order.
    EventLog order;
    // Makes a slot that adds one name to the log. The name is kept as a pointer, which is fine for
    // the string literals passed here but not for a temporary string.
    const auto record = [&](const char *name) {
        return [&order, name] { order.add(QString::fromLatin1(name)); };
    };
    // These four signals have the same signature, so they fit in one list of member pointers;
    // paymentFinished carries an argument and is connected by itself below.
    for (const auto &[signal, name] : std::initializer_list<std::pair<void (PaymentApp::*)(), const char *>>{
             {&PaymentApp::payStarted, "payStarted"},
             {&PaymentApp::startPreSelectPayRequest, "startPreSelectPayRequest"},
             {&PaymentApp::resetPayment, "resetPayment"},
             {&PaymentApp::payRequestChanged, "payRequestChanged"}})
        QObject::connect(app.get(), signal, app.get(), record(name), Qt::DirectConnection);
    QObject::connect(app.get(), &PaymentApp::paymentFinished, app.get(), record("paymentFinished"), Qt::DirectConnection);
    fake->onPay = [&order](const LibDataContracts::PayRequest &) {
        order.add(QStringLiteral("card.pay"));
        return FakeFacade::PayResponse();
    };
    screens->choose([](PayRequestProvider &provider) { provider.setPaymentType(PaymentType::DEBIT); });

    // The pointer is kept to watch this one object: the app must delete the provider it replaces,
    // or each sale would leave one behind.
    PayRequestProvider *before = app->getPayRequestProvider();
    QSignalSpy destroyed(before, &QObject::destroyed);
    LibDataContracts::PayRequest request;
    request.amount = 990;
    sale(request);
    // A deletion requested with deleteLater is handled by an event loop at the right level, which
    // a plain wait in a test may not reach. Sending the DeferredDelete events here lets the old
    // provider go before its signal is counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The provider is replaced on the main thread as soon as resetPayment is posted there, so
    // the last two may be recorded in either order.
    QStringList events = order.events();
    // Four ordered events and two unordered ones. The exact size catches a signal emitted twice.
    ASSERT_EQ(events.size(), 6);
    EXPECT_EQ(events.mid(0, 4), (QStringList{QStringLiteral("payStarted"), QStringLiteral("startPreSelectPayRequest"),
                                             QStringLiteral("card.pay"), QStringLiteral("paymentFinished")}));
    QStringList last = events.mid(4);
    last.sort();
    EXPECT_EQ(last, (QStringList{QStringLiteral("payRequestChanged"), QStringLiteral("resetPayment")}));
    ASSERT_EQ(fake->payRequests.size(), 1u);
    EXPECT_EQ(fake->payRequests[0].paymentType, PaymentType::DEBIT);
    EXPECT_EQ(fake->payRequests[0].amount, 990u);
    // The request the library received carries the callback through which it asks the app in the
    // middle of a payment; without it a sale could not reach the update screen.
    EXPECT_TRUE(fake->payRequests[0].selfUpdateCallback);
    EXPECT_EQ(destroyed.count(), 1);
    // The new provider holds the defaults, so the type and amount of one sale do not carry over
    // into the next.
    EXPECT_EQ(app->getPayRequestProvider()->paymentType(), PaymentType::ASK_USER);
    EXPECT_EQ(app->getPayRequestProvider()->amount(), 0u);
}

// A screen sale confirms its own charge only: another waiting charge belongs to the point-of-sale
// program that made it, which may still undo it.
TEST_F(PaymentAppTest, ScreenSaleConfirmsOnlyItsOwnChargeAfterASuccessfulCardSale)
{
    // The lookup filters by operation status alone and leaves the charge status open. The checks
    // run inside the fake, so they hold for the lookup of each case below.
    fake->onGetChargesPaginated = [](unsigned page, unsigned size, std::optional<ChargeStatus::CODE> charge,
                                     std::optional<OperationStatus::CODE> operation) {
        EXPECT_EQ(page, 0u);
        EXPECT_EQ(size, 0u);
        EXPECT_FALSE(charge.has_value());
        EXPECT_EQ(operation, OperationStatus::PENDING_CONFIRMATION);
        FakeFacade::ReportResponse report;
        // Three charges wait, each known by an NSU and by a charge id derived from it, such as
        // 000000012 and charge-000000012. A sale can thus be matched by either one.
        for (const char *nsu : {"000000011", "000000012", "000000013"}) {
            LibDataContracts::PaymentResultCharge pending;
            pending.nsu = QString::fromLatin1(nsu);
            pending.transactionId = QStringLiteral("charge-") + QString::fromLatin1(nsu);
            report.charges.push_back(pending);
        }
        return report;
    };
    struct Case
    {
        const char *what;
        PaymentType::CODE type;
        bool qrCode;
        bool fails;
        QString saleNsu;
        QString saleChargeId;
        std::vector<QString> confirmed;
    };
    // In the first case NSU 000000012 is among the three waiting and is the one confirmed. In the
    // second the sale has no NSU, so charge-000000013 finds the row and its NSU 000000013 is used.
    // 000000099 is not waiting, so nothing is confirmed.
    const Case cases[] = {
        {"card sale", PaymentType::DEBIT, false, false, "000000012", "charge-000000012", {QStringLiteral("000000012")}},
        {"card sale known by its charge id only", PaymentType::DEBIT, false, false, "", "charge-000000013",
         {QStringLiteral("000000013")}},
        {"card sale that needs no confirmation", PaymentType::DEBIT, false, false, "000000099", "charge-99", {}},
        {"card sale without a charge", PaymentType::DEBIT, false, false, "", "", {}},
        {"refused card sale", PaymentType::DEBIT, false, true, "000000012", "charge-000000012", {}},
        {"wallet sale", PaymentType::WALLET, true, false, "000000012", "charge-000000012", {}},
    };
    for (const Case &c : cases) {
        // The fake and the app serve all cases, so what the previous case confirmed has to be
        // cleared first.
        fake->confirmedNsus.clear();
        fake->onPay = [&c](const LibDataContracts::PayRequest &) {
            FakeFacade::PayResponse response;
            // With neither number given the response has no charge at all, which the app must bear
            // without reading through a null pointer.
            if (!c.saleNsu.isEmpty() || !c.saleChargeId.isEmpty()) {
                response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
                response.charge->nsu = c.saleNsu;
                response.charge->transactionId = c.saleChargeId;
            }
            // The refused sale still carries the charge of a waiting row. The error alone has to
            // keep it from being confirmed.
            if (c.fails)
                response.errors.emplace_back(-1933, QStringLiteral("NEGADA"));
            return response;
        };
        QSignalSpy confirmed(app.get(), &PaymentApp::confirmationFinished);
        // The provider is fetched anew in each round, because the app replaces it at the end of a
        // sale; a pointer kept from the round before would refer to a deleted object.
        PayRequestProvider *provider = app->getPayRequestProvider();
        provider->setAmount(1500);
        provider->setPaymentType(c.type);
        provider->setIsQrCode(c.qrCode);
        // The form without a request is the screen sale: it takes its data from the provider
        // filled in above, and it is the one that confirms its own charge.
        waitFor(app->pay());
        EXPECT_EQ(fake->confirmedNsus, c.confirmed) << c.what;
        // The confirmation step is announced after a successful card sale even when there was
        // nothing to confirm, so a screen waiting for it is released. After a refusal or a QR code
        // sale the step does not run, hence 0.
        EXPECT_EQ(confirmed.count(), c.fails || c.qrCode ? 0 : 1) << c.what;
        EXPECT_EQ(app->getPayRequestProvider()->paymentType(), PaymentType::ASK_USER) << c.what;
    }
}

// Approval needs a verdict that is present and true, and a card sale. For the other outcomes the
// page gets false and an empty id, so it has nothing to undo by mistake.
TEST_F(PaymentAppTest, TestSaleReportsOnlyAnApprovedCardAnswer)
{
    struct Case
    {
        const char *what;
        std::shared_ptr<bool> approved;
        bool pix;
        bool success;
        QString transactionId;
    };
    // The PIX case keeps an approving card library on purpose: the result must come from the
    // operator's choice, not from what the card library would have said.
    const Case cases[] = {
        {"approved", std::make_shared<bool>(true), false, true, QStringLiteral("tx-approved")},
        {"refused", std::make_shared<bool>(false), false, false, QString()},
        {"no verdict", nullptr, false, false, QString()},
        {"pix chosen", std::make_shared<bool>(true), true, false, QString()},
    };
    for (const Case &c : cases) {
        fake->payRequests.clear();
        fake->onPay = [&c](const LibDataContracts::PayRequest &) {
            FakeFacade::PayResponse response;
            response.isApproved = c.approved;
            response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
            response.charge->transactionId = QStringLiteral("tx-approved");
            return response;
        };
        screens->choose([&c](PayRequestProvider &provider) {
            provider.setPaymentType(c.pix ? PaymentType::PIX : PaymentType::DEBIT);
        });
        QSignalSpy started(app.get(), &PaymentApp::payStarted);
        QSignalSpy finished(app.get(), &PaymentApp::testPayFinished);
        // testPay gives no future to wait on. It returns once testPayFinished has been emitted, so
        // the spies can be read directly after it.
        app->testPay();
        ASSERT_EQ(finished.count(), 1) << c.what;
        EXPECT_EQ(finished.at(0).at(0).toBool(), c.success) << c.what;
        EXPECT_EQ(finished.at(0).at(1).toString(), c.transactionId) << c.what;
        EXPECT_EQ(started.count(), 1) << c.what;
        if (!c.pix) {
            ASSERT_EQ(fake->payRequests.size(), 1u) << c.what;
            // The test sale charges 100 cents, R$ 1,00, whatever the provider held.
            EXPECT_EQ(fake->payRequests[0].amount, 100u) << c.what;
        }
        // Only an approved test sale keeps the PIN pad past its end, for its undo, until taken.
        EXPECT_EQ(app->paymentInProgress(), c.success) << c.what;
        // Taking the hold hands its ownership to the caller. Here it is a temporary that dies at
        // the end of this statement, which releases the PIN pad, as the next line checks.
        EXPECT_EQ(app->takeTestSaleHold() != nullptr, c.success) << c.what;
        EXPECT_FALSE(app->paymentInProgress()) << c.what;
    }

    // The test sale's page went away before its undo took the sale: the PIN pad is not kept.
    fake->onPay = [](const LibDataContracts::PayRequest &) {
        FakeFacade::PayResponse response;
        response.isApproved = std::make_shared<bool>(true);
        response.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
        response.charge->transactionId = QStringLiteral("tx-approved");
        return response;
    };
    screens->choose([](PayRequestProvider &provider) { provider.setPaymentType(PaymentType::DEBIT); });
    app->testPay();
    ASSERT_TRUE(app->paymentInProgress());
    // The way out for a page that closes without undoing the sale; without it the PIN pad would
    // stay busy and later sales would be refused.
    app->releaseTestSaleHold();
    EXPECT_FALSE(app->paymentInProgress()) << "the PIN pad kept after the test sale's page went away";
    // The released hold is gone for good: a late undo gets null and not a hold on a PIN pad that
    // someone else may be using.
    EXPECT_EQ(app->takeTestSaleHold(), nullptr);
}

// The library's work runs inside a task, so an exception must become an answer there. Escaping it
// would leave the caller without errors to read and the screens without paymentFinished.
TEST_F(PaymentAppTest, AFailureInsideThePaymentTaskStillFinishesThePayment)
{
    fake->onPay = [](const LibDataContracts::PayRequest &) -> FakeFacade::PayResponse {
        throw Exception(Exception::CODE(-1999), QStringLiteral("PIN pad gone"));
    };
    QSignalSpy finished(app.get(), &PaymentApp::paymentFinished);
    LibDataContracts::PayRequest request;
    request.amount = 100;
    request.paymentType = PaymentType::DEBIT;
    const PaymentApp::AnswerModel answer = sale(request);
    ASSERT_EQ(answer->errors.size(), 1u);
    // The exception's own code reaches the caller, so it can tell this failure from a cancel,
    // which would be 13.
    EXPECT_EQ(answer->errors[0].errorCode, -1999);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toString().isEmpty());
    // The clean-up after a sale runs on the failing path as well.
    EXPECT_EQ(app->getPayRequestProvider()->paymentType(), PaymentType::ASK_USER);

    // A failing lookup of the waiting charges still ends the confirmation.
    fake->onPay = nullptr;
    fake->onGetChargesPaginated = [](auto, auto, auto, auto) -> FakeFacade::ReportResponse {
        // A standard exception this time, not the project's Exception, so a handler that catches
        // the latter alone would not be enough.
        throw std::runtime_error("database locked");
    };
    QSignalSpy confirmed(app.get(), &PaymentApp::confirmationFinished);
    app->getPayRequestProvider()->setPaymentType(PaymentType::DEBIT);
    app->getPayRequestProvider()->setAmount(100);
    waitFor(app->pay());
    // The charge itself went through, so the screens must still hear the end of the confirmation
    // although its lookup threw.
    EXPECT_EQ(confirmed.count(), 1);
}

// Every sale the app ends by itself, before or instead of the library's own answer, ends as the
// library ends one: finished, not approved, with its error; a caller that polls until the end
// stops on it.
TEST_F(PaymentAppTest, ASaleTheAppEndsItselfIsFinishedNotApprovedWithItsError)
{
    // Each case gives the step that makes the app end the sale and the code expected for it: 13
    // for a cancel by the operator, the exception's own code for a failing library.
    const struct
    {
        const char *name;
        std::function<void()> arrange;
        int code;
    } cases[] = {
        {"aborted on the choice of its payment type", [] {}, 13},
        {"the choice answered without a payment type",
         [this] { screens->choose([](PayRequestProvider &provider) { provider.setPaymentType(PaymentType::UNDEFINED); }); },
         13},
        {"the library fails",
         [this] {
             screens->choose([](PayRequestProvider &provider) { provider.setPaymentType(PaymentType::DEBIT); });
             fake->onPay = [](const LibDataContracts::PayRequest &) -> FakeFacade::PayResponse {
                 throw Exception(Exception::CODE(-1999), QStringLiteral("PIN pad gone"));
             };
         },
         -1999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        screens->onPreSelect = nullptr;
        fake->onPay = nullptr;
        c.arrange();
        LibDataContracts::PayRequest request;
        request.amount = 500;
        const PaymentApp::AnswerModel answer = sale(request);
        const auto *ended = dynamic_cast<const LibDataContracts::PayResponse *>(answer.get());
        ASSERT_NE(ended, nullptr);
        // A caller that polls looks at the status. Any other value here would keep it polling for
        // a sale that has already ended.
        EXPECT_EQ(ended->status, TransactionStatus::FINISHED);
        // The verdict must be present and false. A null pointer means no verdict, which a caller
        // could take for a sale still undecided.
        ASSERT_TRUE(ended->isApproved);
        EXPECT_FALSE(*ended->isApproved);
        ASSERT_EQ(ended->errors.size(), 1u);
        EXPECT_EQ(ended->errors[0].errorCode, c.code);
        EXPECT_FALSE(ended->errors[0].message.isEmpty());
    }
}

// The fake's abort answers true in both halves, so the difference in the result comes from whether
// a payment runs. Calling abortPayment while idle must be harmless, since a screen can do it at a
// moment when the sale has just ended.
TEST_F(PaymentAppTest, AbortWithoutARunningPaymentReleasesTheStepsAndAnswersFalse)
{
    fake->onAbortPay = [] { return true; };
    EXPECT_FALSE(app->abortPayment());
    // The flag stands for a payment running in the library, without having to start one.
    fake->payment = true;
    EXPECT_TRUE(app->abortPayment());
    fake->payment = false;
}

// The screens read the row as a map keyed by column name, so renaming a column changes what they
// have to ask for.
TEST_F(PaymentAppTest, ChargeLookupGivesTheRowsColumns)
{
    Entities::Transaction row;
    row.setchargeNsu(QStringLiteral("000000123"));
    row.setamount(4550);
    // The fake knows the short number 123 while its row holds 000000123. The padded number in the
    // result therefore proves that it was read from the row and not copied from the argument.
    fake->onGetChargeByNsu = [&row](const QString &nsu) -> std::optional<Entities::Transaction> {
        if (nsu == QStringLiteral("123"))
            return row;
        return std::nullopt;
    };
    const QVariantMap columns = app->getChargeByNsu(QStringLiteral("123"));
    EXPECT_EQ(columns.value(QStringLiteral("chargeNsu")).toString(), QStringLiteral("000000123"));
    EXPECT_EQ(columns.value(QStringLiteral("amount")).toULongLong(), 4550u);
    // An unknown number gives an empty map rather than a map of empty columns, so a screen can
    // test for emptiness.
    EXPECT_TRUE(app->getChargeByNsu(QStringLiteral("9")).isEmpty());
}

// The activation's test sale over the simulators, then its reversal found by the gateway's id,
// under the PIN pad the test sale kept for it: the reversal goes through, and the gateway, which
// keeps its charges, holds the R$ 1,00 cancelled, as does the row.
TEST_F(DatabaseTest, TestSaleOverTheSimulatorsIsApprovedAndReversedByItsTransactionId)
{
    // The gateway is shared with the simulated facade and kept here too, so that the test can ask
    // it at the end what became of the charge.
    const auto gateway = std::make_shared<StatefulGatewaySimulator>();
    zevorotest::SimulatedPaymentFacade simulated(gateway);
    ASSERT_TRUE(simulated.init());
    EventLog log;
    RecordingQRCodeFacade qr(log);
    PaymentApp app(*simulated.adapter, qr);
    // The recorder wraps the same facade that took the sale. The undo thus works on the same PIN
    // pad and database while its request can be read afterwards.
    RecordingAdapter recording(*simulated.facade);
    CancelationApp cancelation(recording, qr);
    ScreenStandIn screens(app);
    screens.choose([](PayRequestProvider &provider) {
        provider.setPaymentType(PaymentType::CREDIT);
        provider.setInstallmentType(InstallmentType::NONE);
    });
    // The capture starts before the sale, so the check for the card number at the end covers both
    // the sale and its undo.
    tarvex::test::LogCapture capture;

    QSignalSpy sold(&app, &PaymentApp::testPayFinished);
    app.testPay();
    ASSERT_EQ(sold.count(), 1);
    ASSERT_TRUE(sold.at(0).at(0).toBool()) << capture.all().toStdString();
    const QString transactionId = sold.at(0).at(1).toString();
    ASSERT_FALSE(transactionId.isEmpty());
    // The row is found by the gateway's id, the one value the test sale reports. This copy is from
    // before the undo and is read again after it.
    const std::optional<Entities::Transaction> sale = UnitOfWork().Transactions()->getByChargeNSU(transactionId);
    ASSERT_TRUE(sale.has_value());

    // Between the test sale and its undo the PIN pad stays held: a point-of-sale sale is refused
    // at once, never started.
    QSignalSpy started(&app, &PaymentApp::payStarted);
    LibDataContracts::PayRequest other;
    other.amount = 700;
    other.paymentType = PaymentType::DEBIT;
    // The refusal is immediate: the future is finished on return, so the point of sale gets its
    // answer without waiting for the test sale's undo.
    const QFuture<PaymentApp::AnswerModel> refused = app.pay(other, nullptr);
    ASSERT_TRUE(refused.isFinished());
    ASSERT_EQ(refused.result()->errors.size(), 1u);
    // A code of its own for a busy PIN pad, so it is not mistaken for a refused or cancelled sale.
    // payStarted must stay silent as well, or the screens would show a sale that does not exist.
    EXPECT_EQ(refused.result()->errors[0].errorCode, -1994);
    EXPECT_EQ(started.count(), 0);

    QSignalSpy reversed(&cancelation, &CancelationApp::testCancelFinished);
    // The hold is passed as a function, not as a ticket, so it is taken when the undo starts.
    // Ownership then lies with the undo, and the PIN pad becomes free when that ends.
    cancelation.setTestSaleHold([&app] { return app.takeTestSaleHold(); });
    cancelation.testCancel(transactionId);
    ASSERT_EQ(reversed.count(), 1);
    EXPECT_FALSE(simulated.adapter->paymentInProgress()) << "the PIN pad kept after the undo";
    ASSERT_EQ(recording.requests.size(), 1u);
    const LibDataContracts::CancelRequest &request = recording.requests[0];
    EXPECT_EQ(request.reversionReason, 7);
    // The undo was started with the gateway's id alone; the NSU in the request comes from the
    // stored row, so the lookup by id must have worked.
    EXPECT_EQ(request.nsu, sale->getchargeNsu());
    ASSERT_TRUE(request.transaction);
    EXPECT_EQ(request.transaction->gettransactionId(), transactionId);
    EXPECT_TRUE(recording.canceled[0]) << "the library refused the undo";
    EXPECT_TRUE(reversed.at(0).at(0).toBool()) << "the app told the undo failed";
    // Read afresh, because the row fetched before the undo does not follow the database.
    const std::optional<Entities::Transaction> row = UnitOfWork().Transactions()->getByChargeNSU(transactionId);
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(row->getisCanceled());
    EXPECT_EQ(row->getchargeStatus(), ChargeStatus::CANCELED);
    const GatewayDataContracts::ChargeResponse held = gateway->getChargeById(transactionId);
    ASSERT_TRUE(held.charge) << "the gateway knows the test sale";
    EXPECT_EQ(held.charge->chargeStatus, ChargeStatus::CANCELED) << "the R$ 1,00 stays charged at the gateway";
    EXPECT_EQ(held.charge->transactions.amount, 100u);
    EXPECT_FALSE(capture.all().contains(QStringLiteral("5555555555554444")));

    // An id that names no stored sale reverses nothing.
    cancelation.testCancel(QStringLiteral("00000000-0000-4000-8000-000000000000"));
    ASSERT_EQ(reversed.count(), 2);
    EXPECT_FALSE(reversed.at(1).at(0).toBool());
    // The count is still 1: the search for the row failed first, and no request was sent to the
    // library.
    EXPECT_EQ(recording.requests.size(), 1u);
}

namespace {

// The simulated gateway that, while `unreachable` is set, never gets a look-up by id or a
// reversal (their connection fails): the gateway client then reports errors and no charge. With
// `withoutCompletion` set it approves a sale without asking for its completion, as some acquirers
// do: the charge stands confirmed at once. It counts the reversals and cancellations it made.
class UnreachableGateway : public StatefulGatewaySimulator
{
public:
    // The sale goes to the simulator first, since the confirmation needs the id it assigns. The
    // answer is then changed to need no completion, so the app sees an approval that leaves
    // nothing to confirm. A refused sale has no charge and passes through untouched.
    GatewayDataContracts::ChargeResponse chargeAuthorization(const GatewayDataContracts::ChargeRequest &request) override
    {
        GatewayDataContracts::ChargeResponse answer = StatefulGatewaySimulator::chargeAuthorization(request);
        if (withoutCompletion && answer.charge) {
            GatewayDataContracts::ConfirmationRequest confirmation;
            confirmation.chargeId = answer.charge->id;
            StatefulGatewaySimulator::chargeConfirmation(confirmation);
            answer.charge->transactions.needCompletion = false;
        }
        return answer;
    }
    GatewayDataContracts::ChargeResponse getChargeById(const QString &chargeId) override
    {
        if (!unreachable)
            return StatefulGatewaySimulator::getChargeById(chargeId);
        // Errors and no charge, so the caller can tell a lost connection from a charge that the
        // gateway does not know.
        GatewayDataContracts::ChargeResponse lost;
        lost.errors.emplace_back(-2000, QStringLiteral("connection refused"));
        return lost;
    }
    GatewayDataContracts::CancelResponse chargeReversal(const GatewayDataContracts::CancelRequest &request) override
    {
        return undoUnlessUnreachable([&] { return StatefulGatewaySimulator::chargeReversal(request); });
    }
    GatewayDataContracts::CancelResponse chargeCancel(const GatewayDataContracts::CancelRequest &request) override
    {
        return undoUnlessUnreachable([&] { return StatefulGatewaySimulator::chargeCancel(request); });
    }
    // Shared by reversal and cancellation so that both count in one place. The counter goes up
    // only when the simulator says the charge was cancelled, so a refused attempt does not look
    // like a second undo.
    template <typename Undo>
    GatewayDataContracts::CancelResponse undoUnlessUnreachable(Undo undo)
    {
        if (!unreachable) {
            GatewayDataContracts::CancelResponse answer = undo();
            if (answer.canceled)
                ++undone;
            return answer;
        }
        GatewayDataContracts::CancelResponse lost;
        lost.errors.emplace_back(-2000, QStringLiteral("connection refused"));
        return lost;
    }
    // The connection starts out broken, and a test that needs it must switch it on. The flags are
    // atomic because the tests change them while payment and settlement work may read them from
    // other threads.
    std::atomic<bool> unreachable{true};
    std::atomic<bool> withoutCompletion{false};
    // Reversals and cancellations that undid a charge.
    std::atomic<int> undone{0};
};

// The activation's test sale over the simulators, taken with credit: its gateway id, empty when it
// was not approved.
QString approvedTestSale(PaymentApp &app)
{
    ScreenStandIn screens(app);
    screens.choose([](PayRequestProvider &provider) {
        provider.setPaymentType(PaymentType::CREDIT);
        provider.setInstallmentType(InstallmentType::NONE);
    });
    QSignalSpy sold(&app, &PaymentApp::testPayFinished);
    app.testPay();
    if (sold.count() != 1 || !sold.at(0).at(0).toBool())
        return QString();
    return sold.at(0).at(1).toString();
}

} // namespace

// The activation's test sale, approved, whose undo fails: it cannot reach the gateway (neither its
// look-up of the sale nor its reversal), or it finds the PIN pad held by another operation; the
// gateway asked for the sale's completion, or approved it without. The app tells the undo failed;
// the row owes its reversal, the sale is never listed as waiting for the merchant's decision, and
// the settlement's next pass undoes it at the gateway.
TEST_F(DatabaseTest, ATestSaleWhoseUndoFailsIsUndoneByTheSettlement)
{
    // The flags choose what stops the undo and how the sale was approved. Whatever the mix, the
    // same three things must hold: the undo is told as failed, the row is left owing its reversal,
    // and the settlement cancels the charge once.
    const struct
    {
        const char *name;
        bool unreachable;
        bool pinPadHeld;
        bool withoutCompletion;
        // The row as an earlier version left it, waiting for its confirmation: the undo marks it.
        bool earlierVersionsRow;
    } cases[] = {
        {"the gateway unreachable", true, false, false, false},
        {"another operation holds the PIN pad", false, true, false, false},
        {"another operation holds the PIN pad, the row an earlier version's", false, true, false, true},
        {"approved without a completion, the gateway unreachable", true, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto gateway = std::make_shared<UnreachableGateway>();
        // Set before the sale without harming it: the broken connection affects look-ups and
        // undos, not the authorisation, so the test sale is still approved.
        gateway->unreachable = c.unreachable;
        gateway->withoutCompletion = c.withoutCompletion;
        zevorotest::SimulatedPaymentFacade simulated(gateway);
        ASSERT_TRUE(simulated.init());
        EventLog log;
        RecordingQRCodeFacade qr(log);
        PaymentApp app(*simulated.adapter, qr);
        CancelationApp cancelation(*simulated.adapter, qr);
        cancelation.setTestSaleHold([&app] { return app.takeTestSaleHold(); });

        const QString transactionId = approvedTestSale(app);
        ASSERT_FALSE(transactionId.isEmpty());
        if (c.earlierVersionsRow) {
            // The first map gives the columns to set, the second the condition with its bound
            // value, so just this sale's row goes back to waiting.
            ASSERT_TRUE(UnitOfWork().Transactions()->update(
                {{QStringLiteral("operationStatus"), int(OperationStatus::PENDING_CONFIRMATION)}},
                {QStringLiteral("WHERE transactionId=?"), {transactionId}}));
        }
        // The ticket holds the PIN pad for as long as it lives, so it is declared out here. Inside
        // the block below it would be released before the undo is tried.
        OperationGate::TicketPtr other;
        if (c.pinPadHeld) {
            // The test sale's page went away and another operation took the PIN pad before the undo.
            app.releaseTestSaleHold();
            other = simulated.adapter->beginOperation();
            ASSERT_TRUE(other);
        }
        QSignalSpy reversed(&cancelation, &CancelationApp::testCancelFinished);
        cancelation.testCancel(transactionId);
        ASSERT_EQ(reversed.count(), 1);
        EXPECT_FALSE(reversed.at(0).at(0).toBool()) << "an undo that never reached the gateway told done";
        // Nothing was undone at the gateway yet, so the cancellation seen at the end must be the
        // settlement's work.
        EXPECT_EQ(gateway->undone, 0);
        const std::optional<Entities::Transaction> owing =
            UnitOfWork().Transactions()->getByChargeNSU(transactionId);
        ASSERT_TRUE(owing.has_value());
        // This mark is what keeps the money from being lost: the settlement finds the sale by it.
        // It must be written although the undo itself could not run.
        EXPECT_EQ(owing->getoperationStatus(), OperationStatus::PENDING_REVERSAL) << "the row does not owe its undo";

        // The same filter the list of waiting charges uses. A row still in that state could be
        // confirmed by the merchant, and the test sale would then be charged for real.
        const LibDataContracts::ReportResponse waiting =
            simulated.adapter->getChargesPaginated(0, 0, std::nullopt, OperationStatus::PENDING_CONFIRMATION);
        EXPECT_TRUE(waiting.charges.empty()) << "the test sale offered for the merchant's decision";

        gateway->unreachable = false;
        // The worker is driven by hand, over the same gateway and unit of work. In the cases with
        // a held PIN pad the other ticket is still alive, so the settlement has to manage without
        // the PIN pad.
        PendingTransactionsWorker settlement(*gateway, *simulated.adapter->getUnitOfWork(), {});
        // Asks the gateway and not the row, since a row marked as cancelled proves nothing about
        // the charge itself.
        const auto undone = [&] {
            const GatewayDataContracts::ChargeResponse held = gateway->getChargeById(transactionId);
            return held.charge && held.charge->chargeStatus == ChargeStatus::CANCELED;
        };
        // One pass does it. The facade's own settlement runs again once the undo has ended: when it
        // holds the sale, this pass leaves it to that one, which may have undone it at the gateway
        // and not yet written the row; the passes go on until the row tells the outcome.
        const auto settled = [&] {
            const std::optional<Entities::Transaction> row = UnitOfWork().Transactions()->getByChargeNSU(transactionId);
            return row && row->getoperationStatus() != OperationStatus::PENDING_REVERSAL;
        };
        // Each round is a full pass: collect the owing rows, then process them. The time limit of
        // ten seconds is not checked here; running out of it shows in the checks that follow.
        QTest::qWaitFor([&] {
            settlement.updatePendingTransactionsList();
            settlement.processPendingTransactions();
            return settled();
        }, 10000);
        EXPECT_TRUE(undone()) << "the R$ 1,00 stays charged at the gateway";
        // Exactly one undo, although several passes and the facade's own settlement may have met
        // the same sale.
        EXPECT_EQ(gateway->undone, 1);
        const std::optional<Entities::Transaction> row = UnitOfWork().Transactions()->getByChargeNSU(transactionId);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->getchargeStatus(), ChargeStatus::CANCELED);
        EXPECT_EQ(row->getoperationStatus(), OperationStatus::PROCESSED);
    }
}

// The activation's test sale, its undo held between the moment its row owes the undo and the
// undo's end (the test seam): a settlement pass run then, on its own thread, leaves the sale to the
// undo and sends no reversal of its own; the undo ends it, once, as the test sale's.
TEST_F(DatabaseTest, ASettlementPassDuringTheTestSalesUndoLeavesItToTheUndo)
{
    const auto gateway = std::make_shared<UnreachableGateway>();
    // The connection works here, so a settlement pass that did not respect the running undo would
    // succeed in reversing the sale and be counted.
    gateway->unreachable = false;
    zevorotest::SimulatedPaymentFacade simulated(gateway);
    ASSERT_TRUE(simulated.init());
    EventLog log;
    RecordingQRCodeFacade qr(log);
    PaymentApp app(*simulated.adapter, qr);
    RecordingAdapter recording(*simulated.facade);
    CancelationApp cancelation(recording, qr);
    cancelation.setTestSaleHold([&app] { return app.takeTestSaleHold(); });
    const QString transactionId = approvedTestSale(app);
    ASSERT_FALSE(transactionId.isEmpty());

    PendingTransactionsWorker settlement(*gateway, *simulated.adapter->getUnitOfWork(), {});
    // Both values start empty, which tells an undo that never reached the seam from a pass that
    // found 0.
    std::optional<int> undoneDuringThePass;
    std::optional<int> statusDuringThePass;
    // The seam runs inside the undo, after the row is marked and before the undo ends. The pass
    // takes a thread of its own, as a settlement would, because claims on a sale could behave
    // differently within one thread.
    cancelation.setTestUndoSeam([&] {
        std::thread pass([&] {
            settlement.updatePendingTransactionsList();
            settlement.processPendingTransactions();
        });
        // The join keeps the undo held until the pass is over. The pass must therefore skip the
        // sale and not wait for it; waiting would leave both stuck here.
        pass.join();
        // Read before the undo goes on, because afterwards the counter also includes the undo's
        // own reversal.
        undoneDuringThePass = gateway->undone.load();
        if (const std::optional<Entities::Transaction> row = UnitOfWork().Transactions()->getByChargeNSU(transactionId))
            statusDuringThePass = row->getoperationStatus();
    });
    QSignalSpy reversed(&cancelation, &CancelationApp::testCancelFinished);
    cancelation.testCancel(transactionId);
    ASSERT_EQ(reversed.count(), 1);
    ASSERT_TRUE(undoneDuringThePass.has_value()) << "the undo never reached its seam";
    EXPECT_EQ(*undoneDuringThePass, 0) << "the settlement reversed the test sale under its running undo";
    // The row still owed its undo after the pass, so the pass neither settled it nor changed its
    // state.
    EXPECT_EQ(statusDuringThePass, std::optional<int>(int(OperationStatus::PENDING_REVERSAL)));
    EXPECT_TRUE(reversed.at(0).at(0).toBool()) << "the undo told failed";
    // One reversal in total, and the recorded request below shows that it was the undo's.
    EXPECT_EQ(gateway->undone, 1) << "the test sale undone other than once";
    ASSERT_EQ(recording.requests.size(), 1u);
    EXPECT_EQ(recording.requests[0].reversionReason, 7);
    const std::optional<Entities::Transaction> row = UnitOfWork().Transactions()->getByChargeNSU(transactionId);
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(row->getisCanceled());
    EXPECT_EQ(row->getoperationStatus(), OperationStatus::PROCESSED);
}

// A point-of-sale sale left to the operator's amount, ended by the operator's X on the amount
// page: the log says the operator ended it, never that the card holder cancelled it on the PIN
// pad; the sale ends not approved with the PIN pad's "cancelled".
TEST_F(DatabaseTest, TheOperatorsXOnARequestDrivenSaleIsLoggedAsTheOperators)
{
    zevorotest::SimulatedPaymentFacade simulated;
    ASSERT_TRUE(simulated.init());
    EventLog log;
    RecordingQRCodeFacade qr(log);
    PaymentApp app(*simulated.adapter, qr);
    // Unanswered, the screens' stand-in takes the X on the page the sale opens.
    ScreenStandIn screens(app);
    struct Case
    {
        const char *what;
        PaymentType::CODE type;
        InstallmentType::CODE kind;
    };
    // The amount is 0 in both, so both open the amount page: the first for the amount alone, the
    // second also for the installment kind.
    const Case cases[] = {
        {"credit at sight", PaymentType::CREDIT, InstallmentType::NONE},
        {"credit of an unnamed kind", PaymentType::CREDIT, InstallmentType::UNDEFINED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        screens.updateRequests.clear();
        LibDataContracts::PayRequest request;
        request.amount = 0;
        request.paymentType = c.type;
        request.installmentType = c.kind;
        // A new capture for each case, so the counts of log lines below belong to this one sale.
        tarvex::test::LogCapture capture;
        const QFuture<PaymentApp::AnswerModel> future = app.pay(request);
        waitFor(future);
        const PaymentApp::AnswerModel answer = future.result();
        EXPECT_EQ(screens.updateRequests.size(), 1);
        ASSERT_EQ(answer->errors.size(), 1u) << capture.all().toStdString();
        EXPECT_EQ(answer->errors[0].errorCode, int(AbecsResult::ST_CANCEL));
        // The closing line names the result code, and 13 stands for a cancel whoever caused it.
        // The wording of that line is what tells the operator from the card holder.
        const QStringList ended = capture.lines().filter(QStringLiteral("ERROR: 13"));
        ASSERT_EQ(ended.size(), 1) << capture.all().toStdString();
        EXPECT_TRUE(ended[0].contains(QStringLiteral("operador"))) << ended[0].toStdString();
        EXPECT_FALSE(capture.all().contains(QStringLiteral("portador do cartão"))) << capture.all().toStdString();
        // The abort is noted once; the same X must not be logged again as the sale unwinds.
        EXPECT_EQ(capture.lines().filter(QStringLiteral("The operator aborted the operation on the screens")).size(), 1);
    }
}

// A second start of the screens' sale while it runs (a second click on a page whose answer was
// taken) is refused by the gate; that refusal is no end of the sale that runs, so the screens are
// not told the sale ended while it goes on to charge. The sale ends once, as it ends. A start
// refused because another operation holds the PIN pad is still told to the operator.
TEST_F(DatabaseTest, ASecondStartOfTheRunningScreenSaleIsNotItsEnd)
{
    zevorotest::SimulatedPaymentFacade simulated;
    ASSERT_TRUE(simulated.init());
    EventLog log;
    RecordingQRCodeFacade qr(log);
    PaymentApp app(*simulated.adapter, qr);
    ScreenStandIn screens(app);
    // The card payment asks for the credit's installment kind, and the screens hold the answer.
    bool asked = false;
    // The handler notes the question and gives no answer, so the sale stays open in its second
    // wait, with the PIN pad held, until the test emits the answer itself.
    screens.onUpdate = [&asked](const QVariantMap &) { asked = true; };
    QSignalSpy finished(&app, &PaymentApp::paymentFinished);
    PayRequestProvider *provider = app.getPayRequestProvider();
    provider->setAmount(1500);
    provider->setPaymentType(PaymentType::CREDIT);
    const QFuture<void> sale = app.pay();
    // The second start must come while the sale is waiting. Sent earlier, it could meet a sale
    // that has not yet reached the PIN pad.
    ASSERT_TRUE(zevorotest::waitUntil([&] { return asked; }));

    waitFor(app.pay());
    // A signal queued by the refused start is delivered now, so that the count below would see it.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0) << qPrintable(finished.isEmpty() ? QString() : finished.at(0).at(0).toString());

    // The running sale must still accept its answer: the refused start may not have closed the
    // wait or replaced the provider under it.
    emit app.updateRequestFinished(1500, PaymentType::CREDIT, InstallmentType::NONE, 1);
    waitFor(sale);
    ASSERT_EQ(finished.count(), 1);
    // An empty text is the sign of approval; a refusal or cancel comes with words for the
    // operator.
    EXPECT_EQ(finished.at(0).at(0).toString(), QString()) << "the sale is approved";

    // Obtaining a ticket also shows that the finished sale has given the PIN pad back.
    const OperationGate::TicketPtr other = simulated.adapter->beginOperation();
    ASSERT_TRUE(other);
    waitFor(app.pay());
    // One end for the sale and one for this refusal. No screen sale is running now, so the
    // operator would otherwise get no reaction to the start.
    ASSERT_EQ(finished.count(), 2);
    EXPECT_FALSE(finished.at(1).at(0).toString().isEmpty());
}

// A point-of-sale capture or increment of a pre-authorisation that the gateway refuses by an answer
// without any error (the pre-authorisation ended there): the screens are handed the terminal's
// words for it, as the point of sale is, never an end without words.
TEST_F(DatabaseTest, ACaptureOrAnIncrementRefusedWithoutWordsIsToldTheScreensInTheTerminalsWords)
{
    const auto gateway = std::make_shared<StatefulGatewaySimulator>();
    zevorotest::SimulatedPaymentFacade simulated(gateway);
    ASSERT_TRUE(simulated.init());
    EventLog log;
    RecordingQRCodeFacade qr(log);
    PaymentApp app(*simulated.adapter, qr);
    ScreenStandIn screens(app);
    QSignalSpy finished(&app, &PaymentApp::paymentFinished);
    // Runs one request-driven operation and returns it as a card response, or null if the answer
    // is of another kind, which the checks below test before reading it. The NSU links a capture
    // or increment to its pre-authorisation and is empty for the first step.
    const auto sale = [&app](PayOperationTypeEnum::CODE operation, quint64 amount, const QString &nsu) {
        LibDataContracts::PayRequest request;
        request.operationType = operation;
        request.amount = amount;
        request.paymentType = PaymentType::CREDIT;
        request.installmentType = InstallmentType::NONE;
        request.originalNsu = nsu;
        const QFuture<PaymentApp::AnswerModel> future = app.pay(request, nullptr);
        waitFor(future);
        return std::dynamic_pointer_cast<LibDataContracts::PayResponse>(future.result());
    };

    // The capture of 38000 is below the 40070 held, so the amount itself gives no reason to refuse
    // it; the refusal comes from the gateway setting.
    const struct
    {
        PayOperationTypeEnum::CODE operation;
        quint64 amount;
        const char *words;
    } cases[] = {
        {PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE, 38000, "CAPTURA NÃO REALIZADA"},
        {PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION, 1500, "INCREMENTO NÃO REALIZADO"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        // The refusal set by the round before is lifted first, and each round makes a
        // pre-authorisation of its own to work on.
        gateway->setCaptureAndIncrementRefusal(StatefulGatewaySimulator::CaptureAndIncrementRefusal::None);
        const auto held = sale(PayOperationTypeEnum::PRE_AUTHORIZATION, 40070, QString());
        ASSERT_TRUE(held && held->isApproved && *held->isApproved && held->charge);
        // From here on the gateway refuses with an answer that has no error in it, so any words
        // the screens get must have been supplied by the terminal.
        gateway->setCaptureAndIncrementRefusal(
            StatefulGatewaySimulator::CaptureAndIncrementRefusal::PreAuthorizationEndedWithoutWords);
        // The pre-authorisation has already announced its own end; clearing the spy leaves the
        // refused step's signal as the one to count.
        finished.clear();

        const auto refused = sale(c.operation, c.amount, held->charge->nsu);

        ASSERT_EQ(finished.count(), 1);
        // The screens get the terminal's words after the conversion from display form, while the
        // response keeps them as they are, hence the two different comparisons. Standard strings
        // let a failure print readable text.
        EXPECT_EQ(finished.at(0).at(0).toString().toStdString(),
                  StringUtils::fromDisplayMessage(QString::fromUtf8(c.words)).toStdString());
        // A refusal has to be a clear false. Without errors from the gateway, a null verdict would
        // leave the point of sale unsure whether the money was taken.
        ASSERT_TRUE(refused && refused->isApproved);
        EXPECT_FALSE(*refused->isApproved);
        EXPECT_TRUE(!refused->errors.empty() && refused->errors.front().message == QString::fromUtf8(c.words));
    }
}

} // namespace
