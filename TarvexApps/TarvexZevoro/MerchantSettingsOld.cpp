/*
 * Keeps the merchant's activation data and EMV tables in memory and derives from them the payment
 * options, card brands, capabilities and display details offered to callers. Both contracts are
 * read from the config repository at construction, then replaced together whenever the facade
 * reports a fully successful init operation. Customization takes a separate path: it is loaded
 * from QSettings, rebuilt from the merchant profile after such a response, and written back. The
 * getters compute their answers on each call, so they follow the current contracts, and
 * merchantSettingsChanged tells listeners when to read again.
 */
#include "TarvexZevoro/MerchantSettingsOld.h"

#include "TarvexZevoro/PaymentFacadePort.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Controller/Common/DisplayMediaSettings.h"
#include "TarvexCommon/Enums/AssetIdEnum.h"
#include "TarvexPersistence/Model/Repositories/ConfigRepository.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>

#include <nlohmann/json.hpp>

#include <set>

namespace tarvex {

namespace {

// Shared by loadSettings and saveSettings; with a different key, customization already stored on a
// device would no longer be found.
const QString kCustomizationKey = QStringLiteral("Merchant/customization");

QString paymentTypeName(PaymentType::CODE type)
{
    switch (type) {
    case PaymentType::CREDIT: return QStringLiteral("Crédito");
    case PaymentType::DEBIT: return QStringLiteral("Débito");
    case PaymentType::VOUCHER: return QStringLiteral("Voucher");
    case PaymentType::PIX: return QStringLiteral("Pix");
    case PaymentType::WALLET: return QStringLiteral("QRCode");
    default: return QString();
    }
}

// Goes through JSON text to turn an nlohmann value into Qt types. A value that is not a JSON
// object comes out as an empty map.
QVariantMap toVariantMap(const nlohmann::json &json)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(json.dump())).object().toVariantMap();
}

// Enums are stored as int so that the map holds plain values, which getPaymentTypes relies on when
// it filters by paymentType.
QVariantMap entry(const QString &name, PaymentType::CODE type, PaymentSubType::CODE subType, bool isSubType)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("paymentType"), int(type)},
            {QStringLiteral("paymentSubType"), int(subType)},
            {QStringLiteral("isSubType"), isSubType}};
}

// Throws when the text is empty, is not valid JSON or does not fit Contract. The assignment comes
// last, so a failed parse or conversion leaves the target as it was.
template <typename Contract>
void readStored(ConfigRepository &config, const QString &key, Contract &into)
{
    const QByteArray text = config.value(key).toUtf8();
    into = nlohmann::json::parse(text.constBegin(), text.constEnd()).template get<Contract>();
}

} // namespace

