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
    m_endedUnder.reset();
}

void PaymentSlot::end(const std::shared_ptr<const OperationGate::Ticket> &ticket, bool approved)
{
    std::lock_guard lock(m_mutex);
    m_payment.store(nullptr);
    m_endedUnder = ticket;
    m_endedApproved = approved;
}

void PaymentSlot::clear()
{
    std::lock_guard lock(m_mutex);
    m_payment.store(nullptr);
    m_endedUnder.reset();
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
    if (reach.payment)
        return reach;
    // The payment has ended and the front end that accepted it has not let its ticket go: that
    // ticket still holds the gate (no other is given out while it lives), and nothing under it is
    // left to abort. A mark would say the sale was stopped while its charge stands.
    if (m_endedUnder.lock()) {
        reach.endedApproved = m_endedApproved;
        return reach;
    }
    // A cancellation, a PIN-pad service or a front end's accepted operation, or a payment that
    // has taken the gate but not yet stored its operation: the ticket keeps the abort.
    reach.ticketMarked = gate.abortCurrent();
    return reach;
}

void PaymentSlot::setSeams(Seams seams)
{
    m_seams = std::move(seams);
}

} // namespace tarvex
