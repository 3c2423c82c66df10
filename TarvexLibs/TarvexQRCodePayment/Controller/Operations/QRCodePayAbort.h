#pragma once

#include "TarvexQRCodePayment/tarvexqrcodepayment_export.h"

#include <QObject>

#include <functional>
#include <mutex>
#include <optional>

class QThread;

namespace tarvex {

// The abort of one QR-code payment, asked from any thread, and the truth about its charge.
//
// Whoever may abort the payment makes it before the payment starts and hands it to
// QRCodeFacade::pay; an abort that comes before the start is kept, and the payment then ends
// before it asks or creates anything. The payment looks at it before it creates the charge and
// again once the charge is stored: a charge created while the abort was on the way is cancelled
// before its QR code is shown. While the charge waits, the abort ends the status polling and the
// charge is cancelled at the gateway. Once the payment knows how its charge ends it settles the
// abort: withdrawn when there is no charge, or the gateway has cancelled or refused it; not
// withdrawn when it is paid, or still payable because its cancel failed.
class TARVEXQRCODEPAYMENT_EXPORT QRCodePayAbort : public QObject
{
    Q_OBJECT

public:
    QRCodePayAbort();
    ~QRCodePayAbort() override;

    // The abort. No value when no payment has started under it (the abort is kept for one that
    // starts later); otherwise whether its charge is withdrawn, waiting in a local event loop on
    // the calling thread until the payment has settled it. `beforeWait` runs first, once the abort
    // is kept: what the payment may be waiting on besides (a prompt) is ended there. Called on the
    // payment's own thread it does not wait and gives no value.
    std::optional<bool> abort(const std::function<void()> &beforeWait = {});
    bool requested() const;

    // For the payment: it runs on the calling thread from now on.
    void start();
    // Throws AbecsResult 13 (cancelled) once an abort is kept.
    void endIfRequested() const;
    // How the payment's charge ends; the first call counts.
    void settle(bool withdrawn);

signals:
    // An abort was kept (emitted on the aborting thread).
    void abortRequested();
    void settled();

private:
    mutable std::mutex m_mutex;
    bool m_requested = false;
    QThread *m_paymentThread = nullptr;
    std::optional<bool> m_withdrawn;
};

} // namespace tarvex
