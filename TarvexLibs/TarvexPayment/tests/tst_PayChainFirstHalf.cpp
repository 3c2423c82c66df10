// The first fourteen steps of the pay chain, linked in their order and run over the device
// simulator, for a swiped, a chip, a contactless and a typed card: what they leave for the steps
// that charge the card, and how a bad request ends.

#include "PayTestFixture.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperation/AcquirerRestrictionsTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/CheckCardEventTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetAutomobileDataTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetBoardingDataTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetCardBrandTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetCardTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetPrePaymentDataTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/InitializeTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/MagneticStripeTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/SelectAcquirerTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/TypedTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/UpdateRequestTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/ValidateProductsTransactionHandler.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Steps 1 to 14, built and linked as the pay operation builds them for one run.
class FirstHalf
{
public:
    // Hands each step the parts of the fixture it works with and links the steps. Only the first
    // step receives the unit of work. The links are the addresses of this object's own members, so
    // the object has to stay in place for as long as a run lasts.
    FirstHalf(PayFixture &f, UnitOfWork &unitOfWork)
        : initialize(f.device, f.gateway, unitOfWork)
        , prePayment(f.device, f.tms)
        , cardEvent(f.device)
        , card(f.device, f.gateway)
        , brand(f.device)
        , typed(f.device)
        , boarding(f.device)
        , automobile(f.device)
        , stripe(f.device)
    {
        // A pause this step asks for returns at once, so the tests do not wait in real time.
        initialize.setSleepFunction([](std::chrono::milliseconds) {});
        initialize.setLoggerReconfiguration([] {});
        // A fixed day for the two steps that take a clock, so a card's expiry is judged alike
        // whenever the tests run. The typed card of 12/30, for example, is still in date on 15
        // March 2026.
        const QDate today(2026, 3, 15);
        typed.setClock([today] { return today; });
        stripe.setClock([today] { return today; });
        BaseHandler<PayOperationTransactionData> *link = &initialize;
        // The order of this list is the order of the chain, and the loop relies on setNext
        // returning the handler to link from next. Product validation stands in it as two objects,
        // because it needs a different successor each time: the request update the first time, the
        // typed-card step the second.
        for (BaseHandler<PayOperationTransactionData> *step :
             std::initializer_list<BaseHandler<PayOperationTransactionData> *>{
                 &prePayment, &cardEvent, &card, &brand, &validate, &update, &select, &restrictions, &validateAgain,
                 &typed, &boarding, &automobile, &stripe})
            link = link->setNext(step);
    }

    // Enters at the first step, and the links carry the state on from there. Results are left in
    // `data`. An exception from a step passes straight to the caller, which the bad-input test
    // relies on.
    void run(PayOperationTransactionData &data) { initialize.handle(data); }

    // The steps are members rather than locals of the constructor because the links point at them.
    // They go with this object, so after a temporary `FirstHalf(...).run(data)` the tests read
    // only the state and the fixture.
    InitializeTransactionHandler initialize;
    GetPrePaymentDataTransactionHandler prePayment;
    CheckCardEventTransactionHandler cardEvent;
    GetCardTransactionHandler card;
    GetCardBrandTransactionHandler brand;
    ValidateProductsTransactionHandler validate;
    UpdateRequestTransactionHandler update;
    SelectAcquirerTransactionHandler select;
    AcquirerRestrictionsTransactionHandler restrictions;
    ValidateProductsTransactionHandler validateAgain;
    TypedTransactionHandler typed;
    GetBoardingDataTransactionHandler boarding;
    GetAutomobileDataTransactionHandler automobile;
    MagneticStripeTransactionHandler stripe;
};

// The temporary program data is declared first, so it is set up before the unit of work and the
// pay fixture and removed after both.
class PayChainFirstHalf : public ::testing::Test
{
protected:
    // Both tracks are derived from the same card number, so they agree with each other. An empty
    // `aid` is what the swiped card uses; the chip tests name the application the card offers.
    static Models::CardData card(EntryType::CODE entry, const QString &pan, const QString &aid = {})
    {
        Models::CardData c;
        c.cardEntryType = entry;
        c.track1 = TestCards::track1(pan);
        c.track2 = TestCards::track2(pan);
        c.aid = aid;
        return c;
    }

    // The default of 1000 lies above the minimum of 100 that the bad-input test runs into with 99.
    static LibDataContracts::PayRequest sale(PaymentType::CODE type, quint64 amount = 1000)
    {
        LibDataContracts::PayRequest pay;
        pay.paymentType = type;
        pay.amount = amount;
        return pay;
    }

    // The size is cast to a signed type so that it compares with a plain 0 without a signedness
    // warning.
    qsizetype storedRows() const { return qsizetype(unitOfWork.Transactions()->getAll().size()); }

    TemporaryProgramData programData;
    UnitOfWork unitOfWork;
    PayFixture f;
};