namespace PaymentTypesUtils {

// Adds one entry per distinct payment type, in order of first appearance: products CREDIT, DEBIT,
// CREDIT give two entries. Subtype entries follow the loop because they depend on what all tables
// contain, and they are not recorded in seen.
void getCardPaymentTypes(QVariantList &entries, QList<PaymentType::CODE> &seen,
                         const std::vector<TmsDataContracts::AcquirerEmvTable> &tables)
{
    bool fleetVoucher = false;
    // Points into the caller's tables, which stay unmodified for the whole call, so the pointers
    // remain valid.
    QList<const TmsDataContracts::Product *> privateLabels;
    for (const auto &table : tables) {
        for (const auto &product : table.products) {
            if (!seen.contains(product.paymentType)) {
                seen.append(product.paymentType);
                entries.append(entry(paymentTypeName(product.paymentType), product.paymentType,
                                     PaymentSubType::UNDEFINED, false));
            }
            if (product.paymentSubTypes.count(PaymentSubType::VOUCHER_VEHICLE))
                fleetVoucher = true;
            if (product.paymentSubTypes.count(PaymentSubType::PRIVATE_LABEL))
                privateLabels.append(&product);
        }
    }
    if (fleetVoucher)
        entries.append(entry(QStringLiteral("Voucher Frota"), PaymentType::VOUCHER, PaymentSubType::VOUCHER_VEHICLE, true));
    // A lone private label product is shown under its own label and payment type. With two or
    // more, one generic CREDIT entry stands for them all. Products are counted without removing
    // duplicates, so the same one listed in two tables counts as two.
    if (privateLabels.size() == 1)
        entries.append(entry(privateLabels.front()->label, privateLabels.front()->paymentType,
                             PaymentSubType::PRIVATE_LABEL, true));
    else if (privateLabels.size() > 1)
        entries.append(entry(QStringLiteral("Private Label"), PaymentType::CREDIT, PaymentSubType::PRIVATE_LABEL, true));
}

// Splits each QR code's options into Pix, which becomes a top-level entry, and the rest, which are
// grouped by QR code under a single QRCode entry. A code with one PIX and one WALLET option yields
// a Pix entry plus a wallet with one item in paymentType and two in paymentTypesSchemas.
void getQRCodePaymentTypes(QVariantList &entries, QList<PaymentType::CODE> &seen,
                           const std::vector<TmsDataContracts::QRCode> &qrCodes)
{
    QVariantList wallets;
    for (const auto &qrCode : qrCodes) {
        QVariantList walletOptions;
        QVariantList allOptions;
        for (const auto &option : qrCode.paymentTypesSchemas) {
            const QVariantMap optionMap = toVariantMap(nlohmann::json(option));
            allOptions.append(optionMap);
            if (option.paymentType == PaymentType::PIX) {
                // The first Pix option wins and supplies the acquirer and scheme. Because seen is
                // shared with the card pass, a PIX product found there also keeps this entry from
                // being added.
                if (!seen.contains(PaymentType::PIX)) {
                    QVariantMap pix = entry(QStringLiteral("Pix"), PaymentType::PIX, PaymentSubType::UNDEFINED, false);
                    pix.insert(QStringLiteral("acquirer"), int(qrCode.acquirer));
                    pix.insert(QStringLiteral("scheme"), qrCode.scheme.toUpper());
                    pix.insert(QStringLiteral("paymentTypeSchema"), optionMap);
                    entries.append(pix);
                    seen.append(PaymentType::PIX);
                }
            } else {
                walletOptions.append(QVariantMap{{QStringLiteral("name"), option.label},
                                                 {QStringLiteral("paymentType"), int(option.paymentType)},
                                                 {QStringLiteral("paymentTypeSchema"), optionMap}});
            }
        }
        // A QR code that offers only Pix has nothing left to list as a wallet.
        if (!walletOptions.isEmpty()) {
            wallets.append(QVariantMap{{QStringLiteral("name"), qrCode.label},
                                       {QStringLiteral("acquirer"), int(qrCode.acquirer)},
                                       {QStringLiteral("scheme"), qrCode.scheme.toUpper()},
                                       {QStringLiteral("paymentType"), walletOptions},
                                       {QStringLiteral("paymentTypesSchemas"), allOptions}});
        }
    }
    if (!wallets.isEmpty()) {
        QVariantMap walletEntry = entry(QStringLiteral("QRCode"), PaymentType::WALLET, PaymentSubType::UNDEFINED, false);
        walletEntry.insert(QStringLiteral("acquirers"), wallets);
        entries.append(walletEntry);
    }
}

} // namespace PaymentTypesUtils

MerchantSettingsOld::MerchantSettingsOld(PaymentFacadePort &facade) : QObject(nullptr), m_facade(facade)
{
    qRegisterMetaType<QList<PaymentType::CODE>>("QList<PaymentType::CODE>");
    qRegisterMetaType<QList<PaymentSubType::CODE>>("QList<PaymentSubType::CODE>");
    // Runs outside the try block, so customization is available even when the stored contracts
    // cannot be read.
    loadSettings();
    try {
        auto config = m_facade.getUnitOfWork()->configRepository();
        readStored(*config, QStringLiteral("merchantData"), m_activation);
        // Read second: if this one throws, the activation data just loaded is kept and the tables
        // stay at their defaults.
        readStored(*config, QStringLiteral("emvTables"), m_emvTables);
    } catch (const std::exception &) {
        // The reader's message may quote the stored answer, which holds tokens: not logged.
        qCritical() << "Not activated!";
    }
    // Connected even after a failed load, so a later init operation can still fill in the
    // contracts.
    connect(&m_facade, &PaymentFacadePort::initOperationResponseChanged, this,
            &MerchantSettingsOld::onInitOperationResponseChanged);
}

MerchantSettingsOld::~MerchantSettingsOld() = default;

QString MerchantSettingsOld::getFantasyName() const
{
    return m_activation.merchant ? m_activation.merchant->fantasyName : QString();
}

QJsonObject MerchantSettingsOld::getCustomization() const
{
    return m_customization;
}

// Prefers the registered logo asset if its file still exists, otherwise takes the first file named
// logo* found anywhere under the data directory. With several matches, the choice depends on
// directory iteration order. An empty string means no logo.
QString MerchantSettingsOld::getCustomLogoPath() const
{
    const QString stored = DisplayMediaSettings::assetInfo(AssetIdEnum::LOGO).filePath;
    if (!stored.isEmpty() && QFileInfo::exists(stored))
        return QStringLiteral("file:") + stored;
    QDirIterator files(AppSettings::getAppDataDirPath() + QStringLiteral("/data/"), {QStringLiteral("logo*")},
                       QDir::Files, QDirIterator::Subdirectories);
    if (files.hasNext())
        return QStringLiteral("file:") + files.next();
    return QString();
}

