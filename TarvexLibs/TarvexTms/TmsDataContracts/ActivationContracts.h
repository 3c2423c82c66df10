#pragma once

// The contracts of a terminal's activation: the request with its JSON body, and the answer with
// the merchant record (acquirer settings, tax plans, profile).
//
// Header-only: the network library's token manager rebuilds the stored activation body and
// re-activates the terminal through ITms, and that library does not link TarvexTms. Every
// library that includes this header compiles the same inline readers and writers.

#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Enums/DeviceType.h"
#include "TarvexCommon/Enums/EncryptionKeyTypeEnum.h"
#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/TextJson.h"
#include "TarvexCommon/Models/AbstractResponseModel.h"
#include "TarvexTms/TmsDataContracts/JsonReading.h"
#include "TarvexTms/TmsDataContracts/PrePaymentConditions.h"
#include "TarvexTms/TmsDataContracts/TaxPlanContracts.h"

#include <QString>
#include <QSysInfo>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace tarvex::TmsDataContracts {

// EMV kernel versions reported by the PIN pad.
struct KernelVersions
{
    QString emvKernelVersion;
    QString contactlessEmvKernelVersion;
    QString amexContactlessEmvKernelVersion;
    QString discoverEloContactlessEmvKernelVersion;
    QString masterCardContactlessEmvKernelVersion;
    QString pureContactlessEmvKernelVersion;
    QString visaContactlessEmvKernelVersion;

    bool operator==(const KernelVersions &) const = default;
};

// A key family loaded in the PIN pad and the acquirers whose keys sit in it.
struct EncryptionKeyInfo
{
    EncryptionKeyTypeEnum::CODE encryptionType = EncryptionKeyTypeEnum::UNDEFINED;
    std::vector<AcquirerEnum::CODE> acquirers;

    bool operator==(const EncryptionKeyInfo &) const = default;
};

// The JSON body of an activation. The payment library stores it under "activationRequest"; the
// token manager reads it back to re-activate the terminal.
struct ActivationRequestBodyContract
{
    std::vector<EncryptionKeyInfo> encryptionKeys;
    KernelVersions kernelVersions;
    // Identifier of the computer.
    QString deviceId;
    QString os;
    QString osVersion;
    // A key text; the system sends it empty.
    QString puk;

    ActivationRequestBodyContract()
        : deviceId(QString::fromLatin1(QSysInfo::machineUniqueId().constData())),
          os(QSysInfo::kernelType()),
          osVersion(QSysInfo::kernelVersion())
    {
    }

    bool operator==(const ActivationRequestBodyContract &) const = default;
};

// Input of an activation by code or by SMS code; not serialised as a whole.
struct ActivationRequest
{
    // The activation code, or the code received by SMS.
    QString code;
    // The MFA token of the SMS request; empty for an activation by code.
    QString id;
    QString partnerAppToken;
    QString partnerAppVersion;
    QString partnerAppName;
    QString terminalSerialNumber;
    QString terminalManufacturer;
    DeviceType::CODE source = DeviceType::Pinpad;
    QString terminalModel;
    ActivationRequestBodyContract body;
};

struct AcquirerSetting
{
    AcquirerEnum::CODE acquirer = AcquirerEnum::UNDEFINED;
    QString merchantIdOnAcquirer;
    bool isActive = false;

    bool operator==(const AcquirerSetting &) const = default;
};

// Look of the terminal's user interface.
struct Customization
{
    QString primaryColor;
    QString secondaryColor;
    QString hostName;

    bool operator==(const Customization &) const = default;
};

struct Profile
{
    std::optional<PrePaymentConditions> prePaymentConditions;
    std::optional<Customization> customization;

    bool operator==(const Profile &) const = default;
};

struct Merchant
{
    QString id;
    QString cnpj;
    QString activationCode;
    QString fantasyName;
    bool isActive = false;
    // Only the settings in force: inactive ones are dropped while reading.
    std::vector<AcquirerSetting> acquirerSettings;
    std::vector<TaxPlan> taxPlans;
    std::optional<Profile> profile;

    bool operator==(const Merchant &) const = default;
};

// Answer of an activation and of the merchant query. A copy shares its merchant record with the
// answer it was copied from.
struct ActivationResponse : public Models::AbstractResponseModel
{
    // Set when the answer carries a merchant, which is what makes an activation successful.
    std::shared_ptr<Merchant> merchant;
    QString newAdminPassword;
    bool resetAdminPassword = false;
    QString accessToken;
    QString refreshToken;
    QString checkoutId;

    ActivationResponse() = default;
    ActivationResponse(const ActivationResponse &) = default;
    ActivationResponse(ActivationResponse &&) = default;
    ActivationResponse &operator=(const ActivationResponse &) = default;
    ActivationResponse &operator=(ActivationResponse &&) = default;
    ~ActivationResponse() override = default;
};

// ---- KernelVersions ---------------------------------------------------------------------------

