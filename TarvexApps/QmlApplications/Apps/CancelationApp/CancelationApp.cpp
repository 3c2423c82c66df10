#include "QmlApplications/Apps/CancelationApp/CancelationApp.h"

#include "QmlApplications/Apps/PaymentApp/CurrencyText.h"
#include "QmlApplications/Apps/PaymentApp/TaskErrors.h"
#include "TarvexZevoro/PaymentFacadePort.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/EntryType.h"
#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"
#include "TarvexPayment/Controller/Core/SaleLocks.h"
#include "TarvexPayment/Model/DataContracts/Lib/CancelRequest.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexQRCodePayment/Controller/QRCodeFacade.h"

#include <QDebug>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace tarvex {

namespace {

constexpr std::chrono::milliseconds kErrorDisplayTime{2000};
// The reversal reasons the gateway knows for an operator's cancellation and a test sale.
constexpr int kReasonUndefined = 0;
constexpr int kReasonTestTransaction = 7;

QString paymentTypeLabel(int paymentType)
{
    switch (paymentType) {
    case PaymentType::CREDIT:
        return QStringLiteral("crédito");
    case PaymentType::DEBIT:
        return QStringLiteral("débito");
    case PaymentType::VOUCHER:
        return QStringLiteral("voucher");
    case PaymentType::PIX:
        return QStringLiteral("PIX");
    case PaymentType::WALLET:
        return QStringLiteral("QRCode");
    default:
        return QString();
    }
}

Exception refusal(int code, const QString &description, const QString &nsu)
{
    return Exception(Exception::CODE(code), description.arg(nsu));
}

void fillFromErrors(QVariantMap &map, const std::vector<Models::Error> &errors)
{
    map.insert(QStringLiteral("errorCode"), errors.front().errorCode);
    map.insert(QStringLiteral("errorMessage"), StringUtils::fromDisplayMessage(errors.front().message));
}

void fillFromCharge(QVariantMap &map, bool canceled, const QStringList &merchantReceipt,
                    const QStringList &cardholderReceipt)
{
    map.insert(QStringLiteral("canceled"), canceled);
    map.insert(QStringLiteral("merchantReceipt"), merchantReceipt);
    map.insert(QStringLiteral("cardholderReceipt"), cardholderReceipt);
}

} // namespace

CancelationApp::CancelationApp(PaymentFacadePort &facade, QRCodeFacade &qrCodeFacade)
    : m_facade(facade),
      m_qrCodeFacade(qrCodeFacade),
      m_pause([](std::chrono::milliseconds duration) { QThread::msleep(duration.count()); })
{
    connect(&m_facade, &PaymentFacadePort::cancelationStatusChanged, this, &CancelationApp::cancelStatusChanged);
    connect(&m_qrCodeFacade, &QRCodeFacade::qrCodeGenerated, this, &CancelationApp::qrCodeGenerated);
}

CancelationApp::~CancelationApp() = default;

void CancelationApp::setPause(Pause pause)
{
    m_pause = std::move(pause);
}

QVariantMap CancelationApp::confirmationDetails(const Entities::Transaction &row)
{
    QVariantMap details{
        {QStringLiteral("Valor"), currencyText(row.getamount(), row.getcurrency())},
        {QStringLiteral("Modalidade"), paymentTypeLabel(row.getpaymentType())},
        {QStringLiteral("DOC TEF"), row.getchargeNsu()},
    };
    if (!row.getmaskedPan().isEmpty())
        details.insert(QStringLiteral("Cartão"), row.getmaskedPan());
    return details;
}

QFuture<LibDataContracts::CancelResponse> CancelationApp::cancel(const QString &transactionNsu)
{
    OperationGate::TicketPtr ticket = m_facade.beginOperation();
    if (!ticket) {
        qWarning() << "A cancellation was refused: another operation holds the PIN pad";
        LibDataContracts::CancelResponse refused;
        refused.errors.emplace_back(Exception(Exception::CODE(OperationGate::kRefusalCode)));
        QVariantMap finished;
        fillFromErrors(finished, refused.errors);
        emit cancelFinished(finished);
        return QtFuture::makeReadyFuture(refused);
    }
    m_abortRequested = false;
    return QtConcurrent::run(QThreadPool::globalInstance(), [this, transactionNsu, ticket]() mutable {
        LibDataContracts::CancelResponse response;
        {
            const OperationGate::Scope scope(ticket);
            response = cancelImplementation(transactionNsu);
        }
        ticket.reset();
        return response;
    });
}

void CancelationApp::abort()
{
    releaseConfirmation();
    m_facade.abortPay();
}

void CancelationApp::releaseConfirmation()
{
    m_abortRequested = true;
    emit confirmationFinished(false);
}

