/*
 * Drives the payment form: each button slot builds a request from the widgets, runs one facade
 * call through runOnPool and shows the outcome in the status bar and receipt boxes. runOnPool
 * spins a nested event loop, so clicks and prompts still arrive during a call; m_operationRunning
 * keeps a second operation from starting. Prompts travel the other way: the pool thread emits a
 * start signal through CheckoutCallbacks, a slot here shows the dialog, and the finished signal
 * wakes the pool thread. Payments stay locked until an initialisation succeeds, and the destructor
 * releases the prompts before it aborts the facade's work.
 */
#include "MainWindow.h"

#include "CheckoutCallbacks.h"
#include "CheckoutSettings.h"
#include "ui_MainWindow.h"

#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"

#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QStringConverter>
#include <QTextStream>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace tarvex {

namespace {

// Style sheets for showStatus; a status shown without one keeps the default look.
const QString kRedBold = QStringLiteral("color: red; font-weight: bold;");
const QString kGreenBold = QStringLiteral("color: green; font-weight: bold;");
const QString kBlackBold = QStringLiteral("color: black; font-weight: bold;");

// Lets the constructor put the callbacks into the parameters inside its initialiser list, before
// the facade is built from them. Callbacks already present in the parameters are replaced.
FacadeParameters withCallbacks(FacadeParameters parameters, std::shared_ptr<IPaymentCallbacks> callbacks)
{
    parameters.callbacks = std::move(callbacks);
    return parameters;
}

// Typed card data never stay readable on the screen.
bool isCardData(int messageCode)
{
    // The code is the request's code, cast to int in CheckoutCallbacks::getClearData. A code not
    // listed here is echoed in clear while it is typed.
    switch (messageCode) {
    case GetClearDataMessageIndex::CVV:
    case GetClearDataMessageIndex::CARD_NUMBER:
    case GetClearDataMessageIndex::MONTH:
    case GetClearDataMessageIndex::YEAR:
        return true;
    default:
        return false;
    }
}

// The prefix must end with the opening parenthesis, since only the closing one is added here:
// "Pagamento negado (", 5 and "X" give "Pagamento negado (5 - X)".
QString failureText(const QString &prefix, int code, const QString &message)
{
    return prefix + QString::number(code) + QStringLiteral(" - ") + message + QStringLiteral(")");
}

} // namespace