inline void from_json(const nlohmann::json &j, KernelVersions &versions)
{
    versions.emvKernelVersion = j.value("emvKernelVersion", QString());
    versions.contactlessEmvKernelVersion = j.value("contactlessEmvKernelVersion", QString());
    versions.amexContactlessEmvKernelVersion = j.value("amexContactlessEmvKernelVersion", QString());
    versions.discoverEloContactlessEmvKernelVersion =
        j.value("discoverEloContactlessEmvKernelVersion", QString());
    versions.masterCardContactlessEmvKernelVersion =
        j.value("masterCardContactlessEmvKernelVersion", QString());
    versions.pureContactlessEmvKernelVersion = j.value("pureContactlessEmvKernelVersion", QString());
    versions.visaContactlessEmvKernelVersion = j.value("visaContactlessEmvKernelVersion", QString());
}

inline void to_json(nlohmann::json &j, const KernelVersions &versions)
{
    j = nlohmann::json::object();
    j["emvKernelVersion"] = versions.emvKernelVersion;
    j["contactlessEmvKernelVersion"] = versions.contactlessEmvKernelVersion;
    j["amexContactlessEmvKernelVersion"] = versions.amexContactlessEmvKernelVersion;
    j["discoverEloContactlessEmvKernelVersion"] = versions.discoverEloContactlessEmvKernelVersion;
    j["masterCardContactlessEmvKernelVersion"] = versions.masterCardContactlessEmvKernelVersion;
    j["pureContactlessEmvKernelVersion"] = versions.pureContactlessEmvKernelVersion;
    j["visaContactlessEmvKernelVersion"] = versions.visaContactlessEmvKernelVersion;
}

// ---- EncryptionKeyInfo (written here; read as part of the activation body) ---------------------

inline void to_json(nlohmann::json &j, const EncryptionKeyInfo &info)
{
    j = nlohmann::json::object();
    j["encryptionType"] = info.encryptionType;
    nlohmann::json acquirers = nlohmann::json::array();
    for (AcquirerEnum::CODE acquirer : info.acquirers)
        acquirers.push_back(acquirer);
    j["acquirers"] = std::move(acquirers);
}

namespace ActivationDetail {

inline EncryptionKeyInfo readEncryptionKeyInfo(const nlohmann::json &j)
{
    EncryptionKeyInfo info;
    info.encryptionType = j.value("encryptionType", EncryptionKeyTypeEnum::UNDEFINED);
    JsonRead::forEachElement(j.at("acquirers"), [&info](const nlohmann::json &acquirer) {
        info.acquirers.push_back(acquirer.get<AcquirerEnum::CODE>());
    });
    return info;
}

} // namespace ActivationDetail

// ---- ActivationRequestBodyContract -------------------------------------------------------------

inline void from_json(const nlohmann::json &j, ActivationRequestBodyContract &body)
{
    body.encryptionKeys.clear();
    JsonRead::forEachElement(j.at("encryptionKeys"), [&body](const nlohmann::json &element) {
        body.encryptionKeys.push_back(ActivationDetail::readEncryptionKeyInfo(element));
    });
    from_json(j.at("kernelVersions"), body.kernelVersions);
    body.deviceId = j.value("deviceId", QString());
    body.os = j.value("os", QString());
    body.osVersion = j.value("osVersion", QString());
    body.puk = j.value("puk", QString());
}

inline void to_json(nlohmann::json &j, const ActivationRequestBodyContract &body)
{
    j = nlohmann::json::object();
    nlohmann::json keys = nlohmann::json::array();
    for (const EncryptionKeyInfo &info : body.encryptionKeys)
        keys.push_back(info);
    j["encryptionKeys"] = std::move(keys);
    j["kernelVersions"] = body.kernelVersions;
    j["deviceId"] = body.deviceId;
    j["os"] = body.os;
    j["osVersion"] = body.osVersion;
    j["puk"] = body.puk;
}

// ---- AcquirerSetting ---------------------------------------------------------------------------

inline void from_json(const nlohmann::json &j, AcquirerSetting &setting)
{
    setting.acquirer = j.at("acquirer").get<AcquirerEnum::CODE>();
    setting.merchantIdOnAcquirer = j.value("merchantIdOnAcquirer", QString());
    setting.isActive = j.value("isActive", false);
}

inline void to_json(nlohmann::json &j, const AcquirerSetting &setting)
{
    j = nlohmann::json::object();
    j["acquirer"] = setting.acquirer;
    j["merchantIdOnAcquirer"] = setting.merchantIdOnAcquirer;
    j["isActive"] = setting.isActive;
}

// ---- Customization -----------------------------------------------------------------------------

inline void from_json(const nlohmann::json &j, Customization &customization)
{
    const nlohmann::json *primary = JsonRead::findNonNull(j, "primaryColor");
    customization.primaryColor = primary ? primary->get<QString>() : QString();
    const nlohmann::json *secondary = JsonRead::findNonNull(j, "secondaryColor");
    customization.secondaryColor = secondary ? secondary->get<QString>() : QString();
    customization.hostName = j.value("hostName", QString());
}

