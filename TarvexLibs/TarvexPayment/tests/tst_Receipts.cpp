// The printed receipts: local tags filled in, lines fitted to 38 columns, the DOC TEF and
// version lines, and the short cardholder copy.

#include "PaymentStateFixture.h"

#include "TarvexPayment/Controller/Core/Mapping.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/Operations/Receipt.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TestSupport/LogCapture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace tarvex;
using test::PaymentState;

namespace {

// Checks the receipt lines built from a gateway charge, for payments and cancellations, in full
// and in the short cardholder form. Most tests start from the same chip charge, change the few
// fields they are about and compare the printed lines. Gateway lines have their $ tags replaced
// and are fitted to the printer's width, then the DOC TEF and version lines close the copy; this
// helper pads an expected line to that width. Building a payment's merchant copy can also change
// the charge, and the version line depends on process-wide state, which the fixture saves and
// restores.
QString pad(const char *text)
{
    return QString::fromUtf8(text).leftJustified(38, QLatin1Char(' '));
}

// The text has 18 characters, so centring leaves 10 spaces on each side. The number is the nsu of
// chipCharge(), not its transaction id.
const QString kDocTefLine = QStringLiteral("          DOC TEF: 000000042          ");
// The six characters of the version sit at the right edge: 32 + 6 = 38. This is the line expected
// while the application version is empty.
const QString kVersionLine = QString(32, QLatin1Char(' ')) + QStringLiteral("1.5.10");

// Every receipt test runs without an application version unless it sets one.
class ReceiptTest : public ::testing::Test
{
protected:
    // The old version must be saved before it is cleared. Without the clearing, a version set
    // elsewhere in the process would be printed in place of the one in kVersionLine.
    void SetUp() override
    {
        m_version = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(QString());
    }
    // Runs even when an assertion ended the test early, so a version set inside a test does not
    // reach the next one.
    void TearDown() override { QCoreApplication::setApplicationVersion(m_version); }