// The members are initialised in the order the class declares them, and that order matters:
// m_callbacks must exist before m_facade receives it. The callbacks only store the reference to
// this window here, so passing it before construction has finished does no harm.
MainWindow::MainWindow(FacadeParameters parameters, std::shared_ptr<PaymentFacadeOperationFactory> factory,
                       QWidget *parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui_MainWindow>()),
      m_callbacks(std::make_shared<CheckoutCallbacks>(*this)),
      m_facade(withCallbacks(std::move(parameters), m_callbacks), std::move(factory))
{
    ui->setupUi(this);

    // Emitted on the facade's pool thread; the dialogs belong to this window's thread.
    connect(this, &MainWindow::startGetClearData, this, &MainWindow::getClearData, Qt::QueuedConnection);
    connect(this, &MainWindow::startGetMenuSelection, this, &MainWindow::getMenuSelection, Qt::QueuedConnection);
    // textEdited fires for the user's typing but not for setText, so the rewrite in reformatAmount
    // does not call itself again.
    connect(ui->lineEditAmount, &QLineEdit::textEdited, this, &MainWindow::reformatAmount);

    setWindowTitle(tr(qPrintable(QCoreApplication::applicationName())) + QLatin1Char(' ')
                   + QCoreApplication::applicationVersion() + QStringLiteral(" production"));

    {
        // The first item added to an empty combo box changes its current index. Without the
        // blockers the slots connected by name in setupUi would run while the other boxes are
        // still empty.
        const QSignalBlocker operation(ui->comboBoxOperationType);
        const QSignalBlocker payment(ui->comboBoxPaymentType);
        const QSignalBlocker installment(ui->comboBoxInstallmentType);
        ui->comboBoxOperationType->addItem(QStringLiteral("Autorização"), PayOperationTypeEnum::AUTHORIZATION);
        ui->comboBoxOperationType->addItem(QStringLiteral("Pré-autorização"), PayOperationTypeEnum::PRE_AUTHORIZATION);
        ui->comboBoxOperationType->addItem(QStringLiteral("Confirmação de Pré-autorização"),
                                           PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE);
        ui->comboBoxPaymentType->addItem(QStringLiteral("Sem pré-seleção"), PaymentType::ASK_USER);
        ui->comboBoxPaymentType->addItem(QStringLiteral("Crédito"), PaymentType::CREDIT);
        ui->comboBoxPaymentType->addItem(QStringLiteral("Débito"), PaymentType::DEBIT);
        ui->comboBoxPaymentType->addItem(QStringLiteral("Voucher"), PaymentType::VOUCHER);
        ui->comboBoxInstallmentType->addItem(QStringLiteral("Nenhum (à vista)"), InstallmentType::NONE);
        ui->comboBoxInstallmentType->addItem(QStringLiteral("Lojista"), InstallmentType::MERCHANT);
        ui->comboBoxInstallmentType->addItem(QStringLiteral("Emissor"), InstallmentType::ISSUER);
    }
    // The blocked signals never reached these slots, so they are called by hand once all three
    // boxes are filled. With the first entries chosen, the original NSU field is hidden and both
    // installment widgets are disabled.
    on_comboBoxOperationType_currentIndexChanged(ui->comboBoxOperationType->currentIndex());
    on_comboBoxPaymentType_currentIndexChanged(ui->comboBoxPaymentType->currentIndex());
    on_comboBoxInstallmentType_currentIndexChanged(ui->comboBoxInstallmentType->currentIndex());

    ui->comboBoxPaymentType->installEventFilter(this);
    ui->comboBoxInstallmentType->installEventFilter(this);
    // Drops the colour whenever the message changes or goes away, so that a red or green style
    // does not carry over to a later text.
    connect(ui->statusbar, &QStatusBar::messageChanged, this, [this] { ui->statusbar->setStyleSheet(QString()); });
    // Finishing the edit, with Enter or by leaving the field, starts the initialisation just as
    // the button does.
    connect(ui->lineEditTarvexCode, &QLineEdit::editingFinished, this, &MainWindow::on_pushButtonInit_clicked);

    ui->initContainer->setEnabled(true);
    ui->paymentContainer->setEnabled(false);
    // Read back by getAmountFromCurrency as the digits 10 and 00, that is 1000 cents.
    ui->lineEditAmount->setText(QStringLiteral("R$ 10,00"));
    // Receipt lines are laid out in columns of characters, which line up only in a fixed-width
    // font.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui->textEditMerchantVia->setFont(fixed);
    ui->textEditCardholderVia->setFont(fixed);
}

MainWindow::~MainWindow()
{
    // A prompt parked on the pool thread would otherwise wait for a dialog that is never
    // answered, and the payment abort below would wait for that payment for ever.
    m_callbacks->release();
    disconnect(this, &MainWindow::startGetClearData, this, &MainWindow::getClearData);
    disconnect(this, &MainWindow::startGetMenuSelection, this, &MainWindow::getMenuSelection);
    // Interrupts the device command first, because abortPay then waits for the running payment to
    // end.
    m_facade.abortDeviceOperation();
    m_facade.abortPay();
    // Ends the application's event loop together with its window.
    QCoreApplication::quit();
}

// Callers see a plain blocking call, yet this thread keeps handling events in a nested loop. Slots
// can therefore be entered again before the call returns, which is why callers set
// m_operationRunning first. The task runs on another thread and must not touch widgets.
template <typename Result>
Result MainWindow::runOnPool(std::function<Result()> task)
{
    QFuture<Result> future = QtConcurrent::run(std::move(task));
    QFutureWatcher<Result> watcher;
    QEventLoop loop;
    // Connected before setFuture, so the finished signal cannot be missed. It is delivered through
    // this thread's events: a task that ends between the check below and exec() still stops the
    // loop once it runs.
    connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    // The loop can also end because the application quits, and then the task may still be running.
    // It has to end before this returns, since it uses the facade and this window through its
    // captured pointer.
    if (!future.isFinished()) {
        // The application is quitting and no loop runs any more: no prompt can be answered now,
        // so none may hold the operation, and the PIN pad's command is interrupted.
        m_callbacks->release();
        m_facade.abortDeviceOperation();
        future.waitForFinished();
    }
    return future.result();
}

qint32 MainWindow::getAmountFromCurrency() const
{
    // Separators and the currency sign are skipped, so the result does not depend on the locale's
    // punctuation: "R$ 1.234,56" gives 1, 234 and 56, joined to 123456 cents.
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QString joined;
    for (auto it = digits.globalMatch(ui->lineEditAmount->text()); it.hasNext();)
        joined += it.next().captured();
    bool ok = false;
    // The largest amount that fits is 2147483647 cents; ok turns false beyond it and also for a
    // text without digits.
    const qint32 cents = joined.toInt(&ok);
    return ok ? cents : 0;
}

