#include "TarvexQRCodePayment/Model/DataContracts/QRCodeCancelRequest.h"

#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"

namespace tarvex::QRCodeDataContracts {

std::optional<QString> QRCodeCancelRequest::paddedNsu(const QString &nsu)
{
    // The one NSU rule of the payment library, for card and QR-code payments alike.
    return NsuText::padded(nsu);
}

} // namespace tarvex::QRCodeDataContracts
