#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include "TarvexPayment/Controller/Core/OperationGate.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace tarvex {

class PaymentFacadePort;
class QRCodeFacade;
class TransactionRepository;

// The back end of the cancellation app: cancels one stored charge, named by its NSU, after the
// operator has confirmed it on screen; a card charge through the payment library (the card is
// read again), a QR-code charge through the QR-code library. It also reverses the activation's
// test sale.
//
// An NSU is taken only as 1 to 9 digits, padded to nine; anything longer is refused, never cut
// to another charge's number. A cancellation task never lets an exception out: cancelFinished
// and the future always arrive.
class TARVEXZEVORO_EXPORT CancelationApp : public QObject
{
    Q_OBJECT

public:
    using Pause = std::function<void(std::chrono::milliseconds)>;

    CancelationApp(PaymentFacadePort &facade, QRCodeFacade &qrCodeFacade);
    ~CancelationApp() override;

    // Cancels on the global thread pool; an empty NSU is asked on the PIN pad. cancelFinished
    // carries the result map before the future finishes. While another operation holds the PIN
    // pad's gate it is refused at once (-1994), the refusal in the map and the answer.
    Q_INVOKABLE virtual QFuture<tarvex::LibDataContracts::CancelResponse> cancel(const QString &transactionNsu);
    // Ends the running cancellation: the operator's confirmation is answered "no" (also one
    // asked after this call, until the next cancellation) and the PIN pad's command stops.
    void abort();
    // Only the first half of abort(): the operator's confirmation is answered "no"; the payment
    // library is not touched.
    void releaseConfirmation();
    // Reverses the test sale of `transactionId` (on a worker; the calling thread waits in an event
    // loop) under the gate's ticket the test sale kept (see setTestSaleHold), else one taken now;
    // testCancelFinished tells whether it was cancelled, and the ticket is let go after it. Before
    // the undo goes, the sale's row owes it: one that fails or is cut off is the settlement's.
    Q_INVOKABLE void testCancel(const QString &transactionId);
    // Where the test sale's undo takes the ticket the test sale kept (PaymentApp::takeTestSaleHold).
    void setTestSaleHold(std::function<OperationGate::TicketPtr()> take);
    // Test seam, empty in the product: runs in testCancel once the test sale's row owes its undo
    // and before the undo starts, on the undo's worker (the calling thread serves meanwhile).
    void setTestUndoSeam(std::function<void()> seam);
    // Test seam, empty in the product: runs on the undo's worker as the undo starts, before it
    // holds the sale or reads its row.
    void setTestUndoStartSeam(std::function<void()> seam);

    // The pause that leaves an error on the PIN pad (tests make it instant).
    void setPause(Pause pause);

    // What the operator is asked to confirm, from the stored row.
    static QVariantMap confirmationDetails(const Entities::Transaction &row);

signals:
    void testCancelFinished(bool success);
    void cancelStatusChanged(int status);
    void cancelFinished(const QVariantMap &transaction);
    void requestCancelConfirmation(const QVariantMap &transactionDetails);
    void confirmationFinished(bool approved);
    void qrCodeStarted();
    void qrCodeGenerated(const QString &data);

private:
    LibDataContracts::CancelResponse cancelImplementation(const QString &transactionNsu);
    // Marks the test sale's row, while it waits for its confirmation, as owing its reversal
    // (PENDING_REVERSAL); the row as it then stands, none when it is not stored.
    static std::optional<Entities::Transaction> oweTestSaleUndo(const TransactionRepository &transactions,
                                                                const QString &transactionId);
    // Asks the operator on the screens; waits on the calling worker thread.
    bool confirmationCallback(const Entities::Transaction &row);

    PaymentFacadePort &m_facade;
    QRCodeFacade &m_qrCodeFacade;
    Pause m_pause;
    std::atomic<bool> m_abortRequested{false};
    std::function<OperationGate::TicketPtr()> m_takeTestSaleHold;
    std::function<void()> m_testUndoSeam;
    std::function<void()> m_testUndoStartSeam;
};

} // namespace tarvex