    QString m_version;
};

// Builds a new charge on each call, so a test may change its own without affecting others. Several
// expectations depend on these values, so changing one here means recalculating the lines that
// print it.
std::shared_ptr<GatewayDataContracts::Charge> chipCharge()
{
    auto charge = std::make_shared<GatewayDataContracts::Charge>();
    charge->nsu = QStringLiteral("000000042");
    GatewayDataContracts::TransactionResult &t = charge->transactions;
    t.acquirer = AcquirerEnum::STONE;
    t.paymentType = PaymentType::CREDIT;
    t.installmentType = InstallmentType::ISSUER;
    t.installmentNumber = 6;
    // The amount is in cents: the short copy prints it as R$ 1.234,56.
    t.amount = 123456;
    // Sixteen digits, longer than the twelve that the short copy prints after NSU=.
    t.transactionId = QStringLiteral("1234567890123456");
    // Half past eleven at night in UTC: a shift to a time zone an hour ahead would print
    // 16/01/2024, while the short copy is expected to show 15/01/2024.
    t.creationDateTime = QStringLiteral("2024-01-15T23:30:00.000Z");
    t.card.cardNumber = QStringLiteral("411111******1234");
    t.card.brand = CardBrandEnum::VISA;
    t.card.entryMode = EntryType::EMV;
    t.card.aid = QStringLiteral("A0000000031010");
    // First GENERATE AC: cryptogram 1111..., label "VISA CREDIT"; second: cryptogram 2222...
    t.card.tarvexEmvTags1Ac = QStringLiteral("9F26081111111111111111500B5649534120435245444954");
    // The two lists hold different cryptograms, so a receipt shows which one it used. After tag
    // 9F26, the 08 counts eight bytes, which are the sixteen digits printed.
    t.card.tarvexEmvTags2Ac = QStringLiteral("9F26082222222222222222");
    // Covers each tag, a document number for the short copy to find, one line of 45 characters
    // that must be cut and one of 10 that must be padded.
    t.merchantReceipt = {
        QStringLiteral("$BRAND"),
        QStringLiteral("CARTAO: $PAN"),
        QStringLiteral("AID: $AID"),
        QStringLiteral("ARQC: $ARQC"),
        QStringLiteral("APP: $LABEL"),
        QStringLiteral("DOC=654321 AUT=A1B2C3"),
        QStringLiteral("UMA LINHA DE QUARENTA E CINCO CARACTERES ...."),
        QStringLiteral("CURTA ...."),
    };
    t.cardholderReceipt = {QStringLiteral("VIA DO CLIENTE $BRAND"), QStringLiteral("CARTAO: $PAN")};
    return charge;
}

TEST_F(ReceiptTest, MerchantCopyOfAChipPayment)
{
    PaymentState state;
    state.data.charge = chipCharge();
    // The title has 12 characters and gets 13 spaces on both sides. The é counts as one character
    // although it takes two bytes in UTF-8, so widths must be measured in characters. The
    // cryptogram is that of the second list.
    const QStringList expected = {
        QStringLiteral("             Visa Crédito             "),
        pad("CARTAO: 411111******1234"),
        pad("AID: A0000000031010"),
        pad("ARQC: 2222222222222222"),
        pad("APP: VISA CREDIT"),
        pad("DOC=654321 AUT=A1B2C3"),
        QStringLiteral("UMA LINHA DE QUARENTA E CINCO CARACTER"),
        QStringLiteral("CURTA ....                            "),
        kDocTefLine,
        kVersionLine,
    };
    EXPECT_EQ(Receipt::Payment::getMerchantVia(state.data), expected);
    // Measures the expected lines themselves, so a miscounted space in a literal is reported as
    // such.
    for (const QString &line : expected)
        EXPECT_EQ(line.size(), 38) << line.toStdString();
}

// Whatever length the card number has and however the gateway sends it, the receipts, the
// stored row and the cancellation's answer show at most its first six and last four digits.
TEST_F(ReceiptTest, CardNumbersOfEveryLengthShowAtMostTheirMask)
{
    // Keeps the two sources of the number apart, since the terminal's reading can be in clear
    // while the gateway's is already masked.
    struct Case
    {
        const char *name;
        QString read;    // the number the terminal read
        QString gateway; // the number in the gateway's answer
    };
    // The shortest number is the tightest case: of 11 digits, six and four may show, which leaves
    // just one to hide.
    const Case cases[] = {
        {"11 digits", "12345678901", "12345678901"},
        {"13 digits", "4222222222222", "4222222222222"},
        {"15 digits", "378282246310005", "378282246310005"},
        {"16 digits", "4111111111111111", "4111111111111111"},
        {"19 digits", "6011000990139424123", "6011000990139424123"},
        {"already masked", "4111111111111111", "411111******1111"},
    };
    const auto digitsOf = [](const QString &text) {
        QString digits;
        for (const QChar c : text)
            if (c.isDigit())
                digits += c;
        return digits;
    };
    // Cuts off the seven characters of "CARTAO:" and trims, which works both for the padded line
    // of the full copy and for the right-aligned one of the short copy. When no such line exists
    // it returns a marker, not an empty text, because the loop below skips empty texts and would
    // hide the loss.
    const auto cardText = [](const QStringList &lines) {
        for (const QString &line : lines)
            if (line.startsWith(QStringLiteral("CARTAO:")))
                return line.mid(7).trimmed();
        return QStringLiteral("<no card line>");
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaymentState state;
        state.data.charge = chipCharge();
        state.data.charge->transactions.card.cardNumber = c.gateway;
        state.data.cardData.pan = c.read;

        Entities::Transaction row;
        Mapping::toTransactionEntity(state.data, row);
        GatewayDataContracts::CancelResponse cancelled;
        cancelled.canceled = true;
        // The cancellation gets its own copy of the charge, taken before the receipts are built,
        // so nothing they do to the original can mask the number for it.
        cancelled.charge = std::make_shared<GatewayDataContracts::Charge>(*state.data.charge);
        LibDataContracts::CancelResponse answer;
        Mapping::toCancelResponse(cancelled, answer);
        // The answer's charge is dereferenced in the table below, so the test has to stop here if
        // it is null.
        ASSERT_TRUE(answer.charge);

        const std::pair<const char *, QString> shown[] = {
            {"receipt", cardText(Receipt::Payment::getMerchantVia(state.data))},
            {"short receipt", cardText(Receipt::Payment::getCardholderVia(state.data, true))},
            {"stored row", row.getmaskedPan()},
            {"cancellation answer", answer.charge->cardNumber},
        };
        for (const auto &[where, text] : shown) {
            SCOPED_TRACE(where);
            EXPECT_LE(digitsOf(text).size(), 10) << text.toStdString();
            // An empty text reveals nothing and has no first six or last four digits to compare.
            if (text.isEmpty())
                continue;
            EXPECT_EQ(text.left(6), c.read.left(6)) << text.toStdString();
            EXPECT_EQ(text.right(4), c.read.right(4)) << text.toStdString();
            // Looks at what lies between the first six and last four characters: for 16 characters
            // that is the six from position 6, and no digit may be among them.
            EXPECT_TRUE(digitsOf(text.mid(6, text.size() - 10)).isEmpty()) << text.toStdString();
        }
        // The stored row is held to the mask of the number the terminal read, so it cannot pass
        // merely by being empty.
        EXPECT_EQ(row.getmaskedPan(), StringUtils::maskPAN(c.read));
    }
}

TEST_F(ReceiptTest, FinishChipCryptogramReachesBothCopies)
{
    PaymentState state;
    state.data.charge = chipCharge();
    state.data.charge->transactions.cardholderReceipt = {QStringLiteral("ARQC: $ARQC")};
    state.data.finishChipResponse = std::make_unique<FinishChipResponse>();
    // A third cryptogram, different from both lists of the charge, shows that the finish-chip
    // answer takes precedence.
    state.data.finishChipResponse->filteredEmvData = EmvTags(QStringLiteral("9F26083333333333333333"));

    EXPECT_EQ(Receipt::Payment::getMerchantVia(state.data).at(3), pad("ARQC: 3333333333333333"));
    // Building the merchant copy writes the finish-chip tags into the charge itself. This is a
    // lasting side effect, so anything that reads the charge later sees the new cryptogram.
    EXPECT_EQ(state.data.charge->transactions.card.tarvexEmvTags2Ac, QStringLiteral("9F26083333333333333333"));
    EXPECT_EQ(Receipt::Payment::getCardholderVia(state.data, false).first(), pad("ARQC: 3333333333333333"));
}

TEST_F(ReceiptTest, TagReplacementEdgeCases)
{
    // Runs the same five lines each time, so index 0 is the brand, 1 the label, 2 the cryptogram,
    // 3 the AID and 4 the card number in the checks below.
    auto linesFor = [](const GatewayDataContracts::Charge &charge, const TmsDataContracts::Product *product) {
        QStringList lines = {QStringLiteral("$BRAND"), QStringLiteral("APP: $LABEL"), QStringLiteral("ARQC: $ARQC"),
                             QStringLiteral("AID: $AID"), QStringLiteral("CARTAO: $PAN")};
        return replaceReceiptTags(lines, charge, product);
    };

    // No tag 50: the preferred name (9F12, "MASTERCARD") stands in; no second list: the first
    // list's cryptogram.
    GatewayDataContracts::Charge charge = *chipCharge();
    charge.transactions.card.tarvexEmvTags1Ac = QStringLiteral("9F260811111111111111119F120A4D415354455243415244");
    charge.transactions.card.tarvexEmvTags2Ac.clear();
    QStringList lines = linesFor(charge, nullptr);
    // With no product given, the title falls back to the name of the card brand: 17 + 4 + 17
    // characters.
    EXPECT_EQ(lines.at(0), QStringLiteral("                 VISA                 "));
    EXPECT_EQ(lines.at(1), pad("APP: MASTERCARD"));
    EXPECT_EQ(lines.at(2), pad("ARQC: 1111111111111111"));

    // A label ends at its first zero byte; missing tags give empty values.
    charge.transactions.card.tarvexEmvTags1Ac = QStringLiteral("500756495341000000");
    // The length 07 covers the four letters of VISA and three zero bytes, which must not be
    // printed. There is no 9F26 in either list, so $ARQC is replaced by nothing instead of being
    // left on the paper.
    lines = linesFor(charge, nullptr);
    EXPECT_EQ(lines.at(1), pad("APP: VISA"));
    EXPECT_EQ(lines.at(2), pad("ARQC: "));

    // A swiped card: the chip tags stay as they are; a number sent in clear is masked.
    charge.transactions.card.entryMode = EntryType::MAGNETIC_STRIPE;
    charge.transactions.card.cardNumber = QString::fromLatin1(test::kPan);
    lines = linesFor(charge, nullptr);
    EXPECT_EQ(lines.at(1), pad("APP: $LABEL"));
    EXPECT_EQ(lines.at(2), pad("ARQC: $ARQC"));
    // The charge still holds an AID, yet the tag stays: the entry mode decides whether chip tags
    // are replaced, not whether a value exists.
    EXPECT_EQ(lines.at(3), pad("AID: $AID"));
    EXPECT_EQ(lines.at(4), pad("CARTAO: 411111******1234"));

    // No card number: $PAN stays too.
    charge.transactions.card.cardNumber.clear();
    EXPECT_EQ(linesFor(charge, nullptr).at(4), pad("CARTAO: $PAN"));

    // A long product label is not cut by the centring but by the 38 columns.
    TmsDataContracts::Product longLabel;
    longLabel.label = QStringLiteral("CARTAO DE CREDITO INTERNACIONAL PLATINUM");
    // The label has 40 characters, so its last two are lost. It also shows that a product's label
    // takes the place of the brand name.
    EXPECT_EQ(linesFor(charge, &longLabel).at(0), QStringLiteral("CARTAO DE CREDITO INTERNACIONAL PLATIN"));
}

TEST_F(ReceiptTest, CopiesWithoutGatewayLinesHoldOnlyTheClosingLines)
{
    PaymentState state;
    state.data.charge = chipCharge();
    state.data.charge->transactions.merchantReceipt.clear();
    state.data.charge->transactions.cardholderReceipt.clear();
    EXPECT_EQ(Receipt::Payment::getMerchantVia(state.data), QStringList({kDocTefLine, kVersionLine}));
    // Even when the short form is asked for, a charge without gateway lines does not get the five
    // short lines.
    EXPECT_EQ(Receipt::Payment::getCardholderVia(state.data, true), QStringList({kDocTefLine, kVersionLine}));

    // The host's own version, right-aligned.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.1"));
    // Five characters need 33 spaces, one more than the six of kVersionLine, so the padding
    // follows the length of the version.
    EXPECT_EQ(Receipt::Payment::getMerchantVia(state.data).last(), QString(33, QLatin1Char(' ')) + QStringLiteral("2.0.1"));

    // No charge at all: nothing to print.
    state.data.charge.reset();
    // Without a charge even the closing lines are left out, so an empty list means that there is
    // nothing to print.
    EXPECT_TRUE(Receipt::Payment::getMerchantVia(state.data).isEmpty());
}

TEST_F(ReceiptTest, ShortCardholderCopy)
{
    PaymentState state;
    state.data.charge = chipCharge();
    state.data.charge->transactions.card.brand = CardBrandEnum::MASTERCARD;
    state.data.charge->transactions.card.cardNumber = QStringLiteral("545301******0019");
    // Each line fills 38 columns exactly. DOC comes from the merchant lines, NSU is the first
    // twelve characters of the transaction id, and DOC TEF is the charge's nsu, so three different
    // numbers appear on one copy.
    const QStringList expected = {
        QStringLiteral("        STONE - VIA DO CLIENTE        "),
        QStringLiteral("   MASTERCARD - PARCELADO COM JUROS   "),
        QStringLiteral("CARTAO:               545301******0019"),
        QStringLiteral("DOC=654321 NSU=123456789012 15/01/2024"),
        QStringLiteral("VALOR:                     R$ 1.234,56"),
        kDocTefLine,
        kVersionLine,
    };
    EXPECT_EQ(Receipt::Payment::getCardholderVia(state.data, true), expected);
}

TEST_F(ReceiptTest, ShortCopyOperationTexts)
{
    struct Case
    {
        PaymentType::CODE paymentType;
        InstallmentType::CODE installmentType;
        quint8 installments;
        Receipt::OPERATION operation;
        bool preAuthorization;
        // Empty: the gateway's full cardholder lines come back.
        const char *text;
    };
    // Installment wording needs both an installment type and more than one installment: NONE with
    // 5 and MERCHANT with 1 both read as a single payment. Pre-authorization changes the credit
    // texts but not the debit one, and a cancellation gives its own text whatever the payment
    // type.
    const Case cases[] = {
        {PaymentType::CREDIT, InstallmentType::ISSUER, 6, Receipt::PAYMENT, false, "PARCELADO COM JUROS"},
        {PaymentType::CREDIT, InstallmentType::MERCHANT, 3, Receipt::PAYMENT, false, "PARCELADO SEM JUROS"},
        {PaymentType::CREDIT, InstallmentType::MERCHANT, 3, Receipt::PAYMENT, true, "PRE. PARC. S/ JUROS"},
        {PaymentType::CREDIT, InstallmentType::ISSUER, 3, Receipt::PAYMENT, true, "PRE. PARC. C/ JUROS"},
        {PaymentType::CREDIT, InstallmentType::NONE, 1, Receipt::PAYMENT, true, "PRE-AUTORIZACAO"},
        {PaymentType::CREDIT, InstallmentType::NONE, 5, Receipt::PAYMENT, false, "CREDITO A VISTA"},
        {PaymentType::CREDIT, InstallmentType::MERCHANT, 1, Receipt::PAYMENT, false, "CREDITO A VISTA"},
        {PaymentType::DEBIT, InstallmentType::NONE, 0, Receipt::PAYMENT, true, "DEBITO A VISTA"},
        {PaymentType::VOUCHER, InstallmentType::NONE, 0, Receipt::PAYMENT, false, "VALE"},
        {PaymentType::PIX, InstallmentType::NONE, 0, Receipt::CANCELATION, false, "CANCELAMENTO"},
        {PaymentType::PIX, InstallmentType::NONE, 0, Receipt::PAYMENT, false, ""},
        {PaymentType::CREDIT, InstallmentType::NONE, 0, static_cast<Receipt::OPERATION>(2), false, ""},
    };
    for (const Case &c : cases) {
        // The installment count is an eight-bit number, which a stream would print as a character,
        // hence the cast to int.
        SCOPED_TRACE(testing::Message() << c.paymentType << "/" << c.installmentType << "/" << int(c.installments)
                                        << "/" << c.operation << "/" << c.preAuthorization);
        auto charge = chipCharge();
        charge->transactions.paymentType = c.paymentType;
        charge->transactions.installmentType = c.installmentType;
        charge->transactions.installmentNumber = c.installments;
        const QStringList lines = Receipt::getShortReceiptCardHoldVia(charge, c.operation, c.preAuthorization);
        if (*c.text == '\0') {
            // The lines come back untouched, with $BRAND and $PAN still in them; this function
            // does not replace tags.
            EXPECT_EQ(lines, charge->transactions.cardholderReceipt);
        } else {
            // Five lines only: DOC TEF and the version are added by getCardholderVia, which
            // returns seven.
            ASSERT_EQ(lines.size(), 5);
            EXPECT_EQ(lines.at(1).trimmed(), QStringLiteral("VISA - ") + QString::fromLatin1(c.text));
        }
    }
}

TEST_F(ReceiptTest, ShortCopyOddValues)
{
    auto charge = chipCharge();
    charge->transactions.acquirer = AcquirerEnum::UNDEFINED;
    charge->transactions.card.brand = CardBrandEnum::UNDEFINED;
    charge->transactions.creationDateTime = QStringLiteral("not a date");
    charge->transactions.transactionId = QStringLiteral("77");
    charge->transactions.merchantReceipt = {QStringLiteral("NO DOCUMENT")};
    charge->transactions.amount = 5;
    const QStringList lines = Receipt::getShortReceiptCardHoldVia(charge, Receipt::PAYMENT, false);
    ASSERT_EQ(lines.size(), 5);
    // An unknown acquirer leaves its place empty and the separator stays. The text has 17
    // characters, and of the 21 spaces left the odd one goes to the right.
    EXPECT_EQ(lines.at(0), QString(10, QLatin1Char(' ')) + QStringLiteral(" - VIA DO CLIENTE") + QString(11, QLatin1Char(' ')));
    // Values that are absent or short keep their width: six spaces for the document and ten after
    // 77, which fill the twelve of NSU. A date that cannot be read adds nothing, so the line ends
    // after 28 characters.
    EXPECT_EQ(lines.at(3), QStringLiteral("DOC=       NSU=77           "));
    // Five cents must keep the leading zeros of both parts, giving 0,05.
    EXPECT_EQ(lines.at(4), QStringLiteral("VALOR:") + QString(25, QLatin1Char(' ')) + QStringLiteral("R$ 0,05"));
    // No no-break space reaches the printer.
    EXPECT_FALSE(lines.at(4).contains(QChar(0x00A0)));
}

TEST_F(ReceiptTest, DocumentNumberFromTheMerchantLines)
{
    struct Case
    {
        QStringList lines;
        const char *doc;
    };
    // At most six characters after the first DOC= are taken, whatever they are. "X DOC=123" and
    // "456" join to "X DOC=123 456", which gives "123 45"; a text that ends sooner gives a shorter
    // result, as with "12".
    const Case cases[] = {
        {{QStringLiteral("LOJA"), QStringLiteral("DOC=123456 AUT=1")}, "123456"},
        {{QStringLiteral("NSU 1"), QStringLiteral("DOC=12")}, "12"},
        // The lines are joined with one space before the search.
        {{QStringLiteral("X DOC=123"), QStringLiteral("456")}, "123 45"},
        {{QStringLiteral("DOC=111111"), QStringLiteral("DOC=222222")}, "111111"},
        {{QStringLiteral("SEM DOCUMENTO")}, ""},
        {{}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines.join(QLatin1Char('|')).toStdString());
        auto charge = chipCharge();
        charge->transactions.merchantReceipt = c.lines;
        EXPECT_EQ(Receipt::extractDOCFromMerchantReceipt(charge), QString::fromLatin1(c.doc));
    }
    // A null charge is accepted and gives an empty text.
    EXPECT_TRUE(Receipt::extractDOCFromMerchantReceipt(nullptr).isEmpty());
    // Five spaces are left over for three letters in eight columns: two go before and three after.
    EXPECT_EQ(Receipt::centralizeString(QStringLiteral("abc"), 8), QStringLiteral("  abc   "));
}

TEST_F(ReceiptTest, CancellationCopiesUseTheCancellationCharge)
{
    TmsDataContracts::EmvTablesResponse tables;
    TmsDataContracts::Merchant merchant;
    LibDataContracts::CancelRequest request;
    CancelOperationTransactionData data(request, tables, merchant, {});
    // Before the gateway has answered there is no charge to print from, and the copy is empty
    // instead of failing.
    EXPECT_TRUE(Receipt::Cancelation::getMerchantVia(data).isEmpty());

    data.gatewayResponse = std::make_unique<GatewayDataContracts::CancelResponse>();
    data.gatewayResponse->charge = chipCharge();
    data.product = std::make_shared<TmsDataContracts::Product>();
    // The label feeds $BRAND in the full copies. The short copy below still prints VISA, which it
    // takes from the brand of the charge.
    data.product->label = QStringLiteral("Visa Crédito");

    const QStringList merchantCopy = Receipt::Cancelation::getMerchantVia(data);
    EXPECT_EQ(merchantCopy.first(), QStringLiteral("             Visa Crédito             "));
    // No finish-chip overwrite for a cancellation.
    EXPECT_EQ(merchantCopy.at(3), pad("ARQC: 2222222222222222"));

    const QStringList shortCopy = Receipt::Cancelation::getCardholderVia(data, true);
    // Five short lines and the two closing ones. The size is asserted first because at() must not
    // be called with an index outside the list.
    ASSERT_EQ(shortCopy.size(), 7);
    // CANCELAMENTO replaces the installment text, although the charge is a credit payment in six
    // installments.
    EXPECT_EQ(shortCopy.at(1).trimmed(), QStringLiteral("VISA - CANCELAMENTO"));
    // A line holding $BRAND is centred as a whole.
    EXPECT_EQ(Receipt::Cancelation::getCardholderVia(data, false).first(),
              QStringLiteral("     VIA DO CLIENTE Visa Crédito      "));
}

TEST_F(ReceiptTest, NoCardDataIsLogged)
{
    // Created before any receipt is built, so that the messages written on the way are captured.
    test::LogCapture log;
    PaymentState state;
    state.data.charge = chipCharge();
    // The number is put into the charge in clear, since a masked one could not show whether the
    // code hides it.
    state.data.charge->transactions.card.cardNumber = QString::fromLatin1(test::kPan);
    const QStringList merchantCopy = Receipt::Payment::getMerchantVia(state.data);
    const QStringList shortCopy = Receipt::Payment::getCardholderVia(state.data, true);
    // Without this check the ones below would also pass if nothing had been logged at all.
    EXPECT_FALSE(log.lines(QtDebugMsg).isEmpty());
    // Log and printed lines are searched together, so the number may appear in neither.
    const QString everything = log.all() + merchantCopy.join(QLatin1Char('\n')) + shortCopy.join(QLatin1Char('\n'));
    EXPECT_FALSE(everything.contains(QLatin1String(test::kPan)));
    EXPECT_FALSE(everything.contains(QLatin1String(test::kTrack2)));
    // Shows that the card line is really there in masked form, and that the number was not simply
    // left off the copy.
    EXPECT_TRUE(shortCopy.at(2).endsWith(QLatin1String("411111******1234")));
}

} // namespace
