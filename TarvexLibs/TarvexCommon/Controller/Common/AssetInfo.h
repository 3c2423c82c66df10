#pragma once

#include "TarvexCommon/Enums/AssetIdEnum.h"

#include <QByteArray>
#include <QString>

namespace tarvex {

// One PIN-pad image: which image it is, the name the PIN pad knows it by, the local file and
// the checksum the terminal-management service gave for that file.
struct AssetInfo
{
    AssetIdEnum::CODE id = AssetIdEnum::UNDEFINED;
    QByteArray idOnPinpad;
    QString filePath;
    QString checksum;

    bool operator==(const AssetInfo &) const = default;
};

} // namespace tarvex
