#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <QByteArray>

namespace tarvex {

class TARVEXPAYMENT_EXPORT EncodingHelper
{
public:
    // Byte by byte into EBCDIC as code page 500 maps ASCII, except the vertical bar (0x6A) and
    // the control bytes 0x04 to 0x0A; every byte from 0x80 up becomes 0x3F.
    static QByteArray ascii2ebcdic(const QByteArray &ascii);
};

} // namespace tarvex
