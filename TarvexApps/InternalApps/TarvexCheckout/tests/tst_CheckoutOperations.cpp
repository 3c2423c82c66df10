// Initialisation, payment and cancellation through the window: over the simulated PIN pad,
// gateway and terminal-management service end to end, and with canned answers for the status
// text of every outcome. Also the receipt copies and what the runs log.

#include "CheckoutTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/CancelOperation/CancelOperation.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayOperation.h"
#include "TarvexPayment/Controller/Core/PaymentFacadeOperationFactory.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"
#include "CheckoutCallbacks.h"
#include "TestSupport/LogCapture.h"

#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtConcurrent/QtConcurrentRun>

#include <future>
#include <QLabel>
#include <QTextEdit>

#include <atomic>

namespace {

using namespace checkouttest;

// The library's operations, except a payment or cancellation that answers as the test says.
struct Canned
{
    // While this is empty the factory builds the library's own payment, and likewise for the
    // cancellation below.
    std::optional<LibDataContracts::PayResponse> pay;
    std::optional<LibDataContracts::CancelResponse> cancel;
    // The NSUs that got as far as a canned cancellation, in order and in the form the operation
    // received them.
    std::vector<QString> cancelledNsus;
    // Runs on the payment's thread before the canned answer is given.
    std::function<void()> duringPay;
};

// Holds a reference to the test's Canned rather than a copy, so the answer is read when the
// payment runs, not when the operation is created.
class CannedPay : public PayOperation
{
public:
    CannedPay(const FacadeParameters &p, UnitOfWork &unitOfWork, Canned &canned)
        : PayOperation(p.device, p.callbacks, p.gateway, p.tms, unitOfWork, {}, {}), m_canned(canned)
    {
    }
    // Accepts every request, so that the library's own checks cannot end the payment before the
    // canned answer is given.
    bool validateOperation(const PayOperationRequest &) const override { return true; }
    LibDataContracts::PayResponse processOperation(const PayOperationRequest &) override
    {
        // Called on the payment's thread, so a hook that waits here holds the payment open while
        // the window goes on serving events.
        if (m_canned.duringPay)
            m_canned.duringPay();
        // Needs a value in pay. The factory creates this class only when there is one, and the
        // test must not clear it while the payment runs.
        return *m_canned.pay;
    }

private:
    Canned &m_canned;
};

// Replaces only the processing step; the EMV tables and merchant go on to the base class as the
// facade supplied them.
class CannedCancel : public CancelOperation
{
public:
    CannedCancel(const FacadeParameters &p, UnitOfWork &unitOfWork, const TmsDataContracts::EmvTablesResponse &tables,
                 const TmsDataContracts::Merchant &merchant, Canned &canned)
        : CancelOperation(p.device, p.callbacks, p.gateway, unitOfWork, tables, merchant, {}), m_canned(canned)
    {
    }
    LibDataContracts::CancelResponse processOperation(const LibDataContracts::CancelRequest &request) override
    {
        // Recorded before answering, so the length of the list shows whether a request got past
        // the window's own check.
        m_canned.cancelledNsus.push_back(request.nsu);
        return *m_canned.cancel;
    }

private:
    Canned &m_canned;
};

// Chooses between canned and library operations at each create call. A test can therefore
// initialise the terminal for real, then set an answer, and change it again between two clicks on
// the same window.
class CannedFactory : public PaymentFacadeOperationFactory
{
public:
    CannedFactory(const FacadeParameters &parameters, Canned &canned)
        : PaymentFacadeOperationFactory(parameters), m_parameters(parameters), m_canned(canned)
    {
    }
    std::shared_ptr<PayOperation> createPayOperation(PayStatusCallback status, ApprovalCallback approval) const override
    {
        if (!m_canned.pay)
            return PaymentFacadeOperationFactory::createPayOperation(std::move(status), std::move(approval));
        // The status and approval callbacks are dropped here: a canned payment reports no progress
        // and asks for no approval through them.
        return std::make_shared<CannedPay>(m_parameters, *m_parameters.unitOfWork, m_canned);
    }
    std::shared_ptr<CancelOperation> createCancelOperation(const TmsDataContracts::EmvTablesResponse &tables,
                                                           const TmsDataContracts::Merchant &merchant,
                                                           CancelStatusCallback status) const override
    {
        if (!m_canned.cancel)
            return PaymentFacadeOperationFactory::createCancelOperation(tables, merchant, std::move(status));
        return std::make_shared<CannedCancel>(m_parameters, *m_parameters.unitOfWork, tables, merchant, m_canned);
    }

private:
    // A copy whose pointers share the device, gateway and unit of work with the window; the canned
    // operations are built from it.
    FacadeParameters m_parameters;
    Canned &m_canned;
};

// Compared as whole strings with the status bar's style sheet. A message without colour has an
// empty style sheet instead.
const QString kRed = QStringLiteral("color: red; font-weight: bold;");
const QString kGreen = QStringLiteral("color: green; font-weight: bold;");

class CheckoutOperations : public SimulatedCheckout
{
protected:
    // Differs from makeWindow() in the factory it passes. It can be called while canned is still
    // empty, and operations then come from the library until a test sets an answer.
    MainWindow &makeCannedWindow()
    {
        FacadeParameters parameters;
        parameters.device = device;
        parameters.gateway = gateway;
        parameters.tms = tms;
        parameters.unitOfWork = unitOfWork;
        window = std::make_unique<MainWindow>(parameters, std::make_shared<CannedFactory>(parameters, canned));
        window->facade().setSleeper([](int) {});
        return *window;
    }
    // Goes through the window's own field and button, so the NSU rule and its padding are part of
    // what is tested. The status can be read as soon as this returns.
    void cancelNsu(const QString &nsu)
    {
        child<QLineEdit>("lineEditCancelation")->setText(nsu);
        child<QPushButton>("pushButtonCancel")->click();
    }
    QString merchantVia() const { return window->findChild<QTextEdit *>(QStringLiteral("textEditMerchantVia"))->toPlainText(); }
    QString cardholderVia() const
    {
        return window->findChild<QTextEdit *>(QStringLiteral("textEditCardholderVia"))->toPlainText();
    }

