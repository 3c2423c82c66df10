#include "TarvexZevoro/HttpService/PaymentSdkServerV1.h"

#include "TarvexZevoro/AppsContainer.h"
#include "TarvexZevoro/HttpService/HttpServiceCallbacks.h"
#include "TarvexZevoro/OperationAbort.h"
#include "TarvexZevoro/PaymentFacadePort.h"

#include "QmlApplications/Apps/ActivationApp/ActivationApp.h"
#include "QmlApplications/Apps/CancelationApp/CancelationApp.h"
#include "QmlApplications/Apps/LauncherApp/LauncherApp.h"
#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodeResponse.h"
#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpRequestBuilder.h"
#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"
#include "TarvexPayment/Model/DataContracts/Lib/HttpApiContracts.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>
#include <QThreadPool>
#include <QtConcurrent>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarvex {

using nlohmann::json;
using Builder = HttpRequestHelper::HttpRequestBuilder;

namespace {

template<typename Document>
HttpServiceResponse answer(const Document &document)
{
    return jsonResponse(QByteArray::fromStdString(json(document).dump()));
}

HttpServiceResponse envelope(bool success)
{
    Models::AbstractResponseModel model;
    model.success = success;
    return answer(model);
}

json parseBody(const HttpServiceRequest &request)
{
    return json::parse(request.body.constData(), request.body.constData() + request.body.size());
}

// An NSU from the query in its nine-digit form; anything else is refused before it is used.
// Another front end's operation holds the PIN pad.
[[noreturn]] void throwRefusal()
{
    throw Exception(Exception::CODE(OperationGate::kRefusalCode), OperationGate::refusalText());
}

// The answer to a payment request the API refuses: shaped as the answer of a payment that has
// ended (finished, not approved, with its error), so that a client that polls until "FINISHED"
// stops on it.
HttpServiceResponse refusedPayment(const Exception &refusal)
{
    LibDataContracts::PayResponse ended;
    ended.errors.emplace_back(refusal);
    ended.isApproved = std::make_shared<bool>(false);
    ended.status = TransactionStatus::FINISHED;
    ended.operatorMessage = refusal.operatorText;
    HttpServiceResponse response = answer(ended);
    response.status = QHttpServerResponder::StatusCode::BadRequest;
    return response;
}

// The answer to a follow-up that the server cannot tie to a payment (none was requested since the
// program started): final, so that a client that polls until "FINISHED" stops, and without a
// verdict, for it says nothing of any sale; a sale of an earlier run is found in the pending list.
HttpServiceResponse nothingToFollow()
{
    const Exception nothing(Exception::CODE(-1987),
                            QStringLiteral("No payment to follow: a payment starts with a request that carries its "
                                           "JSON body. The end of a sale made before the program restarted is read "
                                           "in the list of pending charges (/v1/charge/pending) or of charges "
                                           "(/v1/charge)."));
    LibDataContracts::PayResponse ended;
    ended.errors.emplace_back(nothing);
    ended.status = TransactionStatus::FINISHED;
    HttpServiceResponse response = answer(ended);
    response.status = QHttpServerResponder::StatusCode::BadRequest;
    return response;
}

// Without screens nothing can show a QR code to the customer.
Exception qrCodeNeedsScreens()
{
    return Exception(Exception::CODE(-1947),
                     QStringLiteral("QR-code payment (PIX or wallet) needs the screens to show its QR code; this "
                                    "program runs without them (--no-gui)."),
                     QStringLiteral("PIX/CARTEIRA SÓ COM AS TELAS"),
                     QStringLiteral("Pagamento por QR code (PIX ou carteira) só com as telas do TefStation; este "
                                    "programa está sem telas."));
}

QString checkedNsu(const HttpServiceRequest &request)
{
    const std::optional<QString> padded = NsuText::padded(request.queryItem(QStringLiteral("nsu")));
    if (!padded)
        throw Exception(Exception::CODE(-1968), NsuText::ruleDescription());
    return *padded;
}

unsigned number(const HttpServiceRequest &request, const QString &name)
{
    bool ok = false;
    const unsigned value = request.queryItem(name).toUInt(&ok);
    return ok ? value : 0;
}

} // namespace

