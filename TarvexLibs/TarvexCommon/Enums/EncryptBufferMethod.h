/*
 * Numbers the pairings of key scheme (MKWK or DUKPT) and block mode (ECB or CBC).
 */
#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>

namespace tarvex {

// Methods of the ABECS encrypt-buffer command.
class TARVEXCOMMON_EXPORT EncryptBufferMethod : public QObject
{
    Q_OBJECT

public:
    explicit EncryptBufferMethod(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        // There is no UNDEFINED here; a zero-initialised CODE already selects this method.
        MKWK_TDES_DAT_ECB = 0,
        MKWK_TDES_DAT_CBC = 1,
        DUKPT_TDES_DAT_3_ECB = 2,
        DUKPT_TDES_DAT_3_CBC = 3,
    };
    Q_ENUM(CODE)
};

} // namespace tarvex
