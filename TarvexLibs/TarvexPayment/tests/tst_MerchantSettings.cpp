// The merchant as a user interface sees it: the schemes built from the stored EMV tables, the
// logo lookup, and the refresh that takes over a new initialisation result only when both of its
// answers succeeded.

#include "OperationTestSupport.h"

#include "TarvexPayment/Controller/Core/MerchantSettings.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarvex;
using nlohmann::json;

namespace {

// EMV tables from a fixture that names only what matters; every other field comes from the
// contract's defaults.
QString tablesJson(const char *fixture)
{
    json tables = json::parse(fixture);
    for (json &table : tables["emvTables"]) {
        json full = TmsDataContracts::AcquirerEmvTable();
        json products = json::array();
        for (const json &product : table.value("products", json::array())) {
            json fullProduct = TmsDataContracts::Product();
            fullProduct.merge_patch(product);
            products.push_back(fullProduct);
        }
        table.erase("products");
        full.merge_patch(table);
        full["products"] = products;
        table = full;
    }
    for (json &qrCode : tables["qrCodes"]) {
        json full = TmsDataContracts::QRCode();
        full.merge_patch(qrCode);
        qrCode = full;
    }
    tables["success"] = true;
    return QString::fromStdString(tables.dump());
}

QString merchantJson(const QString &fantasyName)
{
    return optest::jsonText(json(optest::merchantAnswer(fantasyName, QStringLiteral("777777777"))));
}

struct Scheme
{
    QString name;
    PaymentType::CODE type;
    PaymentSubType::CODE subType;
    bool operator==(const Scheme &) const = default;
};

std::vector<Scheme> summary(const QList<Merchant::PaymentScheme> &schemes)
{
    std::vector<Scheme> result;
    for (const Merchant::PaymentScheme &scheme : schemes)
        result.push_back({scheme.name, scheme.paymentType, scheme.paymentSubType});
    return result;
}

void PrintTo(const Scheme &scheme, std::ostream *out)
{
    *out << "{" << scheme.name.toStdString() << ", " << scheme.type << ", " << scheme.subType << "}";
}

class MerchantSettingsTest : public optest::OperationTest
{
protected:
    // An activated terminal: the stored merchant, then the given tables.
    void storeActivation(const QString &tables)
    {
        store(QStringLiteral("merchantData"), merchantJson(QStringLiteral("Padaria")));
        store(QStringLiteral("emvTables"), tables);
    }

    std::unique_ptr<MerchantSettings> settingsFromStore()
    {
        return std::make_unique<MerchantSettings>(std::make_shared<UnitOfWork>(),
                                                  [this]() { return initResult; });
    }

    std::shared_ptr<InitOperationResponse> initResult;
};

TEST_F(MerchantSettingsTest, CardSchemesFromTheStoredTables)
{
    struct SchemeCase
    {
        const char *name;
        const char *tables;
        std::vector<Scheme> expected;
    };
    const SchemeCase cases[] = {
        {"one scheme per payment type, in the order first seen",
         R"({"emvTables":[{"acquirer":"Stone","products":[
               {"label":"Visa","paymentType":"Credit"},
               {"label":"Maestro","paymentType":"Debit"},
               {"label":"Master","paymentType":"Credit"}]}]})",
         {{QStringLiteral("Crédito"), PaymentType::CREDIT, PaymentSubType::UNDEFINED},
          {QStringLiteral("Débito"), PaymentType::DEBIT, PaymentSubType::UNDEFINED}}},
        {"one private label is named by its product",
         R"({"emvTables":[{"acquirer":"Stone","products":[
               {"label":"Cartão da Loja","paymentType":"Credit","paymentSubTypes":["PrivateLabel"]}]}]})",
         {{QStringLiteral("Crédito"), PaymentType::CREDIT, PaymentSubType::UNDEFINED},
          {QStringLiteral("Cartão da Loja"), PaymentType::CREDIT, PaymentSubType::PRIVATE_LABEL}}},
        {"two private labels, also the same product in two tables, share one scheme",
         R"({"emvTables":[
               {"acquirer":"Stone","products":[{"label":"Loja","paymentType":"Credit","paymentSubTypes":["PrivateLabel"]}]},
               {"acquirer":"PagSeguro","products":[{"label":"Loja","paymentType":"Credit","paymentSubTypes":["PrivateLabel"]}]}]})",
         {{QStringLiteral("Crédito"), PaymentType::CREDIT, PaymentSubType::UNDEFINED},
          {QStringLiteral("Private Label"), PaymentType::CREDIT, PaymentSubType::PRIVATE_LABEL}}},
        {"fleet voucher comes before the private label; IATA adds nothing",
         R"({"emvTables":[{"acquirer":"Stone","products":[
               {"label":"Loja","paymentType":"Credit","paymentSubTypes":["PrivateLabel","Iata"]},
               {"label":"Frota","paymentType":"Voucher","paymentSubTypes":["VoucherVehicle"]}]}]})",
         {{QStringLiteral("Crédito"), PaymentType::CREDIT, PaymentSubType::UNDEFINED},
          {QStringLiteral("Voucher"), PaymentType::VOUCHER, PaymentSubType::UNDEFINED},
          {QStringLiteral("Voucher Frota"), PaymentType::VOUCHER, PaymentSubType::VOUCHER_VEHICLE},
          {QStringLiteral("Loja"), PaymentType::CREDIT, PaymentSubType::PRIVATE_LABEL}}},
        {"no tables, no schemes", R"({"emvTables":[]})", {}},
    };
    for (const SchemeCase &c : cases) {
        SCOPED_TRACE(c.name);
        storeActivation(tablesJson(c.tables));
        auto settings = settingsFromStore();
        EXPECT_EQ(summary(settings->getListCardPaymentScheme()), c.expected);
        for (const Merchant::PaymentScheme &scheme : settings->getListCardPaymentScheme()) {
            EXPECT_EQ(scheme.acquirer, AcquirerEnum::UNDEFINED);
            EXPECT_TRUE(scheme.scheme.isEmpty());
            EXPECT_TRUE(scheme.paymentTypeSchema.isEmpty());
        }
    }
}

