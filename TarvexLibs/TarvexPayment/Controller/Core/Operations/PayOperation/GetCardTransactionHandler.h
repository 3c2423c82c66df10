#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QStringList>

#include <memory>

namespace tarvex {

class GetCardRequest;
class GetCardResponse;
class IGateway;
class IPaymentDevice;
class PayOperationTransactionData;

// Reads the card (contactless, chip or stripe) through the PIN pad, or takes a typed number
// when the request asks for manual entry or the stripe failed often enough. Owns the rules
// between the ways of reading: on each read error it shows the error and reads again, turns
// contactless off for the rest of the run, or lets a chip card be swiped. The reads repeat in a
// loop until the PIN pad gives a final answer; cancelling or aborting ends it. The loop is
// bounded for a reader that fails at once: once the stripe has been offered a further chip error
// ends the read, and so do kExtraFailedReads failed reads in a row beyond the counts that lead
// to the fallbacks (contactless off, then the stripe), each with the last read error.
class TARVEXPAYMENT_EXPORT GetCardTransactionHandler : public BaseHandler<PayOperationTransactionData>
{
public:
    static constexpr int kExtraFailedReads = 3;

    GetCardTransactionHandler(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IGateway> gateway);
    ~GetCardTransactionHandler() override;

    void handleRequest(PayOperationTransactionData &data) override;
    // Reads until the answer is final.
    virtual GetCardResponse getCardCommand(PayOperationTransactionData &data, bool withSpecialAids);
    // Applies the error rules to one answer: whether to read again. May throw.
    virtual bool repeatGetCard(PayOperationTransactionData &data, bool withSpecialAids,
                               const GetCardResponse &response);
    GetCardResponse getCardDependingOnEntryType(PayOperationTransactionData &data);

    // The PIN-pad positions ("AARR": acquirer index, record index) of the special AIDs that
    // suit the request's payment type, each once.
    static QStringList specialAidList(const PayOperationTransactionData &data);

private:
    bool contactlessAllowed(const PayOperationTransactionData &data) const;
    void show(const QString &text) const;

    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<IGateway> m_gateway;
    bool m_allowContactless = true;
    // Failed reads since the last good one.
    int m_failedReadsInRow = 0;
};

} // namespace tarvex
