/*
 * Turns the form into a request file, then waits for files to appear in the answer folder.
 * sendRequest stores a handler, writes the file and starts a timer; onResponseDirectoryChanged
 * stops the timer on the acknowledgement and, on the answer, re-enables the window and runs the
 * handler. An approved sale's answer stays in m_lastSaleResponse, from which sendFinalization
 * copies the finalization field into the request that confirms or reverts it. Amounts are shown
 * through one file-wide locale, which the currency box switches.
 */
#include "MainWindow.h"

#include "CurrencyAmount.h"
#include "ui_MainWindow.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexZevoroFormat/ZevoroSerializer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLocale>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QSaveFile>

namespace tarvex {

namespace {

// The currency of the amount texts; the currency box replaces it.
QLocale g_locale(QLocale::Portuguese, QLocale::Brazil);

// Field numbers that this window writes into requests or reads from answers, beside the ones named
// in zevoro::Field.
constexpr int kCardTypeField = 731;
constexpr int kFinancingField = 732;
constexpr int kInstallmentsField = 18;
constexpr int kAmountField = 3;
constexpr int kServiceFeeField = 728;
constexpr int kCurrencyField = 4;
constexpr int kOperationField = 801;
constexpr int kOriginalNsuField = 25;
constexpr int kManualEntryField = 802;
constexpr int kFinalizationField = 27;
constexpr int kCardholderReceiptField = 713;
constexpr int kMerchantReceiptField = 715;
constexpr int kConfirmationField = 729;

QString randomIdentifier()
{
    // Gives 0 to 9999998, since bounded() excludes its limit, and without leading zeros.
    return QString::number(QRandomGenerator::global()->bounded(9999999));
}

zevoro::ZevoroMap newRequest(const QString &command)
{
    zevoro::ZevoroMap request;
    zevoro::setValue(request, zevoro::Field::Command, command);
    zevoro::setValue(request, zevoro::Field::Identifier, randomIdentifier());
    return request;
}

// Every value of every entry of the field, in the map's order.
QStringList allValues(const zevoro::ZevoroMap &map, int field)
{
    QStringList values;
    for (auto it = map.constFind(field); it != map.constEnd() && it.key() == field; ++it)
        values += it.value();
    return values;
}

bool succeeded(const zevoro::ZevoroMap &answer)
{
    // An answer that carries no result at all counts as failed, just like one whose result is not
    // "0".
    return !allValues(answer, zevoro::Field::Result).isEmpty()
           && zevoro::firstValue(answer, zevoro::Field::Result) == QLatin1String("0");
}

QString operatorMessageOr(const zevoro::ZevoroMap &answer, const QString &fallback)
{
    // The choice goes by the field's presence: the fallback serves only when the answer has no
    // such field.
    return answer.contains(zevoro::Field::OperatorMessage)
               ? zevoro::firstValue(answer, zevoro::Field::OperatorMessage)
               : fallback;
}

} // namespace

MainWindow::Options MainWindow::defaultOptions()
{
    Options options;
    options.requestDir = AppSettings::getHomePath() + QStringLiteral("/req/");
    options.responseDir = AppSettings::getHomePath() + QStringLiteral("/resp/");
    return options;
}

MainWindow::MainWindow(QWidget *parent) : MainWindow(defaultOptions(), parent) {}

MainWindow::MainWindow(const Options &options, QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui_MainWindow>()), m_options(options)
{
    ui->setupUi(this);
    // textEdited fires for the user's typing but not for setText, so reformat can write the field
    // back without calling itself again.
    connect(ui->lineEditAmount, &QLineEdit::textEdited, this, [this] { reformat(ui->lineEditAmount); });
    connect(ui->lineEditServiceAmount, &QLineEdit::textEdited, this, [this] { reformat(ui->lineEditServiceAmount); });

    ui->lineEditAmount->setText(g_locale.toCurrencyString(10.0));
    ui->lineEditServiceAmount->setText(g_locale.toCurrencyString(0.0));

    // Each item's data is its position in the list. The slots test that number and the pay request
    // is built from it, so reordering or inserting texts changes what is sent.
    const auto fill = [](QComboBox *box, const QStringList &items) {
        const QSignalBlocker blocker(box);
        box->clear();
        for (int i = 0; i < items.size(); ++i)
            box->addItem(items[i], i);
        box->setCurrentIndex(0);
    };
    fill(ui->comboBoxCurrency, {QStringLiteral("Real"), QStringLiteral("Dolar"), QStringLiteral("Euro")});
    fill(ui->comboBoxOperationType,
         {QStringLiteral("Autorização"), QStringLiteral("Pré autorização"),
          QStringLiteral("Pré autorização incremental"), QStringLiteral("Confirmação de pré autorização")});
    fill(ui->comboBoxPaymentType, {QStringLiteral("Sem pré-seleção"), QStringLiteral("Crédito"),
                                   QStringLiteral("Débito"), QStringLiteral("Voucher")});
    fill(ui->comboBoxInstallmentType, {QStringLiteral("À vista"), QStringLiteral("sem juros"), QStringLiteral("com juros")});
    connect(ui->comboBoxCurrency, &QComboBox::currentIndexChanged, this, &MainWindow::onCurrencyChanged);
    connect(ui->comboBoxOperationType, &QComboBox::currentIndexChanged, this, &MainWindow::onOperationChanged);
    connect(ui->comboBoxPaymentType, &QComboBox::currentIndexChanged, this, &MainWindow::onPaymentTypeChanged);
    connect(ui->comboBoxInstallmentType, &QComboBox::currentIndexChanged, this, &MainWindow::onInstallmentTypeChanged);
    // The boxes were filled with their signals blocked and already stand at index 0, so nothing
    // has been announced yet. Raising the signals by hand hides the widgets that do not apply to
    // the first choices.
    emit ui->comboBoxOperationType->currentIndexChanged(0);
    emit ui->comboBoxPaymentType->currentIndexChanged(0);
    emit ui->comboBoxInstallmentType->currentIndexChanged(0);

    // Files left over from an earlier run would be taken for this run's answers.
    for (const QString &folder : {m_options.requestDir, m_options.responseDir}) {
        QDir dir(folder);
        dir.mkpath(QStringLiteral("."));
        // Every file with a dot in its name goes, whoever wrote it, so the options must not point
        // at folders that hold anything else.
        for (const QString &name : dir.entryList({QStringLiteral("*.*")}, QDir::Files))
            dir.remove(name);
    }
    // The watcher can only add a path that exists, hence after mkpath. Coming after the clean-up
    // also keeps those deletions from being reported as changes.
    m_responseWatcher.addPath(QDir(m_options.responseDir).absolutePath());

    setWindowTitle(QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion());

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui->textEditCardholderVia->setFont(fixed);
    ui->textEditMerchantVia->setFont(fixed);
    connect(&m_responseTimer, &QTimer::timeout, this, &MainWindow::onResponseTimeout);
    connect(&m_responseWatcher, &QFileSystemWatcher::directoryChanged, this, &MainWindow::onResponseDirectoryChanged);
}

// Defaulted here and not in the header because unique_ptr needs the complete Ui_MainWindow to
// delete it, and only this file includes it.
MainWindow::~MainWindow() = default;

// ---- Form behaviour ----------------------------------------------------------------------------

void MainWindow::reformat(QLineEdit *field)
{
    // The digits are taken as cents, so typing at the end shifts the amount left: "R$ 10,00" plus
    // a 5 reads as 10005 and becomes R$ 100,05.
    field->setText(g_locale.toCurrencyString(static_cast<double>(getAmountFromCurrency(field->text())) / 100.0));
}

void MainWindow::onCurrencyChanged(int index)
{
    // An index of -1 has no data, which toInt() turns into 0, so it falls to the Brazilian default
    // too.
    switch (ui->comboBoxCurrency->itemData(index).toInt()) {
    case 1:
        g_locale = QLocale(QLocale::English, QLocale::UnitedStates);
        break;
    case 2:
        g_locale = QLocale(QLocale::Portuguese, QLocale::Portugal);
        break;
    default:
        g_locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
        break;
    }
    // Raised by hand to run reformat under the new locale. The digits stay and nothing is
    // converted: ten reais become ten dollars.
    emit ui->lineEditAmount->textEdited(ui->lineEditAmount->text());
}

void MainWindow::onOperationChanged(int index)
{
    const int operation = ui->comboBoxOperationType->itemData(index).toInt();
    // The same two operations for which on_pushButtonPay_clicked sends the original NSU; keep both
    // conditions in step.
    ui->captureParamsContainer->setVisible(operation == 2 || operation == 3);
}

void MainWindow::onPaymentTypeChanged(int index)
{
    const bool credit = ui->comboBoxPaymentType->itemData(index).toInt() == 1;
    ui->comboBoxInstallmentType->setVisible(credit);
    // The number of installments depends on two boxes. Returning to credit must bring it back only
    // if the installment box, which keeps its choice while hidden, is not at "À vista".
    ui->spinBoxInstallmentNumber->setVisible(credit && ui->comboBoxInstallmentType->currentData().toInt() != 0);
}

void MainWindow::onInstallmentTypeChanged(int index)
{
    // The payment type needs no check here: the user can reach this box only while credit shows
    // it.
    ui->spinBoxInstallmentNumber->setVisible(ui->comboBoxInstallmentType->itemData(index).toInt() != 0);
}

// ---- Requests ----------------------------------------------------------------------------------

void MainWindow::enable(bool enabled)
{
    setEnabled(enabled);
    if (enabled) {
        ui->statusbar->showMessage(QString());
        ui->statusbar->setStyleSheet(QString());
    } else {
        ui->statusbar->showMessage(QStringLiteral("PROCESSANDO..."));
        ui->statusbar->setStyleSheet(
            QStringLiteral("QStatusBar{padding-left:8px;background:blue;color:white;font-weight:bold;}"));
    }
}

void MainWindow::sendRequest(const zevoro::ZevoroMap &request, ResponseHandler handler)
{
    enable(false);
    m_responseCallback = std::move(handler);
    // The previous answer left the watcher muted. Without this the new answer would go unnoticed.
    m_responseWatcher.blockSignals(false);

    // Written under a temporary name and renamed when complete, so that the terminal program,
    // which reacts to the request file's name, never reads half a request.
    QSaveFile file(QDir(m_options.requestDir).filePath(zevoro::FileName::request()));
    if (file.open(QIODevice::WriteOnly)) {
        zevoro::ZevoroSerializer::write(request, file);
        file.commit();
    }

    // Started even when the request could not be written, so that onResponseTimeout frees the
    // disabled window. The limit covers the acknowledgement, not the answer: once the terminal
    // program has acknowledged, the operator may take as long as needed.
    m_responseTimer.setSingleShot(true);
    m_responseTimer.start(m_options.acknowledgementTimeoutMs);
}

void MainWindow::on_pushButtonPay_clicked()
{
    // Forgotten before sending, so that a refused sale does not leave the previous sale's data for
    // sendFinalization.
    m_lastSaleResponse.clear();
    ui->textEditCardholderVia->clear();
    ui->textEditMerchantVia->clear();

    zevoro::ZevoroMap request = newRequest(QStringLiteral("CRT"));
    zevoro::setValue(request, kAmountField, QString::number(getAmountFromCurrency(ui->lineEditAmount->text())));
    const auto fee = static_cast<qint32>(getAmountFromCurrency(ui->lineEditServiceAmount->text()));
    // A fee of zero is left out of the request altogether.
    if (fee > 0)
        zevoro::setValue(request, kServiceFeeField, QString::number(fee));
    zevoro::setValue(request, kCurrencyField, QString::number(ui->comboBoxCurrency->currentData().toInt()));
    const int operation = ui->comboBoxOperationType->currentData().toInt();
    zevoro::setValue(request, kOperationField, QString::number(operation));
    if (operation == 2 || operation == 3)
        zevoro::setValue(request, kOriginalNsuField, ui->lineEditOriginalNsu->text());
    zevoro::setValue(request, kManualEntryField,
                     ui->checkBoxManualEntry->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    const int paymentType = ui->comboBoxPaymentType->currentData().toInt();
    // 0 is "Sem pré-seleção": the field is omitted, not sent as 0.
    if (paymentType != 0)
        zevoro::setValue(request, kCardTypeField, QString::number(paymentType));
    // The installment widgets keep their values when another payment type hides them, so they are
    // read for credit only.
    if (paymentType == 1) {
        const int installmentType = ui->comboBoxInstallmentType->currentData().toInt();
        // The form's order is not the order of the codes: "À vista" (0) sends 1, "sem juros" (1)
        // sends 3 and "com juros" (2) sends 2. qBound keeps the index inside the table.
        static const char *const financing[] = {"1", "3", "2"};
        zevoro::setValue(request, kFinancingField, QString::fromLatin1(financing[qBound(0, installmentType, 2)]));
        if (installmentType != 0)
            zevoro::setValue(request, kInstallmentsField, ui->spinBoxInstallmentNumber->text());
    }

    sendRequest(request, [this](const zevoro::ZevoroMap &answer) {
        if (!succeeded(answer)) {
            critical(operatorMessageOr(answer, QStringLiteral("TRANSAÇAO NEGADA")));
            return;
        }
        m_lastSaleResponse = answer;
        information(QStringLiteral("TRANSAÇÃO APROVADA"));
        showReceipts(answer);
        // Only the value "2" opens the confirm and revert buttons. An approved sale with another
        // value, or without the field, closes them again.
        const bool pending = answer.contains(kConfirmationField)
                             && zevoro::firstValue(answer, kConfirmationField) == QLatin1String("2");
        ui->pushButtonConfirm->setEnabled(pending);
        ui->pushButtonRevert->setEnabled(pending);
    });
}

void MainWindow::sendFinalization(const QString &command)
{
    zevoro::ZevoroMap request = newRequest(command);
    // All values of the field go back, in the order the sale's answer gave them, not just the
    // first.
    const QStringList sale = allValues(m_lastSaleResponse, kFinalizationField);
    if (!sale.isEmpty())
        zevoro::setValues(request, kFinalizationField, sale);
    sendRequest(request, [this](const zevoro::ZevoroMap &answer) {
        if (succeeded(answer))
            information(QStringLiteral("OPERAÇÃO FINALIZADA COM SUCESSO"));
        else
            critical(operatorMessageOr(answer, QStringLiteral("FALHA NA OPERAÇÃO")));
        // Switched off whatever the result. After that only another approved sale that awaits
        // confirmation switches them on.
        ui->pushButtonConfirm->setEnabled(false);
        ui->pushButtonRevert->setEnabled(false);
    });
}

void MainWindow::on_pushButtonConfirm_clicked()
{
    sendFinalization(QStringLiteral("CNF"));
}

void MainWindow::on_pushButtonRevert_clicked()
{
    sendFinalization(QStringLiteral("NCN"));
}

void MainWindow::on_pushButtonAdmin_clicked()
{
    ui->textEditCardholderVia->clear();
    ui->textEditMerchantVia->clear();
    // The request holds nothing but the command and an identifier. m_lastSaleResponse and the
    // confirm and revert buttons are left alone, so a sale that awaits confirmation can still be
    // finalized afterwards.
    sendRequest(newRequest(QStringLiteral("ADM")), [this](const zevoro::ZevoroMap &answer) {
        if (!succeeded(answer)) {
            critical(operatorMessageOr(answer, QStringLiteral("FALHA NA OPERAÇÃO")));
            return;
        }
        information(QStringLiteral("OPERAÇÃO FINALIZADA COM SUCESSO"));
        showReceipts(answer);
    });
}

// ---- Answers -----------------------------------------------------------------------------------

void MainWindow::showReceipts(const zevoro::ZevoroMap &answer)
{
    // The boxes keep the captions and the order of the form: the merchant's copy (715) shows
    // under "Via lojista" in textEditCardholderVia.
    ui->textEditCardholderVia->setPlainText(allValues(answer, kMerchantReceiptField).join(QLatin1Char('\n')));
    ui->textEditMerchantVia->setPlainText(allValues(answer, kCardholderReceiptField).join(QLatin1Char('\n')));
}

// Returns only when the box is closed, so what follows the call in a handler, such as showing the
// receipts, waits for the operator.
void MainWindow::information(const QString &text)
{
    QMessageBox::information(this, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

void MainWindow::critical(const QString &text)
{
    QMessageBox::critical(this, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

// The signal tells that the folder changed, not how, and can come several times for one answer.
// Each call therefore judges by the files present, and may find acknowledgement and answer
// together.
void MainWindow::onResponseDirectoryChanged(const QString &)
{
    const QDir dir(m_options.responseDir);
    qDebug() << "Directory changed:" << dir.entryList({QStringLiteral("*")}, QDir::Files);

    if (dir.exists(zevoro::FileName::acknowledgement())) {
        qDebug() << "RECEIVED STATUS FILE!";
        m_responseTimer.stop();
    }
    if (!dir.exists(zevoro::FileName::answer()))
        return;

    QFile file(dir.filePath(zevoro::FileName::answer()));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const zevoro::ZevoroMap answer = zevoro::ZevoroSerializer::read(file);
    // Closed before the removal below, as Windows does not delete a file that is still open this
    // way.
    file.close();
    // An answer that reads as empty stays in place with its handler still set, so the next change
    // of the folder tries again. With no handler set, nobody is waiting and the file is not
    // touched.
    if (answer.isEmpty() || !m_responseCallback)
        return;

    qDebug() << "RECEIVED RESPONSE FILE!";
    // The client's own deletions, and any later change, wait for the next request.
    m_responseWatcher.blockSignals(true);
    enable(true);
    // Taken out and the files removed before the handler runs: its message box runs an event
    // loop, and whatever happens meanwhile must find this answer consumed.
    const ResponseHandler handler = std::move(m_responseCallback);
    // A moved-from std::function has an unspecified value; the test for a waiting handler above
    // relies on it being empty.
    m_responseCallback = nullptr;
    QFile::remove(dir.filePath(zevoro::FileName::answer()));
    QFile::remove(dir.filePath(zevoro::FileName::acknowledgement()));
    handler(answer);
}

void MainWindow::onResponseTimeout()
{
    // Withdrawn before the box opens, since the box blocks until it is closed and a terminal
    // program started meanwhile would still find the request.
    QFile::remove(QDir(m_options.requestDir).filePath(zevoro::FileName::request()));
    QMessageBox::critical(this, tr("Checkout"), tr("Gerenciador padrão não responde."), QMessageBox::Ok);
    enable(true);
}

} // namespace tarvex
