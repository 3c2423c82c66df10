// The questions the payment operations and the main program ask of the EMV tables most often.
// Pure functions of the value: they read it and change nothing.

#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"

#include <QByteArray>

#include <algorithm>
#include <array>

namespace tarvex::TmsDataContracts {

namespace {

// Each byte becomes two hexadecimal digits, hence a digest of 10.
constexpr int kDigestBytes = 5;
// The largest quint8, so the first table's value always replaces it or equals it in std::min.
constexpr quint8 kMergeStart = 255;

} // namespace

// With one table its own version is returned unchanged. Otherwise every table's version, as
// Latin-1 bytes, is folded by XOR into five bytes (byte i into slot i mod 5); at most the first
// (length mod 256) bytes of a version take part.
QString EmvTablesResponse::getTableVersion() const
{
    // A lone version is passed through in whatever form and length the server gave it, so callers
    // cannot count on 10 hexadecimal digits.
    if (emvTables.size() == 1)
        return emvTables.front().tableVersion;

    // Starts as zeros, which XOR leaves neutral; without tables the result is "0000000000".
    // Versions "AB" (41 42) and "B" (42) give 41^42 = 03 in slot 0 and 42 in slot 1, so
    // "0342000000". The order of the tables does not matter.
    std::array<char, kDigestBytes> digest{};
    for (const AcquirerEmvTable &table : emvTables) {
        const QByteArray version = table.tableVersion.toLatin1();
        const quint8 count = static_cast<quint8>(version.size());
        for (quint8 i = 0; i < count; ++i)
            digest[i % kDigestBytes] = static_cast<char>(digest[i % kDigestBytes] ^ version.at(i));
    }
    // The explicit length matters: digest bytes may be zero and must not end the text.
    return QString::fromLatin1(QByteArray(digest.data(), kDigestBytes).toHex().toUpper());
}

// Flags are merged by OR, so one acquirer that sets a flag sets it for all; numbers are merged by
// taking the smallest.
AcquirerRestrictions EmvTablesResponse::acquirerRestrictions() const
{
    AcquirerRestrictions merged;
    merged.allowPreAuthorization = false;
    merged.allowIssuerInstallmentType = false;
    merged.allowContactlessMagnetic = false;
    // The struct's own defaults would spoil the minimum: a mask length of 0 could never rise, and
    // a fallback counter of 3 would cap every larger one.
    merged.panMaskBegin = kMergeStart;
    merged.panMaskEnd = kMergeStart;
    merged.fallbackCounter = kMergeStart;
    // Starts with a value, so that unset can only mean that some table had no period. Periods 5
    // and 2 give 2; 5, unset and 2 give unset, because once reset it is not filled again.
    merged.pendingResolutionDays = kMergeStart;
    merged.report1stGenerateAcError = false;
    merged.encryptPan = false;

    for (const AcquirerEmvTable &table : emvTables) {
        const AcquirerRestrictions &r = table.acquirerRestrictions;
        merged.allowPreAuthorization |= r.allowPreAuthorization;
        merged.allowIssuerInstallmentType |= r.allowIssuerInstallmentType;
        merged.allowContactlessMagnetic |= r.allowContactlessMagnetic;
        merged.report1stGenerateAcError |= r.report1stGenerateAcError;
        merged.encryptPan |= r.encryptPan;
        merged.panMaskBegin = std::min(merged.panMaskBegin, r.panMaskBegin);
        merged.panMaskEnd = std::min(merged.panMaskEnd, r.panMaskEnd);
        merged.fallbackCounter = std::min(merged.fallbackCounter, r.fallbackCounter);
        // One acquirer without a resolution period leaves the merged rules without one.
        if (merged.pendingResolutionDays) {
            if (!r.pendingResolutionDays)
                merged.pendingResolutionDays.reset();
            else
                merged.pendingResolutionDays = std::min(*merged.pendingResolutionDays, *r.pendingResolutionDays);
        }
    }
    // Without any table the numbers are still 255, so a caller must not take them for real limits.
    return merged;
}

// Merges over products, not tables: the result permits what at least one product permits and says
// nothing about a particular card. A table without products adds nothing.
CardRestrictions EmvTablesResponse::cardRestrictions() const
{
    CardRestrictions merged;
    // The flags merged by OR below must start false, since OR can raise a flag but never lower it.
    merged.allowIcc = false;
    merged.allowContactless = false;
    merged.allowMagneticStripe = false;
    merged.allowTypedPan = false;
    merged.allowMagneticFallback = false;
    merged.allowTypedFallback = false;
    merged.askTypedTransactionForCvv = false;
    merged.useLuhnAlgorithmWithTypedPan = false;
    merged.askMagneticTransactionForCvv = false;
    merged.askMagneticTransaction4LastDigits = false;
    merged.allowEmptyCvv = false;
    merged.ignoreServiceCodeForIccCheck = false;
    merged.supportBoardingTaxFee = false;
    merged.supportPositiveConfirmation = false;
    merged.validateExpirationDate = false;
    // The lowest of the values compared, as std::max can only move upwards from it.
    merged.requirePin = PIN_NEVER;
    // Both track flags stay true whatever the products say; the loop does not touch them.
    merged.readTrack1 = true;
    merged.readTrack2 = true;
    // Stays unset when no product gives a length. Unlike the resolution period above, an unset
    // entry does not win: unset, 3 and 4 give 4.
    merged.maxCvvLength.reset();

    for (const AcquirerEmvTable &table : emvTables) {
        for (const Product &product : table.products) {
            const CardRestrictions &c = product.cardRestrictions;
            merged.allowContactless |= c.allowContactless;
            merged.allowMagneticStripe |= c.allowMagneticStripe;
            merged.allowTypedPan |= c.allowTypedPan;
            merged.allowMagneticFallback |= c.allowMagneticFallback;
            merged.allowTypedFallback |= c.allowTypedFallback;
            merged.askTypedTransactionForCvv |= c.askTypedTransactionForCvv;
            merged.useLuhnAlgorithmWithTypedPan |= c.useLuhnAlgorithmWithTypedPan;
            merged.askMagneticTransactionForCvv |= c.askMagneticTransactionForCvv;
            merged.askMagneticTransaction4LastDigits |= c.askMagneticTransaction4LastDigits;
            merged.allowEmptyCvv |= c.allowEmptyCvv;
            merged.ignoreServiceCodeForIccCheck |= c.ignoreServiceCodeForIccCheck;
            merged.supportBoardingTaxFee |= c.supportBoardingTaxFee;
            merged.validateExpirationDate |= c.validateExpirationDate;
            merged.allowIcc |= c.allowIcc;
            merged.supportPositiveConfirmation |= c.supportPositiveConfirmation;
            // A positive value (PIN always) beats 0 (by service code), which beats -1 (never).
            merged.requirePin = std::max(merged.requirePin, c.requirePin);
            // The longest security code some product accepts.
            if (c.maxCvvLength && (!merged.maxCvvLength || *c.maxCvvLength > *merged.maxCvvLength))
                merged.maxCvvLength = c.maxCvvLength;
        }
    }
    return merged;
}

// Relies on the flag that reading an Aid sets, so a record filled in by hand counts only if its
// flag is set too. AIDs dropped while the table was read are not seen.
bool EmvTablesResponse::haveSpecialAids() const
{
    return std::any_of(emvTables.begin(), emvTables.end(), [](const AcquirerEmvTable &table) {
        return std::any_of(table.aids.begin(), table.aids.end(),
                           [](const Aid &aid) { return aid.isSpecialAid; });
    });
}

// False for a table without products, as are the two queries below.
bool AcquirerEmvTable::someProductAllowsTypedPan() const
{
    return std::any_of(products.begin(), products.end(),
                       [](const Product &product) { return product.cardRestrictions.allowTypedPan; });
}

bool AcquirerEmvTable::someProductAllowsContactless() const
{
    return std::any_of(products.begin(), products.end(),
                       [](const Product &product) { return product.cardRestrictions.allowContactless; });
}

bool AcquirerEmvTable::someProductAllowsIssuerInstallment() const
{
    return std::any_of(products.begin(), products.end(), [](const Product &product) {
        // Credit and issuer instalments must meet in the same restriction; one restriction for
        // each does not count. The acquirer's own allowIssuerInstallmentType is not consulted
        // here.
        return std::any_of(product.transactionRestrictions.begin(), product.transactionRestrictions.end(),
                           [](const TransactionRestriction &restriction) {
                               return restriction.paymentType == PaymentType::CREDIT &&
                                      restriction.installmentType == InstallmentType::ISSUER;
                           });
    });
}

} // namespace tarvex::TmsDataContracts