    // The factory and its operations refer to this member. It is destroyed before the base
    // fixture's members, so TearDown has to destroy the window first, as it does.
    Canned canned;
};

TEST_F(CheckoutOperations, InitPayAndCancelOverTheSimulators)
{
    makeWindow();
    // An empty code changes nothing.
    child<QPushButton>("pushButtonInit")->click();
    EXPECT_TRUE(status().isEmpty());
    EXPECT_TRUE(child<QWidget>("initContainer")->isEnabled());

    // Fatal on failure, because without an initialised terminal the payment and cancellation below
    // have nothing to work on.
    ASSERT_TRUE(initialise()) << status().toStdString();
    EXPECT_EQ(statusStyle(), kGreen);
    EXPECT_FALSE(child<QWidget>("initContainer")->isEnabled());
    EXPECT_TRUE(child<QWidget>("paymentContainer")->isEnabled());

    // A sale that needs no confirmation, so that it can be cancelled at once.
    GatewayDataContracts::ChargeResponse sale = gateway->getDefaultChargeResponse();
    sale.charge->transactions.needCompletion = false;
    // The answer carries the masked number of the card in the simulated PIN pad and the present
    // time, so that the stored sale agrees with the card presented.
    sale.charge->transactions.card.cardNumber = StringUtils::maskPAN(QString::fromLatin1(test::TestCards::mastercard));
    sale.charge->transactions.creationDateTime = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    gateway->setChargeResponse(sale);
    child<QComboBox>("comboBoxPaymentType")->setCurrentIndex(1); // credit
    child<QPushButton>("pushButtonPay")->click();
    ASSERT_EQ(status(), QStringLiteral("Pagamento aprovado!"));
    EXPECT_EQ(statusStyle(), kGreen);
    EXPECT_TRUE(child<QWidget>("paymentContainer")->isEnabled());
    EXPECT_EQ(child<QLabel>("labelMerchantVia")->text(), QStringLiteral("Via do Lojista - Pagamento"));
    EXPECT_EQ(child<QLabel>("labelCardholderVia")->text(), QStringLiteral("Via do Cliente - Pagamento"));
    EXPECT_FALSE(merchantVia().isEmpty());
    EXPECT_FALSE(cardholderVia().isEmpty());

    // The sale must be stored exactly once, since the cancellation takes its NSU from this row.
    // The 1000 cents are the form's starting amount.
    const std::vector<Entities::Transaction> rows = unitOfWork->Transactions()->getAll({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].getamount(), 1000u);

    // The NSU as an operator types it: without the leading zeros.
    QString typed = rows[0].getchargeNsu();
    // Keeps the last digit even if it is a zero: "000000042" becomes "42" and "000" becomes "0".
    while (typed.startsWith(u'0') && typed.size() > 1)
        typed.remove(0, 1);
    cancelNsu(typed);
    // Success here means the shortened NSU was brought back to the stored form before the sale was
    // looked up.
    EXPECT_EQ(status(), QStringLiteral("Transação cancelada.")) << status().toStdString();
    EXPECT_EQ(statusStyle(), kGreen);
    EXPECT_EQ(child<QLabel>("labelMerchantVia")->text(), QStringLiteral("Via do Lojista - Cancelamento"));
    EXPECT_EQ(child<QLabel>("labelCardholderVia")->text(), QStringLiteral("Via do Cliente - Cancelamento"));
    EXPECT_TRUE(child<QWidget>("paymentContainer")->isEnabled());
}

TEST_F(CheckoutOperations, FailedInitialisationUnlocksInitAgain)
{
    makeWindow();
    child<QLineEdit>("lineEditTarvexCode")->setText(QStringLiteral("111111111"));
    child<QPushButton>("pushButtonInit")->click();
    // Only the frame of the message is fixed; what stands between the brackets comes from the
    // failed initialisation.
    EXPECT_TRUE(status().startsWith(QStringLiteral("Falha na inicialização ("))) << status().toStdString();
    EXPECT_TRUE(status().endsWith(QStringLiteral(")")));
    EXPECT_EQ(statusStyle(), kRed);
    // The container and the button are checked apart, since a button can be disabled on its own
    // inside an enabled container.
    EXPECT_TRUE(child<QWidget>("initContainer")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("pushButtonInit")->isEnabled());
    EXPECT_FALSE(child<QWidget>("paymentContainer")->isEnabled());
}

TEST_F(CheckoutOperations, CancellationBeforeInitialisationShowsNotInitialised)
{
    makeWindow();
    // 123 fits the NSU rule, so the refusal comes from the missing initialisation and not from the
    // window's check of the number.
    cancelNsu(QStringLiteral("123"));
    EXPECT_TRUE(status().startsWith(QStringLiteral("Falha no cancelamento (-1000 - "))) << status().toStdString();
    EXPECT_EQ(statusStyle(), kRed);
    // The end of a cancellation must not unlock payment on a terminal that has not been
    // initialised.
    EXPECT_FALSE(child<QWidget>("paymentContainer")->isEnabled());
}

TEST_F(CheckoutOperations, PaymentStatusByOutcome)
{
    makeCannedWindow();
    ASSERT_TRUE(initialise()) << status().toStdString();
    // Without a code the answer has no error at all, which is the plain refusal of the first row.
    auto refused = [](std::optional<int> code, const QString &message) {
        LibDataContracts::PayResponse answer;
        if (code)
            answer.errors.push_back(Models::Error(*code, message));
        return answer;
    };
    // Three codes have a fixed text of their own and hide the message; another code, such as
    // -1950, is shown with its message and in red. The first row follows the green of the
    // initialisation, so its empty style also shows that an old colour is cleared.
    const struct
    {
        std::optional<int> code;
        QString status;
        QString style;
    } cases[] = {
        {std::nullopt, QStringLiteral("Pagamento negado."), QString()},
        {-1993, QStringLiteral("Falha ao pegar dados do lojista."), QString()},
        {-1991, QStringLiteral("Falha ao inicializar terminal."), QString()},
        {-1999, QStringLiteral("Falha de conexão com o pinpad."), QString()},
        {-1950, QStringLiteral("Pagamento negado (-1950 - CARTAO RECUSADO)"), kRed},
    };
    for (const auto &c : cases) {
        canned.pay = refused(c.code, QStringLiteral("CARTAO RECUSADO"));
        child<QPushButton>("pushButtonPay")->click();
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(statusStyle(), c.style) << c.status.toStdString();
        EXPECT_TRUE(child<QWidget>("paymentContainer")->isEnabled());
        // None of these answers carries a charge, so there is no receipt to show.
        EXPECT_TRUE(merchantVia().isEmpty());
    }
}

TEST_F(CheckoutOperations, CancellationStatusByOutcomeAndTheNsuRule)
{
    makeCannedWindow();
    ASSERT_TRUE(initialise()) << status().toStdString();

    LibDataContracts::CancelResponse done;
    done.canceled = true;
    done.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
    // Each entry is one printed line; the window joins them with line breaks, so the two lines
    // read back as one text.
    done.charge->merchantReceipt = {QStringLiteral("LOJISTA 1"), QStringLiteral("LOJISTA 2")};
    done.charge->cardholderReceipt = {QStringLiteral("CLIENTE 1")};
    canned.cancel = done;
    cancelNsu(QStringLiteral("42"));
    EXPECT_EQ(status(), QStringLiteral("Transação cancelada."));
    EXPECT_EQ(merchantVia(), QStringLiteral("LOJISTA 1\nLOJISTA 2"));
    EXPECT_EQ(cardholderVia(), QStringLiteral("CLIENTE 1"));
    // The window fills the typed number up to nine digits before it passes it on, so 42 arrives as
    // 000000042.
    EXPECT_EQ(canned.cancelledNsus, std::vector<QString>{QStringLiteral("000000042")});

    LibDataContracts::CancelResponse refusedWithError;
    refusedWithError.errors.push_back(Models::Error(-1953, QStringLiteral("TRANSACAO NAO ENCONTRADA")));
    // Neither cancelled nor carrying an error: the window then shows code 0 with a text of its
    // own.
    LibDataContracts::CancelResponse refusedSilently;
    // The last three rows break the NSU rule by a letter, a tenth digit and an empty field. Their
    // canned answer is a success, so if one of them did reach the operation the status would say
    // the sale was cancelled.
    const struct
    {
        QString nsu;
        LibDataContracts::CancelResponse answer;
        QString status;
        bool reachesFacade;
    } cases[] = {
        {QStringLiteral("42"), refusedWithError, QStringLiteral("Falha no cancelamento (-1953 - TRANSACAO NAO ENCONTRADA)"), true},
        {QStringLiteral("42"), refusedSilently, QStringLiteral("Falha no cancelamento (0 - Transação não cancelada)"), true},
        {QStringLiteral("12a"), done, QStringLiteral("Falha no cancelamento (-1968 - NSU inválido: informe de 1 a 9 dígitos)"), false},
        {QStringLiteral("1234567890"), done, QStringLiteral("Falha no cancelamento (-1968 - NSU inválido: informe de 1 a 9 dígitos)"), false},
        {QString(), done, QStringLiteral("Falha no cancelamento (-1968 - NSU inválido: informe de 1 a 9 dígitos)"), false},
    };
    for (const auto &c : cases) {
        canned.cancel = c.answer;
        // The list grows over the whole test, so each row compares with the length just before its
        // click.
        const size_t before = canned.cancelledNsus.size();
        cancelNsu(c.nsu);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(statusStyle(), kRed) << c.status.toStdString();
        EXPECT_EQ(canned.cancelledNsus.size(), before + (c.reachesFacade ? 1 : 0)) << c.nsu.toStdString();
        // The receipt of the approved cancellation above must be gone after the first failure,
        // although its title stays.
        EXPECT_TRUE(merchantVia().isEmpty());
        // A failure keeps the title of the last approved operation.
        EXPECT_EQ(child<QLabel>("labelMerchantVia")->text(), QStringLiteral("Via do Lojista - Cancelamento"));
    }
}

TEST_F(CheckoutOperations, CancellationWhileAnOperationRunsIsRefused)
{
    makeCannedWindow();
    ASSERT_TRUE(initialise()) << status().toStdString();
    LibDataContracts::CancelResponse done;
    done.canceled = true;
    canned.cancel = done;
    canned.pay = LibDataContracts::PayResponse();

    // The payment holds until the cancellation has been clicked (the window serves events while
    // the payment runs).
    std::promise<void> clicked;
    // Shared because the hook is stored in a std::function, which needs a copyable callable, and a
    // plain std::future can only be moved.
    std::shared_future<void> released = clicked.get_future().share();
    // The wait has no time limit, so it ends only when the timer below calls set_value().
    canned.duringPay = [released] { released.wait(); };
    QString statusDuringPayment;
    // The timer is queued now but fires only when events are served, which first happens inside
    // the click on the pay button, while the payment is under way.
    QTimer::singleShot(0, window.get(), [&] {
        cancelNsu(QStringLiteral("42"));
        // Copied here because the end of the payment writes its own message over this one. The
        // payment is released only afterwards, so it cannot finish first.
        statusDuringPayment = status();
        clicked.set_value();
    });
    child<QPushButton>("pushButtonPay")->click();
    EXPECT_EQ(statusDuringPayment, QStringLiteral("Aguarde o fim da operação em andamento."));
    EXPECT_TRUE(canned.cancelledNsus.empty());
}

TEST_F(CheckoutOperations, ReceiptCopiesAreSavedAsShown)
{
    makeCannedWindow();
    ASSERT_TRUE(initialise()) << status().toStdString();
    LibDataContracts::CancelResponse done;
    done.canceled = true;
    done.charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
    // The accented letter is there to test the encoding of the saved file, not only its lines.
    done.charge->merchantReceipt = {QStringLiteral("VIA LOJISTA"), QStringLiteral("R$ 10,00 CRÉDITO")};
    done.charge->cardholderReceipt = {QStringLiteral("VIA CLIENTE")};
    canned.cancel = done;
    cancelNsu(QStringLiteral("7"));

    QTemporaryDir folder;
    QString proposed;
    ModalScript script;
    // Makes a step that saves under the given name. The step runs later, inside the dialog, so it
    // copies the name; the folder and the proposed path outlive it and are taken by reference.
    auto saveAs = [&](const QString &name) {
        return [&, name](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            ASSERT_NE(dialog, nullptr);
            // Read before selectFile() replaces it, to learn which name the window suggested.
            proposed = dialog->selectedFiles().value(0);
            dialog->selectFile(folder.filePath(name));
            // QFileDialog declares accept() protected, so it is called through the meta-object
            // system.
            QMetaObject::invokeMethod(dialog, "accept");
        };
    };
    // The step has to be in place before the click, because the click does not return until the
    // dialog has been answered.
    script.then(saveAs(QStringLiteral("lojista.txt")));
    child<QPushButton>("pushButtonSaveMerchantVia")->click();
    EXPECT_EQ(QFileInfo(proposed).fileName(), QStringLiteral("via_lojista.txt"));
    script.then(saveAs(QStringLiteral("cliente.txt")));
    child<QPushButton>("pushButtonSaveCardholderVia")->click();
    EXPECT_EQ(QFileInfo(proposed).fileName(), QStringLiteral("via_cliente.txt"));
    // A cancelled dialog writes nothing.
    script.then([](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); });
    child<QPushButton>("pushButtonSaveCardholderVia")->click();
    EXPECT_TRUE(script.done());

