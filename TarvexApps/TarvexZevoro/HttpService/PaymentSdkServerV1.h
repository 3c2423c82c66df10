#pragma once

#include "TarvexZevoro/HttpService/HttpServiceRecords.h"
#include "TarvexZevoro/HttpService/PayRequestBook.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexPayment/Model/DataContracts/Lib/CancelRequest.h"
#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"

#include <QFuture>
#include <QObject>

#include <memory>
#include <mutex>
#include <optional>

class QHttpServer;

namespace tarvex {

class AppsContainer;
class HttpServiceCallbacks;
class PaymentFacadePort;

// The handlers of the local API's routes. Each reads an HttpServiceRequest and answers an
// HttpServiceResponse (200 with a JSON body); every failure leaves a handler as an exception,
// which the server turns into a 400 error answer.
//
// Payments and cancellations are polled: the first request starts the operation on the global
// thread pool and answers its progress, every repetition answers the current progress, and the
// request that finds the operation finished takes its result and frees the slot. The three pay
// routes share one slot. What a request on the pay routes is, is decided in one place
// (PayRequestBook) before anything refuses it: a follow-up (no body) answers the current request;
// a repetition answers the operation, the end set aside or the stored sale it repeats; any other
// body is a new request, which starts or is refused, and in both cases becomes what the follow-ups
// answer. A request for another payment never gets the held payment's progress or result, nor does
// a cancellation request for another NSU get the pending cancellation's.
class TARVEXZEVORO_EXPORT PaymentSdkServerV1 : public QObject
{
    Q_OBJECT

public:
    PaymentSdkServerV1(QHttpServer &httpServer, PaymentFacadePort &facade, std::shared_ptr<AppsContainer> apps,
                       HttpServiceCallbacks &callbacks);
    ~PaymentSdkServerV1() override;

    QHttpServer &httpServer() const { return m_httpServer; }

    HttpServiceResponse handlePinpadInit(const HttpServiceRequest &request, bool &enableUserInput) const;
    HttpServiceResponse handleUserInput(const HttpServiceRequest &request);
    HttpServiceResponse handleGetStatus(const HttpServiceRequest &request) const;
    HttpServiceResponse handleDisplay(const HttpServiceRequest &request) const;
    HttpServiceResponse handleRemoveCard(const HttpServiceRequest &request) const;
    HttpServiceResponse handleDatapicker(const HttpServiceRequest &request) const;
    HttpServiceResponse handlePinpadEvents(const HttpServiceRequest &request);
    HttpServiceResponse handlePayment(const HttpServiceRequest &request);
    HttpServiceResponse handlePreAuthorization(const HttpServiceRequest &request);
    HttpServiceResponse handleCapture(const HttpServiceRequest &request);
    HttpServiceResponse handlePaymentAbort(const HttpServiceRequest &request);
    HttpServiceResponse handleConfirmation(const HttpServiceRequest &request);
    HttpServiceResponse handleGetChargeList(const HttpServiceRequest &request) const;
    HttpServiceResponse handleGetPendingChargeList(const HttpServiceRequest &request) const;
    HttpServiceResponse handleCancelation(const HttpServiceRequest &request);
    HttpServiceResponse handleReversal(const HttpServiceRequest &request);
    HttpServiceResponse handleCloseWorkShift(const HttpServiceRequest &request);

    // The answer to a payment request that the server refused before it reached its handler (not
    // activated, the prompt relay busy). A new request ends as one the handler refuses: final, not
    // approved, and what the follow-ups answer from then on; the held payment runs on. A follow-up
    // or a repetition is asked to try again when `tryAgain` says the refusal passes (and nothing
    // changes), and otherwise answered as its handler answers it.
    HttpServiceResponse answerRefusedPayRequest(const HttpServiceRequest &request, const Exception &refusal,
                                                bool tryAgain);

    // What a new payment or cancellation is refused with, as the server's gate found it for the
    // request at hand (the program stops, the start on the screens is not done); none when it may
    // start. Refused, it ends final and nothing starts; the held payment's follow-ups and
    // repetitions, the ends kept for them and the pending cancellation's polls are answered as
    // before.
    void setStartRefusal(std::optional<Exception> refusal);

    // A payment or cancellation has been started and its result not yet collected; a sale undone
    // since its approval (see undoneSaleNsu) is not waited for.
    bool operationInFlight() const;
    // A payment's or a cancellation's task is still running.
    bool operationAtWork() const;
    // The NSU of the held sale when it has ended approved, its end not answered yet, and it is what
    // an abort would reach (no other operation is under way): that sale stands.
    std::optional<QString> standingSaleNsu() const;
    // The NSU of the held sale when it has ended approved, its end not answered yet, and it was
    // undone since (reversed or cancelled): nothing of it stands, and nothing waits for its end.
    std::optional<QString> undoneSaleNsu() const;

    // The pay answer of a finished sale, always FINISHED and approved or not (not approved when
    // the answer does not say): a card sale's answer as it is; a QR-code sale's answer (with
    // screens the sale app may take one) with its envelope, its approval and its charge in the
    // card charge's form; anything else as a failure without errors.
    static LibDataContracts::PayResponse payResponseOf(const std::shared_ptr<Models::AbstractResponseModel> &result);

public slots:
    virtual LibDataContracts::PayResponse payPolling();
    virtual LibDataContracts::CancelResponse cancelPolling();
    void onPaymentStatusChanged(int status, const QString &operatorMessage);
    void onCancelStatusChanged(int status);
    void onPaymentApprovalStatusChanged(bool approved);

private:
    using PayRoute = PayRequestBook::Route;
    HttpServiceResponse handlePay(const HttpServiceRequest &request, PayRoute route);
    // The held payment's progress, or its end once it has finished (which frees the slot).
    HttpServiceResponse answerHeldPayment();
    // Keeps a new payment's request in the slot, or refuses it (by an exception) leaving the held
    // payment as it is. An uncollected end of the held payment leaves the slot for the new one.
    void admitPayRequest(const HttpServiceRequest &request, const PayRequestBook::Classified &asked);
    void clearPaySlot();
    // Keeps a new cancellation's request, or decides what a request for another NSU gets.
    void admitCancelRequest(const HttpServiceRequest &request);
    // Another operation than the held sale holds the PIN pad or runs (a cancellation, a sale of
    // another front end).
    bool otherOperationUnderWay() const;
    void clearCancelSlot();

    QHttpServer &m_httpServer;
    PaymentFacadePort &m_facade;
    std::shared_ptr<AppsContainer> m_apps;
    HttpServiceCallbacks &m_callbacks;

    // The slots are changed by one handler at a time; this lock also guards the progress
    // answers that the facade's signals update.
    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<LibDataContracts::PayRequest> m_payRequest;
    std::shared_ptr<QFuture<std::shared_ptr<Models::AbstractResponseModel>>> m_payment;
    std::shared_ptr<LibDataContracts::PayResponse> m_payProgress;
    // What each pay request is, the held payment's request, the current request's end, the ends
    // set aside and the stored sales their repetitions are answered from.
    PayRequestBook m_book;
    std::optional<Exception> m_startRefusal;
    std::unique_ptr<LibDataContracts::CancelRequest> m_cancelRequest;
    std::shared_ptr<QFuture<LibDataContracts::CancelResponse>> m_cancelation;
    std::shared_ptr<LibDataContracts::CancelResponse> m_cancelProgress;
};

} // namespace tarvex
