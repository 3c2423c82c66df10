#include "TarvexCommon/Enums/AssetIdEnum.h"

namespace tarvex {

AssetIdEnum::CODE AssetIdEnum::fromRemoteName(const QString &name)
{
    // Only logos are told apart by name; the message images are known by their settings key.
    return name.contains(QLatin1String("logo"), Qt::CaseInsensitive) ? LOGO : UNDEFINED;
}

} // namespace tarvex