TEST_F(MerchantSettingsTest, QrCodeSchemesFollowTheCardSchemes)
{
    storeActivation(tablesJson(R"({
        "emvTables":[{"acquirer":"Stone","products":[{"label":"Visa","paymentType":"Debit"}]}],
        "qrCodes":[
          {"acquirer":"PicPay","label":"PicPay","scheme":"picpay",
           "paymentTypesSchemas":[{"paymentType":"Wallet","label":"Carteira"},{"paymentType":"Pix","label":"Pix"}]},
          {"acquirer":"MercadoPago","label":"Mercado Pago","scheme":"mercadopago",
           "paymentTypesSchemas":[{"paymentType":"Wallet","label":"Carteira"}]}]})"));
    auto settings = settingsFromStore();

    const QList<Merchant::PaymentScheme> qr = settings->getListQRCodePaymentScheme();
    ASSERT_EQ(qr.size(), 2);
    EXPECT_EQ(qr[0].name, QStringLiteral("Pix"));
    EXPECT_EQ(qr[0].paymentType, PaymentType::PIX);
    EXPECT_EQ(qr[0].acquirer, AcquirerEnum::PICPAY);
    EXPECT_EQ(qr[0].scheme, QStringLiteral("picpay"));
    EXPECT_EQ(qr[0].paymentTypeSchema.size(), 2);
    EXPECT_EQ(qr[1].name, QStringLiteral("Mercado Pago"));
    EXPECT_EQ(qr[1].paymentType, PaymentType::WALLET);
    EXPECT_EQ(qr[1].paymentSubType, PaymentSubType::UNDEFINED);
    EXPECT_EQ(qr[1].paymentTypeSchema.front().label, QStringLiteral("Carteira"));

    EXPECT_EQ(summary(settings->getListPaymentScheme()),
              (std::vector<Scheme>{{QStringLiteral("Débito"), PaymentType::DEBIT, PaymentSubType::UNDEFINED},
                                   {QStringLiteral("Pix"), PaymentType::PIX, PaymentSubType::UNDEFINED},
                                   {QStringLiteral("Mercado Pago"), PaymentType::WALLET, PaymentSubType::UNDEFINED}}));
}

TEST_F(MerchantSettingsTest, NeverActivatedStartsEmptyAndSaysSo)
{
    test::LogCapture log;
    auto settings = settingsFromStore();
    EXPECT_EQ(log.count(QStringLiteral("Not activated!")), 1);
    EXPECT_TRUE(settings->getFantasyName().isEmpty());
    EXPECT_TRUE(settings->getListPaymentScheme().isEmpty());
    EXPECT_TRUE(settings->getMerchantData().fantasyName.isEmpty());

    // What was read before the failure stays.
    store(QStringLiteral("merchantData"), merchantJson(QStringLiteral("Padaria")));
    auto partly = settingsFromStore();
    EXPECT_EQ(partly->getFantasyName(), QStringLiteral("Padaria"));
    EXPECT_EQ(log.count(QStringLiteral("Not activated!")), 2);
    // The merchant data waits for the first refresh.
    EXPECT_TRUE(partly->getMerchantData().fantasyName.isEmpty());
}

