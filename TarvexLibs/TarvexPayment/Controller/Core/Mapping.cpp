/*
 * Converts payments between the gateway's answers, the stored transaction row, the results given
 * to the library's callers and the summarized report. A finished operation is written to its row
 * from its own data first and then from the gateway's charge, whose values win;
 * toPaymentResultCharge reads the row back. A failed capture or increment is kept beside the row's
 * data as JSON, which failedEndText writes and failedContinuationOf reads, so the two must agree
 * on keys and on operation types. Helpers limit which card data reaches a row.
 */
#include "TarvexPayment/Controller/Core/Mapping.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/Operations/Receipt.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/EmvTags/EmvTags.h"
#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexPersistence/Model/Repositories/TransactionRepository.h"

#include <QDateTime>
#include <QDebug>

#include <nlohmann/json.hpp>

#include <map>
#include <utility>

namespace tarvex {

namespace {

// Joins receipt lines into one text for the row and splits them again on reading, so both
// directions must use the same character.
const QChar kLineBreak = QLatin1Char('\n');

// The EMV tags a stored row may keep: everything but the tags that carry card data. The rest
// a reader could not parse is dropped too, since it may hold them as well.
QString storableEmvData(const EmvTags &tags)
{
    // A new set is built from the tags that pass. With 9F26, 5A and 95 present, 9F26 and 95 are
    // kept and 5A is left out.
    EmvTags kept;
    for (const EmvTags::EmvTagsCode tag : tags.tagList()) {
        switch (tag) {
        case EmvTags::TAG_57:   // track 2 equivalent
        case EmvTags::TAG_5A:   // PAN
        case EmvTags::TAG_5F20: // holder name
        case EmvTags::TAG_5F24: // expiry
        case EmvTags::TAG_9F1F: // track 1 discretionary data
        case EmvTags::TAG_9F20: // track 2 discretionary data
        case EmvTags::TAG_70:   // record templates may hold any of them
        case EmvTags::TAG_77:
            continue;
        default:
            kept.add(tag, tags[tag]);
        }
    }
    return kept.serialize(false);
}

// The row stores the acquirer as a word; toPaymentResultCharge turns it back through the same
// table.
QString acquirerWord(AcquirerEnum::CODE acquirer)
{
    return Json::wordText(Json::acquirerWords(), acquirer);
}

QStringList receiptLines(const QString &text)
{
    // A row without a receipt has no lines (not one empty line).
    return text.isEmpty() ? QStringList() : text.split(kLineBreak);
}

// A report time read as UTC: a text without a zone is taken as UTC, one with a zone keeps its
// instant.
QDateTime reportTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Qt gives a text without a zone the local time spec. setTimeSpec relabels the clock reading
    // without moving it, while toUTC converts: 10:00:00 becomes 10:00 UTC, but 10:00:00-03:00
    // becomes 13:00 UTC. An unreadable text stays an invalid time.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    else
        time = time.toUTC();
    return time;
}

} // namespace

void Mapping::toCancelResponse(const GatewayDataContracts::CancelResponse &gatewayResponse,
                               LibDataContracts::CancelResponse &response)
{
    // Without a charge in the answer, response.charge is left as the caller passed it.
    if (gatewayResponse.charge) {
        const GatewayDataContracts::Charge &charge = *gatewayResponse.charge;
        const GatewayDataContracts::TransactionResult &transaction = charge.transactions;
        const GatewayDataContracts::Card &card = transaction.card;
        auto summary = std::make_shared<LibDataContracts::PaymentResultCharge>();
        summary->aid = card.aid;
        summary->brand = card.brand;
        summary->cardHolderName = card.cardholderName;
        // Only something recognised as a card number is passed on, and then in its printable form;
        // otherwise the summary's field stays unset.
        if (Receipt::isCardNumber(card.cardNumber))
            summary->cardNumber = Receipt::printableCardNumber(card.cardNumber);
        summary->balance = card.balance;
        summary->isApproved = transaction.isApproved;
        summary->isCanceled = transaction.isCanceled;
        summary->isCaptured = transaction.isCapture;
        summary->paymentType = transaction.paymentType;
        summary->installmentType = transaction.installmentType;
        summary->installmentNumber = transaction.installmentNumber;
        summary->amount = transaction.amount;
        summary->creationDateTime = transaction.creationDateTime;
        summary->captureDateTime = transaction.captureDateTime;
        summary->cancelationDateTime = transaction.canceledDateTime;
        summary->acquirerName = transaction.acquirer;
        summary->authorizationCode = transaction.authorizationCode;
        summary->authorizationResponseCode = transaction.authorizationResponseCode;
        summary->merchantReceipt = transaction.merchantReceipt;
        summary->cardholderReceipt = transaction.cardholderReceipt;
        summary->merchantTransactionId = transaction.merchantTransactionId;
        // The caller's transaction id is the id of the gateway's charge, not the transactionId
        // inside its TransactionResult, which toTransactionEntity stores as the host NSU.
        summary->transactionId = charge.id;
        summary->nsu = charge.nsu;
        summary->merchantChargeId = charge.merchantChargeId;
        summary->origin = charge.origin;
        summary->chargeStatus = charge.chargeStatus;
        response.charge = std::move(summary);
    }
    // Copied outside the block above, so the outcome and its errors reach the caller even when no
    // charge came with them.
    response.canceled = gatewayResponse.canceled;
    response.errors = gatewayResponse.errors;
    response.success = gatewayResponse.success;
}