PaymentSdkServerV1::PaymentSdkServerV1(QHttpServer &httpServer, PaymentFacadePort &facade,
                                       std::shared_ptr<AppsContainer> apps, HttpServiceCallbacks &callbacks)
    : m_httpServer(httpServer)
    , m_facade(facade)
    , m_apps(std::move(apps))
    , m_callbacks(callbacks)
    , m_book(PayRequestBook::storedIn([&facade]() -> std::shared_ptr<TransactionRepository> {
        const std::shared_ptr<UnitOfWork> unitOfWork = facade.getUnitOfWork();
        return unitOfWork ? unitOfWork->Transactions() : nullptr;
    }))
{
}

PaymentSdkServerV1::~PaymentSdkServerV1()
{
    // A payment or cancellation still running refers to the facade, which outlives this object.
    if (m_payment)
        m_payment->waitForFinished();
    if (m_cancelation)
        m_cancelation->waitForFinished();
}

void PaymentSdkServerV1::setStartRefusal(std::optional<Exception> refusal)
{
    std::lock_guard lock(m_mutex);
    m_startRefusal = std::move(refusal);
}

bool PaymentSdkServerV1::operationInFlight() const
{
    std::lock_guard lock(m_mutex);
    // A sale undone since its approval leaves nothing for its point of sale to settle: its end is
    // answered from its row to whoever asks, in this run or the next.
    return (m_payment != nullptr && !undoneSaleNsu()) || m_cancelation != nullptr;
}

bool PaymentSdkServerV1::operationAtWork() const
{
    std::lock_guard lock(m_mutex);
    return (m_payment && !m_payment->isFinished()) || (m_cancelation && !m_cancelation->isFinished());
}

HttpServiceResponse PaymentSdkServerV1::handlePinpadInit(const HttpServiceRequest &request, bool &enableUserInput) const
{
    QString token = request.header(QStringLiteral("Authorization"));
    if (token.isEmpty())
        token = request.header(QStringLiteral("verazerivaduroro"));
    if (m_facade.isInitialized()) {
        Builder::setHeaderPartnerAppToken(token);
        Builder::setHeaderPartnerAppVersion(request.header(QStringLiteral("applicationVersion")));
        Builder::setHeaderPartnerAppName(request.header(QStringLiteral("applicationName")));
        const auto kept = m_facade.getInitResponse();
        return answer(kept ? *kept : LibDataContracts::InitResponse());
    }
    auto initRequest = parseBody(request).get<LibDataContracts::InitRequest>();
    // A token in the body never reaches the library: the one the client authenticated with does.
    initRequest.applicationToken = token;
    const LibDataContracts::InitResponse response = m_facade.init(initRequest);
    if (response.success) {
        enableUserInput = initRequest.enableUserInput;
        // With screens the activation app waits on them for an activation of its own: without
        // word of this one they would never ask for the first administrator password, and every
        // request would wait for it until a restart.
        if (m_apps && m_apps->activationApp && m_facade.isInitialized())
            m_apps->activationApp->takeActivationThroughTheApi();
    }
    // A failed initialisation is an error like any other of the API: HTTP 400, the same body.
    HttpServiceResponse answered = answer(response);
    if (!response.success)
        answered.status = QHttpServerResponder::StatusCode::BadRequest;
    return answered;
}

HttpServiceResponse PaymentSdkServerV1::handleUserInput(const HttpServiceRequest &request)
{
    m_callbacks.setMetadata(request.queryItem(QStringLiteral("input")));
    return HttpServiceResponse{QByteArray(), QByteArray(), QHttpServerResponder::StatusCode::Ok};
}

