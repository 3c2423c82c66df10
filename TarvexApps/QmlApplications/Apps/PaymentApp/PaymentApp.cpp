#include "QmlApplications/Apps/PaymentApp/PaymentApp.h"

#include "QmlApplications/Apps/PaymentApp/TaskErrors.h"
#include "TarvexZevoro/PaymentFacadePort.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"
#include "TarvexQRCodePayment/Controller/Operations/QRCodePayAbort.h"
#include "TarvexQRCodePayment/Controller/QRCodeFacade.h"
#include "TarvexTms/TmsDataContracts/ProductContracts.h"

#include <QDebug>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <utility>

namespace tarvex {

namespace {

QString finishedMessage(const Models::AbstractResponseModel &answer)
{
    return answer.errors.empty() ? QString() : StringUtils::fromDisplayMessage(answer.errors.front().message);
}

// The answer of a sale that ends without the payment library's own: finished, not approved,
// with the reason, as the library ends a sale it refuses.
std::shared_ptr<LibDataContracts::PayResponse> endedAnswer(const Models::Error &error)
{
    auto answer = std::make_shared<LibDataContracts::PayResponse>();
    answer->errors.push_back(error);
    answer->isApproved = std::make_shared<bool>(false);
    answer->status = TransactionStatus::FINISHED;
    return answer;
}

// Marks the wait for the operator that a payment task opens for as long as it lasts.
class OpenWait
{
public:
    OpenWait(std::atomic<PaymentApp::OperatorWait> &slot, PaymentApp::OperatorWait wait) : m_slot(slot)
    {
        m_slot = wait;
    }
    ~OpenWait() { m_slot = PaymentApp::OperatorWait::None; }
    OpenWait(const OpenWait &) = delete;
    OpenWait &operator=(const OpenWait &) = delete;

private:
    std::atomic<PaymentApp::OperatorWait> &m_slot;
};

} // namespace

PaymentApp::PaymentApp(PaymentFacadePort &facade, QRCodeFacade &qrCodeFacade)
    : m_facade(facade), m_qrCodeFacade(qrCodeFacade), m_provider(new PayRequestProvider(this))
{
    qRegisterMetaType<PayRequestProvider *>("PayRequestProvider*");
    connect(&m_qrCodeFacade, &QRCodeFacade::qrCodeGenerated, this, &PaymentApp::qrCodeGenerated);
    connect(this, &PaymentApp::resetPayment, this, &PaymentApp::clearPayment);
}

PaymentApp::~PaymentApp() = default;

PayRequestProvider *PaymentApp::getPayRequestProvider() const
{
    return m_provider.load();
}

QFuture<PaymentApp::AnswerModel> PaymentApp::pay(LibDataContracts::PayRequest &payRequest)
{
    return pay(payRequest, nullptr);
}

QFuture<PaymentApp::AnswerModel> PaymentApp::pay(LibDataContracts::PayRequest &payRequest,
                                                 OperationGate::TicketPtr ticket)
{
    if (!ticket)
        ticket = m_facade.beginOperation();
    if (!ticket) {
        qWarning() << "A payment request was refused: another operation holds the PIN pad";
        auto refused = std::make_shared<LibDataContracts::PayResponse>();
        refused->errors.emplace_back(Exception(Exception::CODE(OperationGate::kRefusalCode)));
        refused->isApproved = std::make_shared<bool>(false);
        return QtFuture::makeReadyFuture<AnswerModel>(refused);
    }
    if (m_acceptedSeam)
        m_acceptedSeam();
    m_abortRequested = false;
    std::shared_ptr<QRCodePayAbort> qrCodeAbort = openQrCodeAbort(ticket);
    emit payStarted();
    return QtConcurrent::run(QThreadPool::globalInstance(), [this, &payRequest, ticket, qrCodeAbort]() mutable -> AnswerModel {
        AnswerModel answer;
        {
            const OperationGate::Scope scope(ticket);
            try {
                getPayRequestProvider()->fromPayRequest(payRequest);
                if (payRequest.paymentType == PaymentType::UNDEFINED || payRequest.paymentType == PaymentType::ASK_USER)
                    preSelectPayRequest(payRequest);
            } catch (...) {
                answer = endedAnswer(taskError(std::current_exception()));
                emit paymentFinished(finishedMessage(*answer));
            }
            if (!answer)
                answer = payImplementation(payRequest);
            emit resetPayment();
        }
        // This task's hold on the gate ends with its answer, not when the pool drops the task.
        // Its QR-code abort answers until then: an abort that comes after the QR-code payment has
        // ended learns how its charge ended.
        ticket.reset();
        closeQrCodeAbort(qrCodeAbort);
        return answer;
    });
}

QFuture<void> PaymentApp::pay()
{
    OperationGate::TicketPtr ticket = m_facade.beginOperation();
    if (!ticket) {
        // A second start of the sale that runs here (a page answered twice) is no end of that
        // sale: the screens, told it ended, would leave it while it goes on to charge.
        if (saleRunning()) {
            qWarning() << "A second start of the running sale was dropped";
            return QtFuture::makeReadyFuture();
        }
        // The operator sees the refusal on the sale's error page.
        qWarning() << "A sale from the screens was refused: another operation holds the PIN pad";
        emit paymentFinished(
            StringUtils::fromDisplayMessage(Exception(Exception::CODE(OperationGate::kRefusalCode)).displayMessage()));
        return QtFuture::makeReadyFuture();
    }
    m_abortRequested = false;
    std::shared_ptr<QRCodePayAbort> qrCodeAbort = openQrCodeAbort(ticket);
    return QtConcurrent::run(QThreadPool::globalInstance(), [this, ticket, qrCodeAbort]() mutable {
        bool confirm = false;
        QString nsu;
        QString transactionId;
        {
            const OperationGate::Scope scope(ticket);
            LibDataContracts::PayRequest request;
            PayRequestProvider *provider = getPayRequestProvider();
            provider->toPayRequest(request);
            const AnswerModel answer = payImplementation(request);
            const bool qrCode = provider->isQrCode();
            emit resetPayment();
            confirm = answer->errors.empty() && !qrCode;
            if (confirm) {
                const auto card = std::dynamic_pointer_cast<LibDataContracts::PayResponse>(answer);
                if (card && card->charge) {
                    nsu = card->charge->nsu;
                    transactionId = card->charge->transactionId;
                }
            }
        }
        ticket.reset();
        closeQrCodeAbort(qrCodeAbort);
        if (confirm)
            confirmPending(nsu, transactionId);
    });
}

void PaymentApp::confirmPending(const QString &nsu, const QString &transactionId)
{
    try {
        const LibDataContracts::ReportResponse report =
            m_facade.getChargesPaginated(0, 0, std::nullopt, OperationStatus::PENDING_CONFIRMATION);
        // Only the screen sale's own charge: a point-of-sale program's sale waits for that
        // program's confirmation or undo. Failed confirmations stay pending; the pending-charges
        // app lists them.
        for (const LibDataContracts::PaymentResultCharge &charge : report.charges) {
            const bool own = (!nsu.isEmpty() && charge.nsu == nsu)
                             || (!transactionId.isEmpty() && charge.transactionId == transactionId);
            if (own)
                m_facade.confirm(charge.nsu);
        }
    } catch (...) {
        const Models::Error error = taskError(std::current_exception());
        qWarning().noquote() << QStringLiteral("Confirming the waiting charges stopped: %1").arg(error.errorCode);
    }
    emit confirmationFinished();
}

PaymentApp::AnswerModel PaymentApp::cancelledAnswer() const
{
    const AbecsResult cancelled(AbecsResult::ST_CANCEL);
    return endedAnswer(Models::Error(int(AbecsResult::ST_CANCEL), cancelled.displayMessage()));
}

PaymentApp::AnswerModel PaymentApp::payImplementation(LibDataContracts::PayRequest &request)
{
    AnswerModel answer;
    try {
        PayRequestProvider *provider = getPayRequestProvider();
        if (provider->paymentType() == PaymentType::UNDEFINED || m_abortRequested) {
            answer = cancelledAnswer();
        } else if (provider->isQrCode() || provider->paymentType() == PaymentType::PIX) {
            emit qrCodeStarted();
            QRCodeDataContracts::QRCodePayRequest qrRequest = QRCodeDataContracts::QRCodePayRequest::fromPayRequest(request);
            qrRequest.acquirer = provider->acquirer();
            qrRequest.scheme = provider->scheme();
            qrRequest.installmentType = provider->installmentType();
            request.installmentType = provider->installmentType();
            std::shared_ptr<QRCodePayAbort> abort;
            {
                std::lock_guard lock(m_qrCodeAbortMutex);
                abort = m_qrCodeAbort;
            }
            answer = std::make_shared<QRCodeDataContracts::QRCodeResponse>(m_qrCodeFacade.pay(qrRequest, abort));
        } else {
            request.selfUpdateCallback = [this](LibDataContracts::PayRequest &updated,
                                                const TmsDataContracts::Product &product) {
                return selfUpdateCallbackImplementation(updated, product);
            };
            if (provider->paymentType() == PaymentType::CREDIT) {
                request.installmentType = provider->installmentType();
                if (provider->installmentType() != InstallmentType::NONE)
                    request.installmentNumber = provider->installmentNumber();
            }
            answer = std::make_shared<LibDataContracts::PayResponse>(m_facade.pay(request));
        }
    } catch (...) {
        answer = endedAnswer(taskError(std::current_exception()));
    }
    emit paymentFinished(finishedMessage(*answer));
    return answer;
}

void PaymentApp::preSelectPayRequest(LibDataContracts::PayRequest &request)
{
    {
        QEventLoop loop;
        connect(this, &PaymentApp::aborted, &loop, [this] {
            getPayRequestProvider()->setPaymentType(PaymentType::UNDEFINED);
        });
        connect(this, &PaymentApp::preSelectPayRequestFinished, &loop, &QEventLoop::quit);
        connect(this, &PaymentApp::aborted, &loop, &QEventLoop::quit);
        // Checked after the connections: an abort either came before (kept here) or reaches
        // the loop.
        if (m_abortRequested) {
            getPayRequestProvider()->setPaymentType(PaymentType::UNDEFINED);
        } else {
            // Open before the screens are asked: the page they show answers this wait.
            const OpenWait open(m_operatorWait, OperatorWait::PreSelection);
            emit startPreSelectPayRequest();
            loop.exec();
        }
    }
    getPayRequestProvider()->toPayRequest(request);
}

QVariantMap PaymentApp::updateRequestMap(const LibDataContracts::PayRequest &request,
                                         const TmsDataContracts::Product &product)
{
    nlohmann::json restrictions = nlohmann::json::array();
    for (const TmsDataContracts::TransactionRestriction &restriction : product.transactionRestrictions)
        restrictions.push_back(restriction);
    return {
        {QStringLiteral("amount"), QVariant::fromValue<quint64>(request.amount)},
        {QStringLiteral("paymentType"), int(request.paymentType)},
        {QStringLiteral("installmentType"), int(request.installmentType)},
        {QStringLiteral("installmentNumber"), int(request.installmentNumber)},
        {QStringLiteral("transactionRestrictionList"), QString::fromStdString(restrictions.dump())},
    };
}

AbecsResult::CODE PaymentApp::selfUpdateCallbackImplementation(LibDataContracts::PayRequest &request,
                                                                const TmsDataContracts::Product &product)
{
    const bool creditWithoutKind =
        request.paymentType == PaymentType::CREDIT && request.installmentType == InstallmentType::UNDEFINED;
    if (request.amount != 0 && request.paymentType != PaymentType::ASK_USER && !creditWithoutKind)
        return AbecsResult::ST_OK;

    const QVariantMap parameters = updateRequestMap(request, product);
    {
        QObject context;
        QEventLoop loop;
        connect(this, &PaymentApp::updateRequestFinished, &context,
                [&request](quint64 amount, int paymentType, int installmentType, int installmentNumber) {
            request.amount = amount;
            request.paymentType = PaymentType::CODE(paymentType);
            if (paymentType == PaymentType::CREDIT) {
                request.installmentType = InstallmentType::CODE(installmentType);
                if (installmentType != InstallmentType::NONE)
                    request.installmentNumber = quint8(installmentNumber);
            }
        });
        connect(this, &PaymentApp::updateRequestFinished, &loop, &QEventLoop::quit);
        if (m_abortRequested) {
            request.amount = 0;
        } else {
            const OpenWait open(m_operatorWait, OperatorWait::UpdateRequest);
            emit startUpdateRequest(parameters);
            loop.exec();
        }
    }
    return request.amount != 0 ? AbecsResult::ST_OK : AbecsResult::ST_CANCEL;
}

bool PaymentApp::waitsForPreSelection() const
{
    return m_operatorWait == OperatorWait::PreSelection;
}

bool PaymentApp::waitsForUpdateRequest() const
{
    return m_operatorWait == OperatorWait::UpdateRequest;
}

bool PaymentApp::releaseOperatorWaits() const
{
    m_abortRequested = true;
    const bool waited = m_operatorWait != OperatorWait::None;
    emit updateRequestFinished(0, 0, 0, 0);
    emit aborted();
    return waited;
}

std::shared_ptr<QRCodePayAbort> PaymentApp::openQrCodeAbort(const OperationGate::TicketPtr &ticket)
{
    auto abort = std::make_shared<QRCodePayAbort>();
    bool marked = false;
    {
        std::lock_guard lock(m_qrCodeAbortMutex);
        m_qrCodeAbort = abort;
        m_saleTicket = ticket;
        // An abort that came since the ticket was taken found no sale here and marked the ticket;
        // only the card library reads that mark, so the sale takes it now, whatever it pays with.
        // An abort that marks the ticket after this look finds the sale opened (see
        // abortSaleMarkedOnItsTicket).
        marked = ticket && ticket->abortRequested();
    }
    if (marked) {
        qInfo() << "The sale starts aborted: an abort reached it before it opened";
        m_abortRequested = true;
        // Kept: no QR-code payment has started under it.
        abort->abort();
    }
    return abort;
}

void PaymentApp::closeQrCodeAbort(const std::shared_ptr<QRCodePayAbort> &abort)
{
    std::lock_guard lock(m_qrCodeAbortMutex);
    if (m_qrCodeAbort == abort) {
        m_qrCodeAbort.reset();
        m_saleTicket.reset();
    }
}

bool PaymentApp::saleRunning() const
{
    std::lock_guard lock(m_qrCodeAbortMutex);
    return m_qrCodeAbort != nullptr;
}

std::optional<bool> PaymentApp::abortSaleMarkedOnItsTicket(const std::function<void()> &beforeWait) const
{
    std::shared_ptr<QRCodePayAbort> abort;
    {
        std::lock_guard lock(m_qrCodeAbortMutex);
        const OperationGate::TicketPtr ticket = m_saleTicket.lock();
        if (ticket && ticket->abortRequested())
            abort = m_qrCodeAbort;
    }
    if (!abort)
        return std::nullopt;
    // The sale's opening cleared the abort's release of the operator's waits.
    releaseOperatorWaits();
    return abort->abort(beforeWait);
}

std::optional<bool> PaymentApp::abortQrCodeSale(const std::function<void()> &beforeWait) const
{
    std::shared_ptr<QRCodePayAbort> abort;
    {
        std::lock_guard lock(m_qrCodeAbortMutex);
        abort = m_qrCodeAbort;
    }
    return abort ? abort->abort(beforeWait) : std::nullopt;
}

void PaymentApp::setAbort(std::function<bool()> abort)
{
    m_abort = std::move(abort);
}

void PaymentApp::setAcceptedSeam(std::function<void()> seam)
{
    m_acceptedSeam = std::move(seam);
}

bool PaymentApp::abortPayment() const
{
    qInfo() << "The operator aborted the operation on the screens";
    if (m_abort)
        return m_abort();
    // The operator's waits end first: the library's abort waits for the payment to end, which a
    // payment parked in one of them never does.
    // A sale released from the operator's wait ends there, before any charge is sent: the abort
    // has worked even when the library, already seeing the sale end, no longer takes it.
    const bool released = releaseOperatorWaits();
    if (const std::optional<bool> qrCode = abortQrCodeSale())
        return *qrCode;
    if (m_facade.paymentInProgress()) {
        const bool stopped = m_facade.abortPay();
        if (const std::optional<bool> qrCode = abortSaleMarkedOnItsTicket())
            return *qrCode;
        return stopped || released;
    }
    return released;
}

bool PaymentApp::paymentInProgress() const
{
    return m_facade.paymentInProgress();
}

void PaymentApp::testPay()
{
    LibDataContracts::PayRequest request;
    request.amount = 100;
    // Its row owes its undo from its first write (see PayRequest::testSale).
    request.testSale = true;
    // The test sale and its undo are one operation of the PIN pad: the ticket taken here is kept
    // past the sale's end until the undo takes it, so that a point-of-sale request sent in between
    // is refused as during the sale, is never taken for the test sale, and never keeps the undo out.
    OperationGate::TicketPtr ticket = m_facade.beginOperation();
    if (!ticket) {
        // Refused as any sale while another operation holds the PIN pad; that one's mark stays.
        qWarning() << "The test sale was refused: another operation holds the PIN pad";
        emit testPayFinished(false, QString());
        return;
    }
    QFutureWatcher<AnswerModel> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<AnswerModel>::finished, &loop, &QEventLoop::quit);
    m_testSale = true;
    const QFuture<AnswerModel> future = pay(request, ticket);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    m_testSale = false;

