#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <QObject>

namespace tarvex {

// Image format of a PIN-pad media file; travels as one raw byte in the media-load command.
class TARVEXPAYMENT_EXPORT MediaTypeEnum
{
    Q_GADGET

public:
    enum CODE : quint8 {
        UNDEFINED = 0, // no format the PIN pad supports
        PNG = 1,
        JPG = 2,
        GIF = 3,
    };
    Q_ENUM(CODE)
};

} // namespace tarvex
