#pragma once

#include "TarvexQRCodePayment/Controller/Operations/QRCodeOperationTransactionData.h"
#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include "TarvexPayment/Controller/Core/Operations/BaseHandler.h"

#include <memory>

namespace tarvex {

class IPaymentCallbacks;
class UnitOfWork;

// First step of both QR chains: reports the start, loads the EMV and QR-scheme tables, asks for
// the customer's document when the acquirer's QR scheme wants one (payment), and finds the
// stored row by NSU and checks it can be cancelled (cancellation without a carried row).
class TARVEXQRCODEPAYMENT_EXPORT QRCodeInitTransactionHandler : public BaseHandler<QRCodeOperationTransactionData>
{
public:
    QRCodeInitTransactionHandler(std::shared_ptr<IPaymentCallbacks> callbacks, UnitOfWork &unitOfWork);
    ~QRCodeInitTransactionHandler() override;

    void handleRequest(QRCodeOperationTransactionData &data) override;

    // Missing or unreadable tables leave `emvTables` empty; they never fail the step.
    void loadEmvTables(QRCodeOperationTransactionData &data) const;
    // Prompts for the CPF or CNPJ when the first QR scheme of the request's acquirer that asks
    // for it exists; a typed document replaces the request's metadata. Throws AbecsResult 13
    // (cancelled) for an answer shorter than a document; no answer at all goes on without one.
    void userDataIsRequired(const QRCodeOperationTransactionData &data) const;
    // Throws Exception -1980 for an NSU that is not 1 to 9 digits, -1987 when no row with a
    // charge id has the NSU, -1950 when that row is already cancelled.
    void searchTransaction(QRCodeOperationTransactionData &data) const;

private:
    std::shared_ptr<IPaymentCallbacks> m_callbacks;
    UnitOfWork &m_unitOfWork;
};

} // namespace tarvex
