/*
 * Names the states a stored transaction row can be in, from -1 for undefined to 3, and registers
 * them with Qt's meta-object system.
 */
#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>

namespace tarvex {

// State of a stored transaction row.
class TARVEXCOMMON_EXPORT OperationStatus : public QObject
{
    Q_OBJECT

public:
    explicit OperationStatus(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        UNDEFINED = -1,
        PENDING = 0,
        PENDING_CONFIRMATION = 1,
        PROCESSED = 2,
        PENDING_REVERSAL = 3,
    };
    Q_ENUM(CODE)
};

} // namespace tarvex