void MainWindow::reformatAmount()
{
    // New digits push the amount to the left, as on a till: typing 5 after 10,00 leaves the digits
    // 10005, shown as 100.05 in the locale's format. The next edit reads those digits back as
    // cents, so this relies on the locale printing two decimals.
    ui->lineEditAmount->setText(QLocale().toCurrencyString(getAmountFromCurrency() / 100.0, QStringLiteral("R$ ")));
}

// Lets Enter walk through the form: from the payment type to the installment type if that is
// enabled, then to the number of installments, otherwise straight to the pay button. The amount
// field and the spin box move the focus in their own editingFinished slots.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == ui->comboBoxPaymentType) {
                if (ui->comboBoxInstallmentType->isEnabled())
                    ui->comboBoxInstallmentType->setFocus();
                else
                    ui->pushButtonPay->setFocus();
            } else if (watched == ui->comboBoxInstallmentType) {
                ui->spinBoxInstallmentNumber->setFocus();
                ui->spinBoxInstallmentNumber->selectAll();
            }
        }
    }
    // The key is not swallowed here; the combo box still gets it unless the base class filters it.
    return QMainWindow::eventFilter(watched, event);
}

LibDataContracts::InitRequest MainWindow::initRequest() const
{
    LibDataContracts::InitRequest request;
    request.applicationToken = CheckoutSettings::applicationToken();
    request.applicationName = QCoreApplication::applicationName();
    request.applicationVersion = QCoreApplication::applicationVersion();
    request.activationCode = ui->lineEditTarvexCode->text();
    // As the local API's reader of the same request: contactless on, prompts not relayed.
    request.contactless = true;
    request.enableUserInput = false;
    return request;
}

// Fields that do not apply to the chosen types keep the request's defaults, even if their widgets
// still hold a value from an earlier choice.
LibDataContracts::PayRequest MainWindow::payRequest() const
{
    LibDataContracts::PayRequest request;
    // The clamp keeps the cast honest, as a negative number would turn into a huge unsigned
    // amount.
    request.amount = static_cast<quint64>(std::max<qint32>(getAmountFromCurrency(), 0));
    request.paymentType = static_cast<PaymentType::CODE>(ui->comboBoxPaymentType->currentData().toInt());
    // Switching from credit to another type disables the installment boxes but does not reset
    // them, so their values are read for credit alone.
    if (request.paymentType == PaymentType::CREDIT) {
        request.installmentType =
            static_cast<InstallmentType::CODE>(ui->comboBoxInstallmentType->currentData().toInt());
        if (request.installmentType != InstallmentType::NONE)
            request.installmentNumber = static_cast<quint8>(ui->spinBoxInstallmentNumber->value());
    }
    request.operationType =
        static_cast<PayOperationTypeEnum::CODE>(ui->comboBoxOperationType->currentData().toInt());
    request.manualEntry = ui->checkBoxManualEntry->isChecked();
    // The NSU field keeps its text while it is hidden, so it is sent only with a capture.
    if (request.operationType == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE)
        request.originalNsu = ui->lineEditOriginalNSU->text();
    return request;
}

void MainWindow::showStatus(const QString &text, const QString &styleSheet)
{
    // Showing a message clears the style sheet (messageChanged); the colour comes after it.
    ui->statusbar->showMessage(text);
    ui->statusbar->setStyleSheet(styleSheet);
}

void MainWindow::clearTexts()
{
    ui->textEditMerchantVia->clear();
    ui->textEditCardholderVia->clear();
    ui->textEditEmvData->clear();
}

// ---- Form behaviour ----------------------------------------------------------------------------

void MainWindow::on_comboBoxOperationType_currentIndexChanged(int index)
{
    // Compares the data stored with the item, not its position, so the entries can be reordered
    // without touching this slot.
    const bool capture =
        ui->comboBoxOperationType->itemData(index).toInt() == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
    ui->labelOriginalNsu->setVisible(capture);
    ui->lineEditOriginalNSU->setVisible(capture);
}

