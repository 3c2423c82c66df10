#pragma once

// The usage report the terminal sends to the terminal-management service per acquirer, and the
// service's answer. The report is only written, the answer only read.

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"
#include "TarvexTms/tarvextms_export.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace tarvex {

// Occasion of a statistics report.
class OperationIdentifierType
{
public:
    enum CODE : int {
        UNDEFINED = 0,
        SHIFT_TURN = 1,
        CHECKOUT_TEF_RESTARTED = 2,
        PINPAD = 3,
    };
};

namespace TmsDataContracts {

struct Capabilities
{
    // The PIN pad reads contactless cards.
    bool supportsCtls = false;
    // Display type as the PIN pad's terminal information reports it.
    qint8 displayType = 0;
};

struct StatisticsRequest
{
    AcquirerEnum::CODE acquirerId = AcquirerEnum::UNDEFINED;
    OperationIdentifierType::CODE operationIdentifier = OperationIdentifierType::UNDEFINED;
    DeviceType::CODE source = DeviceType::Pinpad;
    QString macAddress;
    QString tefVersion;
    QString checkoutModel;
    QString pinpadModel;
    QString pinpadAppVersion;
    QString abecsVersion;
    QString checkOutId;
    QString terminalSerialNumber;
    QString osCheckoutVersion;
    QString clientVersion;
    QString kernelVersionIcc;
    QString kernelVersionContactless;
    QString kernelVersionEmvCtlsPayPassMasterCard;
    QString kernelVersionEmvCtlsPayWaveVisa;
    QString kernelVersionEmvCtlsAmericanExpress;
    QString kernelVersionEmvCtlsDiscover;
    QString kernelVersionEmvCtlsPure;
    QString kernelVersionEmvCtlsJcb;
    QString kernelVersionEmvCtlsUnionPayQuickPass;
    QString kernelVersionEmvCtlsInteracFlash;
    // The counters of the acquirer's "Statistics" row since the last report.
    quint64 totalMagneticCardReadings = 0;
    quint64 totalIccInserted = 0;
    quint64 totalContactlessEmvInserted = 0;
    quint64 totalTransactionsDeniedOffline = 0;
    quint64 totalTransactionsInitiated = 0;
    quint64 totalTransactionsCompleted = 0;
    quint64 totalReversals = 0;
    quint64 totalCredit = 0;
    quint64 totalDebit = 0;
    quint64 totalCancelations = 0;
    quint64 totalPreAuthorizations = 0;
    quint64 totalVoucher = 0;
    Capabilities capabilities;
};

struct TARVEXTMS_EXPORT StatisticsResponse : public Models::AbstractResponseModel
{
    // The service asks the terminal to fetch its EMV tables again.
    bool needEmvTableUpdate = false;

    StatisticsResponse() = default;
    StatisticsResponse(const StatisticsResponse &) = default;
    StatisticsResponse(StatisticsResponse &&) = default;
    StatisticsResponse &operator=(const StatisticsResponse &) = default;
    StatisticsResponse &operator=(StatisticsResponse &&) = default;
    ~StatisticsResponse() override;
};

TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const Capabilities &capabilities);
TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const StatisticsRequest &request);
TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, StatisticsResponse &response);

} // namespace TmsDataContracts
} // namespace tarvex
