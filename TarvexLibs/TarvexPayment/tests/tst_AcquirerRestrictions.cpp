// The acquirer-restrictions step: which of the product's restrictions fits the card, the amount
// and installment limits, the acquirer's own refusals and their order.

#include "PayTestFixture.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperation/AcquirerRestrictionsTransactionHandler.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using TmsDataContracts::TransactionRestriction;

// The amount and installment limits stay at the defaults of the type, so a case built from this
// alone tests only whether the restriction fits.
TransactionRestriction restriction(PaymentType::CODE type, InstallmentType::CODE installments = InstallmentType::NONE,
                                   bool applyToAll = false)
{
    TransactionRestriction r;
    r.applyToAll = applyToAll;
    r.paymentType = type;
    r.installmentType = installments;
    return r;
}

// Works on its own copy, so a shared base such as merchant can be given new limits row by row.
// Every call rewrites all six limits; those not passed take the defaults here, not the base's
// values. The two maximums treat 0 differently: as an amount it means no limit, but per
// installment it refuses every plan, which is why maxPer defaults to the largest value.
TransactionRestriction limits(TransactionRestriction r, quint64 minAmount, quint64 maxAmount, quint8 minN = 0,
                              quint8 maxN = 12, quint64 minPer = 0, quint64 maxPer = UINT64_MAX)
{
    r.minTransactionAmount = minAmount;
    r.maxTransactionAmount = maxAmount;
    r.minInstallmentNumber = minN;
    r.maxInstallmentNumber = maxN;
    r.minInstallmentAmount = minPer;
    r.maxInstallmentAmount = maxPer;
    return r;
}

// The expected texts go through the currency formatter, so the rows give cents and do not depend
// on how money is written.
QString money(quint64 cents)
{
    return StringUtils::getCurrencyFormated(qint64(cents));
}

// Rows fill the members by position, so a new member has to go at the end with a default, or every
// row below shifts.
struct Case
{
    const char *name;
    std::vector<TransactionRestriction> restrictions;
    PaymentType::CODE card; // the card's application type, also the request's payment type
    InstallmentType::CODE installmentType;
    quint8 installments;
    quint64 amount;
    // Expected:
    int code;
    // Left empty when the error is given no text of its own. The display then falls back to the
    // text of the code, which a separate test checks.
    QString display; // as given to the error
    QString description;
    EntryType::CODE entry = EntryType::EMV;
    bool allowIssuer = true;
    bool allowContactlessMagnetic = false;
};