void MainWindow::on_comboBoxPaymentType_currentIndexChanged(int index)
{
    const bool credit = ui->comboBoxPaymentType->itemData(index).toInt() == PaymentType::CREDIT;
    ui->comboBoxInstallmentType->setEnabled(credit);
    // Switching back to credit must not enable the number while the installment type still says
    // none, so both conditions are checked.
    ui->spinBoxInstallmentNumber->setEnabled(
        credit && ui->comboBoxInstallmentType->currentData().toInt() != InstallmentType::NONE);
}

void MainWindow::on_comboBoxInstallmentType_currentIndexChanged(int index)
{
    // Credit is not checked again, because the user can change this box only while it is enabled,
    // which on_comboBoxPaymentType_currentIndexChanged allows for credit alone.
    ui->spinBoxInstallmentNumber->setEnabled(ui->comboBoxInstallmentType->itemData(index).toInt()
                                             != InstallmentType::NONE);
}

void MainWindow::on_lineEditAmount_editingFinished()
{
    ui->comboBoxPaymentType->setFocus();
}

void MainWindow::on_spinBoxInstallmentNumber_editingFinished()
{
    ui->pushButtonPay->setFocus();
}

void MainWindow::showWindow()
{
    // Centres the window on the screen that holds the mouse pointer; if no screen is found there,
    // the position stays as it is.
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos())) {
        // The frame includes the title bar, and move() places the frame's corner, so the centring
        // holds for the whole window.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
    ui->lineEditAmount->setFocus();
    ui->lineEditAmount->selectAll();
}

// ---- Facade operations -------------------------------------------------------------------------

void MainWindow::on_pushButtonInit_clicked()
{
    // The code field's editingFinished also leads here, so leaving the field empty must start
    // nothing, and a call during a running operation is ignored.
    if (ui->lineEditTarvexCode->text().isEmpty() || m_operationRunning)
        return;

    ui->pushButtonInit->setEnabled(false);
    ui->initContainer->setEnabled(false);
    ui->paymentContainer->setEnabled(false);
    showStatus(QStringLiteral("Inicializando pinpad..."), kBlackBold);

    // Read here on the window's thread and copied into the task, because widgets must not be
    // accessed from the pool thread.
    const LibDataContracts::InitRequest request = initRequest();
    // Set before the nested loop starts, since that loop can deliver further clicks to these
    // slots.
    m_operationRunning = true;
    const LibDataContracts::InitResponse response =
        runOnPool<LibDataContracts::InitResponse>([this, request] {
            // An exception becomes an error entry in the response, so the code after the wait
            // handles thrown and reported failures in one way.
            try {
                return m_facade.init(request);
            } catch (const Exception &caught) {
                LibDataContracts::InitResponse failed;
                failed.errors.push_back(Models::Error(caught.code, caught.displayMessage()));
                return failed;
            }
        });
    m_operationRunning = false;

    // After a success the initialisation controls stay disabled and only the payment group opens.
    if (response.errors.empty() && response.success) {
        showStatus(QStringLiteral("Pinpad inicializado com sucesso"), kGreenBold);
        ui->paymentContainer->setEnabled(true);
        return;
    }
    // A response can fail without naming an error; front() on the empty list would be undefined,
    // so a stand-alone text with code 0 takes its place.
    const Models::Error error = response.errors.empty() ? Models::Error(0, QStringLiteral("Falha não informada"))
                                                        : response.errors.front();
    showStatus(failureText(QStringLiteral("Falha na inicialização ("), error.errorCode, error.message), kRedBold);
    // Opens the form for another attempt, while the payment group remains locked.
    ui->initContainer->setEnabled(true);
    ui->pushButtonInit->setEnabled(true);
}