TEST_F(PayChainFirstHalf, SwipedCard)
{
    f.device->setCard(card(EntryType::MAGNETIC_STRIPE, QString::fromLatin1(TestCards::visa)));
    PayOperationTransactionData &data = f.start(sale(PaymentType::CREDIT));
    FirstHalf(f, unitOfWork).run(data);

    ASSERT_EQ(data.candidates.size(), 1);
    EXPECT_EQ(data.currentProduct().label, QStringLiteral("VISA CREDITO"));
    // A stripe has no chip application, so the candidate carries no AID record. Code that follows
    // a swipe must not go through currentAid().
    EXPECT_EQ(data.candidates.first().aid, nullptr);
    EXPECT_EQ(data.payRequest.paymentType, PaymentType::CREDIT);
    // The request left the installment type open. For credit the chain settles it as NONE, while
    // the debit run further down ends with UNDEFINED.
    EXPECT_EQ(data.payRequest.installmentType, InstallmentType::NONE);
    EXPECT_EQ(data.payRequest.paymentSubType, PaymentSubType::UNDEFINED);
    EXPECT_EQ(data.cardData.cardEntryType, EntryType::MAGNETIC_STRIPE);
    EXPECT_EQ(data.cardData.brand, CardBrandEnum::VISA);
    EXPECT_EQ(data.cardData.pan, QString::fromLatin1(TestCards::visa));
    EXPECT_EQ(data.cardData.cvvMissingReason, CvvMissingReason::NOT_REQUESTED);
    EXPECT_EQ(data.magneticStripeReads, 1);
    EXPECT_TRUE(data.terminalInfo);
    EXPECT_TRUE(data.getCardResponse);
    EXPECT_TRUE(f.device->displayTexts().contains(QStringLiteral("SELECIONADO:    VISA CREDITO")));
    EXPECT_EQ(f.statuses.front(), TransactionStatus::STARTING_TRANSACTION);
    // These steps store nothing. The transaction row first appears in the online step, just before
    // the charge is sent.
    EXPECT_EQ(storedRows(), 0);
}

TEST_F(PayChainFirstHalf, ChipCard)
{
    // The simulator gets the AIDs of the same tables the steps read, so the application the card
    // offers can be matched to a product.
    f.device->loadAids(f.tables);
    f.device->setCard(card(EntryType::EMV, QString::fromLatin1(TestCards::visa), QStringLiteral("A0000000031010")));
    PayOperationTransactionData &data = f.start(sale(PaymentType::CREDIT));
    FirstHalf(f, unitOfWork).run(data);

    ASSERT_EQ(data.candidates.size(), 1);
    EXPECT_EQ(data.currentProduct().label, QStringLiteral("VISA CREDITO"));
    ASSERT_NE(data.candidates.first().aid, nullptr);
    // The table holds the AID filled up with zeros, while the card above gave only its fourteen
    // digits.
    EXPECT_EQ(data.currentAid().t1_AID, QStringLiteral("A0000000031010000000000000000000"));
    EXPECT_EQ(data.cardData.cardEntryType, EntryType::EMV);
    EXPECT_EQ(data.cardData.applicationType, PaymentType::CREDIT);
    EXPECT_EQ(data.cardData.pan, QString::fromLatin1(TestCards::visa));
    EXPECT_EQ(data.chipReads, 1);
    EXPECT_EQ(data.getCardResponse->acquirerRecords, (QMap<quint8, quint16>{{8, 1}}));
    EXPECT_TRUE(f.device->displays.empty()); // no label for a chip card
    EXPECT_EQ(storedRows(), 0);
}

TEST_F(PayChainFirstHalf, ContactlessCardAskingTheType)
{
    f.device->loadAids(f.tables);
    f.device->setCard(card(EntryType::CONTACTLESS_EMV, QString::fromLatin1(TestCards::visa),
                           QStringLiteral("A0000000032010")));
    // With ASK_USER the payment type is open at the start. The debit application on the card
    // settles it, so the request itself is changed to DEBIT and no menu is shown.
    PayOperationTransactionData &data = f.start(sale(PaymentType::ASK_USER));
    FirstHalf(f, unitOfWork).run(data);

    ASSERT_EQ(data.candidates.size(), 1);
    EXPECT_EQ(data.currentProduct().label, QStringLiteral("VISA DEBITO"));
    EXPECT_EQ(data.payRequest.paymentType, PaymentType::DEBIT);
    EXPECT_EQ(data.payRequest.installmentType, InstallmentType::UNDEFINED);
    EXPECT_EQ(data.cardData.cardEntryType, EntryType::CONTACTLESS_EMV);
    EXPECT_EQ(data.contactlessReads, 1);
    EXPECT_EQ(f.device->count("MNU"), 0); // the chip reported debit
    ASSERT_EQ(f.device->getCardRequests.size(), 1u);
    EXPECT_TRUE(f.device->getCardRequests[0].contactless);
}