HttpServiceResponse PaymentSdkServerV1::handleGetStatus(const HttpServiceRequest &) const
{
    LibDataContracts::ServiceStatusResponse response;
    response.success = true;
    response.production = QStringLiteral("production") == QLatin1String("production");
    response.status = m_facade.isInitialized() ? ServiceStatusEnum::INITIALIZED : ServiceStatusEnum::NOT_INITIALIZED;
    return answer(response);
}

HttpServiceResponse PaymentSdkServerV1::handleDisplay(const HttpServiceRequest &request) const
{
    m_facade.display(StringUtils::fitPinpadDisplay(request.queryItem(QStringLiteral("message"))));
    return envelope(true);
}

HttpServiceResponse PaymentSdkServerV1::handleRemoveCard(const HttpServiceRequest &) const
{
    m_facade.removeCard(QString());
    return envelope(true);
}

HttpServiceResponse PaymentSdkServerV1::handleDatapicker(const HttpServiceRequest &request) const
{
    const auto menu = parseBody(request).get<LibDataContracts::MenuRequest>();
    Models::GetInputResponse response;
    response.selected = m_facade.getMenuSelection(menu.title, menu.options, menu.timeout);
    response.success = true;
    return answer(response);
}

HttpServiceResponse PaymentSdkServerV1::handlePinpadEvents(const HttpServiceRequest &request)
{
    const auto flag = [&](const char *name) { return request.queryItem(QLatin1String(name)) == QLatin1String("true"); };
    LibDataContracts::CheckEventRequest eventRequest;
    eventRequest.onKeyPressed = flag("key");
    eventRequest.onMagneticStripe = flag("magnetic_stripe");
    eventRequest.onIcc = flag("icc");
    eventRequest.onCtls = flag("ctls");
    eventRequest.timeout = 0;
    LibDataContracts::CheckEventResponse response;
    response.code = m_facade.checkEvent(eventRequest);
    response.success = response.code != CheckEventEventCode::UNDEFINED;
    return answer(response);
}

HttpServiceResponse PaymentSdkServerV1::handleGetChargeList(const HttpServiceRequest &request) const
{
    return answer(m_facade.getChargesPaginated(number(request, QStringLiteral("currentPage")),
                                               number(request, QStringLiteral("pageSize")), std::nullopt,
                                               std::nullopt));
}

HttpServiceResponse PaymentSdkServerV1::handleGetPendingChargeList(const HttpServiceRequest &request) const
{
    return answer(m_facade.getChargesPaginated(number(request, QStringLiteral("currentPage")),
                                               number(request, QStringLiteral("pageSize")), std::nullopt,
                                               OperationStatus::PENDING_CONFIRMATION));
}

HttpServiceResponse PaymentSdkServerV1::handleCloseWorkShift(const HttpServiceRequest &)
{
    return answer(m_facade.closing());
}

HttpServiceResponse PaymentSdkServerV1::handleConfirmation(const HttpServiceRequest &request)
{
    return answer(m_facade.confirm(checkedNsu(request)));
}

HttpServiceResponse PaymentSdkServerV1::handleReversal(const HttpServiceRequest &request)
{
    LibDataContracts::CancelRequest cancelRequest;
    cancelRequest.isReversal = true;
    cancelRequest.nsu = checkedNsu(request);
    return answer(m_facade.cancel(cancelRequest));
}

namespace {

using SaleFuture = QFuture<std::shared_ptr<Models::AbstractResponseModel>>;

// The NSU of a sale that has ended approved (its end not taken yet).
std::optional<QString> approvedNsu(const std::shared_ptr<SaleFuture> &sale)
{
    if (!sale || !sale->isFinished())
        return std::nullopt;
    const LibDataContracts::PayResponse end = PaymentSdkServerV1::payResponseOf(sale->result());
    if (!end.isApproved || !*end.isApproved)
        return std::nullopt;
    return end.charge ? end.charge->nsu : QString();
}

} // namespace

