// The checkout's form: amount conversion, the rows each box shows or unlocks, the requests the
// window builds from the form, and the application token setting.

#include "CheckoutTestSupport.h"

#include "CheckoutSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

namespace {

using namespace checkouttest;

// Adds nothing to the base; it gives these tests a suite name of their own.
class CheckoutForm : public SimulatedCheckout
{
};

// Before initialisation only the payment part is locked; cancellation stays open, and the facade
// is what refuses it.
TEST_F(CheckoutForm, StartsUninitialisedWithTheFormOfTheWindow)
{
    makeWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("TarvexHomologCheckout 1.5.10 production"));
    EXPECT_TRUE(child<QWidget>("initContainer")->isEnabled());
    EXPECT_FALSE(child<QWidget>("paymentContainer")->isEnabled());
    EXPECT_TRUE(child<QWidget>("cancelContainer")->isEnabled());
    // The payment tests rely on this starting amount: the sale stored in CheckoutOperations is
    // 1000 cents because nobody changes it.
    EXPECT_EQ(child<QLineEdit>("lineEditAmount")->text(), QStringLiteral("R$ 10,00"));
    EXPECT_EQ(child<QLineEdit>("lineEditTarvexCode")->maxLength(), 9);
    EXPECT_EQ(child<QSpinBox>("spinBoxInstallmentNumber")->minimum(), 2);
    EXPECT_EQ(child<QSpinBox>("spinBoxInstallmentNumber")->maximum(), 12);
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false for every
    // widget here, since the window is never shown.
    EXPECT_TRUE(child<QLineEdit>("lineEditOriginalNSU")->isHidden());
    EXPECT_FALSE(child<QComboBox>("comboBoxInstallmentType")->isEnabled());
    EXPECT_FALSE(child<QSpinBox>("spinBoxInstallmentNumber")->isEnabled());
}

TEST_F(CheckoutForm, AmountTextToCents)
{
    makeWindow();
    QLineEdit *amount = child<QLineEdit>("lineEditAmount");
    // The result is in cents, so "R$ 1.234,56" gives 123456. Text without digits gives 0.
    // 2147483647 is the largest qint32; one cent more gives 0 rather than a wrapped negative
    // amount.
    const struct
    {
        QString text;
        qint32 cents;
    } cases[] = {
        {QStringLiteral("R$ 10,00"), 1000},
        {QStringLiteral("R$ 1.234,56"), 123456},
        {QStringLiteral("R$ 0,07"), 7},
        {QStringLiteral("sem valor"), 0},
        {QString(), 0},
        {QStringLiteral("R$ 21.474.836,47"), 2147483647},
        {QStringLiteral("R$ 21.474.836,48"), 0}, // does not fit
    };
    for (const auto &c : cases) {
        amount->setText(c.text);
        EXPECT_EQ(window->getAmountFromCurrency(), c.cents) << c.text.toStdString();
    }
}

TEST_F(CheckoutForm, TypedDigitsEnterFromTheRightOfTheCents)
{
    makeWindow();
    child<QWidget>("paymentContainer")->setEnabled(true);
    QLineEdit *amount = child<QLineEdit>("lineEditAmount");
    amount->setFocus();
    // Puts the cursor after the last digit with nothing selected, so the key adds to the text
    // instead of replacing it. "R$ 10,00" followed by 5 has the digits 10005, which become 100,05.
    amount->end(false);
    QTest::keyClick(amount, Qt::Key_5);
    // The window formats with the default locale, so the expected text is built the same way and
    // does not depend on the machine's separators.
    EXPECT_EQ(amount->text(), QLocale().toCurrencyString(100.05, QStringLiteral("R$ ")));
    EXPECT_EQ(window->getAmountFromCurrency(), 10005);
}

