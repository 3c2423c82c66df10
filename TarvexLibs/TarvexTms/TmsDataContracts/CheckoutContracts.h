#pragma once

// The smaller contracts of the terminal-management client: the SMS-code step of an activation,
// the checkout state, the merchant assets, the metadata post and the update check.

#include "TarvexCommon/Models/AbstractResponseModel.h"
#include "TarvexTms/tarvextms_export.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace tarvex {

// State of the terminal's checkout at the service.
class CheckoutStatusEnum
{
public:
    enum CODE : int {
        UNDEFINED = 0,
        ACTIVE = 1,
        DEACTIVATED_BY_TIME = 2,
        DEACTIVATED_BY_REQUEST = 3,
    };
};

namespace TmsDataContracts {

// Asks the service to send an activation code by SMS.
struct CreateCheckoutActivationMfaRequest
{
    // The merchant's CPF or CNPJ as the operator typed it.
    QString merchantDocument;
    // The phone number the code is sent to.
    QString partnerSupportPhone;
};

struct TARVEXTMS_EXPORT CreateCheckoutActivationMfaResponse : public Models::AbstractResponseModel
{
    // Token of this SMS request; the activation by SMS code passes it as its id.
    QString mfaToken;
    // When the SMS code expires; invalid when the service sent no readable date.
    QDateTime mfaExpirationUtc;

    CreateCheckoutActivationMfaResponse() = default;
    CreateCheckoutActivationMfaResponse(const CreateCheckoutActivationMfaResponse &) = default;
    CreateCheckoutActivationMfaResponse(CreateCheckoutActivationMfaResponse &&) = default;
    CreateCheckoutActivationMfaResponse &operator=(const CreateCheckoutActivationMfaResponse &) = default;
    CreateCheckoutActivationMfaResponse &operator=(CreateCheckoutActivationMfaResponse &&) = default;
    ~CreateCheckoutActivationMfaResponse() override;
};

struct TARVEXTMS_EXPORT CheckoutResponse : public Models::AbstractResponseModel
{
    CheckoutStatusEnum::CODE status = CheckoutStatusEnum::UNDEFINED;

    CheckoutResponse() = default;
    CheckoutResponse(const CheckoutResponse &) = default;
    CheckoutResponse(CheckoutResponse &&) = default;
    CheckoutResponse &operator=(const CheckoutResponse &) = default;
    CheckoutResponse &operator=(CheckoutResponse &&) = default;
    ~CheckoutResponse() override;
};

// A merchant file (logo, images) kept by the terminal.
struct Asset
{
    // The file name exactly as the service sent it. It comes from outside: whoever writes the
    // file reduces it to a safe base name first.
    QString name;
    // The file's data as Base64 text.
    QString content;
    QString checksum;

    bool operator==(const Asset &) const = default;
};

// The assets the terminal holds; only their names and checksums are sent.
struct DownloadAssetsRequest
{
    QList<Asset> assets;
};

struct TARVEXTMS_EXPORT DownloadAssetsResponse : public Models::AbstractResponseModel
{
    QList<Asset> assets;

    DownloadAssetsResponse() = default;
    DownloadAssetsResponse(const DownloadAssetsResponse &) = default;
    DownloadAssetsResponse(DownloadAssetsResponse &&) = default;
    DownloadAssetsResponse &operator=(const DownloadAssetsResponse &) = default;
    DownloadAssetsResponse &operator=(DownloadAssetsResponse &&) = default;
    ~DownloadAssetsResponse() override;
};

// Answers collected before a payment, posted to the URL the merchant's conditions name.
struct MetadataRequest
{
    QHash<QString, QString> metadata;
    QString url;
};

struct TARVEXTMS_EXPORT UpdateRequest
{
    // The terminal's update signature key.
    QString puk;
    // The application version now running.
    QString currentVersion;
    int platform = 1;
    // From the architecture the program was built for: i386 0, x86_64 1, arm 2, arm64 3.
    int processor = 0;

    UpdateRequest();
};

struct TARVEXTMS_EXPORT UpdateResponse : public Models::AbstractResponseModel
{
    // A version lower than the running one is still to be installed.
    bool allowDowngrade = false;
    // The version offered.
    QString version;
    // Where the offered package is downloaded from.
    QString packageUrl;

    UpdateResponse() = default;
    UpdateResponse(const UpdateResponse &) = default;
    UpdateResponse(UpdateResponse &&) = default;
    UpdateResponse &operator=(const UpdateResponse &) = default;
    UpdateResponse &operator=(UpdateResponse &&) = default;
    ~UpdateResponse() override;
};

TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, CreateCheckoutActivationMfaResponse &response);
TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, CheckoutResponse &response);
TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, DownloadAssetsResponse &response);
TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const UpdateRequest &request);
TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, UpdateResponse &response);

} // namespace TmsDataContracts
} // namespace tarvex