bool PaymentSdkServerV1::otherOperationUnderWay() const
{
    std::lock_guard lock(m_mutex);
    // The held sale has ended and holds nothing: whoever holds the PIN pad now is another
    // operation (this API's cancellation, a sale of the screens or of the request files).
    return (m_cancelation && !m_cancelation->isFinished()) || m_facade.paymentInProgress();
}

std::optional<QString> PaymentSdkServerV1::standingSaleNsu() const
{
    std::shared_ptr<SaleFuture> held;
    {
        std::lock_guard lock(m_mutex);
        held = m_payment;
    }
    const std::optional<QString> nsu = approvedNsu(held);
    if (!nsu || otherOperationUnderWay() || undoneSaleNsu())
        return std::nullopt;
    return nsu;
}

std::optional<QString> PaymentSdkServerV1::undoneSaleNsu() const
{
    std::lock_guard lock(m_mutex);
    if (!approvedNsu(m_payment))
        return std::nullopt;
    const LibDataContracts::PayResponse end = payResponseOf(m_payment->result());
    if (!m_book.undoneSinceApproved(end))
        return std::nullopt;
    return end.charge->nsu;
}

HttpServiceResponse PaymentSdkServerV1::handlePaymentAbort(const HttpServiceRequest &)
{
    // A sale that was approved stands until its end has been answered: an abort that said it
    // stopped it would have the point of sale record a sale aborted whose card was charged. When
    // another operation is under way, the abort is that operation's.
    std::shared_ptr<SaleFuture> held;
    {
        std::lock_guard lock(m_mutex);
        held = m_payment;
    }
    const bool heldRunning = held && !held->isFinished();
    if (approvedNsu(held)) {
        if (!otherOperationUnderWay()) {
            qInfo() << "An abort came for a sale that was approved and whose end was not answered yet; the sale stands";
            return envelope(false);
        }
        qInfo() << "An abort came while a sale approved and not yet answered waits and another operation is under "
                   "way: the abort goes to that operation, the sale stands";
    }
    // A payment parked on a relayed prompt is released first, or it could not stop.
    m_callbacks.setMetadata(QString());
    // With screens the program's one abort ends whatever the operation waits on (the operator's
    // choices, the prompt pages, a QR-code sale) and tells whether a charge can still be made.
    bool aborted = m_apps && m_apps->operationAbort ? m_apps->operationAbort->abort() : m_facade.abortPay();
    // The sale the abort came for may have been approved while the abort was on its way.
    if (aborted && heldRunning && approvedNsu(held)) {
        qInfo() << "The sale the abort came for was approved meanwhile; the sale stands";
        aborted = false;
    }
    return envelope(aborted);
}

HttpServiceResponse PaymentSdkServerV1::handlePayment(const HttpServiceRequest &request)
{
    return handlePay(request, PayRoute::Authorization);
}

HttpServiceResponse PaymentSdkServerV1::handlePreAuthorization(const HttpServiceRequest &request)
{
    return handlePay(request, PayRoute::PreAuthorization);
}

HttpServiceResponse PaymentSdkServerV1::handleCapture(const HttpServiceRequest &request)
{
    return handlePay(request, PayRoute::Capture);
}

