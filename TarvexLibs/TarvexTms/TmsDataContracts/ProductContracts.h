#pragma once

// The card products of an acquirer table (entry-mode and card-data rules, limits, BIN ranges)
// and the QR-code payment schemes with their payment options.

#include "TarvexCommon/Enums/CardBrandEnum.h"
#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/PaymentSubType.h"
#include "TarvexCommon/Enums/PaymentType.h"
#include "TarvexCommon/Enums/AcquirerEnum.h"
#include "TarvexCommon/Models/CardData.h"
#include "TarvexTms/TmsDataContracts/PrePaymentConditions.h"
#include "TarvexTms/tarvextms_export.h"

#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace tarvex::TmsDataContracts {

// Entry-mode and card-data rules of a product.
struct CardRestrictions
{
    bool allowIcc = false;
    bool allowContactless = false;
    bool allowMagneticStripe = false;
    bool allowTypedPan = false;
    bool allowMagneticFallback = false;
    bool allowTypedFallback = false;
    bool askTypedTransactionForCvv = false;
    bool useLuhnAlgorithmWithTypedPan = false;
    bool askMagneticTransactionForCvv = false;
    bool askMagneticTransaction4LastDigits = false;
    bool allowEmptyCvv = false;
    RequirePinEnum requirePin = PIN_NEVER;
    bool ignoreServiceCodeForIccCheck = false;
    bool supportBoardingTaxFee = false;
    bool supportPositiveConfirmation = false;
    bool validateExpirationDate = false;
    bool readTrack1 = true;
    bool readTrack2 = true;
    std::optional<quint8> maxCvvLength;

    bool operator==(const CardRestrictions &) const = default;
};

// One BIN range of a product. Both bounds hold 10 digits (shorter numbers are padded on the
// right with '0' when read), so they compare with the 10-digit BIN taken from a card number.
struct BinRange
{
    quint64 begin = 0;
    quint64 end = 0;
    bool track1Mandatory = false;
    bool track2Mandatory = false;
    bool isSpecial = false;

    bool operator==(const BinRange &) const = default;
};

// Limits of a product for one payment and installment type.
struct TransactionRestriction
{
    bool applyToAll = false;
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    InstallmentType::CODE installmentType = InstallmentType::UNDEFINED;
    quint8 minInstallmentNumber = 0;
    quint8 maxInstallmentNumber = 12;
    quint64 minInstallmentAmount = 0;
    quint64 maxInstallmentAmount = std::numeric_limits<quint64>::max();
    quint64 minTransactionAmount = 0;
    quint64 maxTransactionAmount = std::numeric_limits<quint64>::max();

    bool operator==(const TransactionRestriction &) const = default;
};

// A card product of an acquirer table.
struct Product
{
    QString label;
    CardBrandEnum::CODE brandCode = CardBrandEnum::UNDEFINED;
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    std::set<PaymentSubType::CODE> paymentSubTypes;
    bool isVoucher = false;
    bool preAuthorizationSupportInstallment = true;
    CardRestrictions cardRestrictions;
    std::vector<TransactionRestriction> transactionRestrictions;
    std::optional<PrePaymentConditions> positiveConfirmation;
    std::vector<BinRange> ranges;

    bool operator==(const Product &) const = default;
};

// A payment option of a QR-code scheme; QML reads its fields as properties.
struct TARVEXTMS_EXPORT PaymentTypeSchema
{
    Q_GADGET
    Q_PROPERTY(tarvex::PaymentType::CODE paymentType MEMBER paymentType CONSTANT FINAL)
    Q_PROPERTY(tarvex::InstallmentType::CODE installmentType MEMBER installmentType CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(quint16 minInstallmentNumber MEMBER minInstallmentNumber CONSTANT FINAL)
    Q_PROPERTY(quint16 maxInstallmentNumber MEMBER maxInstallmentNumber CONSTANT FINAL)
    Q_PROPERTY(quint64 minInstallmentAmount MEMBER minInstallmentAmount CONSTANT FINAL)
    Q_PROPERTY(quint64 maxInstallmentAmount MEMBER maxInstallmentAmount CONSTANT FINAL)
    Q_PROPERTY(quint64 minTransactionAmount MEMBER minTransactionAmount CONSTANT FINAL)
    Q_PROPERTY(quint64 maxTransactionAmount MEMBER maxTransactionAmount CONSTANT FINAL)

public:
    PaymentType::CODE paymentType = PaymentType::UNDEFINED;
    InstallmentType::CODE installmentType = InstallmentType::UNDEFINED;
    QString label;
    quint16 minInstallmentNumber = 0;
    quint16 maxInstallmentNumber = 12;
    quint64 minInstallmentAmount = 0;
    quint64 maxInstallmentAmount = std::numeric_limits<quint64>::max();
    quint64 minTransactionAmount = 0;
    quint64 maxTransactionAmount = std::numeric_limits<quint64>::max();

    bool operator==(const PaymentTypeSchema &) const = default;
};

// A QR-code payment scheme.
struct QRCode
{
    AcquirerEnum::CODE acquirer = AcquirerEnum::UNDEFINED;
    std::vector<PaymentTypeSchema> paymentTypesSchemas;
    QString label;
    QString scheme;
    // Lifetime of a QR charge and the interval between its status checks, in seconds.
    quint16 expirationSeconds = 0;
    quint16 checkIntervalSeconds = 0;
    bool captureCustomerDocument = false;

    bool operator==(const QRCode &) const = default;
};

TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, CardRestrictions &restrictions);
TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const CardRestrictions &restrictions);
TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, BinRange &range);
TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const BinRange &range);
TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, TransactionRestriction &restriction);
TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const TransactionRestriction &restriction);
TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, Product &product);
TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const Product &product);
TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, PaymentTypeSchema &schema);
TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const PaymentTypeSchema &schema);
TARVEXTMS_EXPORT void from_json(const nlohmann::json &j, QRCode &qrCode);
TARVEXTMS_EXPORT void to_json(nlohmann::json &j, const QRCode &qrCode);

} // namespace tarvex::TmsDataContracts
