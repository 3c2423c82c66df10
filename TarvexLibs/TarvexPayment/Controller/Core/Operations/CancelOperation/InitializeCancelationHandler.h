#pragma once

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"
#include "TarvexPayment/Controller/Core/Operations/CancelOperationTransactionData.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <memory>

namespace tarvex {

class IGateway;
class IPaymentDevice;
class UnitOfWork;

// First step of the cancel chain: finds the charge of the NSU (the stored row, then the
// gateway's charge) and the EMV table of its acquirer. Refuses by throwing an Exception whose
// description names the nine-digit NSU.
class TARVEXPAYMENT_EXPORT InitializeCancelationHandler : public BaseHandler<CancelOperationTransactionData>
{
public:
    InitializeCancelationHandler(std::shared_ptr<IPaymentDevice> device, std::shared_ptr<IGateway> gateway,
                                 UnitOfWork &unitOfWork);
    ~InitializeCancelationHandler() override;

    void handleRequest(CancelOperationTransactionData &data) override;

    // Checks the NSU (1 to 9 digits, else Exception -1968 before any lookup), checks the stored
    // row and asks the gateway for the charge; leaves the row refreshed from the charge in the
    // data's `transaction` and the charge in its `charge`.
    void searchTransaction(CancelOperationTransactionData &data) const;
    // The table of the row's acquirer; none: Exception -1955.
    void selectAcquirer(CancelOperationTransactionData &data) const;
    // Refuses to undo or cancel a stored row that another operation has settled: Exception -1950
    // when it is cancelled, -1968 for an undo of a sale the settlement gave up (givenUpDescription),
    // -1949 for an undo of a confirmed sale. `nsu` names it (nine digits).
    static void refuseSettled(const Entities::Transaction &row, bool reversal, const QString &nsu);
    // The description of the refusal to confirm or undo a sale the settlement gave up once its
    // acquirer's resolution period had run out; "%1" stands for its NSU.
    static QString givenUpDescription();

private:
    std::shared_ptr<IPaymentDevice> m_device;
    std::shared_ptr<IGateway> m_gateway;
    UnitOfWork &m_unitOfWork;
};

} // namespace tarvex
