/*
 * Translates between the numbered text fields of the point-of-sale exchange and the payment
 * library's typed requests and responses. A sale request is meant to pass checkPayRequest before
 * toPayRequest, because the conversion cannot refuse anything: it replaces values it cannot use
 * with defaults. The library's outcome then returns through the function for its kind, and sale
 * and cancellation answers start from fields echoed from the request before the charge's own data
 * is added. Values that are empty or have no known code are mostly left out instead of being
 * written blank. No state is kept between calls, so everything an answer needs must come in as an
 * argument.
 */
#include "TarvexZevoro/Zevoro/ZevoroMapper.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"

#include <QDateTime>
#include <QDebug>

#include <nlohmann/json.hpp>

namespace tarvex::zevoro {

namespace {

// A field whose list holds one blank text still counts as present here; only a missing field or an
// empty list counts as absent.
bool has(const ZevoroMap &map, int field)
{
    return map.contains(field) && !map.value(field).isEmpty();
}

// Text that is not a number gives 0 and sets `ok` to false. Callers that must tell "0" from
// unreadable text have to pass `ok`.
int intOf(const ZevoroMap &map, int field, bool *ok = nullptr)
{
    return firstValue(map, field).trimmed().toInt(ok);
}

// Gives 0 for text that is unreadable or too large for 64 bits, with no sign of the failure.
// checkPayRequest refuses such text in 003 beforehand.
quint64 amountOf(const ZevoroMap &map, int field)
{
    return firstValue(map, field).trimmed().toULongLong();
}

// Adds a value only when it is not empty: an empty value writes no line anyway.
void put(ZevoroMap &answer, int field, const QString &value)
{
    if (!value.isEmpty())
        appendValue(answer, field, value);
}

// Copies every value of a repeated field, in order, and adds to what the answer already holds
// under that number. A field the request lacks adds nothing.
void copyFields(ZevoroMap &answer, const ZevoroMap &request, std::initializer_list<int> fields)
{
    for (int field : fields) {
        for (const QString &value : request.value(field))
            appendValue(answer, field, value);
    }
}

QDateTime dateTimeOf(const QString &isoText)
{
    return QDateTime::fromString(isoText, Qt::ISODateWithMs);
}

// The date is written day first and the time on the 24-hour clock, both without separators:
// 14:07:09 becomes "140709" in 023. Text that is not an ISO date and time leaves both fields out,
// so neither appears without the other.
void putDateAndTime(ZevoroMap &answer, const QString &isoText)
{
    const QDateTime when = dateTimeOf(isoText);
    put(answer, 22, when.isValid() ? when.toString(QStringLiteral("ddMMyyyy")) : QString());
    put(answer, 23, when.isValid() ? when.toString(QStringLiteral("hhmmss")) : QString());
}

// Uses the library's JSON name of the brand. When the conversion gives something other than a
// string the result is empty, and `put` then leaves the field out.
QString brandWord(CardBrandEnum::CODE brand)
{
    nlohmann::json word;
    to_json(word, brand);
    return word.is_string() ? QString::fromStdString(word.get<std::string>()) : QString();
}

// A blank error text counts as none: it would leave the answer without any operator message.
QString firstErrorMessage(const Models::AbstractResponseModel &response, const QString &otherwise)
{
    return response.errors.empty() || response.errors.front().message.trimmed().isEmpty()
               ? otherwise
               : response.errors.front().message;
}

QString quoted(const QString &line)
{
    return QLatin1Char('"') + line + QLatin1Char('"');
}

} // namespace

// The number is padded to three digits as the fields are written: 3 gives "CAMPO 003 INVÁLIDO" and
// 18 gives "CAMPO 018 INVÁLIDO".
ZevoroMap ZevoroMapper::invalidField(int field)
{
    ZevoroMap fields;
    fields.insert(9, {QStringLiteral("1")});
    fields.insert(30, {QStringLiteral("CAMPO %1 INVÁLIDO").arg(field, 3, 10, QLatin1Char('0'))});
    return fields;
}

// Checks the fields one after another and returns at the first bad one, so the answer names a
// single field even when several are wrong. An empty map means the sale may run.
ZevoroMap ZevoroMapper::checkPayRequest(const ZevoroMap &request)
{
    // The amount is whole cents in plain digits. Anything else ("-500", "10.00", "12,50", "1e3",
    // "R$ 10,00") would read as 0, and a sale of 0 asks the operator for the amount on the
    // screens: the point of sale would wait for an answer nobody is asked to give. Without 003,
    // or with 0, asking the operator is what the point of sale wants.
    if (has(request, 3)) {
        const QString amount = firstValue(request, 3).trimmed();
        // A 003 that is present but blank is refused too. The comparison with '0' to '9' admits
        // plain ASCII digits only, which also rules out a leading plus sign that the number
        // conversion would accept.
        bool ok = !amount.isEmpty();
        for (const QChar c : amount)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // Digits alone can still overflow: 18446744073709551615 is the largest amount that fits,
        // and one more makes the conversion fail. Without this step it would read as 0.
        if (ok)
            amount.toULongLong(&ok);
        if (!ok)
            return invalidField(3);
    }
    int operationType = 0;
    // The range is checked on the int, before any cast to the enum: "4" and "-1" are refused,
    // while "abc" goes on as 0, an AUTHORIZATION.
    if (has(request, 801)) {
        bool ok = false;
        operationType = intOf(request, 801, &ok);
        // Unreadable text counts as 0 like the other numbers; a number outside the table would
        // otherwise wrap into another operation.
        if (!ok)
            operationType = 0;
        else if (operationType < PayOperationTypeEnum::AUTHORIZATION
                 || operationType > PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE)
            return invalidField(801);
    }
    // The installment count ends up in a quint8, where 300 would wrap to 44. Unreadable text is
    // let through and converts to 0 later.
    if (has(request, 18)) {
        bool ok = false;
        const int installments = intOf(request, 18, &ok);
        if (ok && (installments < 0 || installments > 255))
            return invalidField(18);
    }
    // Only the two operations that refer to an earlier pre-authorisation use 025, so other
    // operations ignore a bad value in it. A missing 025 is not refused here.
    if ((operationType == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION
         || operationType == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE)
        && has(request, 25) && !NsuText::padded(firstValue(request, 25).trimmed()))
        return invalidField(25);
    return {};
}

// The fields are applied in a fixed order and later ones can override earlier ones: 801 may set
// the payment type, 731 may replace it, and the choice between 732 and 017 depends on the result.
// An empty request returns the default PayRequest, without even the currency being set.
LibDataContracts::PayRequest ZevoroMapper::toPayRequest(const ZevoroMap &request)
{
    LibDataContracts::PayRequest pay;
    if (request.isEmpty())
        return pay;
    if (has(request, 3))
        pay.amount = amountOf(request, 3);
    if (has(request, 801)) {
        const int operation = intOf(request, 801);
        // Repeats the range check of checkPayRequest so that the cast never produces a value
        // outside the enum, whoever calls this. Operations 1 to 3 also start out as credit.
        pay.operationType = (operation >= 0 && operation <= 3) ? PayOperationTypeEnum::CODE(operation)
                                                               : PayOperationTypeEnum::AUTHORIZATION;
        if (operation >= 1 && operation <= 3)
            pay.paymentType = PaymentType::CREDIT;
    }
    if (has(request, 802))
        pay.manualEntry = firstValue(request, 802) == QStringLiteral("1");
    if (has(request, 728))
        pay.boardingAmount = amountOf(request, 728);
    // ISO 4217 numeric codes: the Brazilian real unless 004 asks for the US dollar (1) or the euro
    // (2). Any other value in 004 keeps the real.
    pay.currency = 986;
    if (has(request, 4)) {
        switch (intOf(request, 4)) {
        case 1: pay.currency = 840; break;
        case 2: pay.currency = 978; break;
        default: break;
        }
    }
    // Mirrors the condition in checkPayRequest; the two must change together, or an NSU could be
    // used unchecked. The padded form is stored, not the text as received.
    if ((pay.operationType == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION
         || pay.operationType == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE)
        && has(request, 25))
        pay.originalNsu = NsuText::padded(firstValue(request, 25).trimmed()).value_or(QString());
    // An unknown code is logged and leaves the payment type as 801 or the default set it.
    if (has(request, 731)) {
        switch (intOf(request, 731)) {
        case 1: pay.paymentType = PaymentType::CREDIT; break;
        case 2: pay.paymentType = PaymentType::DEBIT; break;
        case 3: pay.paymentType = PaymentType::VOUCHER; break;
        default: qWarning() << "Field 731-000 parse error!"; break;
        }
    }
    // 732 and 017 carry the same choice with different numbers: issuer installments are 2 in 732
    // but 1 in 017, merchant installments 3 in 732 but 0 in 017. 732 wins when the sale is already
    // credit; otherwise the mere presence of 017 turns the sale into credit.
    if (pay.paymentType == PaymentType::CREDIT && has(request, 732)) {
        switch (intOf(request, 732)) {
        case 1: pay.installmentType = InstallmentType::NONE; break;
        case 2: pay.installmentType = InstallmentType::ISSUER; break;
        case 3: pay.installmentType = InstallmentType::MERCHANT; break;
        default: qWarning() << "Field 732-000 parse error!"; break;
        }
    } else if (has(request, 17)) {
        pay.paymentType = PaymentType::CREDIT;
        switch (intOf(request, 17)) {
        case 0: pay.installmentType = InstallmentType::MERCHANT; break;
        case 1: pay.installmentType = InstallmentType::ISSUER; break;
        default: qWarning() << "Field 017-000 parse error!"; break;
        }
    }
    if (has(request, 18)) {
        const int installments = intOf(request, 18);
        // Out-of-range counts become 0 instead of wrapping in the narrowing cast.
        pay.installmentNumber = (installments >= 0 && installments <= 255) ? quint8(installments) : 0;
    }
    return pay;
}

// Has three outcomes: a 030 text when the sale failed, the request's own fields when there is
// neither a charge nor an error, and the full charge data when it was approved.
ZevoroMap ZevoroMapper::fromPaymentResult(const LibDataContracts::PayResponse &payResponse, const ZevoroMap &request)
{
    ZevoroMap answer;
    requestMapForResponse(answer, request);
    setOperatorMessageFromPaymentResult(payResponse, answer);
    // The echoed fields do not include 030, so its presence here can only come from the call above
    // and means that the sale was not approved. Adding 030 to the echoed list would cut approved
    // answers short.
    if (answer.contains(30))
        return answer;
    if (!payResponse.charge) {
        copyFields(answer, request, {3, 11, 17, 18, 732, 731});
        return answer;
    }
    const LibDataContracts::PaymentResultCharge &charge = *payResponse.charge;
    put(answer, 10, acquirerName(charge.acquirerName));
    put(answer, 3, QString::number(charge.amount));
    setValue(answer, 9, QStringLiteral("0"));
    put(answer, 40, brandWord(charge.brand));
    // 018 is written only for more than one installment. A credit sale in 3 merchant installments
    // gives 018 "3", 732 "3" and 011 "11"; in one payment without installments, 018 is left out,
    // 732 is "1" and 011 is "10".
    if (charge.paymentType == PaymentType::CREDIT) {
        if (charge.installmentNumber > 1)
            put(answer, 18, QString::number(charge.installmentNumber));
        put(answer, 732, getPayGoInstallmentType(charge.installmentType));
    }
    put(answer, 11, getZevOroTransactionType(payResponse));
    put(answer, 731, getPayGoTransactionType(charge.paymentType));
    put(answer, 12, charge.nsu);
    put(answer, 13, charge.authorizationCode);
    put(answer, 729, charge.operationStatus == OperationStatus::PROCESSED ? QStringLiteral("1") : QStringLiteral("2"));
    putDateAndTime(answer, charge.creationDateTime);
    put(answer, 27, charge.merchantTransactionId);
    setReceipts(charge.merchantReceipt, charge.cardholderReceipt, answer, false);
    return answer;
}

// Follows the card version's order of cases, but approval is read from the transaction inside the
// charge, while the NSU is taken from the charge itself.
ZevoroMap ZevoroMapper::fromQRCodePaymentResult(const QRCodeDataContracts::QRCodeResponse &response,
                                                const ZevoroMap &request)
{
    ZevoroMap answer;
    requestMapForResponse(answer, request);
    if (!response.charge) {
        // Ended before its charge existed (aborted on the customer's document page, refused):
        // the point of sale shows why, as for a card sale.
        if (!response.errors.empty()) {
            appendValue(answer, 30, response.errors.front().message);
            return answer;
        }
        copyFields(answer, request, {3, 11, 17, 18, 732, 731});
        return answer;
    }
    const auto &transaction = response.charge->transaction;
    if (!transaction.isApproved) {
        put(answer, 30, firstErrorMessage(response, QStringLiteral("PAGAMENTO NEGADO")));
        return answer;
    }
    put(answer, 10, acquirerName(transaction.acquirerCode));
    put(answer, 3, QString::number(transaction.amount));
    setValue(answer, 9, QStringLiteral("0"));
    // For PIX and wallet payments this gives 011 "30" and 731 "0". 732 and 013 have no counterpart
    // in the transaction here, so they are written as a fixed "0".
    put(answer, 11, getBaseTransactionType(transaction.paymentType));
    put(answer, 731, getPayGoTransactionType(transaction.paymentType));
    put(answer, 732, QStringLiteral("0"));
    put(answer, 12, response.charge->nsu);
    put(answer, 13, QStringLiteral("0"));
    putDateAndTime(answer, transaction.creationDateTime);
    setReceipts(transaction.merchantReceipt, transaction.cardholderReceipt, answer, false);
    return answer;
}

// 009 tells success from failure here, since 030 is filled in both cases. A cancellation confirmed
// without a charge is still a success; it just lacks the amount, NSU and receipts.
ZevoroMap ZevoroMapper::fromCancelationResult(const LibDataContracts::CancelResponse &response,
                                              const ZevoroMap &request)
{
    ZevoroMap answer;
    requestMapForResponse(answer, request);
    if (!response.canceled) {
        put(answer, 30, firstErrorMessage(response, QStringLiteral("CANCELAMENTO NEGADO")));
        setValue(answer, 9, QStringLiteral("1"));
        return answer;
    }
    setValue(answer, 9, QStringLiteral("0"));
    if (response.charge) {
        const LibDataContracts::PaymentResultCharge &charge = *response.charge;
        put(answer, 3, QString::number(charge.amount));
        put(answer, 10, acquirerName(charge.acquirerName));
        put(answer, 11, getBaseTransactionType(charge.paymentType));
        put(answer, 731, getPayGoTransactionType(charge.paymentType));
        put(answer, 12, charge.nsu);
        put(answer, 25, charge.nsu);
        // 022 and 023 are returned as the request gave them. The charge's own time goes into 026
        // as a single text of 14 digits, the date followed by the time.
        copyFields(answer, request, {22, 23});
        const QDateTime when = dateTimeOf(charge.creationDateTime);
        if (when.isValid())
            put(answer, 26, when.toString(QStringLiteral("ddMMyyyy")) + when.toString(QStringLiteral("hhmmss")));
        put(answer, 27, charge.merchantTransactionId);
        setReceipts(charge.merchantReceipt, charge.cardholderReceipt, answer, false);
    }
    setValue(answer, 729, QStringLiteral("1"));
    put(answer, 30, QStringLiteral("CANCELAMENTO APROVADO"));
    return answer;
}

// Copies from a fixed list, so a field added to sale answers later stays out of this one until it
// is listed. 000 and 001 are not written by the sale mapping above, so they are carried over only
// if the caller put them into the sale answer.
ZevoroMap ZevoroMapper::undoneSale(const ZevoroMap &saleAnswer, const QString &text)
{
    ZevoroMap answer;
    copyFields(answer, saleAnswer, {0, 1, 2, 4, 12, 27, 701, 716, 735, 736});
    setValue(answer, 9, QStringLiteral("1"));
    setValue(answer, 30, text);
    return answer;
}

// A success carries only 009 "0". A failure whose error text is empty gets 009 "1" without a 030.
ZevoroMap ZevoroMapper::fromReportResult(const LibDataContracts::ReportResponse &report, const ZevoroMap &)
{
    ZevoroMap answer;
    const bool succeeded = report.errors.empty();
    answer.insert(9, {succeeded ? QStringLiteral("0") : QStringLiteral("1")});
    // A failed report says why: the failure's own text instead of the default success text.
    if (!succeeded && !report.errors.empty())
        put(answer, 30, report.errors.front().message);
    return answer;
}

// Writes the receipts twice: joined in 029, cardholder first, and separately in 713 and 715, each
// with its line count. Receipts of 20 cardholder and 22 merchant lines give 028 "46", 712 "20" and
// 714 "22", as four blank lines separate the copies in 029.
void ZevoroMapper::setReceipts(const QStringList &merchantReceipt, const QStringList &cardholderReceipt,
                               ZevoroMap &answer, bool reprint)
{
    auto wrap = [reprint](const QStringList &lines) {
        QStringList wrapped;
        for (const QString &line : lines)
            wrapped << quoted(line);
        // The reprint mark becomes the fifth line, or the last one when the receipt has fewer than
        // four. It is added before the lines are counted, so each count includes it; an empty
        // receipt reprinted consists of the mark alone.
        if (reprint) {
            const QString mark = quoted(StringUtils::centerText(QStringLiteral("REIMPRESSAO"), 38));
            if (wrapped.size() < 4)
                wrapped << mark;
            else
                wrapped.insert(4, mark);
        }
        return wrapped;
    };
    const QStringList merchant = wrap(merchantReceipt);
    const QStringList cardholder = wrap(cardholderReceipt);
    QStringList all = cardholder;
    // The separators are quoted empty texts like the other lines, not empty values. Two empty
    // receipts therefore still give four lines in 029.
    for (int i = 0; i < 4; ++i)
        all << QStringLiteral("\"\"");
    all << merchant;
    setValues(answer, 29, all);
    setValue(answer, 28, QString::number(all.size()));
    setValues(answer, 713, cardholder);
    setValue(answer, 712, QString::number(cardholder.size()));
    setValues(answer, 715, merchant);
    setValue(answer, 714, QString::number(merchant.size()));
    setValue(answer, 737, QStringLiteral("3"));
}

// Credit gives 011 "10" here whatever the installments are; those go into 017 as the enum's own
// number, not through the 732 codes.
void ZevoroMapper::setTransactionType(const LibDataContracts::PaymentResultCharge &charge, ZevoroMap &answer)
{
    put(answer, 11, getBaseTransactionType(charge.paymentType));
    if (charge.paymentType == PaymentType::CREDIT)
        put(answer, 17, QString::number(int(charge.installmentType)));
}

// Leaves 030 unset in just two cases, an approved charge and a response with neither charge nor
// error; fromPaymentResult relies on this. An approval flag that is missing counts as not
// approved.
void ZevoroMapper::setOperatorMessageFromPaymentResult(const LibDataContracts::PayResponse &payResponse,
                                                       ZevoroMap &answer)
{
    if (!payResponse.charge) {
        if (!payResponse.errors.empty())
            appendValue(answer, 30, payResponse.errors.front().message);
        return;
    }
    if (payResponse.isApproved && *payResponse.isApproved)
        return;
    appendValue(answer, 30, firstErrorMessage(payResponse, QStringLiteral("PAGAMENTO NEGADO")));
}

void ZevoroMapper::requestMapForResponse(ZevoroMap &answer, const ZevoroMap &request)
{
    copyFields(answer, request, {2, 4, 701, 735, 736, 716});
}

QString ZevoroMapper::getBaseTransactionType(PaymentType::CODE paymentType)
{
    switch (paymentType) {
    case PaymentType::CREDIT: return QStringLiteral("10");
    case PaymentType::DEBIT: return QStringLiteral("20");
    case PaymentType::VOUCHER: return QStringLiteral("60");
    default: return QStringLiteral("30");
    }
}

// An unlisted payment type gives an empty text, so 731 is left out, whereas getBaseTransactionType
// falls back to "30".
QString ZevoroMapper::getPayGoTransactionType(PaymentType::CODE paymentType)
{
    switch (paymentType) {
    case PaymentType::CREDIT: return QStringLiteral("1");
    case PaymentType::DEBIT: return QStringLiteral("2");
    case PaymentType::VOUCHER: return QStringLiteral("3");
    case PaymentType::PIX:
    case PaymentType::WALLET: return QStringLiteral("0");
    default: return {};
    }
}

// The inverse of how toPayRequest reads 732, so a type sent by the point of sale returns under the
// same number. Change both together.
QString ZevoroMapper::getPayGoInstallmentType(InstallmentType::CODE installmentType)
{
    switch (installmentType) {
    case InstallmentType::NONE: return QStringLiteral("1");
    case InstallmentType::ISSUER: return QStringLiteral("2");
    case InstallmentType::MERCHANT: return QStringLiteral("3");
    default: return {};
    }
}

// Only credit is split by installment type; the other payment types use the base code.
QString ZevoroMapper::getZevOroTransactionType(const LibDataContracts::PayResponse &payResponse)
{
    if (!payResponse.charge)
        return {};
    const auto &charge = *payResponse.charge;
    if (charge.paymentType != PaymentType::CREDIT)
        return getBaseTransactionType(charge.paymentType);
    switch (charge.installmentType) {
    case InstallmentType::NONE: return QStringLiteral("10");
    case InstallmentType::MERCHANT: return QStringLiteral("11");
    case InstallmentType::ISSUER: return QStringLiteral("12");
    default: return {};
    }
}

// Never empty, so 010 is present in every answer that describes a charge. Two of the codes share
// one name and cannot be told apart in the answer.
QString ZevoroMapper::acquirerName(AcquirerEnum::CODE acquirer)
{
    switch (acquirer) {
    case AcquirerEnum::STONE: return QStringLiteral("STONE");
    case AcquirerEnum::VEVUVOZI:
    case AcquirerEnum::VEVUVOZI_TEF: return QStringLiteral("QUELM");
    case AcquirerEnum::PAGSEGURO: return QStringLiteral("PAGSEG");
    case AcquirerEnum::SIMULATOR: return QStringLiteral("SIMULATOR");
    default: return QStringLiteral("UNKNOWN");
    }
}

} // namespace tarvex::zevoro