TEST_F(CheckoutForm, BoxesShowAndUnlockTheirRows)
{
    makeWindow();
    // A widget counts as enabled only while its parents are, so the container is unlocked by hand
    // in place of an initialisation.
    child<QWidget>("paymentContainer")->setEnabled(true);
    auto *operation = child<QComboBox>("comboBoxOperationType");
    auto *payment = child<QComboBox>("comboBoxPaymentType");
    auto *installment = child<QComboBox>("comboBoxInstallmentType");
    auto *number = child<QSpinBox>("spinBoxInstallmentNumber");

    EXPECT_EQ(operation->count(), 3);
    for (int i = 0; i < operation->count(); ++i) {
        operation->setCurrentIndex(i);
        // Decided by the item's data, not its position: the entry with data 3 is the capture, the
        // one operation that needs the NSU of an earlier one.
        const bool capture = operation->currentData().toInt() == 3;
        EXPECT_EQ(child<QLineEdit>("lineEditOriginalNSU")->isHidden(), !capture) << i;
        EXPECT_EQ(child<QLabel>("labelOriginalNsu")->isHidden(), !capture) << i;
    }

    payment->setCurrentIndex(1); // credit
    EXPECT_TRUE(installment->isEnabled());
    EXPECT_FALSE(number->isEnabled());
    installment->setCurrentIndex(2); // issuer
    EXPECT_TRUE(number->isEnabled());
    // Debit locks both boxes although the installment box still stands on issuer. Going back to
    // credit therefore unlocks the number at once, with no new choice of installment type.
    payment->setCurrentIndex(2); // debit
    EXPECT_FALSE(installment->isEnabled());
    EXPECT_FALSE(number->isEnabled());
    payment->setCurrentIndex(1);
    EXPECT_TRUE(number->isEnabled());
    // The first entry is payment in one go, which has no number of installments to enter.
    installment->setCurrentIndex(0);
    EXPECT_FALSE(number->isEnabled());
}

