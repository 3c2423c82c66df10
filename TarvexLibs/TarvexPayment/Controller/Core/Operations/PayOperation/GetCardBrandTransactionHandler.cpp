/*
 * Turns the card's BIN into the list of products the payment can go on with. Each acquirer table
 * gives at most one product per payment type, the payment type then narrows that pool, and the
 * first survivor sets the brand and types in the payment data. The card must have been read first,
 * since the BIN, the entry type and, for a chip, the saved reader response decide the result. The
 * candidates point into the payment's own tables, so those must stay in place while the candidates
 * are used.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/GetCardBrandTransactionHandler.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/Common/SharedOperationFunctions.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/ValidateProductsTransactionHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>

#include <limits>

namespace tarvex {

GetCardBrandTransactionHandler::GetCardBrandTransactionHandler(std::shared_ptr<IPaymentDevice> device)
    : m_device(std::move(device))
{
}

GetCardBrandTransactionHandler::~GetCardBrandTransactionHandler() = default;

void GetCardBrandTransactionHandler::handleRequest(PayOperationTransactionData &data)
{
    getCardBrandByBinRange(data);
}

void GetCardBrandTransactionHandler::getCardBrandByBinRange(PayOperationTransactionData &data) const
{
    CandidateMap candidates;
    const PaymentSubType::CODE subType = data.payRequest.paymentSubType;
    const quint64 bin = data.cardData.getBin();
    const bool chip = EntryType::isChip(data.cardData.cardEntryType);

    for (const TmsDataContracts::AcquirerEmvTable &table : data.emvTables.emvTables) {
        QList<const TmsDataContracts::Product *> products;
        for (const TmsDataContracts::Product &product : table.products) {
            // An undefined sub-type lets every product through; otherwise a product must list the
            // sub-type asked for.
            if (subType == PaymentSubType::UNDEFINED || product.paymentSubTypes.count(subType) > 0)
                products.append(&product);
        }
        const QHash<PaymentType::CODE, ProductAndRange> byRange = getProductsByBinRange(products, bin);
        if (byRange.isEmpty())
            continue;

        // Stays null when the merchant has no setting for this acquirer; the candidate is still
        // added, with that null.
        const TmsDataContracts::AcquirerSetting *settings = nullptr;
        for (const TmsDataContracts::AcquirerSetting &setting : data.merchant.acquirerSettings) {
            if (setting.acquirer == table.acquirer) {
                settings = &setting;
                break;
            }
        }

        for (auto it = byRange.cbegin(); it != byRange.cend(); ++it) {
            const TmsDataContracts::Aid *aid = getAidByPinpadTableRecord(data, table);
            // A chip card counts only where the table holds the application the chip chose.
            if (aid || !chip) {
                const TmsDataContracts::Product *product = it.value().first;
                candidates.insert(product->paymentType,
                                  PaymentCurrentSelectionData{&table, settings, product, it.value().second, aid});
            }
        }
    }

    if (candidates.isEmpty())
        throw Exception(Exception::CODE(-1965));

    // Must come before the request is written below, because the selection reads the payment type
    // as asked. It throws on an empty result, which is what first() relies on.
    const QList<PaymentCurrentSelectionData> selected = selectCandidatesByPaymentType(data, candidates);
    const TmsDataContracts::Product &product = *selected.first().product;
    data.payRequest.paymentType = product.paymentType;
    data.cardData.brand = product.brandCode;
    data.cardData.applicationType = product.paymentType;
    data.candidates = selected;

    if (data.cardData.cardEntryType == EntryType::MAGNETIC_STRIPE)
        m_device->display(QStringLiteral("SELECIONADO:    ") + product.label, 2000, TransactionStatus::UNDEFINED,
                          AssetIdEnum::UNDEFINED);
}

QList<PaymentCurrentSelectionData>
GetCardBrandTransactionHandler::selectCandidatesByPaymentType(PayOperationTransactionData &data,
                                                              const CandidateMap &candidates) const
{
    QList<PaymentCurrentSelectionData> selected;
    if (EntryType::isChip(data.cardData.cardEntryType)) {
        // A type fixed by the request wins over the one the chip reported; the chip's type counts
        // only when the request leaves the choice open.
        const PaymentType::CODE type = data.payRequest.paymentType == PaymentType::ASK_USER
                                           ? data.cardData.applicationType
                                           : data.payRequest.paymentType;
        selected = chosePaymentType(type, candidates);
    } else {
        // The validation is given the payment data, so the whole pool is placed there first; the
        // caller later replaces it with the selected candidates. The payment type is read only
        // after the validation has ended.
        data.candidates = candidates.values();
        ValidateProductsTransactionHandler validation;
        validation.handle(data);
        selected = chosePaymentType(data.payRequest.paymentType, candidates);
    }

    if (data.payRequest.paymentSubType == PaymentSubType::UNDEFINED) {
        // One private-label product among the selected is enough, even if it is not the first. An
        // empty selection skips the loop and is refused below.
        for (const PaymentCurrentSelectionData &candidate : selected) {
            if (candidate.product->paymentSubTypes.count(PaymentSubType::PRIVATE_LABEL) > 0) {
                data.payRequest.paymentSubType = PaymentSubType::PRIVATE_LABEL;
                break;
            }
        }
    }

    if (selected.isEmpty())
        throw Exception(Exception::CODE(-1966));
    return selected;
}

QList<PaymentCurrentSelectionData> GetCardBrandTransactionHandler::chosePaymentType(PaymentType::CODE type,
                                                                                   const CandidateMap &candidates) const
{
    if (type != PaymentType::ASK_USER) {
        if (candidates.contains(type))
            return candidates.values(type);
        // A debit card that only a voucher product knows is taken as a voucher.
        if (type == PaymentType::DEBIT && candidates.contains(PaymentType::VOUCHER))
            return candidates.values(PaymentType::VOUCHER);
        // The empty list becomes error -1966 in selectCandidatesByPaymentType.
        return {};
    }

    const QList<PaymentType::CODE> types = candidates.keys();
    // Several acquirers can offer the same type, so distinct keys are counted: two credit
    // candidates make one type and need no question.
    if (candidates.uniqueKeys().size() == 1)
        return candidates.values();
    const PaymentType::CODE chosen = SharedOperationFunctions::showApplicationSelection(*m_device, types);
    return candidates.values(chosen);
}

const TmsDataContracts::Aid *
GetCardBrandTransactionHandler::getAidByPinpadTableRecord(const PayOperationTransactionData &data,
                                                          const TmsDataContracts::AcquirerEmvTable &table) const
{
    if (!EntryType::isChip(data.cardData.cardEntryType) || !data.getCardResponse)
        return nullptr;

    const QMap<quint8, quint16> &records = data.getCardResponse->acquirerRecords;
    std::pair<quint8, quint16> position;
    // With TLV support the record is looked up under this table's own acquirer index, and a
    // missing index gives record 0. Without it the entry with the lowest index serves for every
    // table: records {3: 7, 5: 2} give position (3, 7).
    if (m_device->getTerminalInfo().tlvSupported) {
        position = {table.acquirerIndex, records.value(table.acquirerIndex, 0)};
    } else {
        if (records.isEmpty())
            return nullptr;
        position = {records.firstKey(), records.first()};
    }
    for (const TmsDataContracts::Aid &aid : table.aids) {
        if (aid.tableRecords.count(position) > 0)
            return &aid;
    }
    return nullptr;
}

QHash<PaymentType::CODE, GetCardBrandTransactionHandler::ProductAndRange>
GetCardBrandTransactionHandler::getProductsByBinRange(const QList<const TmsDataContracts::Product *> &products,
                                                      quint64 bin)
{
    QHash<PaymentType::CODE, ProductAndRange> result;
    quint64 bestWidth = std::numeric_limits<quint64>::max();
    CardBrandEnum::CODE bestBrand = CardBrandEnum::CODE(0);

    for (const bool special : {true, false}) {
        for (const TmsDataContracts::Product *product : products) {
            const TmsDataContracts::BinRange *range = searchBinRange(product->ranges, bin, special);
            if (!range)
                continue;
            // Cannot wrap below zero, since searchBinRange returns only a range with begin <= bin
            // <= end. For BIN 150, range 100 to 199 has width 99 and beats 100 to 999 with width
            // 899; on equal widths the earlier product stays.
            const quint64 width = range->end - range->begin;
            if (width < bestWidth) {
                bestWidth = width;
                bestBrand = product->brandCode;
            }
            const auto stored = result.constFind(product->paymentType);
            if (stored == result.cend())
                result.insert(product->paymentType, {product, range});
            else if (width < stored.value().second->end - stored.value().second->begin)
                result.insert(product->paymentType, {product, range});
        }
        // The ordinary ranges count only when no special range holds the card.
        if (!result.isEmpty())
            break;
    }

    // Drops the types whose product is of another brand than the narrowest range's: a credit
    // product of brand A with width 899 goes when a debit product of brand B has width 99. erase
    // returns the next entry, so the iterator is advanced only in the other branch.
    for (auto it = result.begin(); it != result.end();) {
        if (it.value().first->brandCode != bestBrand)
            it = result.erase(it);
        else
            ++it;
    }
    return result;
}

const TmsDataContracts::BinRange *
GetCardBrandTransactionHandler::searchBinRange(const std::vector<TmsDataContracts::BinRange> &ranges, quint64 bin,
                                               bool isSpecial)
{
    for (const TmsDataContracts::BinRange &range : ranges) {
        // Both ends belong to the range, and when ranges overlap the list order decides, not their
        // width.
        if (range.isSpecial == isSpecial && range.begin <= bin && bin <= range.end)
            return &range;
    }
    return nullptr;
}

} // namespace tarvex
