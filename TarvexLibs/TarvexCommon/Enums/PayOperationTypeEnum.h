/*
 * Numbers the four kinds of pay operation from 0 and registers them with Qt's meta-object system;
 * no value means undefined.
 */
#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>

namespace tarvex {

// Kinds of pay operation.
class TARVEXCOMMON_EXPORT PayOperationTypeEnum
{
    Q_GADGET

public:
    enum CODE {
        AUTHORIZATION = 0,
        PRE_AUTHORIZATION = 1,
        INCREMENTAL_PRE_AUTHORIZATION = 2,
        PRE_AUTHORIZATION_CAPTURE = 3,
    };
    Q_ENUM(CODE)
};

} // namespace tarvex