HttpServiceResponse PaymentSdkServerV1::handlePay(const HttpServiceRequest &request, PayRoute route)
{
    std::lock_guard lock(m_mutex);
    const PayRequestBook::Classified asked = m_book.classify(request, route);
    switch (asked.kind) {
    case PayRequestBook::Kind::FollowUp:
        // The current request: a refusal or an end kept for the follow-ups (as it stands now), else
        // the held payment; a follow-up before any payment request has nothing to follow.
        if (m_book.current())
            return m_book.asAnsweredNow(*m_book.current());
        if (m_payRequest)
            return answerHeldPayment();
        qWarning() << "A payment follow-up came while no payment had been requested";
        return nothingToFollow();
    case PayRequestBook::Kind::Repetition:
        m_book.followHeld();
        return answerHeldPayment();
    case PayRequestBook::Kind::EndedRepetition:
    case PayRequestBook::Kind::StoredRepetition:
        // Answered now: its follow-ups answer it, and its next repetition is a new payment.
        if (const std::optional<HttpServiceResponse> end = m_book.takeEnd(asked))
            return *end;
        break;
    case PayRequestBook::Kind::UnsettledRepetition: {
        // Neither answered nor made until the settlement has written what the gateway holds: asked
        // again, and nothing held or current changes.
        const Exception unsettled = PayRequestBook::unsettledRefusal();
        qInfo().noquote() << "A capture or an increment cut off before its outcome was stored is asked for again "
                             "before the settlement wrote it: asked to try again";
        return createErrorResponse(unsettled.code, unsettled.description(), QHttpServerResponder::StatusCode::BadRequest);
    }
    case PayRequestBook::Kind::New:
        break;
    }
    HttpServiceResponse response;
    try {
        // Whatever it asks, it would start a payment: refused before it is read, the held payment
        // and its end stay as they are.
        if (m_startRefusal)
            throw Exception(*m_startRefusal);
        admitPayRequest(request, asked);
        response = answer(payPolling());
    } catch (const Exception &refusal) {
        qWarning().noquote() << "A payment request was refused:" << refusal.code << refusal.description();
        response = refusedPayment(refusal);
    } catch (const std::exception &error) {
        // A body that is no payment request (not JSON, not an object, a field of the wrong type).
        const Exception unreadable = failedRequestError(error);
        qWarning().noquote() << "A payment request could not be read:" << unreadable.description();
        response = refusedPayment(unreadable);
    }
    // Started, its follow-ups follow it; refused, they answer the refusal, whatever else is held.
    if (m_payRequest && m_payment && m_book.holds(asked.identity))
        m_book.followHeld();
    else
        m_book.setCurrent(response);
    return response;
}

HttpServiceResponse PaymentSdkServerV1::answerHeldPayment()
{
    HttpServiceResponse response;
    try {
        const LibDataContracts::PayResponse polled = payPolling();
        response = answer(polled);
        // Its end, once taken, is what the follow-ups answer, and its sale is not repeated; it is
        // answered as it stands now (undone meanwhile, it does not stand).
        if (!m_payRequest) {
            m_book.answered(polled);
            m_book.setCurrent(response);
            response = m_book.asAnsweredNow(response);
        }
    } catch (const Exception &refusal) {
        qWarning().noquote() << "A payment request was refused:" << refusal.code << refusal.description();
        response = refusedPayment(refusal);
        if (!m_payRequest)
            m_book.setCurrent(response);
    }
    return response;
}

HttpServiceResponse PaymentSdkServerV1::answerRefusedPayRequest(const HttpServiceRequest &request,
                                                                const Exception &refusal, bool tryAgain)
{
    std::lock_guard lock(m_mutex);
    const PayRoute route = PayRequestBook::routeOf(request);
    if (m_book.classify(request, route).kind != PayRequestBook::Kind::New) {
        // A follow-up or a repetition reads only what this object keeps and the stored sales:
        // asked to try again while the server is busy (never a final answer for an operation that
        // may have been approved), otherwise answered as its handler answers it (an activation
        // lost meanwhile changes nothing of an operation that has ended, and before any there is
        // nothing to follow).
        if (tryAgain)
            return createErrorResponse(refusal.code, refusal.description(), QHttpServerResponder::StatusCode::BadRequest);
        return handlePay(request, route);
    }
    // A new request, refused: final, and what its follow-ups answer; the held payment runs on and
    // its own repetition still reaches it.
    qWarning().noquote() << "A payment request was refused before its handler:" << refusal.code << refusal.description();
    m_book.setCurrent(refusedPayment(refusal));
    return *m_book.current();
}

