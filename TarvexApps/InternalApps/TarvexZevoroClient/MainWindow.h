#pragma once

#include "TarvexZevoroFormat/ZevoroMap.h"

#include <QFileSystemWatcher>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QLineEdit;
class Ui_MainWindow;
QT_END_NAMESPACE

namespace tarvex {

// The test client's one window: plays the point-of-sale side of the request and answer files
// against a running terminal program that shares its home folder. One request is outstanding at
// a time; the answer arrives through the answer folder's watcher.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    using ResponseHandler = std::function<void(const zevoro::ZevoroMap &)>;

    struct Options
    {
        QString requestDir;
        QString responseDir;
        // How long the terminal program has to acknowledge a request.
        int acknowledgementTimeoutMs = 5000;
    };
    // The home folder's "req" and "resp" and five seconds.
    static Options defaultOptions();

    explicit MainWindow(QWidget *parent = nullptr);
    explicit MainWindow(const Options &options, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Writes the request file and waits for its answer, which goes to `handler`.
    void sendRequest(const zevoro::ZevoroMap &request, ResponseHandler handler);
    // Idle (true) or waiting for an answer (false).
    void enable(bool enabled);

private slots:
    void on_pushButtonPay_clicked();
    void on_pushButtonAdmin_clicked();
    void on_pushButtonConfirm_clicked();
    void on_pushButtonRevert_clicked();
    void onResponseDirectoryChanged(const QString &path);

private:
    void reformat(QLineEdit *field);
    void onCurrencyChanged(int index);
    void onOperationChanged(int index);
    void onPaymentTypeChanged(int index);
    void onInstallmentTypeChanged(int index);
    void onResponseTimeout();
    void sendFinalization(const QString &command);
    void showReceipts(const zevoro::ZevoroMap &answer);
    void information(const QString &text);
    void critical(const QString &text);

    zevoro::ZevoroMap m_lastSaleResponse;
    std::unique_ptr<Ui_MainWindow> ui;
    QFileSystemWatcher m_responseWatcher;
    QTimer m_responseTimer;
    ResponseHandler m_responseCallback;
    Options m_options;
};

} // namespace tarvex
