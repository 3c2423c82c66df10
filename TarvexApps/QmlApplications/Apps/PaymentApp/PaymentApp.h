#pragma once

#include "QmlApplications/Apps/PaymentApp/PayRequestProvider.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"
#include "TarvexPayment/Controller/Core/OperationGate.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tarvex {

class PaymentFacadePort;
class QRCodeFacade;
class QRCodePayAbort;

namespace TmsDataContracts {
struct Product;
}

// The back end of the sale app and the one road by which a sale reaches the payment libraries
// while the program has screens: the sale screens, the point-of-sale integration (request
// files, local API) and the activation's test sale. It picks the card or the QR-code library,
// lets the operator complete on screen what a request leaves open, runs the payment on the
// global thread pool and tells the screens when a request-driven payment starts and when any
// payment ends.
//
// Nothing escapes a payment task: whatever a step throws becomes the answer's error, so
// `paymentFinished` and the future always arrive.
class TARVEXZEVORO_EXPORT PaymentApp : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tarvex::PayRequestProvider *payRequestProvider READ getPayRequestProvider NOTIFY payRequestChanged)

public:
    using AnswerModel = std::shared_ptr<Models::AbstractResponseModel>;

    PaymentApp(PaymentFacadePort &facade, QRCodeFacade &qrCodeFacade);
    ~PaymentApp() override;

    PayRequestProvider *getPayRequestProvider() const;

public slots:
    // Screen-driven payment of the provider's current values; confirms the sale's own charge
    // after a successful card sale. A second start while a sale of this app runs is dropped.
    virtual QFuture<void> pay();
    // Request-driven payment. `payRequest` is used by reference until the future has finished:
    // the operator's choices and the self-update callback are written into it.
    virtual QFuture<AnswerModel> pay(tarvex::LibDataContracts::PayRequest &payRequest);
    // Confirms the waiting charge of the NSU or charge id given (a screen sale's own), if any.
    virtual void confirmPending(const QString &nsu, const QString &transactionId);

public:
    // The same under `ticket`, the gate's ticket the front end took when it accepted the request
    // (null: taken now). While another operation holds the gate the payment is refused at once
    // (-1994), the future finished, the screens untouched.
    QFuture<AnswerModel> pay(LibDataContracts::PayRequest &payRequest, OperationGate::TicketPtr ticket);

public slots:

