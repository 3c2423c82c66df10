#pragma once

#include "TarvexPayment/Controller/Core/OperationGate.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tarvex {

class PayOperation;

// The pay operation that runs, as an abort from another thread finds it. A payment stores its
// operation once it holds the gate, before it waits for anything; an abort looks for it and, when
// there is none yet, marks the gate's ticket instead. One lock orders the look and the mark
// against the store, so that an abort reaches either the operation or the ticket of a payment
// that is starting, never neither. A payment that has ended stays known with its outcome while
// its ticket lives (the front end that accepted it has not answered yet): an abort then has
// nothing left to stop, and marks nothing.
class TARVEXPAYMENT_EXPORT PaymentSlot
{
public:
    // What an abort reached: the running payment; else the outcome of the payment that ended
    // under the ticket that still holds the gate (whether it was approved); else whether an
    // operation held the gate (its ticket now carries the abort).
    struct Reach
    {
        std::shared_ptr<PayOperation> payment;
        std::optional<bool> endedApproved;
        bool ticketMarked = false;
    };

    // Test seams, empty in the product, set before any payment or abort: `betweenLookAndMark`
    // runs in an abort after its look at the slot and before its mark on the gate;
    // `storeWaits` runs in a payment whose store has to wait for an abort in progress. Together
    // they let a test force the interleaving of the two.
    struct Seams
    {
        std::function<void()> betweenLookAndMark;
        std::function<void()> storeWaits;
    };

    PaymentSlot();
    ~PaymentSlot();
    PaymentSlot(const PaymentSlot &) = delete;
    PaymentSlot &operator=(const PaymentSlot &) = delete;

    // The payment, holding the gate, makes its operation the one an abort reaches.
    void store(std::shared_ptr<PayOperation> payment);
    // The payment that holds the gate with `ticket` has ended, approved or not.
    void end(const std::shared_ptr<const OperationGate::Ticket> &ticket, bool approved);
    // Forgets the payment and its outcome.
    void clear();
    std::shared_ptr<PayOperation> current() const;
    // The running payment; without one, the outcome of the payment that ended under the ticket
    // that still holds `gate`; without that, the mark on the ticket of the operation that holds
    // `gate`, in the same step.
    Reach reachForAbort(OperationGate &gate) const;

    void setSeams(Seams seams);

private:
    mutable std::mutex m_mutex;
    std::atomic<std::shared_ptr<PayOperation>> m_payment;
    // The ticket of the payment that ended last, and whether it was approved (under the mutex).
    std::weak_ptr<const OperationGate::Ticket> m_endedUnder;
    bool m_endedApproved = false;
    Seams m_seams;
};

} // namespace tarvex
