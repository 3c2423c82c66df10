#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>

namespace tarvex {

// Event kinds reported by the ABECS check-event command.
class TARVEXCOMMON_EXPORT CheckEventEventCode : public QObject
{
    Q_OBJECT

public:
    explicit CheckEventEventCode(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        UNDEFINED = -1,
        ON_KEY_PRESSED = 0,
        ON_MAGNETIC_STRIPE = 1,
        ON_ICC = 2,
        ON_CTLS = 3,
    };
    Q_ENUM(CODE)
};

} // namespace tarvex
