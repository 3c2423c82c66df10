/*
 * Numbers the stages of a cancellation and registers them with Qt's meta-object system.
 */
#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>

namespace tarvex {

// Progress of a cancellation.
class TARVEXCOMMON_EXPORT CancelationStatus : public QObject
{
    Q_OBJECT

public:
    explicit CancelationStatus(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        UNDEFINED = -1,
        STARTING = 0,
        VALIDATING_NSU = 1,
        WAITING_TYPED_CARD = 2,
        WAITING_CARD_EVENT = 3,
        WAITING_REMOVE_CARD = 4,
        PROCESSING_ONLINE = 5,
        // Says only that the process has ended; no value in this enum tells success from failure.
        FINISHED = 6,
    };
    Q_ENUM(CODE)
};

} // namespace tarvex
