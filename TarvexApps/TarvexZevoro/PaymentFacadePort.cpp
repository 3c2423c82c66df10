/*
 * Supplies the port's one default behaviour: beginOperation tries to enter the port's own gate.
 */
#include "TarvexZevoro/PaymentFacadePort.h"

namespace tarvex {

PaymentFacadePort::PaymentFacadePort(QObject *parent) : QObject(parent)
{
}

PaymentFacadePort::~PaymentFacadePort() = default;

OperationGate::TicketPtr PaymentFacadePort::beginOperation()
{
    return m_ownGate.tryEnter();
}

} // namespace tarvex