TEST(AcquirerRestrictionsTable, RestrictionAndRequestToRefusal)
{
    const auto C = PaymentType::CREDIT;
    const auto D = PaymentType::DEBIT;
    const auto V = PaymentType::VOUCHER;
    const auto NONE = InstallmentType::NONE;
    const auto MER = InstallmentType::MERCHANT;
    const auto ISS = InstallmentType::ISSUER;
    const QString notSupported = QStringLiteral("Transaction not supported.");
    // Plans of 2 to 6 installments of 334 to 100000 cents each, with no limit on the total. The
    // amount per installment is an integer division: 1000 in 3 gives 333, one cent under the
    // minimum, although the exact share is 333.33. The row with a minimum of 333 accepts the same
    // plan.
    const TransactionRestriction merchant = limits(restriction(C, MER), 0, 0, 2, 6, 334, 100000);
    // Each refusal row breaks the rule it is about, and some show the order too. In the
    // apply-to-all row, the voucher restriction stands first with a minimum of 500, so a debit of
    // 100 is refused although the debit restriction behind it would accept it. Seven installments
    // of 10000 come to 1428 each, inside the per-installment range, so only the count can refuse
    // them. A minimum of 0 installments is raised to 1, which keeps a count of zero away from the
    // division.
    const Case cases[] = {
        // Which restriction fits.
        {"debit card fits a voucher restriction", {restriction(V)}, D, NONE, 0, 1000, 0, {}, {}},
        {"voucher card does not fit a debit restriction", {restriction(D)}, V, NONE, 0, 1000, -1980,
         "VOUCHER NÃO PERMITIDO", notSupported},
        {"debit without a fitting restriction", {restriction(C)}, D, NONE, 0, 1000, -1980, "DÉBITO NÃO PERMITIDO",
         notSupported},
        {"credit merchant fits only merchant", {restriction(C, NONE)}, C, MER, 2, 1000, -1980,
         "CRÉDITO S/JUROS NÃO PERMITIDO", notSupported},
        {"credit cash without a cash restriction", {restriction(C, MER)}, C, NONE, 0, 1000, -1980,
         "CRÉDITO À VISTA NÃO PERMITIDO", notSupported},
        {"credit issuer without an issuer restriction", {restriction(C, MER)}, C, ISS, 2, 1000, -1980,
         "CRÉDITO C/JUROS NÃO PERMITIDO", notSupported},
        {"credit with an undefined plan", {restriction(C, MER)}, C, InstallmentType::UNDEFINED, 2, 1000, -1980, "",
         notSupported},
        {"other card types never fit", {restriction(PaymentType::PIX)}, PaymentType::PIX, NONE, 0, 1000, -1980, "",
         notSupported},
        {"an earlier apply-to-all wins", {limits(restriction(V, NONE, true), 500, 0), restriction(D)}, D, NONE, 0, 100,
         -1980, "VALOR MÍNIMO:\n" + money(500),
         "Transaction amount (100) smaller than accepted. Minimum amount (500) "},
        // Amounts (every payment type).
        {"amount at the minimum", {limits(restriction(D), 100, 5000)}, D, NONE, 0, 100, 0, {}, {}},
        {"one cent under the minimum", {limits(restriction(D), 100, 5000)}, D, NONE, 0, 99, -1980,
         "VALOR MÍNIMO:\n" + money(100), "Transaction amount (99) smaller than accepted. Minimum amount (100) "},
        {"amount at the maximum", {limits(restriction(D), 100, 5000)}, D, NONE, 0, 5000, 0, {}, {}},
        {"one cent over the maximum", {limits(restriction(D), 100, 5000)}, D, NONE, 0, 5001, -1980,
         "VALOR MÁXIMO:\n" + money(5000), "Maximum transaction amount (5000) exceeded."},
        {"maximum 0 is no maximum", {limits(restriction(D), 100, 0)}, D, NONE, 0, 99999999, 0, {}, {}},
        // Installments (credit with a plan only).
        {"debit ignores installment limits", {limits(restriction(D), 0, 0, 2, 6)}, D, NONE, 0, 1000, 0, {}, {}},
        {"cash credit ignores installment limits", {limits(restriction(C), 0, 0, 2, 6)}, C, NONE, 0, 1000, 0, {}, {}},
        {"issuer plan refused by the acquirer", {restriction(C, ISS)}, C, ISS, 2, 1000, -1975, "",
         "Issuer installment not allowed for acquirer 999.", EntryType::EMV, false},
        {"too few", {merchant}, C, MER, 1, 1000, -1972,
         StringUtils::fitPinpadDisplay("NUMERO MÍNIMO PARCELAS: %1").arg(2),
         "Installment number (1) smaller than accepted. Minimum installment number (2)"},
        {"zero installments refused, never divided", {limits(restriction(C, MER), 0, 0, 0, 6)}, C, MER, 0, 1000,
         -1972, StringUtils::fitPinpadDisplay("NUMERO MÍNIMO PARCELAS: %1").arg(1),
         "Installment number (0) smaller than accepted. Minimum installment number (1)"},
        {"at the minimum number", {limits(merchant, 0, 0, 2, 6, 0, 100000)}, C, MER, 2, 1000, 0, {}, {}},
        {"at the maximum number", {limits(merchant, 0, 0, 2, 3, 0, 100000)}, C, MER, 3, 1000, 0, {}, {}},
        {"too many", {merchant}, C, MER, 7, 10000, -1973,
         StringUtils::fitPinpadDisplay("NUMERO MÁXIMO PARCELAS: %1").arg(6), "Maximum installment number (6) exceeded."},
        {"per installment truncated under the minimum", {merchant}, C, MER, 3, 1000, -1970,
         "PARCELA MÍNIMA:\n" + money(334),
         "Installment amount (333) smaller than accepted. Minimum installment amount (334)"},
        {"per installment at the minimum", {limits(merchant, 0, 0, 2, 6, 333, 100000)}, C, MER, 3, 1000, 0, {}, {}},
        {"per installment over the maximum", {limits(merchant, 0, 0, 2, 6, 0, 300)}, C, MER, 3, 1000, -1971,
         "PARCELA MÁXIMA:\n" + money(300), "Maximum installment amount (300) exceeded."},
        {"maximum per installment 0 refuses every plan", {limits(merchant, 0, 0, 2, 6, 0, 0)}, C, MER, 2, 2, -1971,
         "PARCELA MÁXIMA:\n" + money(0), "Maximum installment amount (0) exceeded."},
        // Contactless stripe, checked last.
        {"contactless stripe refused by the acquirer", {restriction(D)}, D, NONE, 0, 1000, -1952, "",
         "Magnetic stripe cards are not supported as contactless.", EntryType::CONTACTLESS_MAGNETIC_STRIPE},
        {"contactless stripe accepted by the acquirer", {restriction(D)}, D, NONE, 0, 1000, 0, {}, {},
         EntryType::CONTACTLESS_MAGNETIC_STRIPE, true, true},
        {"amount refused before the contactless check", {limits(restriction(D), 2000, 0)}, D, NONE, 0, 1000, -1980,
         "VALOR MÍNIMO:\n" + money(2000), "Transaction amount (1000) smaller than accepted. Minimum amount (2000) ",
         EntryType::CONTACTLESS_MAGNETIC_STRIPE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per row, so the restrictions and acquirer settings of one case cannot leak
        // into the next.
        PayFixture f;
        // Taken by reference: the restrictions set below must land in the tables that the step
        // reads, not in a copy.
        TmsDataContracts::Product &product = f.product(QStringLiteral("VISA CREDITO"));
        product.transactionRestrictions = c.restrictions;
        // A number that stands out, because the description of the refused issuer plan quotes it:
        // "not allowed for acquirer 999".
        f.table().acquirer = AcquirerEnum::CODE(999);
        f.table().acquirerRestrictions.allowIssuerInstallmentType = c.allowIssuer;
        f.table().acquirerRestrictions.allowContactlessMagnetic = c.allowContactlessMagnetic;
        LibDataContracts::PayRequest pay;
        pay.paymentType = c.card;
        pay.installmentType = c.installmentType;
        pay.installmentNumber = c.installments;
        pay.amount = c.amount;
        PayOperationTransactionData &data = f.start(pay);
        // The candidate ties the card to the product prepared above, and so to the restrictions
        // under test.
        data.candidates = {f.candidate(QStringLiteral("VISA CREDITO"))};
        // The card's type is set apart from the request's, since the step works with what the card
        // data says once the card is known.
        data.cardData.applicationType = c.card;
        data.cardData.cardEntryType = c.entry;

        const auto error = thrown<Exception>([&] { AcquirerRestrictionsTransactionHandler().handleRequest(data); });
        // No exception counts as code 0. A row that expected a refusal fails here and then leaves
        // the loop body, so the missing error is not dereferenced below.
        EXPECT_EQ(error ? error->code : 0, c.code);
        if (!error)
            continue;
        EXPECT_EQ(error->displayText, c.display);
        EXPECT_EQ(error->descriptionText, c.description);
        // These refusals leave the operator text unset; the detail is in the description.
        EXPECT_TRUE(error->operatorText.isEmpty());
    }
}

TEST(AcquirerRestrictionsTable, EmptyDisplayShowsTheCodesText)
{
    // The three codes whose rows above have an empty display. The runs of spaces belong to the
    // expected texts, so they must not be tidied up.
    const std::pair<int, const char *> fixed[] = {
        {-1980, " TIPO PAGAMENTO  NÃO PERMITIDO"}, {-1975, "PARCELAMENTO COM JUROS INVÁLIDO"},
        {-1952, "   CARTÃO NÃO      SUPORTADO"},
    };
    for (const auto &[code, text] : fixed)
        EXPECT_EQ(Exception(Exception::CODE(code)).displayMessage(), pinpad(QString::fromUtf8(text)));
}

TEST(AcquirerRestrictionsTable, UnknownCardTypeWarnsPerRestriction)
{
    LogCapture log;
    PayFixture f;
    // Two restrictions, neither of which can fit, so the step has to look at both before it gives
    // up.
    f.product(QStringLiteral("VISA CREDITO")).transactionRestrictions = {restriction(PaymentType::CREDIT),
                                                                        restriction(PaymentType::DEBIT)};
    PayOperationTransactionData &data = f.start();
    data.candidates = {f.candidate(QStringLiteral("VISA CREDITO"))};
    // Set after start, so the card's type is PIX whatever the default request carries.
    data.cardData.applicationType = PaymentType::PIX;
    // An unknown type ends like any card without a fitting restriction, with -1980. Only the
    // warnings tell the two apart.
    EXPECT_EQ(thrownCode([&] { AcquirerRestrictionsTransactionHandler().handleRequest(data); }), -1980);
    // The count ties the warning to each restriction examined: two restrictions, two lines. Moving
    // the type check out of the search would change it to one.
    EXPECT_EQ(log.lines(QtWarningMsg).count(QStringLiteral("transactionData.cardData.applicationType: PIX return false")),
              2);
}

} // namespace
