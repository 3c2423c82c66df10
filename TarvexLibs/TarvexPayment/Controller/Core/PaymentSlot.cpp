#include "TarvexPayment/Controller/Core/PaymentSlot.h"

#include "TarvexPayment/Controller/Core/OperationGate.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperation/PayOperation.h"

namespace tarvex {

PaymentSlot::PaymentSlot() = default;

PaymentSlot::~PaymentSlot() = default;

void PaymentSlot::store(std::shared_ptr<PayOperation> payment)
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        if (m_seams.storeWaits)
            m_seams.storeWaits();
        lock.lock();
    }
    m_payment.store(std::move(payment));
}

void PaymentSlot::clear()
{
    m_payment.store(nullptr);
}

std::shared_ptr<PayOperation> PaymentSlot::current() const
{
    return m_payment.load();
}

PaymentSlot::Reach PaymentSlot::reachForAbort(OperationGate &gate) const
{
    std::lock_guard lock(m_mutex);
    Reach reach;
    reach.payment = m_payment.load();
    if (m_seams.betweenLookAndMark)
        m_seams.betweenLookAndMark();
    // A cancellation, a PIN-pad service or a front end's accepted operation, or a payment that
    // has taken the gate but not yet stored its operation: the ticket keeps the abort.
    if (!reach.payment)
        reach.ticketMarked = gate.abortCurrent();
    return reach;
}

void PaymentSlot::setSeams(Seams seams)
{
    m_seams = std::move(seams);
}

} // namespace tarvex
