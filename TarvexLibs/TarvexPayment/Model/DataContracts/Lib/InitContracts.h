#pragma once

#include "TarvexPayment/Model/DataContracts/Lib/TerminalInfo.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/CardBrandEnum.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <set>

namespace tarvex {

namespace TmsDataContracts {
struct Merchant;
}

namespace LibDataContracts {

// The host's initialisation data: its identity, the activation, the PIN pad to connect and the
// PIN pad's texts. Filled by the host; the library does not read it from JSON.
struct InitRequest
{
    QString applicationToken;
    QString applicationName;
    QString applicationVersion;
    QString activationCode;
    QString administrativePassword;
    // Selects activation by SMS code (the activation code is then the SMS code).
    QString mfaToken;
    bool enableUserInput = false;
    bool contactless = false;
    // Only the first entry is used.
    QStringList pinpadPortName;
    // Only the first entry is used; a non-empty list wins over the port names.
    QStringList pinpadBluetoothAddress;
    QString approvedMessage;
    QString declinedMessage;
    QString initializationMessage;
    QString mainMessage;
    QString processingMessage;
};

// The merchant as the hosts see it.
struct TARVEXPAYMENT_EXPORT MerchantInfo
{
    MerchantInfo() = default;
    // An empty record gives empty texts, inactive and no acquirers.
    explicit MerchantInfo(const std::shared_ptr<TmsDataContracts::Merchant> &merchant);

    QString id;
    // The CNPJ.
    QString merchantDocument;
    QString fantasyName;
    bool isActive = false;
    // Every acquirer of the merchant's acquirer settings, active or not, in order.
    QList<AcquirerEnum::CODE> acquirers;
};

// The host computer and application.
struct TARVEXPAYMENT_EXPORT HostInfo
{
    // Fills the texts from the running process and system.
    HostInfo();

    QString applicationVersion;
    QString kernelType;
    QString kernelVersion;
    QString osType;
    QString osVersion;
    QString machineUniqueId;
};

// The outcome of the payment library's initialisation.
class TARVEXPAYMENT_EXPORT InitResponse : public Models::AbstractResponseModel
{
public:
    InitResponse() = default;
    InitResponse(const InitResponse &) = default;
    InitResponse(InitResponse &&) = default;
    InitResponse &operator=(const InitResponse &) = default;
    InitResponse &operator=(InitResponse &&) = default;
    ~InitResponse() override;

    std::shared_ptr<MerchantInfo> merchantInfo;
    std::shared_ptr<Models::TerminalInfo> terminalInfo;
    // Card brands of the terminal's products.
    std::set<CardBrandEnum::CODE> availableBrands;
    HostInfo hostInfo;
};

TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const MerchantInfo &merchant);
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const HostInfo &host);
// The envelope, "merchantInfo" and "terminalInfo" (null when empty), "availableBrands" (brand
// words) and "hostInfo".
TARVEXPAYMENT_EXPORT void to_json(nlohmann::json &json, const InitResponse &response);

} // namespace LibDataContracts
} // namespace tarvex
