#pragma once

#include "TarvexPayment/Model/DataContracts/Lib/PaymentResultCharge.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/CardBrandEnum.h"
#include "TarvexCommon/Enums/ChargeStatus.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"

#include <QDateTime>
#include <QList>
#include <QMultiMap>
#include <QString>

#include <optional>
#include <vector>

namespace tarvex::LibDataContracts {

// The charges of a report or of the shift closing. Its JSON form belongs to the main program.
class TARVEXPAYMENT_EXPORT ReportResponse : public Models::AbstractResponseModel
{
public:
    ReportResponse() = default;
    ReportResponse(const ReportResponse &) = default;
    ReportResponse(ReportResponse &&) = default;
    ReportResponse &operator=(const ReportResponse &) = default;
    ReportResponse &operator=(ReportResponse &&) = default;
    ~ReportResponse() override;

    // The previous shift closing; set only by the closing report.
    std::optional<QDateTime> lastClosingDateTime;
    std::vector<PaymentResultCharge> charges;
    // "NONE" when no PIN pad is connected.
    QString serialNumber;
    QString merchantId;
    QString fantasyName;
};

// One payment of a summarised report.
struct SummarizedPayment
{
    QDateTime dateTime;
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    quint8 installmentNumber = 0;
    CardBrandEnum::CODE brand = CardBrandEnum::UNDEFINED;
    ChargeStatus::CODE chargeStatus = ChargeStatus::UNDEFINED;
    quint64 amount = 0;
};

// Totals of one card brand and payment type.
struct SummarizedPaymentStatistics
{
    CardBrandEnum::CODE brand = CardBrandEnum::UNDEFINED;
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    quint64 preAuthorizedCount = 0;
    quint64 authorizedCount = 0;
    quint64 canceledCount = 0;
    quint64 preAuthorizedAmount = 0;
    quint64 authorizedAmount = 0;
    quint64 canceledAmount = 0;
};

// A report grouped by card brand and payment type, with totals by charge status.
class TARVEXPAYMENT_EXPORT SummarizedReportResponse : public Models::AbstractResponseModel
{
public:
    SummarizedReportResponse() = default;
    SummarizedReportResponse(const SummarizedReportResponse &) = default;
    SummarizedReportResponse(SummarizedReportResponse &&) = default;
    SummarizedReportResponse &operator=(const SummarizedReportResponse &) = default;
    SummarizedReportResponse &operator=(SummarizedReportResponse &&) = default;
    ~SummarizedReportResponse() override;

    // Several payments per brand.
    QMultiMap<CardBrandEnum::CODE, SummarizedPayment> summaryByBrand;
    QList<SummarizedPaymentStatistics> paymentStatistics;
    quint64 authorizedAmount = 0;
    quint64 preAuthorizedAmount = 0;
    quint64 canceledAmount = 0;
    quint64 authorizedCount = 0;
    quint64 preAuthorizedCount = 0;
    quint64 canceledCount = 0;
    QString serialNumber;
    QString merchantId;
    QString fantasyName;
};

} // namespace tarvex::LibDataContracts
