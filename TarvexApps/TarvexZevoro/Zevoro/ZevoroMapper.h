#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include "TarvexZevoroFormat/ZevoroMap.h"

#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexPayment/Model/DataContracts/Lib/OperationResponses.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayRequest.h"
#include "TarvexPayment/Model/DataContracts/Lib/PayResponse.h"
#include "TarvexPayment/Model/DataContracts/Lib/PaymentResultCharge.h"
#include "TarvexPayment/Model/DataContracts/Lib/ReportContracts.h"
#include "TarvexQRCodePayment/Model/DataContracts/QRCodeResponse.h"

#include <QStringList>

namespace tarvex::zevoro {

// Turns request fields into the payment library's requests and its answers into answer fields.
// Stateless; never throws.
class TARVEXZEVORO_EXPORT ZevoroMapper
{
public:
    // The fields that refuse a sale before anything runs: 003 that is not a whole number of cents
    // in plain digits, 018 outside 0..255, 801 outside 0..3, 025 of an incremental
    // pre-authorisation or capture that is not an NSU. Empty when the request may run; otherwise
    // 009 "1" and a 030 naming the field.
    static ZevoroMap checkPayRequest(const ZevoroMap &request);
    static LibDataContracts::PayRequest toPayRequest(const ZevoroMap &request);

    static ZevoroMap fromPaymentResult(const LibDataContracts::PayResponse &payResponse, const ZevoroMap &request);
    static ZevoroMap fromQRCodePaymentResult(const QRCodeDataContracts::QRCodeResponse &response,
                                             const ZevoroMap &request);
    static ZevoroMap fromCancelationResult(const LibDataContracts::CancelResponse &response, const ZevoroMap &request);
    static ZevoroMap fromReportResult(const LibDataContracts::ReportResponse &report, const ZevoroMap &request);
    // The answer of a sale not made in place of an approved sale's answer, the sale having been
    // undone since: the request's fields it carried back, its NSU (012) and reference (027), 009
    // "1" and `text` in 030; nothing of the charge (amount, authorisation, receipts, 729).
    static ZevoroMap undoneSale(const ZevoroMap &saleAnswer, const QString &text);

    static void setReceipts(const QStringList &merchantReceipt, const QStringList &cardholderReceipt,
                            ZevoroMap &answer, bool reprint);
    static void setTransactionType(const LibDataContracts::PaymentResultCharge &charge, ZevoroMap &answer);
    static void setOperatorMessageFromPaymentResult(const LibDataContracts::PayResponse &payResponse,
                                                    ZevoroMap &answer);
    static void requestMapForResponse(ZevoroMap &answer, const ZevoroMap &request);

    static QString getBaseTransactionType(PaymentType::CODE paymentType);
    static QString getPayGoTransactionType(PaymentType::CODE paymentType);
    static QString getPayGoInstallmentType(InstallmentType::CODE installmentType);
    static QString getZevOroTransactionType(const LibDataContracts::PayResponse &payResponse);
    static QString acquirerName(AcquirerEnum::CODE acquirer);

    // The refusal of a request field: 009 "1" and 030 naming the field.
    static ZevoroMap invalidField(int field);
};

} // namespace tarvex::zevoro
