/*
 * Builds the answer to the payment library's initialisation and turns it into JSON. The merchant
 * part is copied from a TMS record, and the host part is read from Qt's application and system
 * queries. Writing an InitResponse starts with the base model's members, then adds its own and
 * hands the merchant and host parts to the to_json overloads here.
 */
#include "TarvexPayment/Model/DataContracts/Lib/InitContracts.h"

#include "TarvexTms/TmsDataContracts/ActivationContracts.h"

#include "TarvexCommon/Json/EnumJson.h"
#include "TarvexCommon/Json/TextJson.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <nlohmann/json.hpp>

namespace tarvex::LibDataContracts {

using nlohmann::json;

MerchantInfo::MerchantInfo(const std::shared_ptr<TmsDataContracts::Merchant> &merchant)
{
    if (!merchant)
        return;
    id = merchant->id;
    merchantDocument = merchant->cnpj;
    fantasyName = merchant->fantasyName;
    isActive = merchant->isActive;
    // Repeated acquirers are not merged: two settings for one acquirer give two entries.
    for (const auto &setting : merchant->acquirerSettings)
        acquirers.append(setting.acquirer);
}

// Runs whenever an InitResponse is default-constructed, because hostInfo is a member, so the
// application version must be set before then to appear.
HostInfo::HostInfo()
    : applicationVersion(QCoreApplication::applicationVersion())
    , kernelType(QSysInfo::kernelType())
    , kernelVersion(QSysInfo::kernelVersion())
    , osType(QSysInfo::productType())
    , osVersion(QSysInfo::productVersion())
{
    const QByteArray id = QSysInfo::machineUniqueId();
    // Cuts at the first NUL byte, if there is one, so that no terminator ends up in the text; an
    // empty id stays empty.
    const qsizetype end = id.indexOf('\0');
    machineUniqueId = QString::fromLatin1(end < 0 ? id : id.left(end));
}

InitResponse::~InitResponse() = default;

void to_json(json &j, const MerchantInfo &merchant)
{
    j = json::object();
    j["id"] = merchant.id;
    j["merchantDocument"] = merchant.merchantDocument;
    j["fantasyName"] = merchant.fantasyName;
    j["isActive"] = merchant.isActive;
    // Starting from an array makes a merchant without acquirers give [] and not null.
    json acquirers = json::array();
    for (AcquirerEnum::CODE acquirer : merchant.acquirers)
        acquirers.push_back(acquirer);
    j["acquirers"] = std::move(acquirers);
}

void to_json(json &j, const HostInfo &host)
{
    j = json::object();
    j["applicationVersion"] = host.applicationVersion;
    j["kernelType"] = host.kernelType;
    j["kernelVersion"] = host.kernelVersion;
    j["osType"] = host.osType;
    j["osVersion"] = host.osVersion;
    j["machineUniqueId"] = host.machineUniqueId;
}

void to_json(json &j, const InitResponse &response)
{
    Models::to_json(j, static_cast<const Models::AbstractResponseModel &>(response));
    j["merchantInfo"] = response.merchantInfo ? json(*response.merchantInfo) : json(nullptr);
    j["terminalInfo"] = response.terminalInfo ? json(*response.terminalInfo) : json(nullptr);
    json brands = json::array();
    // The set yields ascending codes without duplicates.
    for (CardBrandEnum::CODE brand : response.availableBrands)
        brands.push_back(brand);
    j["availableBrands"] = std::move(brands);
    j["hostInfo"] = response.hostInfo;
}

} // namespace tarvex::LibDataContracts
