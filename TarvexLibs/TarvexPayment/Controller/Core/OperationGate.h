#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace tarvex {

// One payment, cancellation or PIN-pad service at a time on the one PIN pad, whatever the front
// end. A front end takes a ticket when it accepts an operation and keeps it until the operation
// has been answered; while any copy of the ticket lives, every other attempt is refused.
//
// The work of an operation may move to another thread (a worker of the pool, after the screens'
// waits for the operator): that thread enters the ticket with a Scope, and the facade's own
// checks then let it through. A Scope is only for a thread that serves this one operation: never
// around a nested event loop of a thread that serves others (the main thread), or their work
// would pass as this operation's.
class TARVEXPAYMENT_EXPORT OperationGate
{
public:
    class Ticket
    {
    public:
        Ticket() = default;
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;

        // An abort reached the operation while it held the gate (see abortCurrent).
        bool abortRequested() const { return m_abortRequested; }

    private:
        friend class OperationGate;
        mutable std::atomic<bool> m_abortRequested{false};
    };
    using TicketPtr = std::shared_ptr<const Ticket>;

    // Marks the calling thread as working for `ticket` until the scope ends.
    class TARVEXPAYMENT_EXPORT Scope
    {
    public:
        explicit Scope(TicketPtr ticket);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        TicketPtr m_ticket;
        const Ticket *m_previous;
    };

    // The refusal every front end gives, each in its own form.
    static constexpr int kRefusalCode = -1994;
    static QString refusalText();

    OperationGate();
    ~OperationGate();
    OperationGate(const OperationGate &) = delete;
    OperationGate &operator=(const OperationGate &) = delete;

    // A new ticket when no operation runs; the running operation's own ticket when the calling
    // thread works for it (inside its Scope); null otherwise, touching nothing.
    TicketPtr tryEnter();
    // An operation holds the gate.
    bool busy() const;
    // Marks the running operation's ticket as aborted, so that a payment that starts later under
    // it ends at once; false when no operation holds the gate.
    bool abortCurrent();

private:
    mutable std::mutex m_mutex;
    std::weak_ptr<const Ticket> m_current;
};

} // namespace tarvex