void PaymentSdkServerV1::admitPayRequest(const HttpServiceRequest &request, const PayRequestBook::Classified &asked)
{
    // Read and checked whole first: a request refused leaves the held payment and its end as they are.
    const json body = parseBody(request);
    auto payRequest = std::make_unique<LibDataContracts::PayRequest>(body.get<LibDataContracts::PayRequest>());
    switch (asked.identity.route) {
    case PayRoute::Authorization:
        payRequest->operationType = PayOperationTypeEnum::AUTHORIZATION;
        break;
    case PayRoute::PreAuthorization:
        if (request.query.hasQueryItem(QStringLiteral("nsu"))) {
            payRequest->operationType = PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION;
            payRequest->originalNsu = checkedNsu(request);
        } else {
            payRequest->operationType = PayOperationTypeEnum::PRE_AUTHORIZATION;
        }
        break;
    case PayRoute::Capture:
        payRequest->operationType = PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE;
        break;
    }
    // The merchant charge id of a sale that waits for its confirmation names that sale: another
    // amount, type or instalments under it would be a second charge the point of sale cannot tell.
    if (asked.namesAnotherWaitingSale)
        throw PayRequestBook::anotherWaitingSale();
    const bool qrCode = payRequest->paymentType == PaymentType::PIX || payRequest->paymentType == PaymentType::WALLET;
    if (qrCode && !(m_apps && m_apps->paymentApp)) {
        // Refused before anything is started: no row, no charge (the card library would take it
        // for a voucher).
        throw qrCodeNeedsScreens();
    }
    if (m_payRequest) {
        if (!m_payment || !m_payment->isFinished())
            throw Exception(Exception::CODE(-1994), QStringLiteral("Forbidden operation while payment is in progress."));
        // The finished payment's result was never collected: its row is stored, the client that
        // started it can look it up by NSU, and its own repetition still gets it; the new payment
        // must not be answered with it.
        const LibDataContracts::PayResponse uncollected = payResponseOf(m_payment->result());
        qWarning().noquote() << "The result of a finished payment was not collected and is set aside; NSU:"
                             << (uncollected.charge ? uncollected.charge->nsu : QStringLiteral("none"));
        m_book.setAside(uncollected);
        clearPaySlot();
    }
    m_payRequest = std::move(payRequest);
    m_book.hold(asked.identity);
    if (asked.identity.route == PayRoute::Authorization) {
        connect(&m_facade, &PaymentFacadePort::paymentStatusChanged, this, &PaymentSdkServerV1::onPaymentStatusChanged,
                Qt::UniqueConnection);
        connect(&m_facade, &PaymentFacadePort::paymentApprovalStatusChanged, this,
                &PaymentSdkServerV1::onPaymentApprovalStatusChanged, Qt::UniqueConnection);
    }
}

void PaymentSdkServerV1::clearPaySlot()
{
    disconnect(&m_facade, &PaymentFacadePort::paymentStatusChanged, this, &PaymentSdkServerV1::onPaymentStatusChanged);
    disconnect(&m_facade, &PaymentFacadePort::paymentApprovalStatusChanged, this,
               &PaymentSdkServerV1::onPaymentApprovalStatusChanged);
    m_payment.reset();
    m_payProgress.reset();
    m_payRequest.reset();
    m_book.release();
}