void Mapping::toTransactionEntity(const GatewayDataContracts::Charge &charge, Entities::Transaction &transaction,
                                  bool keepReceipts)
{
    const GatewayDataContracts::TransactionResult &result = charge.transactions;
    const GatewayDataContracts::Card &card = result.card;
    // An answer that leaves out an identifier never blanks the row's: the row's merchant
    // transaction id is the key of every later lookup, its charge id the key of a reversal.
    if (!charge.nsu.isEmpty())
        transaction.setchargeNsu(charge.nsu);
    // Fields set without a check take whatever the charge holds, empty or zero included; only
    // those behind an isEmpty test survive an answer that leaves them out.
    transaction.setentryMode(card.entryMode);
    transaction.setchargeStatus(charge.chargeStatus);
    transaction.setaid(card.aid);
    transaction.setbrand(card.brand);
    transaction.setpaymentType(result.paymentType);
    transaction.setinstallmentNumber(result.installmentNumber);
    transaction.setinstallmentType(result.installmentType);
    transaction.setamount(result.amount);
    transaction.setacquirerName(acquirerWord(result.acquirer));
    if (!charge.merchantChargeId.isEmpty())
        transaction.setmerchantChargeId(charge.merchantChargeId);
    transaction.setisApproved(result.isApproved);
    transaction.setisCanceled(result.isCanceled);
    transaction.setneedCompletion(result.needCompletion);
    transaction.setisCaptured(result.isCapture);
    if (!charge.id.isEmpty())
        transaction.settransactionId(charge.id);
    if (!result.merchantTransactionId.isEmpty())
        transaction.setmerchantTransactionId(result.merchantTransactionId);
    // What a point of sale prints on its fiscal documents; an answer without it (a lookup that
    // leaves it out) keeps what the row has.
    if (!result.transactionId.isEmpty())
        transaction.sethostNsu(result.transactionId);
    if (!result.authorizationCode.isEmpty())
        transaction.setauthorizationCode(result.authorizationCode);
    if (!result.authorizationResponseCode.isEmpty())
        transaction.setauthorizationResponseCode(result.authorizationResponseCode);
    // Kept as the instants they name: a time the gateway sends without its offset is local time
    // as it first came, not in whatever zone the terminal runs when the row is read or looked up
    // again.
    transaction.setcreationDateTime(
        TransactionRepository::storedTime(creationTimeOf(result), transaction.getcreationDateTime()));
    transaction.setcaptureDateTime(TransactionRepository::storedTime(result.captureDateTime, transaction.getcaptureDateTime()));
    transaction.setcancelationDateTime(
        TransactionRepository::storedTime(result.canceledDateTime, transaction.getcancelationDateTime()));
    // Something that is not a card number leaves the row's own masked number in place.
    if (Receipt::isCardNumber(card.cardNumber))
        transaction.setmaskedPan(Receipt::printableCardNumber(card.cardNumber));
    else if (!card.cardNumber.isEmpty())
        qWarning() << "The gateway's charge carries no card number; the row keeps its own";
    // With keepReceipts the row's own receipts stay. Otherwise they are replaced, and an empty
    // list is stored as an empty text, which receiptLines reads back as no lines.
    if (!keepReceipts) {
        transaction.setmerchantReceipt(result.merchantReceipt.join(kLineBreak));
        transaction.setcardholderReceipt(result.cardholderReceipt.join(kLineBreak));
    }
}

