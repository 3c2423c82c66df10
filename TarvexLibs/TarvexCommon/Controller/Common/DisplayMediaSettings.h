#pragma once

#include "TarvexCommon/Controller/Common/AssetInfo.h"
#include "TarvexCommon/Enums/AssetIdEnum.h"
#include "TarvexCommon/tarvexcommon_export.h"

#include <QDir>
#include <QList>

namespace tarvex {

// The PIN-pad images (logo, approval and decline pictures), one descriptor per image kept in the
// program's application settings. Nothing is cached; any thread may call these functions.
class TARVEXCOMMON_EXPORT DisplayMediaSettings
{
public:
    // "assets/customization/" in the program-data folder, created when missing.
    static QDir customizationDir();

    // Stores the descriptor under its id; a descriptor without a file removes the entry, which
    // brings back the default of assetInfo.
    static void setInfo(const AssetInfo &info);
    // The stored descriptor of the image, or its default when none (or an unreadable one) is
    // stored.
    static AssetInfo assetInfo(AssetIdEnum::CODE id);
    // Every image that has a file, in id order.
    static QList<AssetInfo> assetList();
};

} // namespace tarvex
