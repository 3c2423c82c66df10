#pragma once

#include "TarvexTms/TmsDataContracts/ActivationContracts.h"
#include "TarvexTms/TmsDataContracts/EmvTablesContracts.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariantList>

namespace tarvex {

class PaymentFacadePort;

// The merchant as the screens see it ("$MerchantSettings"): fantasy name and colours, logo, card
// brands, table version, the acquirers' capabilities and the payment types the sale offers. Built
// from the stored activation and EMV-table answers and refreshed by every successful
// initialisation; the colours persist in the application settings.
class TARVEXZEVORO_EXPORT MerchantSettingsOld : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QJsonObject customization READ getCustomization NOTIFY merchantSettingsChanged)
    Q_PROPERTY(QString fantasyName READ getFantasyName NOTIFY merchantSettingsChanged)
    Q_PROPERTY(QString tableVersion READ getTableVersion NOTIFY merchantSettingsChanged)
    Q_PROPERTY(QVariantList cardBrandList READ getCardBrandList NOTIFY merchantSettingsChanged)

public:
    explicit MerchantSettingsOld(PaymentFacadePort &facade);
    ~MerchantSettingsOld() override;

    Q_INVOKABLE QString getFantasyName() const;
    Q_INVOKABLE QString getCustomLogoPath() const;
    Q_INVOKABLE QVariantList getCardBrandList() const;
    Q_INVOKABLE QString getTableVersion() const;
    Q_INVOKABLE bool issuerInstallmentSupported() const;
    Q_INVOKABLE bool preAuthorizationSupported() const;
    Q_INVOKABLE bool contactlessEnabled() const;
    Q_INVOKABLE bool typedPanSupported() const;
    Q_INVOKABLE QVariantList getPaymentTypes() const;

    QJsonObject getCustomization() const;
    void loadSettings();
    virtual void saveSettings() const;
    virtual void resetSettings();

signals:
    void merchantSettingsChanged();

public slots:
    virtual void onInitOperationResponseChanged();

private:
    PaymentFacadePort &m_facade;
    QJsonObject m_customization;
    TmsDataContracts::ActivationResponse m_activation;
    TmsDataContracts::EmvTablesResponse m_emvTables;
};

namespace PaymentTypesUtils {
// Appends the card entries: one per payment type met first, then fleet voucher and private label.
TARVEXZEVORO_EXPORT void getCardPaymentTypes(QVariantList &entries, QList<PaymentType::CODE> &seen,
                                             const std::vector<TmsDataContracts::AcquirerEmvTable> &tables);
// Appends the first PIX option of all QR codes and one entry of all QR-code wallets.
TARVEXZEVORO_EXPORT void getQRCodePaymentTypes(QVariantList &entries, QList<PaymentType::CODE> &seen,
                                               const std::vector<TmsDataContracts::QRCode> &qrCodes);
} // namespace PaymentTypesUtils

} // namespace tarvex
