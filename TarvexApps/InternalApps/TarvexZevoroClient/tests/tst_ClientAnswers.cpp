// The test client against answers the test writes as the terminal program: approval with its
// receipts and the confirmation it asks for, failures, the administrative menu, the missing
// acknowledgement and an answer that comes after it was given up.

#include "ClientTestSupport.h"

#include <QStatusBar>

namespace {

using namespace clienttest;

// Holds no members of its own; it only gives the tests below their own suite name on top of
// ClientTest.
class ClientAnswers : public ClientTest
{
};

// Approval and confirmation form one exchange. Field 9 = "0" together with 729 = "2" leaves the
// sale open, so both buttons stay enabled until the merchant decides. Both lines of field 27 must
// then come back unchanged in the CNF request, and a successful answer to that closes the sale.
TEST_F(ClientAnswers, ApprovedSaleAwaitingConfirmationAndItsConfirmation)
{
    makeWindow();
    click("pushButtonPay");
    zevoro::ZevoroMap sale = takeRequest();
    expectBox();
    // Each entry is a field number with its lines. The quotes, the empty quoted line and the
    // markup in 715 are there to show that the text box neither strips nor interprets them.
    answer(sale, fields({{9, {QStringLiteral("0")}},
                         {27, {QStringLiteral("A1B2"), QStringLiteral("X9")}},
                         {729, {QStringLiteral("2")}},
                         {715, {QStringLiteral("\"VIA LOJA\""), QStringLiteral("\"\""), QStringLiteral("\"<b>R$ 10,00</b>\"")}},
                         {713, {QStringLiteral("\"VIA CLIENTE\"")}}}));
    EXPECT_EQ(shown, QStringList{QStringLiteral("TarvexZevoroClient: TRANSAÇÃO APROVADA")});
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(child<QPushButton>("pushButtonConfirm")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("pushButtonRevert")->isEnabled());
    // The merchant's copy (715) under "Via lojista", exactly as received.
    EXPECT_EQ(text("textEditCardholderVia"), QStringLiteral("\"VIA LOJA\"\n\"\"\n\"<b>R$ 10,00</b>\""));
    // Field 713 fills this box and 715 the one checked above; the two texts differ, so exchanging
    // the fields would fail both checks.
    EXPECT_EQ(text("textEditMerchantVia"), QStringLiteral("\"VIA CLIENTE\""));
    EXPECT_FALSE(QFile::exists(responsePath(QStringLiteral("zevoro.sts"))));

    click("pushButtonConfirm");
    const zevoro::ZevoroMap confirmation = takeRequest();
    EXPECT_EQ(zevoro::firstValue(confirmation, 0), QStringLiteral("CNF"));
    EXPECT_EQ(confirmation.value(27), (QStringList{QStringLiteral("A1B2"), QStringLiteral("X9")}));
    EXPECT_EQ(confirmation.size(), 4); // 000, 001, 027 and the end line
    expectBox();
    answer(confirmation, fields({{9, {QStringLiteral("0")}}}));
    EXPECT_EQ(shown.last(), QStringLiteral("TarvexZevoroClient: OPERAÇÃO FINALIZADA COM SUCESSO"));
    // Once the confirmation has succeeded there is nothing left to confirm or revert, so the same
    // sale cannot be settled twice from the window.
    EXPECT_FALSE(child<QPushButton>("pushButtonConfirm")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("pushButtonRevert")->isEnabled());
}

// The first sale is approved with 729 = "2", which enables the buttons and stores "A1" from field
// 27. The second one fails, and the buttons stay as they were although "A1" is dropped, so the
// reversal that follows goes out without field 27.
TEST_F(ClientAnswers, FailedSaleKeepsTheButtonsButForgetsTheLastSale)
{
    makeWindow();
    click("pushButtonPay");
    expectBox();
    answer(takeRequest(), fields({{9, {QStringLiteral("0")}}, {27, {QStringLiteral("A1")}}, {729, {QStringLiteral("2")}}}));

    click("pushButtonPay");
    expectBox();
    answer(takeRequest(), fields({{9, {QStringLiteral("5")}}, {30, {QStringLiteral("CARTAO BLOQUEADO")}}}));
    // When a failed answer brings text in field 30, that text replaces the general failure
    // message.
    EXPECT_EQ(shown.last(), QStringLiteral("TarvexZevoroClient: CARTAO BLOQUEADO"));
    EXPECT_TRUE(child<QPushButton>("pushButtonRevert")->isEnabled());

    click("pushButtonRevert");
    const zevoro::ZevoroMap reversal = takeRequest();
    EXPECT_EQ(zevoro::firstValue(reversal, 0), QStringLiteral("NCN"));
    EXPECT_FALSE(reversal.contains(27));
    expectBox();
    // A "1" in field 9 without field 30 gives the general failure text. Even a failed reversal
    // disables both buttons.
    answer(reversal, fields({{9, {QStringLiteral("1")}}}));
    EXPECT_EQ(shown.last(), QStringLiteral("TarvexZevoroClient: FALHA NA OPERAÇÃO"));
    EXPECT_FALSE(child<QPushButton>("pushButtonConfirm")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("pushButtonRevert")->isEnabled());
}

// One window serves all the rows, so each starts from what the previous one left behind. The
// report from the fifth row must be gone at the end, because two more administrative requests
// follow it.
TEST_F(ClientAnswers, OutcomeBoxesByCommand)
{
    makeWindow();
    // Only "0" in field 9 counts as success, and a missing field 9 shows the text of field 30.
    // Without that text the general message depends on the button: a refused payment and a failed
    // administrative operation read differently. An approval with 729 = "1", or with no 729 at
    // all, needs no confirmation and leaves the buttons disabled.
    const struct
    {
        const char *button;
        zevoro::ZevoroMap answer;
        QString box;
        bool buttonsEnabled;
    } cases[] = {
        {"pushButtonPay", fields({{30, {QStringLiteral("SEM 009")}}}), QStringLiteral("SEM 009"), false},
        {"pushButtonPay", fields({{9, {QStringLiteral("2")}}}), QStringLiteral("TRANSAÇAO NEGADA"), false},
        {"pushButtonPay", fields({{9, {QStringLiteral("0")}}, {729, {QStringLiteral("1")}}}), QStringLiteral("TRANSAÇÃO APROVADA"), false},
        {"pushButtonPay", fields({{9, {QStringLiteral("0")}}}), QStringLiteral("TRANSAÇÃO APROVADA"), false},
        {"pushButtonAdmin", fields({{9, {QStringLiteral("0")}}, {715, {QStringLiteral("\"RELATORIO\"")}}}),
         QStringLiteral("OPERAÇÃO FINALIZADA COM SUCESSO"), false},
        {"pushButtonAdmin", fields({{9, {QStringLiteral("9")}}, {30, {QStringLiteral("CANCELADO PELO OPERADOR")}}}),
         QStringLiteral("CANCELADO PELO OPERADOR"), false},
        {"pushButtonAdmin", fields({{9, {QStringLiteral("9")}}}), QStringLiteral("FALHA NA OPERAÇÃO"), false},
    };
    for (const auto &c : cases) {
        // Two rows share the approved text, so the trace alone does not tell those two apart.
        SCOPED_TRACE(c.box.toStdString());
        click(c.button);
        const zevoro::ZevoroMap request = takeRequest();
        expectBox();
        answer(request, c.answer);
        EXPECT_EQ(shown.last(), QStringLiteral("TarvexZevoroClient: ") + c.box);
        EXPECT_EQ(child<QPushButton>("pushButtonConfirm")->isEnabled(), c.buttonsEnabled);
        EXPECT_TRUE(window->isEnabled());
    }
    // An administrative request clears the copies when it is sent.
    EXPECT_TRUE(text("textEditCardholderVia").isEmpty());
}

TEST_F(ClientAnswers, NoAcknowledgementGivesUpButALateAnswerIsStillShown)
{
    makeWindow(20);
    // The box is expected before the click because it comes from the wait limit running out, not
    // from an answer.
    expectBox();
    click("pushButtonPay");
    // The request is read where it lies, so the later check that the file is gone shows that the
    // client withdrew it. EXPECT_TRUE is used because ASSERT_TRUE cannot return from a lambda that
    // yields a value.
    const zevoro::ZevoroMap sale = [this] {
        QFile file(requestPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return zevoro::ZevoroSerializer::read(file);
    }();
    // Both conditions are needed: an answered box does not yet mean that the window has been
    // released for the next request.
    ASSERT_TRUE(waitUntil([this] { return boxes.done() && window->isEnabled(); }));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Checkout: Gerenciador padrão não responde.")});
    EXPECT_FALSE(QFile::exists(requestPath()));

    expectBox();
    // The answer is built from the sale that was given up, and its receipt and outcome still reach
    // the window.
    answer(sale, fields({{9, {QStringLiteral("0")}}, {713, {QStringLiteral("\"ATRASADA\"")}}}));
    EXPECT_EQ(shown.last(), QStringLiteral("TarvexZevoroClient: TRANSAÇÃO APROVADA"));
    EXPECT_EQ(text("textEditMerchantVia"), QStringLiteral("\"ATRASADA\""));
}

TEST_F(ClientAnswers, AcknowledgementStopsTheWaitLimit)
{
    makeWindow(50);
    click("pushButtonPay");
    const zevoro::ZevoroMap sale = takeRequest();
    // The acknowledgement carries only field 0 and goes into zevoro.sts; it says that the request
    // was taken, not how it ended.
    zevoro::ZevoroMap acknowledgement;
    zevoro::setValue(acknowledgement, 0, QStringLiteral("CRT"));
    writeResponse(QStringLiteral("zevoro.sts"), acknowledgement);
    // Well past the limit: no time-out box while the answer is awaited.
    QElapsedTimer waited;
    waited.start();
    // This waits 250 ms, five times the limit of 50. Events are processed throughout, since a
    // timer could not fire in a blocked thread and the test would then pass for the wrong reason.
    while (waited.elapsed() < 250)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The window stays locked after the acknowledgement because the sale is still without its
    // result.
    EXPECT_FALSE(window->isEnabled());

    expectBox();
    answer(sale, fields({{9, {QStringLiteral("0")}}}));
    // The whole list is compared, not just its last entry, so a time-out box shown earlier would
    // fail here.
    EXPECT_EQ(shown, QStringList{QStringLiteral("TarvexZevoroClient: TRANSAÇÃO APROVADA")});
}

} // namespace
