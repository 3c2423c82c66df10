#pragma once

#include "TarvexPayment/Controller/Core/FacadeParameters.h"
#include "TarvexPayment/Controller/Core/PaymentFacade.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class Ui_MainWindow;
QT_END_NAMESPACE

namespace tarvex {

class CheckoutCallbacks;
class PaymentFacadeOperationFactory;

// The homologation checkout's one window: initialises the terminal, runs card payments and
// cancellations through its own payment facade and shows and saves the receipt copies. Every
// facade call runs on the global thread pool while this window's thread keeps serving events,
// so that the library's prompts can be shown as dialogs meanwhile.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The facade gets the given collaborators with this window's prompt callbacks; what is left
    // empty the facade supplies itself (the program leaves everything empty).
    explicit MainWindow(FacadeParameters parameters = {},
                        std::shared_ptr<PaymentFacadeOperationFactory> factory = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The cents of the amount field: its digits joined and read as a number, 0 when there are
    // none or they do not fit.
    qint32 getAmountFromCurrency() const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The requests as the form stands.
    LibDataContracts::InitRequest initRequest() const;
    LibDataContracts::PayRequest payRequest() const;

    PaymentFacade &facade() { return m_facade; }
    std::shared_ptr<CheckoutCallbacks> callbacks() const { return m_callbacks; }

signals:
    void startGetClearData(int messageCode, int minSize, int maxSize, int timeout, const QString &description,
                           const QString &title);
    void getClearDataFinished(const QString &data);
    void startGetMenuSelection(const QString &title, const QStringList &options);
    void getMenuSelectionFinished(int index);

public slots:
    void on_spinBoxInstallmentNumber_editingFinished();
    void on_comboBoxPaymentType_currentIndexChanged(int index);
    void on_lineEditAmount_editingFinished();
    void on_pushButtonPay_clicked();
    void showWindow();
    void on_comboBoxInstallmentType_currentIndexChanged(int index);
    void on_pushButtonCancel_clicked();
    void on_pushButtonInit_clicked();
    void on_pushButtonSaveMerchantVia_clicked();
    void on_pushButtonSaveCardholderVia_clicked();
    void on_comboBoxOperationType_currentIndexChanged(int index);
    void getClearData(int messageCode, int minSize, int maxSize, int timeout, const QString &description,
                      const QString &title);
    void getMenuSelection(const QString &title, const QStringList &options);

private:
    void reformatAmount();
    void showStatus(const QString &text, const QString &styleSheet = {});
    void saveCopy(const QString &fileName, const QString &text);
    void clearTexts();
    // Runs `task` on the global thread pool and serves this thread's events until it ends.
    template <typename Result>
    Result runOnPool(std::function<Result()> task);

    std::unique_ptr<Ui_MainWindow> ui;
    std::shared_ptr<CheckoutCallbacks> m_callbacks;
    PaymentFacade m_facade;
    // A facade operation is running (initialisation, payment or cancellation).
    bool m_operationRunning = false;
};

} // namespace tarvex
