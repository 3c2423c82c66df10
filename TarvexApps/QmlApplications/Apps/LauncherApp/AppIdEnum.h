/*
 * Gives each launcher application the fixed number that its manifest carries as "id" and that QML
 * reads by name; UNDEFINED (-1) is what a manifest holds before parsing.
 */
#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QObject>

namespace tarvex {

// The applications of the launcher.
class TARVEXZEVORO_EXPORT AppIdEnum : public QObject
{
    Q_OBJECT

public:
    enum CODE {
        UNDEFINED = -1,
        LAUNCHER = 0,
        ACTIVATION = 1,
        AUTHORIZATION = 2,
        PRE_AUTHORIZATION = 3,
        CANCELATION = 4,
        REPRINT = 5,
        CONFIGURATION = 6,
        REPORTS = 7,
        PENDING_TRANSACTIONS = 8,
        TYPED_PAN = 9,
        SYSTEM_INFORMATION = 10,
    };
    Q_ENUM(CODE)
};

} // namespace tarvex
