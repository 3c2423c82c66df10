#pragma once

#include "TarvexTms/tarvextms_export.h"

#include "TarvexTms/ITms.h"
#include "TarvexTms/TmsDataContracts/CheckoutContracts.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"
#include "TarvexTms/TmsDataContracts/StatisticsContracts.h"

#include <QByteArray>
#include <QList>

namespace tarvex {

// A terminal-management client that answers from memory, so the payment library and the user
// interface can run without the service. It starts with a canned activation answer (a sample
// merchant at the acquirer "Simulator") and canned EMV tables; pushStatistics plays queued
// answers; every other operation gives a fixed answer. A deactivation succeeds, and the
// activation code activates the terminal again afterwards.
//
// The activation code it accepts is nine times the digit 7. Not thread-safe: one simulator is
// used from one thread at a time.
class TARVEXTMS_EXPORT TmsSimulator : public ITms
{
public:
    TmsSimulator();
    ~TmsSimulator() override;

    TmsDataContracts::CreateCheckoutActivationMfaResponse
    createCheckoutActivationMfa(const TmsDataContracts::CreateCheckoutActivationMfaRequest &request) override;
    TmsDataContracts::ActivationResponse
    validateCheckoutActivationMfa(const TmsDataContracts::ActivationRequest &request) override;
    // With the simulator's code: the held activation answer with a placeholder CNPJ and two
    // placeholder tokens. With any other code: success false and no merchant.
    TmsDataContracts::ActivationResponse activateTerminal(const TmsDataContracts::ActivationRequest &request) override;
    TmsDataContracts::ActivationResponse getMerchant() override;
    Models::AbstractResponseModel deactivateTerminal() const override;
    TmsDataContracts::EmvTablesResponse getTables(const TmsDataContracts::EmvTablesRequest &request) override;
    TmsDataContracts::StatisticsResponse pushStatistics(const TmsDataContracts::StatisticsRequest &request) override;
    TmsDataContracts::UpdateResponse checkForUpdate(const TmsDataContracts::UpdateRequest &request) override;
    TmsDataContracts::DownloadAssetsResponse
    downloadAssets(const TmsDataContracts::DownloadAssetsRequest &request) override;
    Models::AbstractResponseModel sendMetadata(const TmsDataContracts::MetadataRequest &request) override;
    TmsDataContracts::CheckoutResponse checkActivation(const QString &checkoutId) override;

    // How long getTables, getMerchant and activateTerminal block before answering.
    void setDelayMs(int delayMs);
    void setGetTablesShouldSucceed(bool succeed);
    void addPushStatisticsResponse(const TmsDataContracts::StatisticsResponse &response);
    // Held as the answer's JSON, so the trace key and the administrator-password fields are
    // not kept.
    void setActivationResponse(const TmsDataContracts::ActivationResponse &response);
    TmsDataContracts::ActivationResponse getActivationResponse() const;
    void setEmvTablesResponse(const TmsDataContracts::EmvTablesResponse &response);
    // Reads the tables from their JSON text; a text that does not read throws the JSON
    // library's error and leaves the held tables as they were.
    void setEmvTablesResponse(const QByteArray &json);
    // The public half (PEM) of the card key the terminal is to encrypt card data under: from now
    // on a successful tables answer carries it as its "cardEncryptionKey", whatever tables are
    // set. Empty: the tables' own key is answered again.
    void setCardEncryptionKey(const QString &publicKeyPem);

private:
    void delay() const;

    int m_delayMs = 0;
    QByteArray m_activationResponse;
    QList<TmsDataContracts::StatisticsResponse> m_pushStatisticsResponses;
    bool m_getTablesShouldSucceed = true;
    TmsDataContracts::EmvTablesResponse m_emvTablesResponse;
    QString m_cardEncryptionKey;
};

} // namespace tarvex