void Mapping::toTransactionEntity(const PayOperationTransactionData &data, Entities::Transaction &transaction)
{
    transaction.setaid(data.cardData.aid);
    transaction.setbrand(data.cardData.brand);
    transaction.setpaymentType(data.cardData.applicationType);
    transaction.setinstallmentNumber(data.payRequest.installmentNumber);
    transaction.setinstallmentType(data.payRequest.installmentType);
    // This is the amount asked for; a charge applied at the end replaces it. For an increment of
    // 500 on 2000 already held, a charge that reports 2500 leaves amount 2500 and incrementAmount
    // 500.
    transaction.setamount(data.payRequest.amount);
    transaction.setcurrency(data.payRequest.currency);
    transaction.setoperationType(int(data.payRequest.operationType));
    // The row now holds this operation's outcome, whose end no point of sale has been answered yet
    // (a capture's row may hold its pre-authorisation's answered end).
    transaction.setendAnswered(false);
    // An increment approved keeps what it asked, and under which id, beside the whole amount now
    // held: its request sent again is told by them from another increment. Any other outcome
    // leaves no increment on the row to repeat.
    const bool incremented =
        data.payRequest.operationType == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION && data.incremented;
    // An approved increment of 500 stores 500 and its merchantChargeId. A capture written to the
    // same row later stores 0 and an empty id, which wipes them.
    transaction.setincrementAmount(incremented ? data.payRequest.amount : 0);
    transaction.setincrementMerchantChargeId(incremented ? data.payRequest.merchantChargeId : QString());
    // Without a candidate (a payment that failed before the card was known) the acquirer
    // stays as it is rather than failing the row.
    if (!data.candidates.isEmpty() && data.candidates.first().acquirerEmvTable != nullptr)
        transaction.setacquirerName(acquirerWord(data.candidates.first().acquirerEmvTable->acquirer));
    // The full card number is masked before it reaches the row. A charge with a usable card number
    // replaces this value below.
    transaction.setmaskedPan(StringUtils::maskPAN(data.cardData.pan));
    // Without a finish-chip response the row keeps the script results and EMV data it already has.
    if (data.finishChipResponse) {
        transaction.setissuerScriptsResult(data.finishChipResponse->issuerScriptResults);
        transaction.setemvData2ndGenerate(storableEmvData(data.finishChipResponse->filteredEmvData));
    }
    // Must come last, so that the gateway's values replace those taken from the request and the
    // card. Passing false lets the charge's receipts replace the row's.
    if (data.charge)
        toTransactionEntity(*data.charge, transaction, false);
}

// The reverse of the row-filling methods. Enums are stored as plain integers and cast back without
// a range check, so the row must hold values of the matching enum.
void Mapping::toPaymentResultCharge(const Entities::Transaction &transaction, LibDataContracts::PaymentResultCharge &charge)
{
    charge.aid = transaction.getaid();
    charge.brand = static_cast<CardBrandEnum::CODE>(transaction.getbrand());
    charge.operationStatus = static_cast<OperationStatus::CODE>(transaction.getoperationStatus());
    charge.isApproved = transaction.getisApproved();
    charge.isCanceled = transaction.getisCanceled();
    charge.isCaptured = transaction.getisCaptured();
    charge.paymentType = static_cast<PaymentType::CODE>(transaction.getpaymentType());
    charge.installmentType = static_cast<InstallmentType::CODE>(transaction.getinstallmentType());
    charge.installmentNumber = transaction.getinstallmentNumber();
    charge.amount = transaction.getamount();
    charge.currency = transaction.getcurrency();
    charge.nsu = transaction.getchargeNsu();
    charge.transactionId = transaction.gettransactionId();
    charge.hostNsu = transaction.gethostNsu();
    charge.authorizationCode = transaction.getauthorizationCode();
    charge.authorizationResponseCode = transaction.getauthorizationResponseCode();
    charge.creationDateTime = transaction.getcreationDateTime();
    charge.captureDateTime = transaction.getcaptureDateTime();
    charge.cancelationDateTime = transaction.getcancelationDateTime();
    charge.cardNumber = transaction.getmaskedPan();
    charge.acquirerName =
        static_cast<AcquirerEnum::CODE>(Json::valueOfText(Json::acquirerWords(), transaction.getacquirerName()));
    charge.merchantReceipt = receiptLines(transaction.getmerchantReceipt());
    charge.cardholderReceipt = receiptLines(transaction.getcardholderReceipt());
    charge.merchantChargeId = transaction.getmerchantChargeId();
    charge.merchantTransactionId = transaction.getmerchantTransactionId();
    charge.chargeStatus = static_cast<ChargeStatus::CODE>(transaction.getchargeStatus());
}