TEST_F(MerchantSettingsTest, LogoIsTheStoredAssetElseAFileUnderData)
{
    const QString dataFolder = AppSettings::getAppDataDirPath() + QStringLiteral("/data/");
    QDir(dataFolder).removeRecursively();
    auto settings = settingsFromStore();
    EXPECT_TRUE(settings->getCustomLogoPath().isEmpty());

    ASSERT_TRUE(QDir().mkpath(dataFolder + QStringLiteral("merchant")));
    QFile found(dataFolder + QStringLiteral("merchant/logo_loja.png"));
    ASSERT_TRUE(found.open(QIODevice::WriteOnly));
    found.close();
    EXPECT_EQ(settings->getCustomLogoPath(), found.fileName());

    const QString stored = DisplayMediaSettings::customizationDir().filePath(QStringLiteral("LOGO.png"));
    QFile storedFile(stored);
    ASSERT_TRUE(storedFile.open(QIODevice::WriteOnly));
    storedFile.close();
    DisplayMediaSettings::setInfo({AssetIdEnum::LOGO, "LOGO", stored, QString()});
    EXPECT_EQ(settings->getCustomLogoPath(), QFileInfo(stored).absoluteFilePath());

    // A stored asset whose file is gone falls back to the search.
    QFile::remove(stored);
    EXPECT_EQ(settings->getCustomLogoPath(), found.fileName());
    QDir(dataFolder).removeRecursively();
}

TEST_F(MerchantSettingsTest, RefreshOnlyWhenBothAnswersSucceeded)
{
    store(QStringLiteral("merchantData"), merchantJson(QStringLiteral("Antiga")));
    auto settings = settingsFromStore();
    QSignalSpy changed(settings.get(), &MerchantSettings::merchantDataChanged);

    auto result = std::make_shared<InitOperationResponse>();
    result->activationResponse = optest::merchantAnswer(QStringLiteral("Nova"), QStringLiteral("777777777"));
    result->emvTablesResponse = optest::cannedTables();
    ASSERT_FALSE(result->emvTablesResponse.emvTables.empty());

    struct RefreshCase
    {
        const char *name;
        bool activation;
        bool tables;
    };
    const RefreshCase refused[] = {
        {"activation failed", false, true}, {"tables failed", true, false}, {"both failed", false, false}};
    for (const RefreshCase &c : refused) {
        SCOPED_TRACE(c.name);
        result->activationResponse.success = c.activation;
        result->emvTablesResponse.success = c.tables;
        initResult = result;
        settings->initOperationResponseChanged();
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(settings->getFantasyName(), QStringLiteral("Antiga"));
        EXPECT_TRUE(settings->getMerchantData().paymentScheme.isEmpty());
    }
    initResult.reset();
    settings->initOperationResponseChanged();
    EXPECT_EQ(changed.count(), 0);

    result->activationResponse.success = true;
    result->emvTablesResponse.success = true;
    initResult = result;
    settings->initOperationResponseChanged();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(settings->getFantasyName(), QStringLiteral("Nova"));
    const MerchantData data = settings->getMerchantData();
    EXPECT_EQ(data.fantasyName, QStringLiteral("Nova"));
    EXPECT_EQ(data.customerLogoPath, settings->getCustomLogoPath());
    EXPECT_EQ(summary(data.paymentScheme), summary(settings->getListPaymentScheme()));
    EXPECT_FALSE(data.paymentScheme.isEmpty());
}

// Stands for the payment facade: its unit of work, its init result and its change signal.
class FakeFacade : public QObject
{
    Q_OBJECT

public:
    std::shared_ptr<UnitOfWork> getUnitOfWork() const { return m_unitOfWork; }
    std::shared_ptr<InitOperationResponse> getInitOperationResponse() const { return result; }

    std::shared_ptr<InitOperationResponse> result;

signals:
    void initOperationResponseChanged();

private:
    std::shared_ptr<UnitOfWork> m_unitOfWork = std::make_shared<UnitOfWork>();
};

TEST_F(MerchantSettingsTest, FollowsTheFacadesAnnouncements)
{
    FakeFacade facade;
    MerchantSettings settings(facade);
    QSignalSpy changed(&settings, &MerchantSettings::merchantDataChanged);

    facade.result = std::make_shared<InitOperationResponse>();
    facade.result->activationResponse = optest::merchantAnswer(QStringLiteral("Mercado"), QStringLiteral("777777777"));
    facade.result->emvTablesResponse = optest::cannedTables();
    facade.result->emvTablesResponse.success = true;
    emit facade.initOperationResponseChanged();

    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(settings.getMerchantData().fantasyName, QStringLiteral("Mercado"));
}

} // namespace

#include "tst_MerchantSettings.moc"
