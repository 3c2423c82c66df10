/*
 * Prepares a QR payment or cancellation from local data and the host's prompts, without calling
 * the gateway. A payment first needs the tables that loadEmvTables puts into the shared operation
 * data, because userDataIsRequired searches them to decide whether to prompt. A cancellation
 * leaves with its row and charge id in place, taken from a row the caller carried or from a lookup
 * by NSU. Failed table loading is only logged, while an aborted prompt or an unusable sale ends
 * the step with an exception.
 */
#include "TarvexQRCodePayment/Controller/Operations/Steps/QRCodeInitTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"

#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"
#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace tarvex {

namespace {
const QString kEmvTablesKey = QStringLiteral("emvTables");
const QString kCustomerDataKey = QStringLiteral("customerData");
} // namespace

QRCodeInitTransactionHandler::QRCodeInitTransactionHandler(std::shared_ptr<IPaymentCallbacks> callbacks,
                                                           UnitOfWork &unitOfWork)
    : m_callbacks(std::move(callbacks))
    , m_unitOfWork(unitOfWork)
{
}

QRCodeInitTransactionHandler::~QRCodeInitTransactionHandler() = default;

void QRCodeInitTransactionHandler::handleRequest(QRCodeOperationTransactionData &data)
{
    qDebug() << "<== Initialize QRCode Transaction";
    data.setStatus(TransactionStatus::STARTING_TRANSACTION);
    // Must come before userDataIsRequired, which skips the prompt when there are no tables.
    loadEmvTables(data);
    if (data.payRequest)
        userDataIsRequired(data);
    if (data.cancelRequest) {
        // A carried row names the charge itself when the caller left the id out.
        if (data.transactionEntity && data.cancelRequest->transactionId.isEmpty())
            data.cancelRequest->transactionId = data.transactionEntity->gettransactionId();
        // A carried row skips the lookup, and with it the NSU padding and the check for an earlier
        // cancellation made there.
        if (!data.transactionEntity)
            searchTransaction(data);
    }
}

void QRCodeInitTransactionHandler::loadEmvTables(QRCodeOperationTransactionData &data) const
{
    try {
        const QByteArray text = m_unitOfWork.configRepository()->value(kEmvTablesKey, QString()).toUtf8();
        // An empty text is not valid JSON, so parse throws and the catch below handles it like a
        // malformed one.
        const nlohmann::json document = nlohmann::json::parse(text.constData(), text.constData() + text.size());
        auto tables = std::make_shared<TmsDataContracts::EmvTablesResponse>();
        from_json(document, *tables);
        // Assigned only after the whole conversion succeeded, so half-read tables never reach the
        // later steps.
        data.emvTables = std::move(tables);
    } catch (...) {
        qCritical() << "Error emvTablesResponse parser";
    }
}

// The operation data is const, but the request it points to is not: a typed document is written
// into that request.
void QRCodeInitTransactionHandler::userDataIsRequired(const QRCodeOperationTransactionData &data) const
{
    if (!data.payRequest || !data.emvTables || !m_callbacks)
        return;
    const AcquirerEnum::CODE acquirer = data.payRequest->acquirer;
    bool wanted = false;
    // One matching scheme is enough. With two schemes of the same acquirer, the first not asking
    // and the second asking, the loop passes the first and prompts because of the second.
    for (const TmsDataContracts::QRCode &scheme : data.emvTables->qrCodes) {
        if (scheme.acquirer == acquirer && scheme.captureCustomerDocument) {
            wanted = true;
            break;
        }
    }
    if (!wanted)
        return;

    constexpr auto prompt = GetClearDataMessageIndex::CPF_OR_CNPJ;
    GetClearDataRequest request;
    request.code = prompt;
    request.minSize = GetClearDataMessageIndex::minSize(prompt);
    request.maxSize = GetClearDataMessageIndex::maxSize(prompt);
    request.alphaNumEnabled = GetClearDataMessageIndex::alphaNumEnabled(prompt);
    request.description = GetClearDataMessageIndex::description(prompt);
    request.title = GetClearDataMessageIndex::title(prompt);

    const std::optional<QString> document = m_callbacks->getClearData(request);
    // A host that cannot ask goes on without the document. An answer shorter than any document
    // is the prompt's own abort (its X answers an empty text): the sale ends before any charge.
    if (!document)
        return;
    // Without a minimum size the limit is 0 and no answer counts as too short. With a minimum of
    // 11, an answer of 10 characters or an empty one cancels the payment.
    if (document->size() < request.minSize.value_or(0)) {
        qInfo() << "The customer's document was not given: the QR-code payment is cancelled";
        throw AbecsResult(AbecsResult::ST_CANCEL);
    }
    // The document replaces whatever the request carried; it is never logged.
    data.payRequest->metadata = {{kCustomerDataKey, *document}};
}

void QRCodeInitTransactionHandler::searchTransaction(QRCodeOperationTransactionData &data) const
{
    QRCodeDataContracts::QRCodeCancelRequest &request = *data.cancelRequest;
    const std::optional<QString> nsu = QRCodeDataContracts::QRCodeCancelRequest::paddedNsu(request.nsu);
    if (!nsu)
        throw Exception(Exception::CODE(-1980), QStringLiteral("NSU invalid"));
    // The padded form goes back into the request because the cancel step takes its hold on the
    // sale by this NSU.
    request.nsu = *nsu;

    const std::optional<Entities::Transaction> row =
        m_unitOfWork.Transactions()->getByChargeNSU(*nsu, TransactionRepository::NsuPurpose::Cancellation);
    // The row is handed over before the checks below, so it stays in the operation data even when
    // one of them throws.
    if (row) {
        qDebug() << "QRCodeInitTransactionHandler::searchTransaction: row found";
        data.transactionEntity = std::make_shared<Entities::Transaction>(*row);
    }
    // A row without a charge id is treated as not found, since it gives the gateway nothing to
    // cancel.
    if (!row || row->gettransactionId().isEmpty())
        throw Exception(Exception::CODE(-1987), QStringLiteral("Transação '%1' não encontrada").arg(*nsu));
    if (row->getisCanceled())
        throw Exception(Exception::CODE(-1950), QStringLiteral("Transação '%1' já cancelada").arg(*nsu));
    // The row's charge id replaces any id the caller gave, unlike the carried-row case, which only
    // fills in an empty one.
    request.transactionId = row->gettransactionId();
}

} // namespace tarvex
