#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tarvex {

class OperationGate;
class PayOperation;

// The pay operation that runs, as an abort from another thread finds it. A payment stores its
// operation once it holds the gate, before it waits for anything; an abort looks for it and, when
// there is none yet, marks the gate's ticket instead. One lock orders the look and the mark
// against the store, so that an abort reaches either the operation or the ticket of a payment
// that is starting, never neither.
class TARVEXPAYMENT_EXPORT PaymentSlot
{
public:
    // What an abort reached: the running payment, else whether an operation held the gate (its
    // ticket now carries the abort).
    struct Reach
    {
        std::shared_ptr<PayOperation> payment;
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
    // The payment has ended.
    void clear();
    std::shared_ptr<PayOperation> current() const;
    // The running payment; without one, the mark on the ticket of the operation that holds
    // `gate`, in the same step.
    Reach reachForAbort(OperationGate &gate) const;

    void setSeams(Seams seams);

private:
    mutable std::mutex m_mutex;
    std::atomic<std::shared_ptr<PayOperation>> m_payment;
    Seams m_seams;
};

} // namespace tarvex
