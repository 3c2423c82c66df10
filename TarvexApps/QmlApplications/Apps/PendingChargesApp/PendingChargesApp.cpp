#include "QmlApplications/Apps/PendingChargesApp/PendingChargesApp.h"

#include "QmlApplications/Apps/PaymentApp/CurrencyText.h"
#include "QmlApplications/Apps/PaymentApp/TaskErrors.h"
#include "TarvexZevoro/PaymentFacadePort.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Enums/OperationStatus.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPayment/Model/DataContracts/Lib/CancelRequest.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QScopeGuard>
#include <QThreadPool>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace tarvex {

namespace {

// The reversal reason the gateway knows for an operator's manual reversal.
constexpr int kReasonManual = 5;

QString paymentTypeLabel(int paymentType)
{
    switch (paymentType) {
    case PaymentType::CREDIT:
        return QCoreApplication::translate("PendingChargesApp", "crédito");
    case PaymentType::DEBIT:
        return QCoreApplication::translate("PendingChargesApp", "débito");
    case PaymentType::VOUCHER:
        return QCoreApplication::translate("PendingChargesApp", "voucher");
    case PaymentType::PIX:
        return QCoreApplication::translate("PendingChargesApp", "pix");
    case PaymentType::WALLET:
        return QCoreApplication::translate("PendingChargesApp", "wallet");
    default:
        return QString();
    }
}

QDateTime readDateTime(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// The HTTP status of a gateway that does not know the charge.
constexpr int kNotFound = 404;

// What the operator reads of a failed confirmation or reversal. The library's own errors carry
// their display text. An error the gateway answered carries the gateway's own text, in English
// and with ids too long for the page: it goes to the log, and the page says what happened in the
// display text of the missing transaction when the gateway does not know the charge, else in
// `failed`.
QString operatorText(const Models::AbstractResponseModel &answer, const QString &failed)
{
    const Models::Error &error = answer.errors.front();
    // The library words its refusal for another operation on the PIN pad for the local API; the
    // page says it as the screens' own sale does.
    if (error.errorCode == OperationGate::kRefusalCode)
        return StringUtils::fromDisplayMessage(Exception(Exception::CODE(OperationGate::kRefusalCode)).displayMessage());
    if (error.errorCode < 0 || answer.statusCode == 0)
        return StringUtils::fromDisplayMessage(error.message);
    qWarning().noquote() << QStringLiteral("The gateway refused the pending charge's action (HTTP %1, code %2): %3")
                                .arg(answer.statusCode)
                                .arg(error.errorCode)
                                .arg(error.message);
    if (answer.statusCode == kNotFound)
        return StringUtils::fromDisplayMessage(Exception(Exception::CODE(-1987)).displayMessage());
    return failed;
}

} // namespace

PendingChargesApp::PendingChargesApp(PaymentFacadePort &facade) : m_facade(facade)
{
    // Once per process: each registration of a future type also registers its conversion.
    static const bool registered = [] {
        qRegisterMetaType<QFuture<LibDataContracts::ReportResponse>>("QFuture<LibDataContracts::ReportResponse>");
        qRegisterMetaType<QFuture<LibDataContracts::CancelResponse>>("QFuture<LibDataContracts::CancelResponse>");
        qRegisterMetaType<QFuture<LibDataContracts::ConfirmResponse>>("QFuture<LibDataContracts::ConfirmResponse>");
        return true;
    }();
    Q_UNUSED(registered);
    // The stored rows changed (an operation of any front end ended, or the settlement worker
    // changed them, on its own thread): the list is read again, so that every page that shows it
    // is true and the screens never offer a sale that is gone.
    connect(&m_facade, &PaymentFacadePort::pendingTransactionsChanged, this, [this] { updatePendingCharges(); });
}

PendingChargesApp::~PendingChargesApp()
{
    // Every operation of every front end starts a refresh: one may still run when the screens go.
    std::unique_lock lock(m_tasksMutex);
    m_tasksEnded.wait(lock, [this] { return m_tasks == 0; });
}

template <typename Work>
auto PendingChargesApp::runTask(Work work)
{
    {
        std::lock_guard lock(m_tasksMutex);
        ++m_tasks;
    }
    return QtConcurrent::run(QThreadPool::globalInstance(), [this, work = std::move(work)] {
        const auto ended = qScopeGuard([this] {
            std::lock_guard lock(m_tasksMutex);
            if (--m_tasks == 0)
                m_tasksEnded.notify_all();
        });
        return work();
    });
}

LibDataContracts::ReportResponse PendingChargesApp::refresh()
{
    // Numbered as it starts: a read that started before a confirmation and ends after the
    // confirmation's own read holds the confirmed sale still, and must not put it back.
    const quint64 read = ++m_readsStarted;
    LibDataContracts::ReportResponse report;
    try {
        report = m_facade.getChargesPaginated(0, 0, std::nullopt, OperationStatus::PENDING_CONFIRMATION);
        std::lock_guard lock(m_mutex);
        if (read > m_readKept) {
            m_report = report;
            m_readKept = read;
        }
    } catch (...) {
        // The list keeps the last report that was read.
        report = LibDataContracts::ReportResponse();
        report.errors.push_back(taskError(std::current_exception()));
    }
    emit updatePendingChargesFinished();
    return report;
}

QFuture<LibDataContracts::ReportResponse> PendingChargesApp::updatePendingCharges()
{
    return runTask([this] { return refresh(); });
}

void PendingChargesApp::refreshAndWait()
{
    updatePendingCharges().waitForFinished();
}

QVariantList PendingChargesApp::getPendingCharges() const
{
    std::vector<LibDataContracts::PaymentResultCharge> charges;
    {
        std::lock_guard lock(m_mutex);
        charges = m_report.charges;
    }
    std::stable_sort(charges.begin(), charges.end(), [](const auto &a, const auto &b) {
        return readDateTime(a.creationDateTime) > readDateTime(b.creationDateTime);
    });
    QVariantList list;
    for (const LibDataContracts::PaymentResultCharge &charge : charges) {
        QString amount = currencyText(charge.amount, charge.currency);
        amount.replace(QChar(0x00A0), u' ');
        list.append(QVariantMap{
            {QStringLiteral("nsu"), charge.nsu},
            {QStringLiteral("amount"), amount},
            {QStringLiteral("brandCode"), int(charge.brand)},
            {QStringLiteral("cardNumber"), charge.cardNumber},
            {QStringLiteral("paymentType"), paymentTypeLabel(charge.paymentType)},
            {QStringLiteral("dateTime"), charge.creationDateTime},
        });
    }
    return list;
}

QFuture<LibDataContracts::ConfirmResponse> PendingChargesApp::confirm(const QString &nsu)
{
    return runTask([this, nsu] {
        LibDataContracts::ConfirmResponse answer;
        try {
            answer = m_facade.confirm(nsu);
        } catch (...) {
            answer = LibDataContracts::ConfirmResponse();
            answer.errors.push_back(taskError(std::current_exception()));
        }
        // The list the screens read after the signal no longer holds a settled charge.
        refreshAndWait();
        if (!answer.errors.empty())
            emit confirmFinished(operatorText(answer, tr("Falha ao confirmar")));
        else
            emit confirmFinished(answer.confirmed ? QString() : tr("Falha ao confirmar"));
        return answer;
    });
}

QFuture<LibDataContracts::CancelResponse> PendingChargesApp::revert(const QString &nsu)
{
    return runTask([this, nsu] {
        LibDataContracts::CancelResponse answer;
        try {
            LibDataContracts::CancelRequest request;
            request.reversionReason = kReasonManual;
            request.isReversal = true;
            request.nsu = nsu;
            answer = m_facade.cancel(request);
        } catch (...) {
            answer = LibDataContracts::CancelResponse();
            answer.errors.push_back(taskError(std::current_exception()));
        }
        refreshAndWait();
        if (!answer.errors.empty())
            emit revertFinished(operatorText(answer, tr("Falha ao estornar")));
        else
            emit revertFinished(answer.canceled ? QString() : tr("Falha ao estornar"));
        return answer;
    });
}

} // namespace tarvex
