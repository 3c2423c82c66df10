#pragma once

// The client of the terminal-management service as the rest of the system holds it.
//
// Header-only, so the network library's token manager can re-activate the terminal through it
// without linking TarvexTms. The activation contracts are complete here (the token manager
// builds requests and reads answers); the other contracts are only declared and are defined,
// with their JSON readers and writers, by TarvexTms.

#include "TarvexCommon/Models/AbstractResponseModel.h"
#include "TarvexTms/TmsDataContracts/ActivationContracts.h"

#include <QString>

namespace tarvex {

namespace TmsDataContracts {
struct CreateCheckoutActivationMfaRequest;
struct CreateCheckoutActivationMfaResponse;
struct EmvTablesRequest;
struct EmvTablesResponse;
struct StatisticsRequest;
struct StatisticsResponse;
struct UpdateRequest;
struct UpdateResponse;
struct DownloadAssetsRequest;
struct DownloadAssetsResponse;
struct MetadataRequest;
struct CheckoutResponse;
} // namespace TmsDataContracts

// Every operation runs on the caller's thread and returns once the service has answered.
// Failures reported by the service come back inside the answer (its success flag and error
// list); transport failures are thrown as Exception.
class ITms
{
public:
    virtual ~ITms() = default;

    virtual TmsDataContracts::CreateCheckoutActivationMfaResponse
    createCheckoutActivationMfa(const TmsDataContracts::CreateCheckoutActivationMfaRequest &request) = 0;
    virtual TmsDataContracts::ActivationResponse
    validateCheckoutActivationMfa(const TmsDataContracts::ActivationRequest &request) = 0;
    virtual TmsDataContracts::ActivationResponse
    activateTerminal(const TmsDataContracts::ActivationRequest &request) = 0;
    virtual TmsDataContracts::ActivationResponse getMerchant() = 0;
    virtual Models::AbstractResponseModel deactivateTerminal() const = 0;
    virtual TmsDataContracts::EmvTablesResponse
    getTables(const TmsDataContracts::EmvTablesRequest &request) = 0;
    virtual TmsDataContracts::StatisticsResponse
    pushStatistics(const TmsDataContracts::StatisticsRequest &request) = 0;
    virtual TmsDataContracts::UpdateResponse
    checkForUpdate(const TmsDataContracts::UpdateRequest &request) = 0;
    virtual TmsDataContracts::DownloadAssetsResponse
    downloadAssets(const TmsDataContracts::DownloadAssetsRequest &request) = 0;
    virtual Models::AbstractResponseModel
    sendMetadata(const TmsDataContracts::MetadataRequest &request) = 0;
    virtual TmsDataContracts::CheckoutResponse checkActivation(const QString &checkoutId) = 0;
};

} // namespace tarvex
