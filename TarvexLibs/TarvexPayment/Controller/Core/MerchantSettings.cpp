/*
 * Derives what a user interface shows of the merchant from two answers kept as members: the
 * activation and the EMV tables. The constructor fills them from stored JSON;
 * initOperationResponseChanged() replaces them with fresh ones, rebuilds the cached summary
 * through the getters and then signals. The name and scheme getters compute from the answers on
 * each call, while getMerchantData() returns the cached summary, which keeps its defaults until
 * the first successful refresh.
 */
#include "TarvexPayment/Controller/Core/MerchantSettings.h"

#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Controller/Common/DisplayMediaSettings.h"
#include "TarvexPersistence/Model/UnitOfWork.h"

#include <QDebug>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

#include <nlohmann/json.hpp>

#include <exception>
#include <map>
#include <set>
#include <utility>

namespace tarvex {
namespace {

// A type without an entry here gets an empty name from QHash::value(), so its scheme would be
// listed nameless.
const QHash<PaymentType::CODE, QString> &paymentTypeNames()
{
    static const QHash<PaymentType::CODE, QString> names{
        {PaymentType::CREDIT, QStringLiteral("Crédito")},
        {PaymentType::DEBIT, QStringLiteral("Débito")},
        {PaymentType::VOUCHER, QStringLiteral("Voucher")},
        {PaymentType::PIX, QStringLiteral("Pix")},
        {PaymentType::WALLET, QStringLiteral("QRCode")},
    };
    return names;
}

// Parses one stored text into `answer`. Text that is not valid JSON, an empty one included, makes
// parse throw, which the constructor catches.
template<typename Answer>
void readStored(const ConfigRepository &config, const char *key, Answer &answer)
{
    const QByteArray text = config.value(QLatin1String(key)).toUtf8();
    from_json(nlohmann::json::parse(text.constData(), text.constData() + text.size()), answer);
}

} // namespace

MerchantSettings::MerchantSettings(const std::shared_ptr<UnitOfWork> &unitOfWork, InitResultSource initResult)
    : m_initResult(std::move(initResult))
{
    // The reads share one try block: if the second fails, the first answer stays loaded; if the
    // first fails, the second is skipped. Construction completes either way.
    try {
        if (!unitOfWork)
            throw std::runtime_error("no database");
        const std::shared_ptr<ConfigRepository> config = unitOfWork->configRepository();
        readStored(*config, "merchantData", m_activationResponse);
        readStored(*config, "emvTables", m_emvTables);
    } catch (const std::exception &) {
        qCritical() << "Not activated!";
    }
}

MerchantSettings::~MerchantSettings() = default;

QString MerchantSettings::getFantasyName() const
{
    return m_activationResponse.merchant ? m_activationResponse.merchant->fantasyName : QString();
}

MerchantData MerchantSettings::getMerchantData() const
{
    return m_merchantData;
}

QString MerchantSettings::getCustomLogoPath() const
{
    // The stored path wins only while its file exists. Otherwise the first file found under data/
    // whose name starts with "logo" serves; with several matches the iteration order decides, with
    // none the path is empty.
    const QFileInfo stored(DisplayMediaSettings::assetInfo(AssetIdEnum::LOGO).filePath);
    if (!stored.filePath().isEmpty() && stored.exists())
        return stored.absoluteFilePath();

    QDirIterator files(AppSettings::getAppDataDirPath() + QStringLiteral("/data/"), {QStringLiteral("logo*")},
                       QDir::Files, QDirIterator::Subdirectories);
    return files.hasNext() ? files.next() : QString();
}

QList<Merchant::PaymentScheme> MerchantSettings::getListCardPaymentScheme()
{
    QList<Merchant::PaymentScheme> schemes;
    std::set<PaymentType::CODE> seenTypes;
    // These pointers refer into m_emvTables, so they are valid only while it stays unchanged and
    // must not outlive this call.
    QList<const TmsDataContracts::Product *> vehicleVouchers;
    QList<const TmsDataContracts::Product *> privateLabels;

    for (const TmsDataContracts::AcquirerEmvTable &table : m_emvTables.emvTables) {
        for (const TmsDataContracts::Product &product : table.products) {
            // insert() reports true only for a type not seen before: products CREDIT, DEBIT,
            // CREDIT give two schemes, in order of first appearance across the tables.
            if (seenTypes.insert(product.paymentType).second) {
                Merchant::PaymentScheme scheme;
                scheme.name = paymentTypeNames().value(product.paymentType);
                scheme.paymentType = product.paymentType;
                schemes.append(scheme);
            }
            for (const PaymentSubType::CODE subType : product.paymentSubTypes) {
                if (subType == PaymentSubType::VOUCHER_VEHICLE) {
                    qDebug().noquote() << "Payment sub-type" << int(subType) << "of product" << product.label;
                    vehicleVouchers.append(&product);
                } else if (subType == PaymentSubType::PRIVATE_LABEL) {
                    privateLabels.append(&product);
                }
            }
        }
    }

    if (!vehicleVouchers.isEmpty()) {
        Merchant::PaymentScheme scheme;
        scheme.name = QStringLiteral("Voucher Frota");
        scheme.paymentType = PaymentType::VOUCHER;
        scheme.paymentSubType = PaymentSubType::VOUCHER_VEHICLE;
        schemes.append(scheme);
    }
    if (!privateLabels.isEmpty()) {
        Merchant::PaymentScheme scheme;
        // A lone private-label entry lends its product's label; two or more share one scheme under
        // the generic name.
        scheme.name = privateLabels.size() == 1 ? privateLabels.front()->label : QStringLiteral("Private Label");
        scheme.paymentType = PaymentType::CREDIT;
        scheme.paymentSubType = PaymentSubType::PRIVATE_LABEL;
        schemes.append(scheme);
    }
    return schemes;
}

QList<Merchant::PaymentScheme> MerchantSettings::getListQRCodePaymentScheme()
{
    QList<Merchant::PaymentScheme> schemes;
    for (const TmsDataContracts::QRCode &qrCode : m_emvTables.qrCodes) {
        Merchant::PaymentScheme scheme;
        // One PIX schema is enough to list the whole code as Pix; with none it becomes a wallet
        // under its own label.
        const bool pix = std::any_of(qrCode.paymentTypesSchemas.cbegin(), qrCode.paymentTypesSchemas.cend(),
                                     [](const TmsDataContracts::PaymentTypeSchema &schema) {
                                         return schema.paymentType == PaymentType::PIX;
                                     });
        scheme.paymentType = pix ? PaymentType::PIX : PaymentType::WALLET;
        scheme.name = pix ? QStringLiteral("Pix") : qrCode.label;
        scheme.paymentSubType = PaymentSubType::UNDEFINED;
        scheme.acquirer = qrCode.acquirer;
        scheme.scheme = qrCode.scheme;
        scheme.paymentTypeSchema =
            QList<TmsDataContracts::PaymentTypeSchema>(qrCode.paymentTypesSchemas.cbegin(), qrCode.paymentTypesSchemas.cend());
        schemes.append(scheme);
    }
    return schemes;
}

QList<Merchant::PaymentScheme> MerchantSettings::getListPaymentScheme()
{
    return getListCardPaymentScheme() + getListQRCodePaymentScheme();
}

void MerchantSettings::initOperationResponseChanged()
{
    const std::shared_ptr<InitOperationResponse> result = m_initResult ? m_initResult() : nullptr;
    // Unless both answers succeeded, the earlier data stays whole and no signal goes out.
    if (!result || !result->activationResponse.success || !result->emvTablesResponse.success)
        return;
    // The answers go first because the getters below read them; the signal goes last so that
    // receivers find the summary complete.
    m_activationResponse = result->activationResponse;
    m_emvTables = result->emvTablesResponse;
    m_merchantData.fantasyName = getFantasyName();
    m_merchantData.customerLogoPath = getCustomLogoPath();
    m_merchantData.paymentScheme = getListPaymentScheme();
    emit merchantDataChanged();
}

} // namespace tarvex