TEST_F(PayChainFirstHalf, TypedCard)
{
    // The simulator hands these out in the order the step asks: card number, expiry month, expiry
    // year, security code. Another order here would put the values into the wrong fields.
    for (const char *answer : {TestCards::mastercard, "12", "30", "123"})
        f.device->queueClearData(QString::fromLatin1(answer));
    LibDataContracts::PayRequest pay = sale(PaymentType::CREDIT, 3000);
    pay.manualEntry = true;
    pay.installmentType = InstallmentType::MERCHANT;
    pay.installmentNumber = 3;
    PayOperationTransactionData &data = f.start(pay);
    FirstHalf(f, unitOfWork).run(data);

    ASSERT_EQ(data.candidates.size(), 1);
    EXPECT_EQ(data.currentProduct().label, QStringLiteral("MASTERCARD CREDITO"));
    EXPECT_EQ(data.cardData.cardEntryType, EntryType::TYPED);
    EXPECT_EQ(data.cardData.pan, QString::fromLatin1(TestCards::mastercard));
    EXPECT_EQ(data.cardData.expMonth, QStringLiteral("12"));
    EXPECT_EQ(data.cardData.expYear, QStringLiteral("30"));
    EXPECT_EQ(data.cardData.cvv, QStringLiteral("123"));
    EXPECT_EQ(data.payRequest.installmentType, InstallmentType::MERCHANT);
    EXPECT_EQ(f.device->count("GCR"), 0);
    EXPECT_NE(std::find(f.statuses.begin(), f.statuses.end(), TransactionStatus::WAITING_TYPED_CARD), f.statuses.end());
}

TEST_F(PayChainFirstHalf, BadInputEndsWithItsCodeAndTextAndStoresNothing)
{
    struct Case
    {
        const char *name;
        LibDataContracts::PayRequest pay;
        int code;
        QString display;
        // Shows how far the chain came: 0 means the request was turned down before the card was
        // asked for, 1 that the fault was found once the card was read.
        int cardReads;
    };
    LibDataContracts::PayRequest tooSmall = sale(PaymentType::CREDIT, 99);
    LibDataContracts::PayRequest euro = sale(PaymentType::CREDIT);
    // 978 is the euro in ISO 4217. The run expects it to be refused as a currency the tables do
    // not hold.
    euro.currency = 978;
    LibDataContracts::PayRequest badNsu = sale(PaymentType::CREDIT);
    badNsu.operationType = PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
    badNsu.originalNsu = QStringLiteral("12345678901");
    LibDataContracts::PayRequest tooMany = sale(PaymentType::CREDIT, 100000);
    tooMany.installmentType = InstallmentType::MERCHANT;
    tooMany.installmentNumber = 13;
    LibDataContracts::PayRequest pix = sale(PaymentType::PIX);
    // The limits lie one step away from the input: 99 against a minimum of 100, and 13
    // installments against a maximum of 12. The installment text is fitted twice, once as a
    // template holding %1 and again after the number is put in, because the spacing depends on the
    // length of the text.
    const Case cases[] = {
        {"amount under the product's minimum", tooSmall, -1980,
         StringUtils::fitPinpadDisplay("VALOR MÍNIMO:\n" + StringUtils::getCurrencyFormated(100)), 1},
        {"unknown currency", euro, -1960, pinpad(QStringLiteral("   MOEDA NÃO      RECONHECIDA")), 0},
        {"malformed original NSU", badNsu, -1968, pinpad(QStringLiteral("  OPERAÇÃO NÃO     PERMITIDA")), 0},
        {"too many installments", tooMany, -1973,
         StringUtils::fitPinpadDisplay(StringUtils::fitPinpadDisplay("NUMERO MÁXIMO PARCELAS: %1").arg(12)), 1},
        {"payment type of no product", pix, -1947,
         StringUtils::fitPinpadDisplay(QStringLiteral("MODO PIX NÃO PERMITIDO")), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case starts the command counts and the gateway's calls at zero.
        // The unit of work is shared, which does no harm while no case stores a row.
        PayFixture fixture;
        fixture.device->setCard(card(EntryType::MAGNETIC_STRIPE, QString::fromLatin1(TestCards::visa)));
        PayOperationTransactionData &data = fixture.start(c.pay);
        const auto error = thrown<Exception>([&] { FirstHalf(fixture, unitOfWork).run(data); });
        // Stops here if nothing was thrown, since the lines below read through `error`.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->displayMessage(), c.display);
        EXPECT_EQ(fixture.device->count("GCR"), c.cardReads);
        EXPECT_TRUE(fixture.gateway->calls.isEmpty());
        EXPECT_EQ(storedRows(), 0);
    }
}

TEST_F(PayChainFirstHalf, CardValuesNeverLogged)
{
    // Must exist before the chain runs, or what the steps log would be missed.
    LogCapture log;
    for (const char *answer : {TestCards::mastercard, "12", "30", "731"})
        f.device->queueClearData(QString::fromLatin1(answer));
    LibDataContracts::PayRequest pay = sale(PaymentType::CREDIT);
    pay.manualEntry = true;
    PayOperationTransactionData &data = f.start(pay);
    FirstHalf(f, unitOfWork).run(data);
    // Shows that the code really reached the state. Without this the two searches of the log could
    // pass merely because nothing had been typed.
    EXPECT_EQ(data.cardData.cvv, QStringLiteral("731"));
    EXPECT_FALSE(log.contains(QStringLiteral("555555")));
    EXPECT_FALSE(log.contains(QStringLiteral("731")));
}

} // namespace
