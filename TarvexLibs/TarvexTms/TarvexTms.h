#pragma once

#include "TarvexTms/tarvextms_export.h"

#include "TarvexTms/ITms.h"
#include "TarvexTms/TmsDataContracts/CheckoutContracts.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"
#include "TarvexTms/TmsDataContracts/StatisticsContracts.h"

#include <memory>

namespace tarvex {

class HttpTokenManager;

// The REST client of the terminal-management service. Each operation sends one request to the
// service's base URL (the EMV tables up to three) on the caller's thread and returns the answer
// contract. The activation routes and, before the terminal holds tokens, the update check are
// signed; the others carry the bearer token and renew it once on HTTP 401.
//
// A successful activation stores the token pair, "checkoutId" and "partnerapptoken", and sets
// the checkout-id identity header; construction restores both identity headers from the
// configuration, so a restarted program keeps the identity of its last activation.
class TARVEXTMS_EXPORT TarvexTms : public ITms
{
public:
    static constexpr int defaultTablesTimeoutMs = 240000;
    static constexpr int defaultTablesAttempts = 3;

    explicit TarvexTms(std::shared_ptr<HttpTokenManager> tokenManager);
    ~TarvexTms() override;

    TmsDataContracts::CreateCheckoutActivationMfaResponse
    createCheckoutActivationMfa(const TmsDataContracts::CreateCheckoutActivationMfaRequest &request) override;
    TmsDataContracts::ActivationResponse
    validateCheckoutActivationMfa(const TmsDataContracts::ActivationRequest &request) override;
    TmsDataContracts::ActivationResponse activateTerminal(const TmsDataContracts::ActivationRequest &request) override;
    TmsDataContracts::ActivationResponse getMerchant() override;
    Models::AbstractResponseModel deactivateTerminal() const override;
    TmsDataContracts::EmvTablesResponse getTables(const TmsDataContracts::EmvTablesRequest &request) override;
    TmsDataContracts::StatisticsResponse pushStatistics(const TmsDataContracts::StatisticsRequest &request) override;
    TmsDataContracts::UpdateResponse checkForUpdate(const TmsDataContracts::UpdateRequest &request) override;
    TmsDataContracts::DownloadAssetsResponse
    downloadAssets(const TmsDataContracts::DownloadAssetsRequest &request) override;
    // Posts to the address the merchant's conditions name. Only an https address with a host is
    // accepted; any other comes back unsent, with success false and error -1969.
    Models::AbstractResponseModel sendMetadata(const TmsDataContracts::MetadataRequest &request) override;
    // The checkout id travels as one path segment, percent-encoded.
    TmsDataContracts::CheckoutResponse checkActivation(const QString &checkoutId) override;

    // The EMV tables request: its transfer time-out and how many times a request that fails
    // in transport is sent. Tests shorten them.
    void setTablesRequestTimeout(int milliseconds);
    void setTablesRequestAttempts(int attempts);

private:
    // Stores a successful activation answer.
    void storeActivation(const TmsDataContracts::ActivationResponse &answer);

    std::shared_ptr<HttpTokenManager> m_tokenManager;
    int m_tablesTimeoutMs = defaultTablesTimeoutMs;
    int m_tablesAttempts = defaultTablesAttempts;
};

} // namespace tarvex