public:
    // Test sale of R$ 1,00; the outcome arrives as testPayFinished. An approved test sale keeps
    // the PIN pad's gate after its end, for its undo (see takeTestSaleHold): nothing else may take
    // the PIN pad between the two.
    Q_INVOKABLE void testPay();
    // The gate's ticket an approved test sale kept for its undo, handed over once; null when no
    // test sale waits for its undo. Whoever takes it undoes the sale under it and lets it go.
    OperationGate::TicketPtr takeTestSaleHold();
    // Lets the PIN pad go when the test sale's page goes away before it handed the sale to its
    // undo; once the undo took the ticket this does nothing.
    Q_INVOKABLE void releaseTestSaleHold();
    // Whether the screens offer installments for the sale that runs now: not for the test sale,
    // whose amount lies below any installment minimum, so its credit is paid at sight.
    Q_INVOKABLE bool offersInstallments() const;
    // Whether the screens offer QR-code payments (PIX, wallets) for the sale that runs now: not
    // for the test sale, which is judged and reversed as a card sale.
    Q_INVOKABLE bool offersQrCodePayments() const;
    // The activation's test sale is the one running: its page shows it, not the window.
    Q_INVOKABLE bool testSaleRunning() const;
    Q_INVOKABLE bool paymentInProgress() const;
    // Which of the operator's answers a payment task waits for now. The screens answer that one:
    // paymentInProgress() cannot tell them apart, it is true for the whole sale (and for any
    // other operation that holds the PIN pad).
    enum class OperatorWait { None, PreSelection, UpdateRequest };
    // The choice of what the request leaves open (answered by preSelectPayRequestFinished).
    Q_INVOKABLE bool waitsForPreSelection() const;
    // The card payment's amount, type or installments (answered by updateRequestFinished).
    Q_INVOKABLE bool waitsForUpdateRequest() const;
    // Ends whichever wait for the operator is open (and one that opens before the next payment
    // is accepted) without touching the payment library; true when a wait was open.
    bool releaseOperatorWaits() const;
    // The abort of the screens' X. With the program's one abort installed (setAbort) it is that
    // one; otherwise it releases whatever step waits for the operator and asks the card library
    // to stop. An abort that comes before the payment task reaches a wait is kept: the wait then
    // ends at once.
    Q_INVOKABLE bool abortPayment() const;
    void setAbort(std::function<bool()> abort);
    // Test seam, empty in the product, set before any payment: runs in pay() once the sale holds
    // its ticket and before the sale is opened here, so that a test can put an abort there.
    void setAcceptedSeam(std::function<void()> seam);
    // Aborts the running sale's QR-code payment: no value when the sale has not started one (an
    // abort is then kept for one it starts), else whether its charge is withdrawn, once the QR-code
    // library knows; `beforeWait` ends what the payment may wait on besides (see QRCodePayAbort).
    std::optional<bool> abortQrCodeSale(const std::function<void()> &beforeWait = {}) const;
    // For an abort that found no sale here and marked the gate's ticket instead: when the running
    // sale holds that ticket (it was opened here after the abort looked), the sale takes the abort
    // as abortQrCodeSale gives it, its waits for the operator released. No value when the running
    // sale's ticket carries no abort, or the sale has no QR-code payment yet.
    std::optional<bool> abortSaleMarkedOnItsTicket(const std::function<void()> &beforeWait = {}) const;
    // The stored row of an NSU as column name to value; empty when none. A lookup that throws
    // throws again here.
    Q_INVOKABLE QVariantMap getChargeByNsu(const QString &nsu);

    // The card-or-QR decision and the library call; never throws.
    AnswerModel payImplementation(LibDataContracts::PayRequest &request);
    // Waits (on the calling worker thread) for the operator to choose what the request leaves
    // open, then writes the provider into the request.
    void preSelectPayRequest(LibDataContracts::PayRequest &request);
    // The card payment's self-update step: asks the operator for amount, type or installments
    // when the request leaves them open.
    AbecsResult::CODE selfUpdateCallbackImplementation(LibDataContracts::PayRequest &request,
                                                       const TmsDataContracts::Product &product);

    // The update-request map for the screens.
    static QVariantMap updateRequestMap(const LibDataContracts::PayRequest &request,
                                        const TmsDataContracts::Product &product);

signals:
    void testPayFinished(bool success, const QString &transactionId);
    void startUpdateRequest(const QVariantMap &transactionParameters);
    void payStarted();
    void updateRequestFinished(quint64 amount, int paymentType, int installmentType, int installmentNumber) const;
    void startPreSelectPayRequest();
    void preSelectPayRequestFinished();
    void paymentFinished(const QString &errorMessage);
    void resetPayment();
    void confirmationFinished();
    void qrCodeStarted();
    void qrCodeGenerated(const QString &data);
    void payRequestChanged();
    void aborted() const;

private slots:
    void clearPayment();

private:
    AnswerModel cancelledAnswer() const;
    // A new QR-code abort for the sale accepted now under `ticket`; the sale's task clears it when
    // it ends. An abort the ticket already carries is taken: the sale starts aborted.
    std::shared_ptr<QRCodePayAbort> openQrCodeAbort(const OperationGate::TicketPtr &ticket);
    // A sale accepted here has not ended yet.
    bool saleRunning() const;
    void closeQrCodeAbort(const std::shared_ptr<QRCodePayAbort> &abort);

    PaymentFacadePort &m_facade;
    QRCodeFacade &m_qrCodeFacade;
    // Replaced on the main thread; read by the payment tasks.
    std::atomic<PayRequestProvider *> m_provider;
    // Set by an abort, cleared when the next payment is accepted.
    mutable std::atomic<bool> m_abortRequested{false};
    // Written by the payment task around each wait for the operator; read by the screens.
    std::atomic<OperatorWait> m_operatorWait{OperatorWait::None};
    // Set while the test sale runs.
    std::atomic<bool> m_testSale{false};
    // The approved test sale's ticket, from its end until its undo takes it.
    std::mutex m_testSaleHoldMutex;
    OperationGate::TicketPtr m_testSaleHold;
    std::function<bool()> m_abort;
    std::function<void()> m_acceptedSeam;
    // The running sale's QR-code abort and gate's ticket, from its acceptance until its task ends.
    // The ticket is not held from here: the gate frees as the sale answers.
    mutable std::mutex m_qrCodeAbortMutex;
    std::shared_ptr<QRCodePayAbort> m_qrCodeAbort;
    std::weak_ptr<const OperationGate::Ticket> m_saleTicket;
};

} // namespace tarvex