// Returns an empty text when there is nothing to keep: for an operation other than a capture or an
// increment, or when the gateway approved it. failedContinuationOf accepts the same two operation
// types, so a change here needs one there.
QString Mapping::failedEndText(const PayOperationTransactionData &data, const QString &operatorMessage)
{
    const PayOperationTypeEnum::CODE operation = data.payRequest.operationType;
    if ((operation != PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE
         && operation != PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION)
        || data.approvedByGateway())
        return QString();
    return failedEndText(data.payRequest.amount, data.payRequest.merchantChargeId, data.errors, operatorMessage);
}

// For amount 500, id "A1" and no errors the text holds "amount": 500, "merchantChargeId": "A1",
// "errors": [] and the operator's message. Rows already stored carry these keys, so renaming one
// makes failedContinuationOf miss the value.
QString Mapping::failedEndText(quint64 amount, const QString &merchantChargeId, const std::vector<Models::Error> &errors,
                               const QString &operatorMessage)
{
    // Made an array explicitly, so that no errors give [] and not null.
    nlohmann::json told = nlohmann::json::array();
    for (const Models::Error &error : errors) {
        // A braced list of pairs that each begin with a string becomes a JSON object, so each
        // error adds one object to the array.
        told.push_back({{"errorCode", error.errorCode},
                        {"message", error.message.toStdString()},
                        {"description", error.description.toStdString()}});
    }
    const nlohmann::json failed = {{"amount", amount},
                                   {"merchantChargeId", merchantChargeId.toStdString()},
                                   {"errors", told},
                                   {"operatorMessage", operatorMessage.toStdString()}};
    // dump throws on text that is not valid UTF-8; toStdString above provides UTF-8.
    return QString::fromStdString(failed.dump());
}

// Gives the failed capture or increment recorded on the row, or no value when there is none, the
// row's operation is of another type, or the text is unusable. Damaged details are replaced by
// empty values, but without a valid amount the whole record is refused.
std::optional<Mapping::FailedContinuation> Mapping::failedContinuationOf(const Entities::Transaction &transaction)
{
    const int operation = transaction.getoperationType();
    if (transaction.getfailedEnd().isEmpty()
        || (operation != PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE
            && operation != PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION))
        return std::nullopt;
    // Held in a variable because the parser reads through pointers into it.
    const QByteArray text = transaction.getfailedEnd().toUtf8();
    // The last argument turns exceptions off: malformed text gives a discarded value, which fails
    // the is_object test below.
    const nlohmann::json failed = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    // An amount of 500 passes; -5, 5.0, "500" or a missing amount do not. The check also protects
    // the direct read of failed["amount"] below, since looking up a missing key in a const object
    // is undefined.
    if (!failed.is_object() || !failed.value("amount", nlohmann::json()).is_number_unsigned())
        return std::nullopt;
    // Fetches the member as raw JSON and then tests its type, because asking value for a string
    // directly would throw on a number. A missing or non-string member gives an empty text. The
    // first argument must be an object, or value itself throws.
    const auto textOf = [](const nlohmann::json &object, const char *key) {
        const nlohmann::json value = object.value(key, nlohmann::json());
        return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
    };
    FailedContinuation continuation;
    continuation.amount = failed["amount"].get<quint64>();
    continuation.merchantChargeId = textOf(failed, "merchantChargeId");
    continuation.operatorMessage = textOf(failed, "operatorMessage");
    // A missing list counts as empty. A single scalar in its place is iterated as one element and
    // skipped by the test below.
    for (const nlohmann::json &error : failed.value("errors", nlohmann::json::array())) {
        if (!error.is_object())
            continue;
        Models::Error kept;
        const nlohmann::json code = error.value("errorCode", nlohmann::json());
        // A code that is missing or not an integer becomes 0, and the error is still kept for its
        // texts.
        kept.errorCode = code.is_number_integer() ? code.get<int>() : 0;
        kept.message = textOf(error, "message");
        kept.description = textOf(error, "description");
        continuation.errors.push_back(kept);
    }
    return continuation;
}

