#pragma once

#include "TarvexPayment/Model/DataContracts/Gateway/ChargeResponse.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexTms/TmsDataContracts/ProductContracts.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace tarvex {

class PayOperationTransactionData;
class CancelOperationTransactionData;

// The printed receipts: the gateway's receipt lines with the local tags ($PAN, $BRAND, $AID,
// $LABEL, $ARQC) filled in, every line fitted to the printer's 38 columns, then a centred
// "DOC TEF" line and the application version; and the short five-line cardholder copy.
// Card numbers are printed masked only.
class TARVEXPAYMENT_EXPORT Receipt
{
public:
    // The kind of receipt of the short copy.
    enum OPERATION {
        PAYMENT = 0,
        CANCELATION = 1,
    };

    // Width of a printed line.
    static constexpr int kLineWidth = 38;

    class TARVEXPAYMENT_EXPORT Payment
    {
    public:
        // With a finish-chip answer, the charge's second-GENERATE-AC tags are first replaced by
        // that answer's, so $ARQC prints the final cryptogram (also in a later cardholder copy).
        static QStringList getMerchantVia(const PayOperationTransactionData &data);
        static QStringList getCardholderVia(const PayOperationTransactionData &data, bool shortVia);
    };

    class TARVEXPAYMENT_EXPORT Cancelation
    {
    public:
        static QStringList getMerchantVia(const CancelOperationTransactionData &data);
        static QStringList getCardholderVia(const CancelOperationTransactionData &data, bool shortVia);
    };

    // The short cardholder copy; for a payment type without a short form (or an unknown
    // kind) the gateway's full cardholder lines.
    static QStringList getShortReceiptCardHoldVia(const std::shared_ptr<GatewayDataContracts::Charge> &charge,
                                                  OPERATION operation, bool preAuthorization);
    // The six characters after the first "DOC=" of the merchant lines (fewer at the end);
    // empty without one.
    static QString extractDOCFromMerchantReceipt(const std::shared_ptr<GatewayDataContracts::Charge> &charge);
    static QString centralizeString(const QString &text, int width);
    // A card number as receipts and stored rows may show it: a number that shows more than the
    // six plus four digits of a mask (a gateway sending it in clear) is masked; an already
    // masked or shorter text stays as it is.
    static QString printableCardNumber(const QString &cardNumber);
    // Whether a text can be a card number as a gateway sends it: 12 to 19 characters, each a
    // digit or a mask character ("*", "X", "x"). A gateway that echoes an encrypted card block
    // sends something else, which is never shown, printed or stored as the card number.
    static bool isCardNumber(const QString &text);
};

// Fills the local tags of the lines in place, fits every line to 38 columns and appends the
// "DOC TEF" and version lines; returns the lines. The product may be null (no label then).
TARVEXPAYMENT_EXPORT QStringList replaceReceiptTags(QStringList &lines, const GatewayDataContracts::Charge &charge,
                                                    const TmsDataContracts::Product *product);

} // namespace tarvex
