#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Controller/Core/Operations/PaymentCurrentSelectionData.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/PaymentType.h"

#include <QHash>
#include <QList>
#include <QMultiMap>

#include <memory>
#include <utility>
#include <vector>

namespace tarvex {

class IPaymentDevice;
class PayOperationTransactionData;

// Finds, from the card's BIN, the products of every acquirer table that hold the card, keeps
// those that suit the payment type (asked, reported by the chip or chosen on the PIN pad) and
// leaves them as the payment's candidates; sets the card's brand and application type and the
// request's payment type (and private-label sub-type) from the first of them.
class TARVEXPAYMENT_EXPORT GetCardBrandTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    // Candidates by their product's payment type. Within one type the candidate added last
    // comes first; across types the order is the types' own, so a run is reproducible.
    using CandidateMap = QMultiMap<PaymentType::CODE, PaymentCurrentSelectionData>;
    using ProductAndRange = std::pair<const TmsDataContracts::Product *, const TmsDataContracts::BinRange *>;

    explicit GetCardBrandTransactionHandler(std::shared_ptr<IPaymentDevice> device);
    ~GetCardBrandTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;

    void getCardBrandByBinRange(PayOperationTransactionData &data) const;
    QList<PaymentCurrentSelectionData> selectCandidatesByPaymentType(PayOperationTransactionData &data,
                                                                     const CandidateMap &candidates) const;
    QList<PaymentCurrentSelectionData> chosePaymentType(PaymentType::CODE type, const CandidateMap &candidates) const;
    const TmsDataContracts::Aid *getAidByPinpadTableRecord(const PayOperationTransactionData &data,
                                                           const TmsDataContracts::AcquirerEmvTable &table) const;

    // At most one product per payment type, all of the brand of the narrowest matching range;
    // special ranges count first, the others only when no special range holds the BIN.
    static QHash<PaymentType::CODE, ProductAndRange>
    getProductsByBinRange(const QList<const TmsDataContracts::Product *> &products, quint64 bin);
    // The first range with the wanted special flag that holds the BIN; none when no range does.
    static const TmsDataContracts::BinRange *searchBinRange(const std::vector<TmsDataContracts::BinRange> &ranges,
                                                            quint64 bin, bool isSpecial);

private:
    std::shared_ptr<IPaymentDevice> m_device;
};

} // namespace tarvex