// Rewrites a gateway time as local time with its offset. On a terminal three hours behind UTC, a
// time of 13:00:00Z becomes 10:00:00.000-03:00. An empty or unreadable text is returned unchanged,
// so nothing the gateway sent is lost.
QString Mapping::toLocalIsoTime(const QString &gatewayTime)
{
    if (gatewayTime.isEmpty())
        return gatewayTime;
    const QDateTime time = QDateTime::fromString(gatewayTime, Qt::ISODateWithMs);
    if (!time.isValid())
        return gatewayTime;
    const QDateTime local = time.toLocalTime();
    // Qt writes no offset for a time in the local spec. Converting to a fixed offset of the same
    // size keeps the clock reading and adds the offset to the text.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// When the result lists pre-authorizations, the time of the last one in the list stands for the
// creation time; otherwise the result's own creation time is used.
QString Mapping::creationTimeOf(const GatewayDataContracts::TransactionResult &result)
{
    return result.preAuthorizations.isEmpty() ? result.creationDateTime
                                              : result.preAuthorizations.last().dateTimeUtc.toString(Qt::ISODateWithMs);
}

// Adds up the report's charges twice, in the overall totals and per brand and payment type, and
// lists each counted charge under its brand. The totals and summaryByBrand are added to and not
// reset, so the caller passes a fresh summary.
void Mapping::toSummarizedReportResponse(const LibDataContracts::ReportResponse &report,
                                         LibDataContracts::SummarizedReportResponse &summary)
{
    summary.success = report.success;
    summary.errors = report.errors;
    summary.serialNumber = report.serialNumber;
    summary.merchantId = report.merchantId;
    summary.fantasyName = report.fantasyName;

    // One entry per (brand, payment type), listed in that order.
    std::map<std::pair<int, int>, LibDataContracts::SummarizedPaymentStatistics> statistics;
    // Walks from the last charge to the first. The sums do not depend on this direction, only the
    // order of insertion into summaryByBrand does.
    for (auto it = report.charges.rbegin(); it != report.charges.rend(); ++it) {
        const LibDataContracts::PaymentResultCharge &charge = *it;
        // Creates the entry at the first charge of its brand and payment type and finds the same
        // entry afterwards, so brand and type are filled in once.
        auto [entry, created] = statistics.try_emplace({charge.brand, charge.paymentType});
        if (created) {
            entry->second.brand = charge.brand;
            entry->second.paymentType = charge.paymentType;
        }
        LibDataContracts::SummarizedPaymentStatistics &stats = entry->second;

        QString time = charge.creationDateTime;
        // A charge counts under its present status only. Authorized charges of 100 and 250 and a
        // canceled one of 100 give an authorized amount of 350 with count 2 and a canceled amount
        // of 100 with count 1.
        switch (charge.chargeStatus) {
        case ChargeStatus::AUTHORIZED:
            stats.authorizedAmount += charge.amount;
            summary.authorizedAmount += charge.amount;
            ++stats.authorizedCount;
            ++summary.authorizedCount;
            break;
        case ChargeStatus::PRE_AUTHORIZED:
            stats.preAuthorizedAmount += charge.amount;
            summary.preAuthorizedAmount += charge.amount;
            ++stats.preAuthorizedCount;
            ++summary.preAuthorizedCount;
            break;
        case ChargeStatus::CANCELED:
            // A cancellation is listed at the time it was canceled, not when the payment was made.
            time = charge.cancelationDateTime;
            stats.canceledAmount += charge.amount;
            summary.canceledAmount += charge.amount;
            ++stats.canceledCount;
            ++summary.canceledCount;
            break;
        default:
            // Moves on to the next charge: one with any other status adds to no total and gets no
            // line in summaryByBrand.
            continue;
        }

        LibDataContracts::SummarizedPayment payment;
        payment.dateTime = reportTime(time);
        payment.paymentType = charge.paymentType;
        payment.installmentNumber = charge.installmentNumber;
        payment.brand = charge.brand;
        payment.chargeStatus = charge.chargeStatus;
        payment.amount = charge.amount;
        summary.summaryByBrand.insert(charge.brand, payment);
    }

    // Cleared first, so that the list holds this report's entries alone; the map yields them
    // sorted by brand number and then by payment type number.
    summary.paymentStatistics.clear();
    for (const auto &[key, stats] : statistics)
        summary.paymentStatistics.append(stats);
}

} // namespace tarvex