    const AnswerModel answer = future.result();
    const auto *card = dynamic_cast<const LibDataContracts::PayResponse *>(answer.get());
    const bool approved = card && card->isApproved && *card->isApproved && card->charge;
    if (approved) {
        std::lock_guard lock(m_testSaleHoldMutex);
        m_testSaleHold = std::move(ticket);
    }
    // A sale that charged nothing has nothing to undo: the PIN pad is let go with its answer.
    ticket.reset();
    if (approved)
        emit testPayFinished(true, card->charge->transactionId);
    else
        emit testPayFinished(false, QString());
}

OperationGate::TicketPtr PaymentApp::takeTestSaleHold()
{
    std::lock_guard lock(m_testSaleHoldMutex);
    return std::exchange(m_testSaleHold, nullptr);
}

void PaymentApp::releaseTestSaleHold()
{
    if (takeTestSaleHold())
        qWarning() << "The test sale's page went away before its undo: the PIN pad is let go";
}

bool PaymentApp::offersInstallments() const
{
    return !m_testSale;
}

bool PaymentApp::offersQrCodePayments() const
{
    return !m_testSale;
}

bool PaymentApp::testSaleRunning() const
{
    return m_testSale;
}

QVariantMap PaymentApp::getChargeByNsu(const QString &nsu)
{
    qDebug() << "== PaymentApp::getChargeByNsu";
    using Lookup = std::pair<std::optional<Entities::Transaction>, std::exception_ptr>;
    QFutureWatcher<Lookup> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<Lookup>::finished, &loop, &QEventLoop::quit);
    const QFuture<Lookup> future = QtConcurrent::run(QThreadPool::globalInstance(), [this, nsu]() -> Lookup {
        try {
            return {m_facade.getChargeByNsu(nsu), nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    });
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    const Lookup lookup = future.result();
    if (lookup.second)
        std::rethrow_exception(lookup.second);
    if (!lookup.first)
        return {};
    QVariantMap columns;
    const QMap<QString, QVariant> stored = lookup.first->getColumns();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        columns.insert(it.key(), it.value());
    return columns;
}

void PaymentApp::clearPayment()
{
    PayRequestProvider *old = m_provider.exchange(new PayRequestProvider(this));
    // The screens may still hold the old one until they follow payRequestChanged.
    if (old)
        old->deleteLater();
    emit payRequestChanged();
}

} // namespace tarvex
