#pragma once

// PLACEHOLDER until the app is built: the object the application container creates.

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QObject>

namespace tarvex {

class PaymentFacadePort;

class TARVEXZEVORO_EXPORT PendingChargesApp : public QObject
{
    Q_OBJECT
public:
    explicit PendingChargesApp(PaymentFacadePort &facade) : m_facade(facade) {}

private:
    PaymentFacadePort &m_facade;
};

} // namespace tarvex