TEST_F(CheckoutForm, PayRequestFromTheForm)
{
    makeWindow();
    // Each row gives box positions and the request they must produce. Installment type and number
    // count only for credit: "ask user" has issuer selected and 7 in the spin box, yet sends
    // UNDEFINED and 0. Credit in one go sends NONE and 0. The original NSU goes out only with a
    // capture, and as typed, without padding.
    const struct
    {
        const char *name;
        int operationIndex;
        int paymentIndex;
        int installmentIndex;
        bool manual;
        PayOperationTypeEnum::CODE operation;
        PaymentType::CODE paymentType;
        InstallmentType::CODE installmentType;
        int installmentNumber;
        QString originalNsu;
    } cases[] = {
        {"ask user", 0, 0, 2, false, PayOperationTypeEnum::AUTHORIZATION, PaymentType::ASK_USER,
         InstallmentType::UNDEFINED, 0, {}},
        {"debit sends no installments", 0, 2, 2, true, PayOperationTypeEnum::AUTHORIZATION, PaymentType::DEBIT,
         InstallmentType::UNDEFINED, 0, {}},
        {"voucher", 0, 3, 1, false, PayOperationTypeEnum::AUTHORIZATION, PaymentType::VOUCHER,
         InstallmentType::UNDEFINED, 0, {}},
        {"credit in one go", 0, 1, 0, false, PayOperationTypeEnum::AUTHORIZATION, PaymentType::CREDIT,
         InstallmentType::NONE, 0, {}},
        {"credit by the merchant", 1, 1, 1, false, PayOperationTypeEnum::PRE_AUTHORIZATION, PaymentType::CREDIT,
         InstallmentType::MERCHANT, 7, {}},
        {"credit by the issuer, capture", 2, 1, 2, false, PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE,
         PaymentType::CREDIT, InstallmentType::ISSUER, 7, QStringLiteral("123")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The hidden original NSU and the disabled spin box keep text and value throughout.
        child<QLineEdit>("lineEditOriginalNSU")->setText(QStringLiteral("123"));
        child<QSpinBox>("spinBoxInstallmentNumber")->setValue(7);
        child<QLineEdit>("lineEditAmount")->setText(QStringLiteral("R$ 12,34"));
        // Setting an index in code works on a locked box too, which is how a row can leave an
        // installment type selected under debit or voucher.
        child<QComboBox>("comboBoxOperationType")->setCurrentIndex(c.operationIndex);
        child<QComboBox>("comboBoxPaymentType")->setCurrentIndex(c.paymentIndex);
        child<QComboBox>("comboBoxInstallmentType")->setCurrentIndex(c.installmentIndex);
        child<QCheckBox>("checkBoxManualEntry")->setChecked(c.manual);

        const LibDataContracts::PayRequest request = window->payRequest();
        EXPECT_EQ(request.amount, 1234u);
        EXPECT_EQ(request.operationType, c.operation);
        EXPECT_EQ(request.paymentType, c.paymentType);
        EXPECT_EQ(request.installmentType, c.installmentType);
        EXPECT_EQ(request.installmentNumber, c.installmentNumber);
        EXPECT_EQ(request.manualEntry, c.manual);
        EXPECT_EQ(request.originalNsu, c.originalNsu);
    }
    // A currency sign without digits is sent as zero, not as the amount of the last row.
    child<QLineEdit>("lineEditAmount")->setText(QStringLiteral("R$ "));
    EXPECT_EQ(window->payRequest().amount, 0u);
}

TEST_F(CheckoutForm, InitRequestCarriesTheTokenSettingAndTheReaderDefaults)
{
    makeWindow();
    child<QLineEdit>("lineEditTarvexCode")->setText(QStringLiteral("123456789"));

    // Removed first, so that a value set on the machine running the tests cannot replace the
    // built-in token.
    qunsetenv("TARVEX_CHECKOUT_APP_TOKEN");
    LibDataContracts::InitRequest request = window->initRequest();
    EXPECT_EQ(request.applicationToken, QStringLiteral("7294061538"));
    EXPECT_EQ(request.applicationName, QStringLiteral("TarvexHomologCheckout"));
    EXPECT_EQ(request.applicationVersion, QStringLiteral("1.5.10"));
    EXPECT_EQ(request.activationCode, QStringLiteral("123456789"));
    EXPECT_TRUE(request.contactless);
    EXPECT_FALSE(request.enableUserInput);
    EXPECT_TRUE(request.administrativePassword.isEmpty());
    EXPECT_TRUE(request.pinpadPortName.isEmpty());
    EXPECT_TRUE(request.mainMessage.isEmpty());

    // The same window picks up the new value, so the variable has to be read at each request and
    // not once when the window is built.
    qputenv("TARVEX_CHECKOUT_APP_TOKEN", "deployment-token");
    EXPECT_EQ(window->initRequest().applicationToken, QStringLiteral("deployment-token"));
    // The environment belongs to the whole process; left set, it would change the token in later
    // tests.
    qunsetenv("TARVEX_CHECKOUT_APP_TOKEN");
}

TEST_F(CheckoutForm, KeyboardFlowThroughTheRequest)
{
    makeWindow();
    child<QWidget>("paymentContainer")->setEnabled(true);
    window->showWindow();
    // hasFocus() is true only in the active window, so every check below depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *payment = child<QComboBox>("comboBoxPaymentType");
    auto *installment = child<QComboBox>("comboBoxInstallmentType");
    auto *number = child<QSpinBox>("spinBoxInstallmentNumber");
    auto *pay = child<QPushButton>("pushButtonPay");
    EXPECT_TRUE(child<QLineEdit>("lineEditAmount")->hasFocus());

    // The signal is emitted directly; what is tested is where the window moves the focus, not how
    // the line edit finishes.
    emit child<QLineEdit>("lineEditAmount")->editingFinished();
    EXPECT_TRUE(payment->hasFocus());
    QTest::keyClick(payment, Qt::Key_Return); // not credit: the installment box is locked
    EXPECT_TRUE(pay->hasFocus());

    // Credit has to be chosen before the key press, because the next stop depends on which boxes
    // are unlocked at that moment. With the merchant entry chosen below, the number box is
    // unlocked and comes before the pay button.
    payment->setCurrentIndex(1);
    payment->setFocus();
    // The keypad's Enter is a different key code from Return, and both must move on.
    QTest::keyClick(payment, Qt::Key_Enter);
    EXPECT_TRUE(installment->hasFocus());
    installment->setCurrentIndex(1);
    QTest::keyClick(installment, Qt::Key_Return);
    EXPECT_TRUE(number->hasFocus());
    emit number->editingFinished();
    EXPECT_TRUE(pay->hasFocus());
}

} // namespace
