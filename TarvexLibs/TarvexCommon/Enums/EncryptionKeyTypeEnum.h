#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QString>

namespace tarvex {

// The family of a PIN-pad encryption key slot. The four families follow the ABECS key-type
// digits 0 to 3 (master/working key DES and triple DES, DUKPT DES and triple DES).
class TARVEXCOMMON_EXPORT EncryptionKeyTypeEnum
{
public:
    enum CODE {
        UNDEFINED = 0,
        MKWK_DES = 1,
        MKWK_TDES = 2,
        DUKPT_DES = 3,
        DUKPT_TDES = 4,
    };

    // The ABECS key-type digit of the key-map query and of the PIN method.
    static QString toAbecs(CODE keyType);
};

} // namespace tarvex