    // Reads in the system encoding, where Qt 6 would otherwise take UTF-8, and without text mode,
    // so that a stray carriage return would show up in the comparison.
    auto read = [](const QString &path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        QTextStream in(&file);
        in.setEncoding(QStringConverter::System);
        return in.readAll();
    };
    EXPECT_EQ(read(folder.filePath(QStringLiteral("lojista.txt"))), QStringLiteral("VIA LOJISTA\nR$ 10,00 CRÉDITO"));
    EXPECT_EQ(read(folder.filePath(QStringLiteral("cliente.txt"))), QStringLiteral("VIA CLIENTE"));
    // Two files for three clicks: the rejected dialog left nothing behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(CheckoutOperations, NoTokenOrTypedValueIsLogged)
{
    const QByteArray token = "tok-8e61c0d4-secret";
    qputenv("TARVEX_CHECKOUT_APP_TOKEN", token);
    // Started before the window is built, so that messages from its construction are captured too.
    test::LogCapture log;
    makeWindow();
    EXPECT_TRUE(initialise()) << status().toStdString();
    // Proves that the token under test is really the one in use; otherwise its absence from the
    // log would mean nothing.
    EXPECT_EQ(window->initRequest().applicationToken, QString::fromLatin1(token));

    child<QComboBox>("comboBoxPaymentType")->setCurrentIndex(1);
    child<QPushButton>("pushButtonPay")->click();
    EXPECT_EQ(status(), QStringLiteral("Pagamento aprovado!"));

    ModalScript script;
    // The step is queued before the prompt is raised and types the value that is later searched
    // for in the log.
    script.then([](QWidget *modal) {
        auto *dialog = static_cast<QInputDialog *>(modal);
        dialog->setTextValue(QStringLiteral("4929"));
        dialog->accept();
    });
    GetClearDataRequest prompt;
    prompt.code = GetClearDataMessageIndex::CVV;
    auto callbacks = window->callbacks();
    // Asked from a worker thread, as the library does. This thread has to keep serving events
    // meanwhile, since the dialog runs here.
    QFuture<std::optional<QString>> typed = QtConcurrent::run([callbacks, prompt] { return callbacks->getClearData(prompt); });
    while (!typed.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(typed.result(), std::optional<QString>(QStringLiteral("4929")));
    cancelNsu(QStringLiteral("999999999"));
    // Closed before the log is examined, so that messages written on closing are covered as well.
    window.reset();
    qunsetenv("TARVEX_CHECKOUT_APP_TOKEN");

    // An empty capture would let the two checks below pass without having tested anything.
    EXPECT_FALSE(log.lines().isEmpty());
    EXPECT_FALSE(log.contains(QString::fromLatin1(token)));
    EXPECT_FALSE(log.contains(QStringLiteral("4929")));
}

} // namespace
