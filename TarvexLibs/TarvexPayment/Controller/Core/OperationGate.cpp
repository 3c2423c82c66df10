/*
 * Admits one operation at a time. The gate holds its ticket only weakly, so it opens by itself
 * when the last copy goes and no release call exists. A thread-local pointer, set and restored by
 * Scope, lets tryEnter tell the running operation's own threads from others.
 */
#include "TarvexPayment/Controller/Core/OperationGate.h"

namespace tarvex {

namespace {

// The ticket whose operation the calling thread works for, if any.
thread_local const OperationGate::Ticket *t_enteredTicket = nullptr;

} // namespace

OperationGate::Scope::Scope(TicketPtr ticket) : m_ticket(std::move(ticket)), m_previous(t_enteredTicket)
{
    if (m_ticket)
        t_enteredTicket = m_ticket.get();
}

OperationGate::Scope::~Scope()
{
    t_enteredTicket = m_previous;
}

QString OperationGate::refusalText()
{
    return QStringLiteral("Forbidden operation while payment is in progress.");
}

OperationGate::OperationGate() = default;

OperationGate::~OperationGate() = default;

OperationGate::TicketPtr OperationGate::tryEnter()
{
    std::lock_guard lock(m_mutex);
    // The locked copy keeps the ticket alive during the comparison, so its address cannot
    // meanwhile belong to a newer ticket.
    if (TicketPtr running = m_current.lock())
        return running.get() == t_enteredTicket ? running : nullptr;
    auto ticket = std::make_shared<const Ticket>();
    m_current = ticket;
    return ticket;
}

bool OperationGate::busy() const
{
    std::lock_guard lock(m_mutex);
    return !m_current.expired();
}

bool OperationGate::abortCurrent()
{
    std::lock_guard lock(m_mutex);
    const TicketPtr running = m_current.lock();
    if (!running)
        return false;
    running->m_abortRequested = true;
    return true;
}

} // namespace tarvex
