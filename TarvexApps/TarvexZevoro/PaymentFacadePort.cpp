#include "TarvexZevoro/PaymentFacadePort.h"

namespace tarvex {

PaymentFacadePort::PaymentFacadePort(QObject *parent) : QObject(parent)
{
}

PaymentFacadePort::~PaymentFacadePort() = default;

} // namespace tarvex
