#include "TarvexQRCodePayment/Model/DataContracts/QRCodeCancelRequest.h"

namespace tarvex::QRCodeDataContracts {

std::optional<QString> QRCodeCancelRequest::paddedNsu(const QString &nsu)
{
    if (nsu.isEmpty() || nsu.size() > 9)
        return std::nullopt;
    for (const QChar c : nsu) {
        // Only ASCII digits: other scripts' digits would not match a stored NSU.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return nsu.rightJustified(9, QLatin1Char('0'));
}

} // namespace tarvex::QRCodeDataContracts
