/*
 * Checks the card of a payment in three steps, from its number through its entry mode to the rules
 * for a swipe. What the products allow and what their BIN ranges demand is found by or-ing one
 * flag over the remaining candidates in the shared payment data. A step that finds nothing wrong
 * returns silently, and the first one that throws ends the whole check.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/ValidateProductsTransactionHandler.h"

#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>

namespace tarvex {

namespace {

constexpr int kMaxPanLength = 19;

// A card-restriction flag or-ed over the candidates' products.
template <typename Flag>
bool anyProduct(const PayOperationTransactionData &data, Flag flag)
{
    // Candidates without a product are skipped and an empty list gives false, so an entry mode
    // that needs the flag is then refused. With two candidates of which only the second allows the
    // stripe, the result is true.
    for (const PaymentCurrentSelectionData &candidate : data.candidates) {
        if (candidate.product && candidate.product->cardRestrictions.*flag)
            return true;
    }
    return false;
}

template <typename Flag>
bool anyRange(const PayOperationTransactionData &data, Flag flag)
{
    // Or-ing makes a demand stricter where it makes an allowance looser: one range with a
    // mandatory track binds the card even when the other candidates' ranges don't ask for it.
    for (const PaymentCurrentSelectionData &candidate : data.candidates) {
        if (candidate.binRange && candidate.binRange->*flag)
            return true;
    }
    return false;
}

QString firstLabel(const PayOperationTransactionData &data)
{
    return data.candidates.isEmpty() || !data.candidates.first().product ? QString()
                                                                          : data.candidates.first().product->label;
}

} // namespace

ValidateProductsTransactionHandler::~ValidateProductsTransactionHandler() = default;

void ValidateProductsTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    validateCardNumber(data);
    validateCardRestrictions(data);
    validateMagnecticEntryMode(data);
}

void ValidateProductsTransactionHandler::validateCardNumber(const PayOperationTransactionData &data) const
{
    const QString &pan = data.cardData.pan;
    // 19 characters pass, 20 are refused.
    if (pan.size() > kMaxPanLength)
        throw Exception(Exception::CODE(-1978), QStringLiteral("Card number exceeds max length %1").arg(kMaxPanLength));

    const PayOperationTypeEnum::CODE operationType = data.payRequest.operationType;
    if (operationType == PayOperationTypeEnum::INCREMENTAL_PRE_AUTHORIZATION
        || operationType == PayOperationTypeEnum::PRE_AUTHORIZATION_CAPTURE) {
        // A missing stored row is refused with the same code as a different card, and testing it
        // first keeps the comparison from dereferencing null.
        if (!data.transaction || !StringUtils::compareMaskedPAN(pan, data.transaction->getmaskedPan()))
            throw Exception(Exception::CODE(-1986));
    }
}

void ValidateProductsTransactionHandler::validateCardRestrictions(const PayOperationTransactionData &data) const
{
    using Restrictions = TmsDataContracts::CardRestrictions;
    // An entry type other than the three below, such as a typed card, passes without a look at the
    // products.
    const EntryType::CODE entryType = data.cardData.cardEntryType;
    if (entryType == EntryType::MAGNETIC_STRIPE && !anyProduct(data, &Restrictions::allowMagneticStripe))
        throw Exception(Exception::CODE(-1977),
                        QStringLiteral("Magnetic Stripe card not allowed for brand %1").arg(firstLabel(data)));
    if (entryType == EntryType::EMV && !anyProduct(data, &Restrictions::allowIcc))
        throw Exception(Exception::CODE(-1982), QStringLiteral("ICC not allowed for brand %1").arg(firstLabel(data)));
    if (entryType == EntryType::CONTACTLESS_EMV && !anyProduct(data, &Restrictions::allowContactless))
        throw Exception(Exception::CODE(-1981),
                        QStringLiteral("Contactless not allowed for brand %1").arg(firstLabel(data)));
}

void ValidateProductsTransactionHandler::validateMagnecticEntryMode(PayOperationTransactionData &data) const
{
    using Restrictions = TmsDataContracts::CardRestrictions;
    using Range = TmsDataContracts::BinRange;
    Models::CardData &card = data.cardData;
    const bool swiped = card.cardEntryType == EntryType::MAGNETIC_STRIPE;
    qDebug() << "== Entry mode" << int(card.cardEntryType) << "is MAGNETIC_STRIPE" << (swiped ? "true" : "false");
    if (!swiped)
        return;

    const bool allowIcc = anyProduct(data, &Restrictions::allowIcc);
    const bool allowMagneticFallback = anyProduct(data, &Restrictions::allowMagneticFallback);
    const bool ignoreServiceCode = anyProduct(data, &Restrictions::ignoreServiceCodeForIccCheck);
    const bool track1Mandatory = anyRange(data, &Range::track1Mandatory);
    const bool track2Mandatory = anyRange(data, &Range::track2Mandatory);
    const bool hasChip = data.cardHasChip();

    // A swiped chip card passes only as a fallback that some product allows: without the fallback
    // flag it gets -1964, with the flag but no permission -1979. The rule is skipped when a
    // product ignores the service code or when no product allows the chip.
    if (hasChip && !ignoreServiceCode && allowIcc) {
        if (!card.fallback)
            throw Exception(Exception::CODE(-1964));
        if (!allowMagneticFallback)
            throw Exception(Exception::CODE(-1979));
    }
    if (track1Mandatory && card.track1().isEmpty())
        throw AbecsResult(AbecsResult::ST_MCDATAERR);
    if (track2Mandatory && card.track2().isEmpty())
        throw AbecsResult(AbecsResult::ST_MCDATAERR);
    // toCard reports this flag for a swipe, so it must not stay set when there was no chip to fall
    // back from.
    if (!hasChip)
        card.fallback = false;
}

} // namespace tarvex