bool CancelationApp::confirmationCallback(const Entities::Transaction &row)
{
    bool approved = false;
    {
        QEventLoop loop;
        connect(this, &CancelationApp::confirmationFinished, &loop, [&approved](bool answer) { approved = answer; });
        connect(this, &CancelationApp::confirmationFinished, &loop, &QEventLoop::quit);
        if (m_abortRequested)
            return false;
        emit requestCancelConfirmation(confirmationDetails(row));
        loop.exec();
    }
    return approved;
}

LibDataContracts::CancelResponse CancelationApp::cancelImplementation(const QString &transactionNsu)
{
    LibDataContracts::CancelResponse result;
    QVariantMap map;

    // Without a PIN pad there is nothing to ask the number on, nor to show an error on.
    if (!m_facade.getDevice()) {
        const Models::Error error(Exception(Exception::CODE(-1000)));
        map.insert(QStringLiteral("errorCode"), error.errorCode);
        map.insert(QStringLiteral("errorMessage"), error.message);
        result.errors.push_back(error);
        emit cancelFinished(map);
        return result;
    }

    try {
        QString nsu = transactionNsu;
        if (nsu.isEmpty()) {
            const QString typed = m_facade.getClearData(GetClearDataMessageIndex::DOC_TEF, 1, 9);
            bool number = !typed.isEmpty();
            for (const QChar c : typed)
                number = number && c >= u'0' && c <= u'9';
            if (!number)
                throw AbecsResult(AbecsResult::ST_CANCEL);
            nsu = QString::number(typed.toULongLong());
        }
        const std::optional<QString> padded = NsuText::padded(nsu);
        if (!padded)
            throw Exception(Exception::CODE(-1968), NsuText::ruleDescription());

        m_facade.display(QStringLiteral("BUSCANDO TRANSAÇÃO..."));
        const std::optional<Entities::Transaction> row = m_facade.getChargeByNsu(*padded);
        if (!row)
            throw refusal(-1987, QStringLiteral("Transação '%1' não encontrada"), *padded);
        if (row->getchargeStatus() == ChargeStatus::NOT_AUTHORIZED)
            throw refusal(-1939, QStringLiteral("Transação '%1' não autorizada."), *padded);
        if (row->getneedCompletion())
            throw refusal(-1941, QStringLiteral("Transação '%1' não confirmada."), *padded);
        if (row->getisCanceled())
            throw refusal(-1950, QStringLiteral("Transação '%1' já cancelada"), *padded);

        if (!confirmationCallback(*row))
            throw AbecsResult(AbecsResult::ST_CANCEL);

        auto stored = std::make_shared<Entities::Transaction>(*row);
        if (row->getentryMode() != EntryType::QR_CODE) {
            LibDataContracts::CancelRequest request;
            request.reversionReason = kReasonUndefined;
            request.isReversal = false;
            request.nsu = *padded;
            request.transaction = stored;
            request.confirmation = [this](const Entities::Transaction &transaction) {
                return confirmationCallback(transaction);
            };
            result = m_facade.cancel(request);
            if (!result.errors.empty())
                fillFromErrors(map, result.errors);
            else if (result.charge)
                fillFromCharge(map, result.canceled, result.charge->merchantReceipt, result.charge->cardholderReceipt);
        } else {
            emit qrCodeStarted();
            QRCodeDataContracts::QRCodeCancelRequest request;
            request.nsu = *padded;
            request.transactionId = row->gettransactionId();
            request.transactionEntity = stored;
            const QRCodeDataContracts::QRCodeResponse answer = m_qrCodeFacade.cancel(request);
            if (!answer.errors.empty()) {
                fillFromErrors(map, answer.errors);
                // The caller learns of the failure from the answer too, not only from the map.
                result.errors = answer.errors;
            } else if (answer.charge) {
                const auto &transaction = answer.charge->transaction;
                auto charge = std::make_shared<LibDataContracts::PaymentResultCharge>();
                charge->isCanceled = transaction.isCanceled;
                charge->merchantReceipt = transaction.merchantReceipt;
                charge->cardholderReceipt = transaction.cardholderReceipt;
                charge->paymentType = transaction.paymentType;
                charge->nsu = answer.charge->nsu;
                charge->amount = transaction.amount;
                charge->acquirerName = transaction.acquirerCode;
                result.charge = charge;
                result.canceled = charge->isCanceled;
                result.traceKey = answer.traceKey;
                fillFromCharge(map, charge->isCanceled, charge->merchantReceipt, charge->cardholderReceipt);
            }
        }
    } catch (...) {
        const Models::Error error = taskError(std::current_exception());
        map.clear();
        map.insert(QStringLiteral("errorCode"), error.errorCode);
        map.insert(QStringLiteral("errorMessage"), error.message);
        // A refused cancellation must not read as one that went through.
        result = LibDataContracts::CancelResponse();
        result.errors.push_back(error);
        try {
            m_facade.display(error.message);
            m_pause(kErrorDisplayTime);
        } catch (...) {
            qWarning() << "The cancellation's error could not be shown on the PIN pad";
        }
    }
    emit cancelFinished(map);
    return result;
}