inline void to_json(nlohmann::json &j, const Customization &customization)
{
    j = nlohmann::json::object();
    if (!customization.primaryColor.isEmpty())
        j["primaryColor"] = customization.primaryColor;
    if (!customization.secondaryColor.isEmpty())
        j["secondaryColor"] = customization.secondaryColor;
    if (!customization.hostName.isEmpty())
        j["hostName"] = customization.hostName;
}

// ---- Profile -----------------------------------------------------------------------------------

inline void from_json(const nlohmann::json &j, Profile &profile)
{
    profile.prePaymentConditions.reset();
    profile.customization.reset();
    // A profile that is not an object is an empty profile, not an error.
    if (!j.is_object())
        return;
    if (const nlohmann::json *conditions = JsonRead::findNonNull(j, "prePaymentConditions")) {
        PrePaymentConditions value;
        from_json(*conditions, value);
        profile.prePaymentConditions = std::move(value);
    }
    if (const nlohmann::json *customization = JsonRead::findNonNull(j, "customization")) {
        Customization value;
        from_json(*customization, value);
        profile.customization = std::move(value);
    }
}

inline void to_json(nlohmann::json &j, const Profile &profile)
{
    j = nlohmann::json::object();
    if (profile.prePaymentConditions)
        j["prePaymentConditions"] = *profile.prePaymentConditions;
    if (profile.customization)
        j["customization"] = *profile.customization;
}

// ---- Merchant ----------------------------------------------------------------------------------

inline void from_json(const nlohmann::json &j, Merchant &merchant)
{
    merchant.id = j.at("id").get<QString>();
    merchant.cnpj = j.at("cnpj").get<QString>();
    merchant.activationCode = j.value("activationCode", QString());
    merchant.fantasyName = j.at("fantasyName").get<QString>();
    merchant.isActive = j.value("isActive", false);

    merchant.acquirerSettings.clear();
    for (const nlohmann::json &element : JsonRead::requireArray(j.at("acquirerSettings"))) {
        AcquirerSetting setting;
        from_json(element, setting);
        if (setting.isActive)
            merchant.acquirerSettings.push_back(setting);
    }

    merchant.taxPlans.clear();
    if (const nlohmann::json *plans = JsonRead::findNonNull(j, "taxPlans")) {
        for (const nlohmann::json &element : JsonRead::requireArray(*plans)) {
            TaxPlan plan;
            from_json(element, plan);
            merchant.taxPlans.push_back(std::move(plan));
        }
    }

    merchant.profile.reset();
    if (const nlohmann::json *profile = JsonRead::findNonNull(j, "profile")) {
        Profile value;
        from_json(*profile, value);
        merchant.profile = std::move(value);
    }
}

inline void to_json(nlohmann::json &j, const Merchant &merchant)
{
    j = nlohmann::json::object();
    j["id"] = merchant.id;
    j["cnpj"] = merchant.cnpj;
    j["fantasyName"] = merchant.fantasyName;
    j["isActive"] = merchant.isActive;
    nlohmann::json settings = nlohmann::json::array();
    for (const AcquirerSetting &setting : merchant.acquirerSettings)
        settings.push_back(setting);
    j["acquirerSettings"] = std::move(settings);
    if (!merchant.taxPlans.empty())
        j["taxPlans"] = merchant.taxPlans;
    if (merchant.profile)
        j["profile"] = *merchant.profile;
    j["activationCode"] = merchant.activationCode;
}

// ---- ActivationResponse ------------------------------------------------------------------------

inline void from_json(const nlohmann::json &j, ActivationResponse &response)
{
    nlohmann::from_json(j, static_cast<Models::AbstractResponseModel &>(response));
    response.merchant.reset();
    if (const nlohmann::json *merchant = JsonRead::findNonNull(j, "merchant")) {
        auto value = std::make_shared<Merchant>();
        from_json(*merchant, *value);
        response.merchant = std::move(value);
    }
    response.newAdminPassword = j.value("newAdminPassword", QString());
    response.resetAdminPassword = j.value("resetAdminPassword", false);
    response.accessToken = j.value("accessToken", QString());
    response.refreshToken = j.value("refreshToken", QString());
    response.checkoutId = j.value("checkoutId", QString());
}

// Neither the trace key nor the administrator-password fields are written: the stored copy of
// the answer ("merchantData") must never hold an administrator password.
inline void to_json(nlohmann::json &j, const ActivationResponse &response)
{
    nlohmann::to_json(j, static_cast<const Models::AbstractResponseModel &>(response));
    j["merchant"] = response.merchant ? nlohmann::json(*response.merchant) : nlohmann::json(nullptr);
    j["accessToken"] = response.accessToken;
    j["refreshToken"] = response.refreshToken;
    j["checkoutId"] = response.checkoutId;
}

} // namespace tarvex::TmsDataContracts
