// The requests the test client writes: the amount texts, the sale's fields for every
// combination of the form, and the folders it starts from.

#include "ClientTestSupport.h"

#include "CurrencyAmount.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include <set>

namespace {

using namespace clienttest;

// The digits are read as cents whatever the symbol and separators: "R$ 1.234,56" and "$1,000.00"
// give 123456 and 100000. Text without digits gives 0, and so does a number one above the largest
// quint64, instead of wrapping round.
TEST(ClientAmount, CurrencyTextToCents)
{
    const struct
    {
        QString text;
        quint64 cents;
    } cases[] = {
        {QStringLiteral("R$ 1.234,56"), 123456},
        {QStringLiteral("R$ 10,00"), 1000},
        {QStringLiteral("$1,000.00"), 100000},
        {QStringLiteral("0,05 €"), 5},
        {QStringLiteral("sem dígitos"), 0},
        {QString(), 0},
        {QStringLiteral("18446744073709551615"), 18446744073709551615ull},
        {QStringLiteral("18446744073709551616"), 0}, // does not fit
    };
    for (const auto &c : cases)
        EXPECT_EQ(getAmountFromCurrency(c.text), c.cents) << c.text.toStdString();
}

class ClientRequests : public ClientTest
{
};

// The amount box works on its digits. Typing 5 after "10,00" turns 1000 cents into 10005, shown as
// 100,05. Changing the currency keeps that number and only changes how it is written.
TEST_F(ClientRequests, TypingAndTheCurrencyBoxReformatTheAmount)
{
    makeWindow();
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    QLineEdit *amount = child<QLineEdit>("lineEditAmount");
    QLineEdit *fee = child<QLineEdit>("lineEditServiceAmount");
    EXPECT_EQ(amount->text(), brazil.toCurrencyString(10.0));
    EXPECT_EQ(fee->text(), brazil.toCurrencyString(0.0));

    amount->setFocus();
    // The cursor goes to the end without selecting anything, so the key appends a digit instead of
    // replacing the text.
    amount->end(false);
    QTest::keyClick(amount, Qt::Key_5);
    EXPECT_EQ(amount->text(), brazil.toCurrencyString(100.05));

    fee->setText(brazil.toCurrencyString(1.5));
    child<QComboBox>("comboBoxCurrency")->setCurrentIndex(1);
    EXPECT_EQ(amount->text(), QLocale(QLocale::English, QLocale::UnitedStates).toCurrencyString(100.05));
    EXPECT_EQ(fee->text(), brazil.toCurrencyString(1.5)); // only the sale amount follows
    child<QComboBox>("comboBoxCurrency")->setCurrentIndex(2);
    EXPECT_EQ(amount->text(), QLocale(QLocale::Portuguese, QLocale::Portugal).toCurrencyString(100.05));
    child<QComboBox>("comboBoxCurrency")->setCurrentIndex(0);
}

// Optional fields appear only when they apply: 728 for a fee above zero, 25 for operations 2 and 3
// with an NSU filled in, 731 for a payment type other than 0, 732 for credit alone, and 18 for
// credit in instalments.
TEST_F(ClientRequests, SaleFieldsFollowTheForm)
{
    makeWindow();
    // Most indexes go out as they are, but the instalment type is translated: index 0 becomes "1"
    // in field 732, 1 becomes "3" and 2 becomes "2". Several rows fill in an NSU or an instalment
    // count that does not apply, to show that leftovers in the form are not sent.
    const struct
    {
        const char *name;
        int currency;
        int operation;
        QString originalNsu;
        QString fee;
        bool manual;
        int paymentType;
        int installmentType;
        int installments;
        // Expected: field -> value; every other field is absent.
        std::map<int, QString> expected;
    } cases[] = {
        {"plain sale", 0, 0, QStringLiteral("777"), QStringLiteral("R$ 0,00"), false, 0, 2, 5,
         {{3, QStringLiteral("1000")}, {4, QStringLiteral("0")}, {801, QStringLiteral("0")}, {802, QStringLiteral("0")}}},
        {"fee, incremental, debit", 1, 2, QStringLiteral("123456"), QStringLiteral("R$ 1,50"), true, 2, 2, 5,
         {{3, QStringLiteral("1000")}, {728, QStringLiteral("150")}, {4, QStringLiteral("1")}, {801, QStringLiteral("2")},
          {25, QStringLiteral("123456")}, {802, QStringLiteral("1")}, {731, QStringLiteral("2")}}},
        {"capture without its NSU, credit in one go", 2, 3, QString(), QStringLiteral("R$ 0,00"), false, 1, 0, 5,
         {{3, QStringLiteral("1000")}, {4, QStringLiteral("2")}, {801, QStringLiteral("3")}, {802, QStringLiteral("0")},
          {731, QStringLiteral("1")}, {732, QStringLiteral("1")}}},
        {"pre-authorisation keeps its hidden NSU out, credit without interest", 0, 1, QStringLiteral("999"),
         QStringLiteral("R$ 0,00"), false, 1, 1, 3,
         {{3, QStringLiteral("1000")}, {4, QStringLiteral("0")}, {801, QStringLiteral("1")}, {802, QStringLiteral("0")},
          {731, QStringLiteral("1")}, {732, QStringLiteral("3")}, {18, QStringLiteral("3")}}},
        {"credit with interest", 0, 0, QString(), QStringLiteral("R$ 0,00"), false, 1, 2, 12,
         {{3, QStringLiteral("1000")}, {4, QStringLiteral("0")}, {801, QStringLiteral("0")}, {802, QStringLiteral("0")},
          {731, QStringLiteral("1")}, {732, QStringLiteral("2")}, {18, QStringLiteral("12")}}},
        {"voucher", 0, 0, QString(), QStringLiteral("R$ 0,00"), false, 3, 2, 12,
         {{3, QStringLiteral("1000")}, {4, QStringLiteral("0")}, {801, QStringLiteral("0")}, {802, QStringLiteral("0")},
          {731, QStringLiteral("3")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The currency is set before the amount because changing it rewrites the amount box. Every
        // control is set in each row, since the window and its values carry over from the row
        // before.
        child<QComboBox>("comboBoxCurrency")->setCurrentIndex(c.currency);
        child<QLineEdit>("lineEditAmount")->setText(QStringLiteral("R$ 10,00"));
        child<QComboBox>("comboBoxOperationType")->setCurrentIndex(c.operation);
        child<QLineEdit>("lineEditOriginalNsu")->setText(c.originalNsu);
        child<QLineEdit>("lineEditServiceAmount")->setText(c.fee);
        child<QCheckBox>("checkBoxManualEntry")->setChecked(c.manual);
        child<QComboBox>("comboBoxPaymentType")->setCurrentIndex(c.paymentType);
        child<QComboBox>("comboBoxInstallmentType")->setCurrentIndex(c.installmentType);
        child<QSpinBox>("spinBoxInstallmentNumber")->setValue(c.installments);

        click("pushButtonPay");
        // The click locks the window and shows the progress text, and it stays so until an answer
        // arrives or the request is given up.
        EXPECT_FALSE(window->isEnabled());
        EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("PROCESSANDO..."));
        const zevoro::ZevoroMap request = takeRequest();
        EXPECT_EQ(zevoro::firstValue(request, 0), QStringLiteral("CRT"));
        bool numeric = false;
        const int identifier = zevoro::firstValue(request, 1).toInt(&numeric);
        // The conversion flag is checked too, because toInt() also returns 0 for text that is not
        // a number. The largest identifier accepted is 9999998.
        EXPECT_TRUE(numeric && identifier >= 0 && identifier < 9999999);
        EXPECT_EQ(zevoro::firstValue(request, 999), QStringLiteral("0"));

        // Fields 0, 1 and 999 belong to every request and were checked above. The remaining keys
        // are compared as a set, so an unexpected field fails the row just as a missing one does.
        std::set<int> present;
        for (auto it = request.cbegin(); it != request.cend(); ++it) {
            if (it.key() != 0 && it.key() != 1 && it.key() != 999)
                present.insert(it.key());
        }
        std::set<int> expectedFields;
        for (const auto &[field, value] : c.expected) {
            expectedFields.insert(field);
            // Comparing with a list of one also rejects a field that was sent with several lines.
            EXPECT_EQ(request.value(field), QStringList{value}) << field;
        }
        EXPECT_EQ(present, expectedFields);
        // As after a time-out: the next request replaces this one.
        window->enable(true);
    }
}

// The capture row shows for operations 2 and 3. The instalment type shows only for payment type 1,
// and the instalment count needs in addition a type other than index 0.
TEST_F(ClientRequests, VisibleRowsFollowTheBoxes)
{
    makeWindow();
    auto *operation = child<QComboBox>("comboBoxOperationType");
    auto *payment = child<QComboBox>("comboBoxPaymentType");
    auto *installment = child<QComboBox>("comboBoxInstallmentType");
    auto *number = child<QSpinBox>("spinBoxInstallmentNumber");
    QWidget *capture = child<QWidget>("captureParamsContainer");

    // isHidden() tells whether the widget itself was hidden, so the result does not depend on the
    // window being on screen.
    EXPECT_TRUE(capture->isHidden());
    EXPECT_TRUE(installment->isHidden());
    EXPECT_TRUE(number->isHidden());
    for (int i = 0; i < 4; ++i) {
        operation->setCurrentIndex(i);
        EXPECT_EQ(capture->isHidden(), i < 2) << i;
    }
    payment->setCurrentIndex(1);
    EXPECT_FALSE(installment->isHidden());
    EXPECT_TRUE(number->isHidden());
    installment->setCurrentIndex(1);
    EXPECT_FALSE(number->isHidden());
    // The instalment type is still at index 1 here, so the count has to follow the payment type as
    // well.
    payment->setCurrentIndex(2);
    EXPECT_TRUE(installment->isHidden());
    EXPECT_TRUE(number->isHidden());
}

TEST_F(ClientRequests, StartsFromEmptyFoldersAndAnIdleWindow)
{
    // The folders are filled before the window is made, because the clearing under test happens as
    // it starts. Leftover requests and answers from an earlier run could otherwise be taken for
    // current ones.
    QDir(m_home.path()).mkpath(QStringLiteral("req"));
    QDir(m_home.path()).mkpath(QStringLiteral("resp"));
    for (const QString &name : {QStringLiteral("req/zevoro.001"), QStringLiteral("resp/zevoro.sts"),
                                QStringLiteral("resp/zevoro.001"), QStringLiteral("resp/README")}) {
        QFile file(m_home.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    makeWindow();
    EXPECT_EQ(QDir(m_home.filePath(QStringLiteral("req"))).entryList(QDir::Files), QStringList());
    // Only names with a dot are cleared.
    EXPECT_EQ(QDir(m_home.filePath(QStringLiteral("resp"))).entryList(QDir::Files), QStringList{QStringLiteral("README")});
    EXPECT_EQ(window->windowTitle(), QStringLiteral("TarvexZevoroClient 1.0.0"));
    // No sale is known yet, so there is nothing to confirm or revert, while the window itself is
    // ready for use.
    EXPECT_FALSE(child<QPushButton>("pushButtonConfirm")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("pushButtonRevert")->isEnabled());
    EXPECT_TRUE(window->isEnabled());
}

} // namespace