LibDataContracts::PayResponse PaymentSdkServerV1::payPolling()
{
    std::lock_guard lock(m_mutex);
    if (!m_payRequest)
        return {};
    if (!m_payment) {
        // Accepted only while no other operation holds the PIN pad; held until the payment ends.
        OperationGate::TicketPtr ticket = m_facade.beginOperation();
        if (!ticket) {
            clearPaySlot();
            throwRefusal();
        }
        m_payProgress = std::make_shared<LibDataContracts::PayResponse>();
        m_payProgress->status = TransactionStatus::STARTING_TRANSACTION;
        if (m_apps && m_apps->paymentApp) {
            // With screens the sale app runs the sale, so that the operator sees it; it returns
            // its future at once and reads the request kept in the slot until the future ends.
            m_payment = std::make_shared<QFuture<std::shared_ptr<Models::AbstractResponseModel>>>(
                m_apps->paymentApp->pay(*m_payRequest, ticket));
            return *m_payProgress;
        }
        // The payment holds its own copy of the request: the slot is cleared when its result
        // is collected, while the facade may still be reading.
        PaymentFacadePort *facade = &m_facade;
        const LibDataContracts::PayRequest payRequest = *m_payRequest;
        m_payment = std::make_shared<QFuture<std::shared_ptr<Models::AbstractResponseModel>>>(
            QtConcurrent::run(QThreadPool::globalInstance(),
                              [facade, payRequest, ticket]() mutable -> std::shared_ptr<Models::AbstractResponseModel> {
                                  std::shared_ptr<Models::AbstractResponseModel> result;
                                  {
                                      const OperationGate::Scope scope(ticket);
                                      result = std::make_shared<LibDataContracts::PayResponse>(facade->pay(payRequest));
                                  }
                                  ticket.reset();
                                  return result;
                              }));
        return *m_payProgress;
    }
    if (!m_payment->isFinished())
        return *m_payProgress;
    const LibDataContracts::PayResponse result = payResponseOf(m_payment->result());
    clearPaySlot();
    return result;
}

LibDataContracts::PayResponse PaymentSdkServerV1::payResponseOf(const std::shared_ptr<Models::AbstractResponseModel> &result)
{
    // Whatever ended the sale, its answer is final and says whether it was approved.
    const auto ended = [](LibDataContracts::PayResponse response) {
        response.status = TransactionStatus::FINISHED;
        if (!response.isApproved)
            response.isApproved = std::make_shared<bool>(false);
        return response;
    };
    if (auto card = std::dynamic_pointer_cast<LibDataContracts::PayResponse>(result))
        return ended(*card);
    LibDataContracts::PayResponse response;
    auto qrCode = std::dynamic_pointer_cast<QRCodeDataContracts::QRCodeResponse>(result);
    if (!qrCode)
        return ended(response);
    response.success = qrCode->success;
    response.errors = qrCode->errors;
    response.traceKey = qrCode->traceKey;
    if (qrCode->charge) {
        const auto &source = *qrCode->charge;
        auto charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
        charge->isApproved = source.transaction.isApproved;
        charge->isCanceled = source.transaction.isCanceled;
        charge->merchantReceipt = source.transaction.merchantReceipt;
        charge->cardholderReceipt = source.transaction.cardholderReceipt;
        charge->paymentType = source.transaction.paymentType;
        charge->nsu = source.nsu;
        charge->amount = source.transaction.amount;
        charge->acquirerName = source.transaction.acquirerCode;
        charge->transactionId = source.transaction.transactionId;
        charge->creationDateTime = source.transaction.creationDateTime;
        charge->merchantChargeId = source.merchantChargeId;
        charge->origin = source.origin;
        charge->chargeStatus = source.chargeStatus;
        response.charge = charge;
        response.isApproved = std::make_shared<bool>(source.transaction.isApproved);
    }
    return ended(response);
}

HttpServiceResponse PaymentSdkServerV1::handleCancelation(const HttpServiceRequest &request)
{
    std::lock_guard lock(m_mutex);
    admitCancelRequest(request);
    return answer(cancelPolling());
}