void MainWindow::on_pushButtonPay_clicked()
{
    if (m_operationRunning)
        return;
    ui->paymentContainer->setEnabled(false);
    clearTexts();

    // The form is read before the pool task starts; later edits do not change the payment under
    // way.
    const LibDataContracts::PayRequest request = payRequest();
    showStatus(QStringLiteral("Processando..."));
    m_operationRunning = true;
    const LibDataContracts::PayResponse response = runOnPool<LibDataContracts::PayResponse>([this, request] {
        try {
            return m_facade.pay(request);
        } catch (const Exception &caught) {
            LibDataContracts::PayResponse failed;
            failed.errors.push_back(Models::Error(caught.code, caught.displayMessage()));
            return failed;
        } catch (const std::exception &caught) {
            LibDataContracts::PayResponse failed;
            failed.errors.push_back(Models::Error(0, QString::fromUtf8(caught.what())));
            return failed;
        }
    });
    m_operationRunning = false;

    // Three outcomes are told apart: an approved charge, a refusal without any error, and a
    // failure whose first error is shown. Approval is checked first, so errors that accompany an
    // approved charge are not displayed.
    if (response.charge && response.charge->isApproved) {
        ui->labelMerchantVia->setText(QStringLiteral("Via do Lojista - Pagamento"));
        ui->labelCardholderVia->setText(QStringLiteral("Via do Cliente - Pagamento"));
        showStatus(QStringLiteral("Pagamento aprovado!"), kGreenBold);
        for (const QString &line : response.charge->cardholderReceipt)
            ui->textEditCardholderVia->append(line);
        for (const QString &line : response.charge->merchantReceipt)
            ui->textEditMerchantVia->append(line);
        ui->pushButtonSaveMerchantVia->setEnabled(true);
        ui->pushButtonSaveCardholderVia->setEnabled(true);
    } else if (response.errors.empty()) {
        showStatus(QStringLiteral("Pagamento negado."));
    } else {
        const Models::Error &error = response.errors.front();
        // These three codes get a fixed text without number or colour; every other code is shown
        // with its number and message in red.
        switch (error.errorCode) {
        case -1993:
            showStatus(QStringLiteral("Falha ao pegar dados do lojista."));
            break;
        case -1991:
            showStatus(QStringLiteral("Falha ao inicializar terminal."));
            break;
        case -1999:
            showStatus(QStringLiteral("Falha de conexão com o pinpad."));
            break;
        default:
            showStatus(failureText(QStringLiteral("Pagamento negado ("), error.errorCode, error.message), kRedBold);
            break;
        }
    }
    // Unlocks the group after every outcome, so that a refused payment can be tried again.
    ui->paymentContainer->setEnabled(true);
}

void MainWindow::on_pushButtonCancel_clicked()
{
    // The group stays enabled while a payment runs; the facade runs one operation at a time.
    if (m_operationRunning) {
        showStatus(QStringLiteral("Aguarde o fim da operação em andamento."), kRedBold);
        return;
    }
    clearTexts();
    // Remembered because a cancellation may be started before any initialisation, and the group
    // must then not open merely because this slot ends.
    const bool paymentWasEnabled = ui->paymentContainer->isEnabled();
    ui->paymentContainer->setEnabled(false);
    showStatus(QStringLiteral("Siga instruções do pinpad."), kBlackBold);

    int code = 0;
    QString message;
    bool cancelled = false;
    // An empty result means the typed number breaks the NSU rule. The facade is then not called,
    // and the failure is reported through the same code and message as one from the facade.
    const std::optional<QString> nsu = NsuText::padded(ui->lineEditCancelation->text());
    if (!nsu) {
        code = -1968;
        message = NsuText::ruleDescription();
    } else {
        LibDataContracts::CancelRequest request;
        request.nsu = *nsu;
        m_operationRunning = true;
        const LibDataContracts::CancelResponse response =
            runOnPool<LibDataContracts::CancelResponse>([this, request] {
                try {
                    return m_facade.cancel(request);
                } catch (const Exception &caught) {
                    LibDataContracts::CancelResponse failed;
                    failed.errors.push_back(Models::Error(caught.code, caught.displayMessage()));
                    return failed;
                } catch (const std::exception &caught) {
                    LibDataContracts::CancelResponse failed;
                    failed.errors.push_back(Models::Error(0, QString::fromUtf8(caught.what())));
                    return failed;
                }
            });
        m_operationRunning = false;

        // The response's own flag decides, not the absence of errors; the receipt is optional even
        // when the cancellation succeeded.
        if (response.canceled) {
            cancelled = true;
            ui->labelMerchantVia->setText(QStringLiteral("Via do Lojista - Cancelamento"));
            ui->labelCardholderVia->setText(QStringLiteral("Via do Cliente - Cancelamento"));
            showStatus(QStringLiteral("Transação cancelada."), kGreenBold);
            if (response.charge) {
                for (const QString &line : response.charge->merchantReceipt)
                    ui->textEditMerchantVia->append(line);
                for (const QString &line : response.charge->cardholderReceipt)
                    ui->textEditCardholderVia->append(line);
            }
        } else if (!response.errors.empty()) {
            code = response.errors.front().errorCode;
            message = response.errors.front().message;
        } else {
            // Not cancelled, yet no error said why: never an empty or stale text.
            message = QStringLiteral("Transação não cancelada");
        }
    }
    if (!cancelled)
        showStatus(failureText(QStringLiteral("Falha no cancelamento ("), code, message), kRedBold);
    // A cancellation does not unlock payments on a terminal that was never initialised.
    ui->paymentContainer->setEnabled(paymentWasEnabled || m_facade.isInitialized());
}

