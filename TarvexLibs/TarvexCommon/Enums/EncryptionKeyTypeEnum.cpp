/*
 * Maps a key family to its ABECS digit, which is the enum value less one: MKWK_TDES is 2 and gives
 * "1".
 */
#include "TarvexCommon/Enums/EncryptionKeyTypeEnum.h"

namespace tarvex {

QString EncryptionKeyTypeEnum::toAbecs(CODE keyType)
{
    switch (keyType) {
    case MKWK_DES:
        return QStringLiteral("0");
    case MKWK_TDES:
        return QStringLiteral("1");
    case DUKPT_DES:
        return QStringLiteral("2");
    default:
        return QStringLiteral("3");
    }
}

} // namespace tarvex