void PaymentSdkServerV1::admitCancelRequest(const HttpServiceRequest &request)
{
    if (m_cancelRequest) {
        // A repetition without an NSU, or with the pending one, polls.
        if (!request.query.hasQueryItem(QStringLiteral("nsu")))
            return;
        const QString nsu = checkedNsu(request);
        if (nsu == m_cancelRequest->nsu)
            return;
    }
    // Any other request would start a cancellation; refused, the pending one and its uncollected
    // result stay as they are.
    if (m_startRefusal)
        throw Exception(*m_startRefusal);
    if (m_cancelRequest) {
        if (!m_cancelation || !m_cancelation->isFinished())
            throw Exception(Exception::CODE(-1994), QStringLiteral("Forbidden operation while payment is in progress."));
        // The finished cancellation's result was never collected: its row is stored; the
        // cancellation of another charge must neither be answered with it nor be skipped.
        qWarning().noquote() << "The result of a finished cancellation was not collected and is dropped; NSU:"
                             << m_cancelRequest->nsu;
        clearCancelSlot();
    }
    auto cancelRequest = std::make_unique<LibDataContracts::CancelRequest>();
    cancelRequest->nsu = checkedNsu(request);
    m_cancelRequest = std::move(cancelRequest);
    connect(&m_facade, &PaymentFacadePort::cancelationStatusChanged, this, &PaymentSdkServerV1::onCancelStatusChanged,
            Qt::UniqueConnection);
}

void PaymentSdkServerV1::clearCancelSlot()
{
    disconnect(&m_facade, &PaymentFacadePort::cancelationStatusChanged, this, &PaymentSdkServerV1::onCancelStatusChanged);
    m_cancelation.reset();
    m_cancelProgress.reset();
    m_cancelRequest.reset();
}

LibDataContracts::CancelResponse PaymentSdkServerV1::cancelPolling()
{
    std::lock_guard lock(m_mutex);
    if (!m_cancelRequest)
        return {};
    if (!m_cancelation) {
        OperationGate::TicketPtr ticket = m_facade.beginOperation();
        if (!ticket) {
            disconnect(&m_facade, &PaymentFacadePort::cancelationStatusChanged, this,
                       &PaymentSdkServerV1::onCancelStatusChanged);
            m_cancelRequest.reset();
            throwRefusal();
        }
        m_cancelProgress = std::make_shared<LibDataContracts::CancelResponse>();
        m_cancelProgress->status = TransactionStatus::STARTING_TRANSACTION;
        PaymentFacadePort *facade = &m_facade;
        std::shared_ptr<LauncherApp> launcher = m_apps ? m_apps->launcherApp : nullptr;
        const LibDataContracts::CancelRequest cancelRequest = *m_cancelRequest;
        m_cancelation = std::make_shared<QFuture<LibDataContracts::CancelResponse>>(
            QtConcurrent::run(QThreadPool::globalInstance(), [facade, launcher, cancelRequest, ticket]() mutable {
                LibDataContracts::CancelResponse response;
                {
                    const OperationGate::Scope scope(ticket);
                    if (launcher)
                        emit launcher->openNotificationPage();
                    response = facade->cancel(cancelRequest);
                    if (launcher)
                        emit launcher->closeNotificationPage();
                }
                ticket.reset();
                return response;
            }));
        return *m_cancelProgress;
    }
    if (!m_cancelation->isFinished())
        return *m_cancelProgress;
    // Final also when the library refused it (its refusals carry no status): a client that polls
    // until "FINISHED" must not start it again.
    LibDataContracts::CancelResponse result = m_cancelation->result();
    result.status = TransactionStatus::FINISHED;
    clearCancelSlot();
    return result;
}

void PaymentSdkServerV1::onPaymentStatusChanged(int status, const QString &operatorMessage)
{
    std::lock_guard lock(m_mutex);
    if (!m_payProgress)
        return;
    m_payProgress->status = TransactionStatus::CODE(status);
    m_payProgress->operatorMessage = operatorMessage;
}

void PaymentSdkServerV1::onPaymentApprovalStatusChanged(bool approved)
{
    std::lock_guard lock(m_mutex);
    if (m_payProgress)
        m_payProgress->isApproved = std::make_shared<bool>(approved);
}

void PaymentSdkServerV1::onCancelStatusChanged(int status)
{
    std::lock_guard lock(m_mutex);
    if (m_cancelProgress)
        m_cancelProgress->status = TransactionStatus::CODE(status);
}

} // namespace tarvex