// ---- Receipt copies ----------------------------------------------------------------------------

void MainWindow::saveCopy(const QString &fileName, const QString &text)
{
    // The home path carries no trailing separator, which is why the callers' file names begin with
    // a slash.
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Salvar recibo"), QDir::homePath() + fileName,
                                                        QStringLiteral("Text files (*.txt)"));
    // The dialog returns an empty name when the user dismisses it, and nothing is written.
    if (chosen.isEmpty())
        return;
    QFile file(chosen);
    // An existing file is emptied before the new copy is written, and text mode turns line ends
    // into the platform's own.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream out(&file);
    // QTextStream would otherwise write UTF-8; this picks the system's encoding for the accented
    // letters.
    out.setEncoding(QStringConverter::System);
    // The stream is declared after the file and so is destroyed first, which flushes the text
    // before the file closes.
    out << text;
}

void MainWindow::on_pushButtonSaveMerchantVia_clicked()
{
    // Saves what the box shows at this moment, so after a cancellation it is that receipt and not
    // the payment's.
    saveCopy(QStringLiteral("/via_lojista.txt"), ui->textEditMerchantVia->toPlainText());
}

void MainWindow::on_pushButtonSaveCardholderVia_clicked()
{
    // Takes the text from the screen as well, not from the last response.
    saveCopy(QStringLiteral("/via_cliente.txt"), ui->textEditCardholderVia->toPlainText());
}

// ---- Prompts (this window's thread) ------------------------------------------------------------

void MainWindow::getMenuSelection(const QString &title, const QStringList &options)
{
    // The start signal is queued, so it may arrive after the release, when nobody waits for an
    // answer any more.
    if (m_callbacks->isReleased())
        return;
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Selecione uma opção"));
    dialog.setLabelText(title);
    dialog.setComboBoxItems(options);
    dialog.setComboBoxEditable(false);
    if (!options.isEmpty())
        dialog.setTextValue(options.front());
    int index = -1;
    // The position is found by text, so of two equal options the first is reported. With A, B and
    // C, choosing B gives 1 here and 2 for the payment library; a dismissed dialog leaves -1,
    // which becomes 0.
    if (dialog.exec() == QDialog::Accepted)
        index = static_cast<int>(options.indexOf(dialog.textValue()));
    // Emitted for a dismissed dialog too, because the pool thread stays parked until it gets an
    // answer or is released.
    emit getMenuSelectionFinished(index);
}

void MainWindow::getClearData(int messageCode, int minSize, int maxSize, int timeout, const QString &description,
                              const QString &title)
{
    Q_UNUSED(timeout)
    if (m_callbacks->isReleased())
        return;
    QString text;
    // Asks again until the text fits the limits or is empty. A new dialog is built for each round,
    // so a rejected entry is not offered again.
    for (;;) {
        QInputDialog dialog(this);
        dialog.setWindowTitle(title);
        dialog.setLabelText(description);
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setTextEchoMode(isCardData(messageCode) ? QLineEdit::Password : QLineEdit::Normal);
        dialog.setTextValue(QString());
        text = dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
        // The release can happen while the dialog is open; the waiting call has then been let go,
        // and neither a warning nor an answer is due.
        if (m_callbacks->isReleased())
            return;
        // Dismissing the dialog and confirming it empty mean the same. This comes before the size
        // check so that the user can always leave: with a minimum of 3, "12" brings the warning,
        // but an empty text ends the prompt.
        if (text.isEmpty())
            break;
        QString warning;
        // A limit of 0 means that the request set none. Both limits are inclusive: with 3 and 4,
        // texts of three or four characters pass.
        if (minSize > 0 && text.size() < minSize)
            warning = QStringLiteral("Ao menos ") + QString::number(minSize) + QStringLiteral(" caracteres necessários.");
        else if (maxSize > 0 && text.size() > maxSize)
            warning = QStringLiteral("No máximo ") + QString::number(maxSize) + QStringLiteral(" caracteres permitidos.");
        if (warning.isEmpty())
            break;
        QMessageBox::warning(this, QStringLiteral("Entrada inválida"), warning);
    }
    // Hands the text, possibly empty, to the handler in CheckoutCallbacks, which wakes the waiting
    // pool thread.
    emit getClearDataFinished(text);
}

} // namespace tarvex
