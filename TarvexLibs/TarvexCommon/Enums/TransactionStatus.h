/*
 * Gives the stages of a payment numeric codes and registers them with Qt's meta-object system,
 * which can turn a code into its key name; CANCELED (9) is numbered below FINISHING_TRANSACTION
 * (10) and FINISHED (11).
 */
#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>

namespace tarvex {

// Progress of a payment.
class TARVEXCOMMON_EXPORT TransactionStatus : public QObject
{
    Q_OBJECT

public:
    explicit TransactionStatus(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        UNDEFINED = -1,
        STARTING_TRANSACTION = 0,
        CHARGING_TABLES = 1,
        VALIDATING_ONLINE = 2,
        CHECK_CARD_EVENT = 3,
        WAITING_TYPED_CARD = 4,
        GETTING_PIN = 5,
        PROCESSING_ONLINE = 6,
        PROCESSING_REVERSION = 7,
        WAITING_REMOVE_CARD = 8,
        CANCELED = 9,
        FINISHING_TRANSACTION = 10,
        FINISHED = 11,
    };
    Q_ENUM(CODE)
};

} // namespace tarvex