void CancelationApp::setTestSaleHold(std::function<OperationGate::TicketPtr()> take)
{
    m_takeTestSaleHold = std::move(take);
}

void CancelationApp::setTestUndoSeam(std::function<void()> seam)
{
    m_testUndoSeam = std::move(seam);
}

void CancelationApp::setTestUndoStartSeam(std::function<void()> seam)
{
    m_testUndoStartSeam = std::move(seam);
}

void CancelationApp::testCancel(const QString &transactionId)
{
    // The ticket the test sale kept: the undo runs under it, so that nothing took the PIN pad
    // since the sale ended and nothing takes it before the undo has ended. Without one (no sale
    // app handed it over) the undo takes the gate as any cancellation.
    OperationGate::TicketPtr ticket = m_takeTestSaleHold ? m_takeTestSaleHold() : nullptr;
    if (!ticket)
        ticket = m_facade.beginOperation();

    // On a worker, not on this thread: the gateway's call waits in an event loop, where this
    // thread serves the point of sale's requests, which must find the PIN pad held.
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    const QFuture<bool> future = QtConcurrent::run(QThreadPool::globalInstance(), [this, transactionId, ticket] {
        std::optional<OperationGate::Scope> scope;
        if (ticket)
            scope.emplace(ticket);
        try {
            if (m_testUndoStartSeam)
                m_testUndoStartSeam();
            // The test sale is known by its gateway id; the cancellation itself takes its NSU.
            const std::shared_ptr<TransactionRepository> transactions = m_facade.getUnitOfWork()->Transactions();
            std::optional<Entities::Transaction> row = transactions->getByChargeNSU(transactionId);
            if (!row) {
                qWarning() << "The test sale to reverse is not stored";
                return false;
            }
            // The sale is held from here to the undo's end: a settlement pass neither reverses it
            // in between nor writes over the mark.
            const std::unique_ptr<SaleLocks::Hold> held = SaleLocks::hold(row->getchargeNsu());
            row = oweTestSaleUndo(*transactions, transactionId);
            if (m_testUndoSeam)
                m_testUndoSeam();
            if (!row)
                return false;
            if (!ticket) {
                qWarning() << "The test sale's reversal was refused: another operation holds the PIN pad";
                return false;
            }
            LibDataContracts::CancelRequest request;
            request.reversionReason = kReasonTestTransaction;
            // A test sale owing its undo is reversed without the card (it owes it from its first
            // write, whether or not the gateway asked for its completion); the library cancels
            // one stored as confirmed only with the card read again.
            request.isReversal = row->getoperationStatus() != OperationStatus::PROCESSED;
            request.nsu = row->getchargeNsu();
            request.transaction = std::make_shared<Entities::Transaction>(*row);
            return m_facade.cancel(request).canceled;
        } catch (...) {
            const Models::Error error = taskError(std::current_exception());
            qWarning().noquote() << QStringLiteral("The test sale's reversal failed: %1").arg(error.errorCode);
            return false;
        }
    });
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    const bool canceled = future.result();
    if (!canceled)
        qWarning() << "The test sale was not reversed: it stays owing its reversal, which the settlement sends";
    emit testCancelFinished(canceled);
    // The PIN pad is let go once the activation's page has the outcome.
    ticket.reset();
}

std::optional<Entities::Transaction> CancelationApp::oweTestSaleUndo(const TransactionRepository &transactions,
                                                                     const QString &transactionId)
{
    // The test sale must not stand: before its undo goes, its row owes that undo, so that a program
    // ended before the undo has ended leaves it to the settlement, which undoes it at the next
    // start; a sale waiting for its confirmation would be offered to the merchant instead. The pay
    // chain writes the test sale owing its undo from its first write; a row still waiting for its
    // confirmation (one an earlier version wrote) is marked here; any other keeps what it holds.
    const std::optional<Entities::Transaction> row = transactions.getByChargeNSU(transactionId);
    if (!row)
        return std::nullopt;
    if (row->getoperationStatus() != OperationStatus::PENDING_CONFIRMATION || row->getisCanceled())
        return row;
    const bool marked = transactions.update(
        {{QStringLiteral("operationStatus"), int(OperationStatus::PENDING_REVERSAL)}},
        {QStringLiteral("WHERE id=? AND operationStatus=?"), {row->getId(), int(OperationStatus::PENDING_CONFIRMATION)}});
    if (!marked)
        qCritical().noquote() << QStringLiteral("The test sale %1 could not be marked as owing its undo")
                                     .arg(row->getchargeNsu());
    return transactions.getByChargeNSU(transactionId);
}

} // namespace tarvex
