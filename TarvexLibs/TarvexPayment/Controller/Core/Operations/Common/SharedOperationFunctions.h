#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/CvvMissingReason.h"
#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"
#include "TarvexCommon/Enums/PaymentType.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvex {

class IPaymentDevice;

// The questions every payment step asks the cardholder on the PIN pad: a typed value, a menu
// choice, the security code (or why there is none) and the choice of credit, debit or voucher.
// Each function sends one command, checks the answer and returns the value or throws: the PIN
// pad's refusal as its AbecsResult, a bad length or a choice out of range as AbecsResult 13.
// Stateless; runs on the caller's thread, which blocks until the PIN pad (or the host) answers.
// What the cardholder types is never logged.
class TARVEXPAYMENT_EXPORT SharedOperationFunctions
{
public:
    // One typed value. Unset members take the prompt's own defaults.
    struct getTextualClearDataRequest
    {
        GetClearDataMessageIndex::CODE messageIndex = GetClearDataMessageIndex::UNDEFINED;
        std::optional<quint8> minSize;
        std::optional<quint8> maxSize;
        std::optional<quint8> timeout;
        std::optional<bool> alphaNumEnabled;
        QString description;
        QString title;
    };

    static QString getTextualClearData(IPaymentDevice &device, const getTextualClearDataRequest &request);
    // A typed number. Without a minimum (or with 0) an empty entry is no value; any other entry
    // must be all decimal digits and fit 64 bits.
    static std::optional<quint64> getNaturalClearData(IPaymentDevice &device, GetClearDataMessageIndex::CODE index,
                                                      std::optional<quint8> minSize = std::nullopt,
                                                      std::optional<quint8> maxSize = std::nullopt,
                                                      std::optional<quint8> timeout = std::nullopt,
                                                      const QString &description = QString(),
                                                      const QString &title = QString());
    // The chosen option, counted from 1.
    static int getMenuSelection(IPaymentDevice &device, const QString &title, const QStringList &options,
                                std::optional<quint8> timeout, bool forceCallback);
    // Fills `cvv`; when the code is optional and the cardholder gives none, asks why and fills
    // `reason` instead.
    static void getCvv(IPaymentDevice &device, bool cvvOptional, QString &cvv, CvvMissingReason::CODE &reason,
                       std::optional<quint8> maxSize = std::nullopt);
    // Credit, debit or voucher, offered in that order among the allowed types.
    static PaymentType::CODE showApplicationSelection(IPaymentDevice &device,
                                                      const QList<PaymentType::CODE> &allowedTypes);
};

} // namespace tarvex
