/*
 * Builds the printed copies of a payment or a cancellation from the charge the gateway returned.
 * The merchant and cardholder functions pick the charge and the product, copy the gateway's lines
 * or have the short cardholder copy composed, and hand the result to replaceReceiptTags, which
 * does the formatting both kinds share. No charge gives an empty list, while a charge without
 * receipt lines still gives the two closing lines. The payment copies work on one shared charge,
 * so the merchant copy has to be built first when the cardholder copy should show the final
 * cryptogram.
 */
#include "TarvexPayment/Controller/Core/Operations/Receipt.h"

#include "TarvexPayment/Controller/Core/Operations/CancelOperationTransactionData.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include "TarvexCommon/Controller/Common/LibraryVersion.h"
#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/EmvTags/EmvTags.h"
#include "TarvexCommon/Json/JsonWordTable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

#include <map>

namespace tarvex {

namespace {

const QString kBrandTag = QStringLiteral("$BRAND");

// An EMV text tag (hexadecimal bytes) as text, up to its first zero byte.
QString emvText(const QString &hex)
{
    // The hexadecimal text "44454249540000" becomes "DEBIT"; the zero padding would otherwise stay
    // in the printed text.
    QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

// Pads a shorter line with blanks and cuts a longer one, so the result has exactly kLineWidth
// characters.
QString fitLine(const QString &line)
{
    return line.leftJustified(Receipt::kLineWidth, QLatin1Char(' '), true);
}

QString applicationVersion()
{
    // The library's own version stands in when the host application has set none.
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? LibraryVersion::text() : version;
}

// The date of an ISO 8601 time as sent (no time-zone conversion); empty when it is no date.
QString receiptDate(const QString &isoTime)
{
    QDateTime time = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(isoTime, Qt::ISODate);
    return time.isValid() ? time.date().toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// Chooses the operation words of the short copy. When there are none it sets known to false, which
// makes getShortReceiptCardHoldVia return the gateway's full lines instead.
QString shortOperationText(const GatewayDataContracts::TransactionResult &transaction, Receipt::OPERATION operation,
                           bool preAuthorization, bool *known)
{
    *known = true;
    if (operation == Receipt::CANCELATION)
        return QStringLiteral("CANCELAMENTO");
    if (operation != Receipt::PAYMENT) {
        *known = false;
        return {};
    }
    switch (transaction.paymentType) {
    case PaymentType::DEBIT:
        return QStringLiteral("DEBITO A VISTA");
    case PaymentType::VOUCHER:
        return QStringLiteral("VALE");
    case PaymentType::CREDIT:
        // Both conditions must hold: a credit payment with an installment type but only 1
        // installment prints as "CREDITO A VISTA". MERCHANT gives the wording without interest,
        // and every other type falls through to the one with interest.
        if (transaction.installmentType != InstallmentType::NONE && transaction.installmentNumber > 1) {
            if (transaction.installmentType == InstallmentType::MERCHANT)
                return preAuthorization ? QStringLiteral("PRE. PARC. S/ JUROS") : QStringLiteral("PARCELADO SEM JUROS");
            return preAuthorization ? QStringLiteral("PRE. PARC. C/ JUROS") : QStringLiteral("PARCELADO COM JUROS");
        }
        return preAuthorization ? QStringLiteral("PRE-AUTORIZACAO") : QStringLiteral("CREDITO A VISTA");
    default:
        *known = false;
        return {};
    }
}

const TmsDataContracts::Product *firstProduct(const PayOperationTransactionData &data)
{
    // The first candidate decides the product; without candidates $BRAND falls back to the card
    // brand's name.
    return data.candidates.isEmpty() ? nullptr : data.candidates.first().product;
}

// The pointer is borrowed from the gateway response held by data. It is null both without a
// response and for a response without a charge.
const GatewayDataContracts::Charge *cancelationCharge(const CancelOperationTransactionData &data)
{
    return data.gatewayResponse ? data.gatewayResponse->charge.get() : nullptr;
}

} // namespace

QStringList replaceReceiptTags(QStringList &lines, const GatewayDataContracts::Charge &charge,
                               const TmsDataContracts::Product *product)
{
    const GatewayDataContracts::Card &card = charge.transactions.card;

    // Applied in key order: $AID, $ARQC, $BRAND, $LABEL, $PAN.
    std::map<QString, QString> tags;
    // A receipt never prints more of a card number than its mask, whatever the gateway sent.
    if (!card.cardNumber.isEmpty())
        tags[QStringLiteral("$PAN")] = Receipt::printableCardNumber(card.cardNumber);
    const QString label = product != nullptr ? product->label : QString();
    // $BRAND is set for every card, so the loop below runs at least once and the lines are fitted
    // even when no other tag applies.
    tags[kBrandTag] = !label.isEmpty() ? label : CardBrandEnum::toString(card.brand).toUpper();
    if (EntryType::isChip(card.entryMode)) {
        const EmvTags firstAc(card.tarvexEmvTags1Ac);
        const EmvTags secondAc(card.tarvexEmvTags2Ac);
        tags[QStringLiteral("$AID")] = card.aid;
        QString applicationLabel = emvText(firstAc[EmvTags::TAG_50]);
        // A tag 50 that is missing or starts with a zero byte gives an empty text, and the
        // preferred name in tag 9F12 is taken instead.
        if (applicationLabel.isEmpty())
            applicationLabel = emvText(firstAc[EmvTags::TAG_9F12]);
        tags[QStringLiteral("$LABEL")] = applicationLabel;
        const QString cryptogram = secondAc[EmvTags::TAG_9F26];
        tags[QStringLiteral("$ARQC")] = !cryptogram.isEmpty() ? cryptogram : firstAc[EmvTags::TAG_9F26];
    }

    for (const auto &[tag, value] : tags) {
        for (QString &line : lines) {
            if (line.contains(tag)) {
                // An earlier pass has already padded the line to 38 columns when $PAN is reached.
                // Replacing those 4 characters by 16 makes 50, and fitLine then cuts the surplus
                // 12 from the end, which are blanks on a line with room to spare.
                line.replace(tag, value);
                // The line is trimmed first, because padding from an earlier pass would count as
                // text and push the brand off centre.
                if (tag == kBrandTag)
                    line = StringUtils::centerText(line.trimmed(), Receipt::kLineWidth);
            }
            line = fitLine(line);
        }
    }

    lines << StringUtils::centerText(QStringLiteral("DOC TEF: %1").arg(charge.nsu), Receipt::kLineWidth);
    lines << applicationVersion().rightJustified(Receipt::kLineWidth, QLatin1Char(' '));
    return lines;
}

QStringList Receipt::Payment::getMerchantVia(const PayOperationTransactionData &data)
{
    if (!data.charge)
        return {};
    GatewayDataContracts::TransactionResult &transaction = data.charge->transactions;
    QStringList lines;
    if (!transaction.merchantReceipt.isEmpty()) {
        // This writes into the shared charge although data is const, and only when there are
        // merchant lines to print.
        if (data.finishChipResponse)
            transaction.card.tarvexEmvTags2Ac = data.finishChipResponse->filteredEmvData.serialize(false);
        // Working on a copy leaves the tags in the charge's own lines, so the receipt can be built
        // again.
        lines = transaction.merchantReceipt;
    }
    return replaceReceiptTags(lines, *data.charge, firstProduct(data));
}

QStringList Receipt::Payment::getCardholderVia(const PayOperationTransactionData &data, bool shortVia)
{
    if (!data.charge)
        return {};
    QStringList lines;
    // Without cardholder lines from the gateway no short copy is composed either.
    if (!data.charge->transactions.cardholderReceipt.isEmpty()) {
        lines = shortVia ? getShortReceiptCardHoldVia(
                               data.charge, PAYMENT,
                               data.payRequest.operationType == PayOperationTypeEnum::PRE_AUTHORIZATION)
                         : data.charge->transactions.cardholderReceipt;
    }
    return replaceReceiptTags(lines, *data.charge, firstProduct(data));
}

QStringList Receipt::Cancelation::getMerchantVia(const CancelOperationTransactionData &data)
{
    const GatewayDataContracts::Charge *charge = cancelationCharge(data);
    if (charge == nullptr)
        return {};
    QStringList lines = charge->transactions.merchantReceipt;
    return replaceReceiptTags(lines, *charge, data.getProduct().get());
}

QStringList Receipt::Cancelation::getCardholderVia(const CancelOperationTransactionData &data, bool shortVia)
{
    const GatewayDataContracts::Charge *charge = cancelationCharge(data);
    if (charge == nullptr)
        return {};
    QStringList lines;
    if (!charge->transactions.cardholderReceipt.isEmpty()) {
        // The last argument has no effect here, as the cancellation text is chosen before
        // pre-authorisation is looked at.
        lines = shortVia ? getShortReceiptCardHoldVia(data.gatewayResponse->charge, CANCELATION, false)
                         : charge->transactions.cardholderReceipt;
    }
    return replaceReceiptTags(lines, *charge, data.getProduct().get());
}

QStringList Receipt::getShortReceiptCardHoldVia(const std::shared_ptr<GatewayDataContracts::Charge> &charge,
                                                OPERATION operation, bool preAuthorization)
{
    if (!charge)
        return {};
    const GatewayDataContracts::TransactionResult &transaction = charge->transactions;
    bool known = false;
    const QString operationText = shortOperationText(transaction, operation, preAuthorization, &known);
    if (!known)
        return transaction.cardholderReceipt;

    const QString acquirer = Json::wordText(Json::acquirerWords(), transaction.acquirer).toUpper();
    const QString brand = Json::wordText(Json::cardBrandWords(), transaction.card.brand).toUpper();
    // Qt's locale data may put a no-break space after "R$"; the printer gets a plain one.
    const QString amount = StringUtils::getCurrencyFormated(static_cast<qint64>(transaction.amount))
                               .normalized(QString::NormalizationForm_KD);

    QStringList lines;
    lines << StringUtils::centerText(acquirer + QStringLiteral(" - VIA DO CLIENTE"), kLineWidth);
    lines << StringUtils::centerText(brand + QStringLiteral(" - ") + operationText, kLineWidth);
    // The 7 characters of the label and the 31 of the number fill the 38 columns.
    lines << QStringLiteral("CARTAO:") + printableCardNumber(transaction.card.cardNumber).rightJustified(31, QLatin1Char(' '));
    // The widths add up to 38: 4 for "DOC=", 7 for its number, 4 for "NSU=", 13 for the
    // transaction id and 10 for the date. Cutting the id to 12 keeps a blank before the date.
    lines << QStringLiteral("DOC=") + extractDOCFromMerchantReceipt(charge).trimmed().leftJustified(7, QLatin1Char(' '))
                 + QStringLiteral("NSU=") + transaction.transactionId.left(12).leftJustified(13, QLatin1Char(' '))
                 + receiptDate(transaction.creationDateTime);
    lines << QStringLiteral("VALOR:") + amount.rightJustified(32, QLatin1Char(' '));
    qDebug().noquote() << lines.join(QLatin1Char('\n'));
    return lines;
}

QString Receipt::extractDOCFromMerchantReceipt(const std::shared_ptr<GatewayDataContracts::Charge> &charge)
{
    if (!charge)
        return {};
    // Joining the lines lets one search cover the whole receipt. A line with "DOC=001234" yields
    // "001234", as the offset of 4 skips the label.
    const QString text = charge->transactions.merchantReceipt.join(QLatin1Char(' '));
    const qsizetype at = text.indexOf(QLatin1String("DOC="));
    if (at < 0)
        return {};
    return text.mid(at + 4, 6);
}

QString Receipt::printableCardNumber(const QString &cardNumber)
{
    qsizetype digits = 0;
    for (const QChar c : cardNumber)
        digits += c.isDigit() ? 1 : 0;
    // Counting digits rather than characters tells a masked number from a clear one:
    // "123456******7890" has 10 digits and stays, while 16 digits go to maskPAN.
    return digits > 10 ? StringUtils::maskPAN(cardNumber) : cardNumber;
}

bool Receipt::isCardNumber(const QString &text)
{
    if (text.size() < 12 || text.size() > 19)
        return false;
    for (const QChar c : text) {
        // The bounds are spelled out because QChar::isDigit would also accept decimal digits of
        // other scripts.
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digit && c != QLatin1Char('*') && c != QLatin1Char('X') && c != QLatin1Char('x'))
            return false;
    }
    return true;
}

QString Receipt::centralizeString(const QString &text, int width)
{
    return StringUtils::centerText(text, width);
}

} // namespace tarvex
