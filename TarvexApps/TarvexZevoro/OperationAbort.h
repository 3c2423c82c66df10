#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

namespace tarvex {

class CancelationApp;
class PaymentApp;
class PaymentFacadePort;
class PPCompCallbacks;

// The one abort of the program with screens: the local API's, the point-of-sale files' and the
// screens' own X all come here, and it ends whatever the running operation waits on: the sale
// app's and the cancellation app's waits for the operator, the sale's QR-code payment or the card
// payment (or the gate's ticket of an operation not yet started), and the prompt pages, answered
// as their X answers them (also those asked while the abort runs) once the payment has taken the
// abort. Nothing waits on the operator.
//
// True only when what it ended can no longer charge: a card payment that agreed to stop (no
// charge request after it), a QR-code sale whose charge was never created or is cancelled at the
// gateway, or no operation at all. False once a charge can no longer be withdrawn (its request
// may have left, the QR charge is paid or its cancel failed); the sale then ends as the gateway
// answers. It blocks its caller in a local event loop until the operation that agreed has ended.
class TARVEXZEVORO_EXPORT OperationAbort
{
public:
    // Any of the apps and the prompts may be missing.
    OperationAbort(PaymentFacadePort &facade, PaymentApp *paymentApp, CancelationApp *cancelationApp,
                   PPCompCallbacks *prompts);

    bool abort() const;

private:
    PaymentFacadePort &m_facade;
    PaymentApp *m_paymentApp;
    CancelationApp *m_cancelationApp;
    PPCompCallbacks *m_prompts;
};

} // namespace tarvex
