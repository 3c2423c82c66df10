/*
 * Checks a payment against the limits of the current product and acquirer, and ends it with an
 * exception at the first one broken. The restriction is looked up once, from the card's
 * application type and the requested installment type, and then handed to the amount and
 * installment checks, so these two judge by the same entry. The contactless stripe check comes
 * last and uses the acquirer's table instead. Amounts are compared as whole cents. A payment that
 * passes returns normally, with nothing changed in the data.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/AcquirerRestrictionsTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>
#include <QMetaEnum>

#include <algorithm>

namespace tarvex {

namespace {

using TmsDataContracts::TransactionRestriction;

// valueToKey gives a null pointer for a value the enum does not declare; the plain number is used
// then, so the log line still shows what came in.
QString paymentTypeName(PaymentType::CODE type)
{
    const char *key = QMetaEnum::fromType<PaymentType::CODE>().valueToKey(int(type));
    return key ? QString::fromLatin1(key) : QString::number(int(type));
}

// An entry for all cards matches before the type is looked at. A debit card also accepts a voucher
// entry, but a voucher card does not accept a debit one. Credit needs the same installment type
// too: a request with MERCHANT installments does not match a credit entry for NONE.
bool fits(const TransactionRestriction &restriction, const PayOperationTransactionData &data)
{
    if (restriction.applyToAll)
        return true;
    switch (data.cardData.applicationType) {
    case PaymentType::DEBIT:
        return restriction.paymentType == PaymentType::DEBIT || restriction.paymentType == PaymentType::VOUCHER;
    case PaymentType::VOUCHER:
        return restriction.paymentType == PaymentType::VOUCHER;
    case PaymentType::CREDIT:
        return restriction.paymentType == PaymentType::CREDIT
               && restriction.installmentType == data.payRequest.installmentType;
    default:
        qWarning().noquote() << "transactionData.cardData.applicationType: "
                                    + paymentTypeName(data.cardData.applicationType) + " return false";
        return false;
    }
}

// Used when no restriction fits, to tell the cardholder which kind of payment was refused. An
// application or installment type without a text of its own gives an empty string.
QString notAllowedText(const PayOperationTransactionData &data)
{
    switch (data.cardData.applicationType) {
    case PaymentType::DEBIT:
        return QStringLiteral("DÉBITO NÃO PERMITIDO");
    case PaymentType::VOUCHER:
        return QStringLiteral("VOUCHER NÃO PERMITIDO");
    case PaymentType::CREDIT:
        switch (data.payRequest.installmentType) {
        case InstallmentType::NONE:
            return QStringLiteral("CRÉDITO À VISTA NÃO PERMITIDO");
        case InstallmentType::MERCHANT:
            return QStringLiteral("CRÉDITO S/JUROS NÃO PERMITIDO");
        case InstallmentType::ISSUER:
            return QStringLiteral("CRÉDITO C/JUROS NÃO PERMITIDO");
        default:
            return QString();
        }
    default:
        return QString();
    }
}

// The formatter takes a signed number, so the value is capped before the cast;
// 18446744073709551615 would otherwise turn into -1 and be shown as a negative amount.
QString money(quint64 cents)
{
    return StringUtils::getCurrencyFormated(qint64(std::min<quint64>(cents, quint64(INT64_MAX))));
}

} // namespace

AcquirerRestrictionsTransactionHandler::~AcquirerRestrictionsTransactionHandler() = default;

void AcquirerRestrictionsTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    // This comes first because both checks below need the entry, and because a card that nothing
    // fits is refused here, before its amounts are compared with limits meant for other cards.
    const TransactionRestriction &restriction = getTransactionRestrictions(data);
    validateAmountLimits(data, restriction);
    validateInstallmentRestrictions(data, restriction);

    if (data.cardData.cardEntryType == EntryType::CONTACTLESS_MAGNETIC_STRIPE
        && !data.currentAcquirerEmvTable().acquirerRestrictions.allowContactlessMagnetic)
        throw Exception(Exception::CODE(-1952), QStringLiteral("Magnetic stripe cards are not supported as contactless."));
}

// The first fitting entry wins, so the order of the product's list matters: an entry for all cards
// placed ahead of a debit entry hides the latter. The result refers to the list's own element and
// is not a copy, so the list must stay unchanged while it is in use. An empty list ends in the
// exception as well.
const TransactionRestriction &
AcquirerRestrictionsTransactionHandler::getTransactionRestrictions(const PayOperationTransactionData &data) const
{
    for (const TransactionRestriction &restriction : data.currentProduct().transactionRestrictions) {
        if (fits(restriction, data))
            return restriction;
    }
    throw Exception(Exception::CODE(-1980), QStringLiteral("Transaction not supported."), notAllowedText(data),
                    QString());
}

// Both bounds are inclusive, and a maximum of 0 means no upper limit. With a minimum of 500 and a
// maximum of 0, an amount of 499 is refused, while 500 and anything above it pass.
void AcquirerRestrictionsTransactionHandler::validateAmountLimits(const PayOperationTransactionData &data,
                                                                  const TransactionRestriction &restriction) const
{
    const quint64 amount = data.payRequest.amount;
    if (amount < restriction.minTransactionAmount)
        throw Exception(Exception::CODE(-1980),
                        QStringLiteral("Transaction amount (%1) smaller than accepted. Minimum amount (%2) ")
                            .arg(amount)
                            .arg(restriction.minTransactionAmount),
                        QStringLiteral("VALOR MÍNIMO:\n%1").arg(money(restriction.minTransactionAmount)), QString());
    if (restriction.maxTransactionAmount != 0 && amount > restriction.maxTransactionAmount)
        throw Exception(Exception::CODE(-1980),
                        QStringLiteral("Maximum transaction amount (%1) exceeded.").arg(restriction.maxTransactionAmount),
                        QStringLiteral("VALOR MÁXIMO:\n%1").arg(money(restriction.maxTransactionAmount)), QString());
}

void AcquirerRestrictionsTransactionHandler::validateInstallmentRestrictions(
    const PayOperationTransactionData &data, const TransactionRestriction &restriction) const
{
    const PayOperationRequest &request = data.payRequest;
    // This goes by the payment type of the request, whereas the restriction was chosen by the
    // card's application type. Anything but credit with installments leaves here unchecked.
    if (request.paymentType != PaymentType::CREDIT || request.installmentType == InstallmentType::NONE)
        return;

    // Issuer installments need the acquirer's permission on top of a fitting restriction. It is
    // tested before the count, so a forbidden type is reported as such even when the number is
    // wrong too.
    if (request.installmentType == InstallmentType::ISSUER) {
        const TmsDataContracts::AcquirerEmvTable &table = data.currentAcquirerEmvTable();
        if (!table.acquirerRestrictions.allowIssuerInstallmentType)
            throw Exception(Exception::CODE(-1975),
                            QStringLiteral("Issuer installment not allowed for acquirer %1.").arg(int(table.acquirer)),
                            QString(), QString());
    }

    const quint8 n = request.installmentNumber;
    // At least one installment, whatever the table says: the amount is divided by their number.
    const quint8 minimum = std::max<quint8>(restriction.minInstallmentNumber, 1);
    // Past this check n is at least 1, which the division below relies on.
    if (n < minimum)
        throw Exception(Exception::CODE(-1972),
                        QStringLiteral("Installment number (%1) smaller than accepted. Minimum installment number (%2)")
                            .arg(n)
                            .arg(minimum),
                        StringUtils::fitPinpadDisplay(QStringLiteral("NUMERO MÍNIMO PARCELAS: %1")).arg(minimum),
                        QString());
    // Unlike the maximum transaction amount, 0 does not mean unlimited here: it refuses every
    // count, since n is at least 1 by now.
    if (n > restriction.maxInstallmentNumber)
        throw Exception(Exception::CODE(-1973),
                        QStringLiteral("Maximum installment number (%1) exceeded.").arg(restriction.maxInstallmentNumber),
                        StringUtils::fitPinpadDisplay(QStringLiteral("NUMERO MÁXIMO PARCELAS: %1"))
                            .arg(restriction.maxInstallmentNumber),
                        QString());

    // The division drops the remainder: 1000 cents in 3 installments count as 333. A minimum of
    // 334 therefore refuses the payment, and a maximum of 333 lets it pass.
    const quint64 perInstallment = request.amount / n;
    qDebug() << "Approximate amount per installment: " << perInstallment;
    if (perInstallment < restriction.minInstallmentAmount)
        throw Exception(Exception::CODE(-1970),
                        QStringLiteral("Installment amount (%1) smaller than accepted. Minimum installment amount (%2)")
                            .arg(perInstallment)
                            .arg(restriction.minInstallmentAmount),
                        QStringLiteral("PARCELA MÍNIMA:\n%1").arg(money(restriction.minInstallmentAmount)), QString());
    // A maximum of 0 is taken literally here too, so it refuses installments of one cent or more.
    if (perInstallment > restriction.maxInstallmentAmount)
        throw Exception(Exception::CODE(-1971),
                        QStringLiteral("Maximum installment amount (%1) exceeded.").arg(restriction.maxInstallmentAmount),
                        QStringLiteral("PARCELA MÁXIMA:\n%1").arg(money(restriction.maxInstallmentAmount)), QString());
}

} // namespace tarvex
