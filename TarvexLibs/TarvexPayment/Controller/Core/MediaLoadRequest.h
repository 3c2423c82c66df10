#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/MediaTypeEnum.h"

#include <QByteArray>
#include <QtGlobal>

namespace tarvex {

// One image file to store on the PIN pad under `mediaName`.
struct MediaLoadRequest
{
    QByteArray data;      // the complete encoded file
    QByteArray mediaName; // 8 characters on the wire
    quint32 size = 0;     // announced byte count; the length of `data`
    quint16 crc = 0;      // CRC-16 of `data`
    MediaTypeEnum::CODE mediaType = MediaTypeEnum::UNDEFINED;
};

} // namespace tarvex
