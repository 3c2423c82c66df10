/*
 * Numbers the states of a charge and registers them with Qt's meta-object system.
 */
#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>

namespace tarvex {

// State of a charge at the gateway.
class TARVEXCOMMON_EXPORT ChargeStatus : public QObject
{
    Q_OBJECT

public:
    explicit ChargeStatus(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        UNDEFINED = 0,
        AUTHORIZED = 1,
        PRE_AUTHORIZED = 2,
        // No state has the number 3, so check a plain number before casting it to CODE.
        CANCELED = 4,
        PARTIAL = 5,
        NOT_AUTHORIZED = 6,
        PENDING = 7,
    };
    Q_ENUM(CODE)
};

} // namespace tarvex
