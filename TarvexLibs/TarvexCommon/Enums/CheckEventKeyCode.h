#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>

namespace tarvex {

// PIN-pad keys reported by the check-event command, in the order QML sees them.
class TARVEXCOMMON_EXPORT CheckEventKeyCode : public QObject
{
    Q_OBJECT

public:
    explicit CheckEventKeyCode(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        UNDEFINED = -1,
        ENTER = 0,
        CLEAN = 8,
        CANCEL = 13,
        F1 = 4,
        F2 = 5,
        F3 = 6,
        F4 = 7,
        UP = 2,
        DOWN = 3,
    };
    Q_ENUM(CODE)
};

} // namespace tarvex
