/*
 * Turns service answers for the SMS-code step, the checkout state, the assets and the update check
 * into contract objects, and writes the update request as JSON. Each reader fills the shared base
 * model first and then its own members. Members read with value() fall back to a default when
 * absent, while those read with at() make the reader throw. The file-local helpers map
 * architecture names and status words to their numbers.
 */
#include "TarvexTms/TmsDataContracts/CheckoutContracts.h"

#include "TarvexCommon/Json/JsonWordTable.h"
#include "TarvexCommon/Json/TextJson.h"
#include "TarvexTms/TmsDataContracts/JsonReading.h"

#include <QSysInfo>

#include <nlohmann/json.hpp>

namespace tarvex::TmsDataContracts {

namespace {

int processorOf(const QString &architecture)
{
    if (architecture == QLatin1String("x86_64"))
        return 1;
    if (architecture == QLatin1String("arm"))
        return 2;
    if (architecture == QLatin1String("arm64"))
        return 3;
    return 0; // "i386" and anything unknown
}

Json::WordTable checkoutStatusWords()
{
    // Static storage keeps the rows alive after the function returns.
    static constexpr Json::WordRow rows[] = {
        Json::WordRow::string(CheckoutStatusEnum::UNDEFINED, "Undefined"),
        Json::WordRow::string(CheckoutStatusEnum::ACTIVE, "Active"),
        Json::WordRow::string(CheckoutStatusEnum::DEACTIVATED_BY_TIME, "DeactivatedByTime"),
        Json::WordRow::string(CheckoutStatusEnum::DEACTIVATED_BY_REQUEST, "DeactivatedByRequest"),
    };
    return rows;
}

} // namespace

// Defining the destructors here rather than in the header gives each class's vtable one home where
// the ABI uses key functions.
CreateCheckoutActivationMfaResponse::~CreateCheckoutActivationMfaResponse() = default;
CheckoutResponse::~CheckoutResponse() = default;
DownloadAssetsResponse::~DownloadAssetsResponse() = default;
UpdateResponse::~UpdateResponse() = default;

// The build's architecture counts, not the machine's: an i386 program on 64-bit Windows still
// sends 0.
UpdateRequest::UpdateRequest()
    : processor(processorOf(QSysInfo::buildCpuArchitecture()))
{
}

void from_json(const nlohmann::json &j, CreateCheckoutActivationMfaResponse &response)
{
    // The cast selects the base model's reader; passing the derived type would call this same
    // function again without end.
    nlohmann::from_json(j, static_cast<Models::AbstractResponseModel &>(response));
    response.mfaToken = j.value("mfaToken", QString());
    // A text that is no date (or null) gives an invalid date and time, not an error.
    response.mfaExpirationUtc = QDateTime::fromString(j.at("mfaExpirationUtc").get<QString>(), Qt::ISODateWithMs);
}

void from_json(const nlohmann::json &j, CheckoutResponse &response)
{
    nlohmann::from_json(j, static_cast<Models::AbstractResponseModel &>(response));
    // An answer without "checkout" throws, whereas a checkout without "status" reads as UNDEFINED.
    const nlohmann::json *status = JsonRead::findMember(j.at("checkout"), "status");
    response.status = status ? static_cast<CheckoutStatusEnum::CODE>(Json::readWord(*status, checkoutStatusWords()))
                             : CheckoutStatusEnum::UNDEFINED;
}

void from_json(const nlohmann::json &j, DownloadAssetsResponse &response)
{
    nlohmann::from_json(j, static_cast<Models::AbstractResponseModel &>(response));
    // Clearing first keeps a reused response from mixing old assets with new; absent or null
    // "assets" then leaves the list empty.
    response.assets.clear();
    if (const nlohmann::json *assets = JsonRead::findNonNull(j, "assets")) {
        JsonRead::forEachElement(*assets, [&response](const nlohmann::json &element) {
            Asset asset;
            // An element lacking one of these three keys throws, ending the whole read.
            asset.name = element.at("name").get<QString>();
            asset.content = element.at("content").get<QString>();
            asset.checksum = element.at("checksum").get<QString>();
            response.assets.append(asset);
        });
    }
}

void to_json(nlohmann::json &j, const UpdateRequest &request)
{
    j = nlohmann::json::object();
    j["puk"] = request.puk;
    j["currentVersion"] = request.currentVersion;
    j["platform"] = request.platform;
    j["processor"] = request.processor;
}

// The offer is read under the members' own names; without them the updater would never learn
// of a package.
void from_json(const nlohmann::json &j, UpdateResponse &response)
{
    nlohmann::from_json(j, static_cast<Models::AbstractResponseModel &>(response));
    // With no offer in the answer, both texts stay empty and downgrading stays off.
    response.allowDowngrade = j.value("allowDowngrade", false);
    response.version = j.value("version", QString());
    response.packageUrl = j.value("packageUrl", QString());
}

} // namespace tarvex::TmsDataContracts