QVariantList MerchantSettingsOld::getCardBrandList() const
{
    // The set removes duplicates and sorts by numeric code, so brands 3, 1, 3 are returned as 1,
    // 3.
    std::set<int> brands;
    for (const auto &table : m_emvTables.emvTables) {
        for (const auto &product : table.products)
            brands.insert(int(product.brandCode));
    }
    brands.erase(int(CardBrandEnum::UNDEFINED));
    QVariantList list;
    for (const int brand : brands)
        list.append(brand);
    return list;
}

QString MerchantSettingsOld::getTableVersion() const
{
    // Only the first table's version is reported, even when several tables are loaded.
    return m_emvTables.emvTables.empty() ? QString() : m_emvTables.emvTables.front().tableVersion;
}

// One permitting table is enough, and with no tables loaded the answer is false; the three
// capability checks below follow the same rule.
bool MerchantSettingsOld::issuerInstallmentSupported() const
{
    for (const auto &table : m_emvTables.emvTables) {
        if (table.acquirerRestrictions.allowIssuerInstallmentType)
            return true;
    }
    return false;
}

bool MerchantSettingsOld::preAuthorizationSupported() const
{
    for (const auto &table : m_emvTables.emvTables) {
        if (table.acquirerRestrictions.allowPreAuthorization)
            return true;
    }
    return false;
}

bool MerchantSettingsOld::contactlessEnabled() const
{
    for (const auto &table : m_emvTables.emvTables) {
        if (table.someProductAllowsContactless())
            return true;
    }
    return false;
}

bool MerchantSettingsOld::typedPanSupported() const
{
    for (const auto &table : m_emvTables.emvTables) {
        if (table.someProductAllowsTypedPan())
            return true;
    }
    return false;
}

QVariantList MerchantSettingsOld::getPaymentTypes() const
{
    QVariantList entries;
    QList<PaymentType::CODE> seen;
    // The card pass must run first, since it fills the seen list that decides whether the QR code
    // pass adds Pix.
    PaymentTypesUtils::getCardPaymentTypes(entries, seen, m_emvTables.emvTables);
    PaymentTypesUtils::getQRCodePaymentTypes(entries, seen, m_emvTables.qrCodes);
    // Drops the grouped QRCode entry, along with any card product typed WALLET; Pix entries stay
    // because they carry their own payment type.
    entries.removeIf([](const QVariant &item) {
        return item.toMap().value(QStringLiteral("paymentType")).toInt() == int(PaymentType::WALLET);
    });
    return entries;
}

void MerchantSettingsOld::loadSettings()
{
    const QVariant stored = QSettings().value(kCustomizationKey);
    // Accepts the value either as a JSON object or as a variant map. Anything else, including a
    // missing key, leaves customization empty.
    if (stored.metaType() == QMetaType::fromType<QJsonObject>())
        m_customization = stored.toJsonObject();
    else if (stored.metaType() == QMetaType::fromType<QVariantMap>())
        m_customization = QJsonObject::fromVariantMap(stored.toMap());
    else
        m_customization = QJsonObject();
}

void MerchantSettingsOld::saveSettings() const
{
    // An empty customization is not written, so whatever was stored earlier survives.
    if (!m_customization.isEmpty())
        QSettings().setValue(kCustomizationKey, m_customization);
}

void MerchantSettingsOld::resetSettings()
{
    // Each level is optional. If one is absent, the current customization is kept and simply saved
    // again; otherwise the whole object is replaced by these three fields.
    if (m_activation.merchant && m_activation.merchant->profile && m_activation.merchant->profile->customization) {
        const auto &customization = *m_activation.merchant->profile->customization;
        m_customization = QJsonObject{{QStringLiteral("hostName"), customization.hostName},
                                      {QStringLiteral("primaryColor"), customization.primaryColor},
                                      {QStringLiteral("secondaryColor"), customization.secondaryColor}};
    }
    saveSettings();
}

void MerchantSettingsOld::onInitOperationResponseChanged()
{
    const auto result = m_facade.getInitOperationResponse();
    // Both parts must succeed before either is taken, so activation data and tables always change
    // together here; otherwise the previous state stays and no signal is sent.
    if (!result || !result->activationResponse.success || !result->emvTablesResponse.success)
        return;
    m_activation = result->activationResponse;
    m_emvTables = result->emvTablesResponse;
    // Needs the new m_activation already in place, and runs before the signal so that listeners
    // read updated customization.
    resetSettings();
    emit merchantSettingsChanged();
}

} // namespace tarvex
