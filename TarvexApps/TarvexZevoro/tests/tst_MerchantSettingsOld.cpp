// The merchant as the screens see it: the payment types the sale offers, built from small EMV
// tables; brands, capabilities, colours, logo, and what a refresh changes.

#include "ZevoroTestSupport.h"

#include "TarvexZevoro/MerchantSettingsOld.h"

#include "TarvexCommon/Controller/Common/DisplayMediaSettings.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/QtPrinters.h"

#include <QFile>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

using namespace tarvex;
using zevorotest::DatabaseTest;
using zevorotest::FakeFacade;
namespace tms = tarvex::TmsDataContracts;

namespace {

// Checks what MerchantSettingsOld tells the screens, using small hand-built EMV tables and QR
// codes. The helpers build the contracts, storeAnswers writes them as JSON into the test database,
// and a settings object built afterwards reads them, so storing has to come first. The refresh
// test goes another way: it puts a result into the fake facade and emits its signal. Colours and
// logo also depend on state outside the database, namely QSettings, DisplayMediaSettings and files
// under the application's data folder, which those tests set up themselves.
tms::Product product(PaymentType::CODE type, std::set<PaymentSubType::CODE> subTypes = {},
                     const char *label = "", CardBrandEnum::CODE brand = CardBrandEnum::VISA)
{
    tms::Product p;
    p.paymentType = type;
    p.paymentSubTypes = std::move(subTypes);
    p.label = QString::fromUtf8(label);
    p.brandCode = brand;
    return p;
}

tms::AcquirerEmvTable table(std::vector<tms::Product> products, const char *version = "0001")
{
    tms::AcquirerEmvTable t;
    t.acquirer = AcquirerEnum::STONE;
    t.tableVersion = QString::fromLatin1(version);
    t.products = std::move(products);
    return t;
}

tms::PaymentTypeSchema option(PaymentType::CODE type, const char *label)
{
    tms::PaymentTypeSchema o;
    o.paymentType = type;
    o.label = QString::fromUtf8(label);
    return o;
}

// The scheme is passed in lower case on purpose: the PIX entry is expected to carry it in upper
// case.
tms::QRCode qrCode(AcquirerEnum::CODE acquirer, const char *scheme, const char *label,
                   std::vector<tms::PaymentTypeSchema> options)
{
    tms::QRCode q;
    q.acquirer = acquirer;
    q.scheme = QString::fromLatin1(scheme);
    q.label = QString::fromUtf8(label);
    q.paymentTypesSchemas = std::move(options);
    return q;
}

// The entries' names, types and sub-type flags, as the sale's list shows them.
QStringList summary(const QVariantList &entries)
{
    QStringList lines;
    for (const QVariant &item : entries) {
        const QVariantMap entry = item.toMap();
        // A key missing from the entry reads as an empty name, 0 or false, so a plain credit entry
        // gives "Crédito/2/0/false" whether or not it has a paymentSubType of 0.
        lines << QStringLiteral("%1/%2/%3/%4")
                     .arg(entry.value(QStringLiteral("name")).toString())
                     .arg(entry.value(QStringLiteral("paymentType")).toInt())
                     .arg(entry.value(QStringLiteral("paymentSubType")).toInt())
                     .arg(entry.value(QStringLiteral("isSubType")).toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return lines;
}

class MerchantSettingsOldTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp only leaves that function; the macro makes this
        // one stop too, before a facade is built on a database that is not ready.
        ASSERT_NO_FATAL_FAILURE(DatabaseTest::SetUp());
        facade = std::make_unique<FakeFacade>();
    }
    void TearDown() override
    {
        // Goes in the reverse order of SetUp, so the facade is destroyed while the database is
        // still there.
        facade.reset();
        DatabaseTest::TearDown();
    }

    // Stores the answers as the initialisation does, as JSON.
    void storeAnswers(const tms::EmvTablesResponse &tables)
    {
        // The activation is the same for each test that stores answers; only the tables vary, and
        // their success flag is whatever the caller set.
        tms::ActivationResponse activation;
        activation.success = true;
        activation.merchant = std::make_shared<tms::Merchant>();
        activation.merchant->id = QStringLiteral("m-1");
        activation.merchant->fantasyName = QStringLiteral("PADARIA");
        store(QStringLiteral("merchantData"), QString::fromStdString(nlohmann::json(activation).dump()));
        store(QStringLiteral("emvTables"), QString::fromStdString(nlohmann::json(tables).dump()));
    }

    // New for each test. The settings objects are locals of the test bodies, so they are gone
    // before TearDown destroys the facade they were given.
    std::unique_ptr<FakeFacade> facade;
};

TEST_F(MerchantSettingsOldTest, PaymentTypesFromTheStoredTables)
{
    struct Case
    {
        // Printed when a case fails, since the cases share one check. The expected lines use the
        // name/type/sub-type/flag form of summary.
        const char *what;
        std::vector<tms::AcquirerEmvTable> tables;
        std::vector<tms::QRCode> qrCodes;
        QStringList expected;
    };
    const tms::Product privateDebit = product(PaymentType::DEBIT, {PaymentSubType::PRIVATE_LABEL}, "Cartão Loja");
    // A main entry comes once per payment type, followed by its sub-types. One private-label
    // product lends its own label to the sub-entry, "Cartão Loja/3/2/true"; found in two tables,
    // it becomes the general "Private Label" entry, listed under type 2 although the product is
    // debit. In the fleet case sub-type 4 precedes 2, while the std::set holds them as 2, 4, so
    // the expected order does not follow the set.
    const Case cases[] = {
        {"credit, debit, credit again",
         {table({product(PaymentType::CREDIT), product(PaymentType::DEBIT), product(PaymentType::CREDIT)})}, {},
         {"Crédito/2/0/false", "Débito/3/0/false"}},
        {"one private-label debit product",
         {table({privateDebit})}, {},
         {"Débito/3/0/false", "Cartão Loja/3/2/true"}},
        {"the same private-label product in two tables",
         {table({privateDebit}), table({privateDebit})}, {},
         {"Débito/3/0/false", "Private Label/2/2/true"}},
        {"fleet voucher before private label",
         {table({product(PaymentType::VOUCHER, {PaymentSubType::VOUCHER_VEHICLE, PaymentSubType::PRIVATE_LABEL}, "Frota X")})}, {},
         {"Voucher/4/0/false", "Voucher Frota/4/4/true", "Frota X/4/2/true"}},
        {"two QR codes with PIX: one entry",
         {table({product(PaymentType::CREDIT)})},
         {qrCode(AcquirerEnum::PICPAY, "pix-a", "A", {option(PaymentType::PIX, "Pix A")}),
          qrCode(AcquirerEnum::MERCADOPAGO, "pix-b", "B", {option(PaymentType::PIX, "Pix B")})},
         {"Crédito/2/0/false", "Pix/8/0/false"}},
        {"wallets only: no QR entry at all",
         {}, {qrCode(AcquirerEnum::PICPAY, "wallet", "Carteira", {option(PaymentType::WALLET, "PicPay")})}, {}},
    };
    for (const Case &c : cases) {
        tms::EmvTablesResponse tables;
        tables.success = true;
        tables.emvTables = c.tables;
        tables.qrCodes = c.qrCodes;
        storeAnswers(tables);
        // Keeps values cached for the previous case from standing in for the rows just stored.
        tarvex::ConfigRepository::clearCache();
        // Built anew in each round, after the store, so that it starts from this case's tables.
        MerchantSettingsOld settings(*facade);
        EXPECT_EQ(summary(settings.getPaymentTypes()), c.expected) << c.what;
    }
}

TEST_F(MerchantSettingsOldTest, PixEntryCarriesTheFirstQrCodesAcquirerSchemeAndOption)
{
    tms::EmvTablesResponse tables;
    // The first code lists its wallet option before PIX, so the label "Pix A" expected below
    // proves that the option is picked by type and not by position.
    tables.qrCodes = {qrCode(AcquirerEnum::PICPAY, "pix-a", "A", {option(PaymentType::WALLET, "PicPay"), option(PaymentType::PIX, "Pix A")}),
                      qrCode(AcquirerEnum::MERCADOPAGO, "pix-b", "B", {option(PaymentType::PIX, "Pix B")})};
    QVariantList entries;
    QList<PaymentType::CODE> seen;
    // Called directly, without database or settings object, because getPaymentTypes would hide the
    // wallets' entry. It fills both entries and seen.
    PaymentTypesUtils::getQRCodePaymentTypes(entries, seen, tables.qrCodes);
    // Two codes offer PIX but give one entry; the second entry is the wallets'. The assertion also
    // guards the indexing below.
    ASSERT_EQ(entries.size(), 2);
    const QVariantMap pix = entries[0].toMap();
    EXPECT_EQ(pix.value(QStringLiteral("acquirer")).toInt(), int(AcquirerEnum::PICPAY));
    EXPECT_EQ(pix.value(QStringLiteral("scheme")).toString(), QStringLiteral("PIX-A"));
    EXPECT_EQ(pix.value(QStringLiteral("paymentTypeSchema")).toMap().value(QStringLiteral("label")).toString(),
              QStringLiteral("Pix A"));
    // The wallets' entry, which getPaymentTypes leaves out, lists the wallet options and all options.
    const QVariantMap wallets = entries[1].toMap();
    const QVariantList acquirers = wallets.value(QStringLiteral("acquirers")).toList();
    // Only the first code has a wallet option, so the PIX-only code is not among the acquirers.
    ASSERT_EQ(acquirers.size(), 1);
    const QVariantMap wallet = acquirers[0].toMap();
    EXPECT_EQ(wallet.value(QStringLiteral("name")).toString(), QStringLiteral("A"));
    EXPECT_EQ(wallet.value(QStringLiteral("paymentType")).toList().size(), 1);
    EXPECT_EQ(wallet.value(QStringLiteral("paymentTypesSchemas")).toList().size(), 2);
    // The wallets' entry leaves no trace here: only PIX is recorded as seen.
    EXPECT_EQ(seen, QList<PaymentType::CODE>{PaymentType::PIX});
}

TEST_F(MerchantSettingsOldTest, BrandsVersionAndCapabilities)
{
    tms::EmvTablesResponse tables;
    auto first = table({product(PaymentType::CREDIT, {}, "", CardBrandEnum::MASTERCARD),
                        product(PaymentType::DEBIT, {}, "", CardBrandEnum::UNDEFINED)}, "0042");
    // Set on the first table only; no table here sets anything for issuer instalments, which are
    // expected to be unsupported.
    first.acquirerRestrictions.allowPreAuthorization = true;
    tables.emvTables = {first, table({product(PaymentType::CREDIT, {}, "", CardBrandEnum::VISA),
                                      product(PaymentType::CREDIT, {}, "", CardBrandEnum::MASTERCARD)}, "0099")};
    storeAnswers(tables);
    MerchantSettingsOld settings(*facade);
    // MASTERCARD occurs in both tables but is listed once, and UNDEFINED is left out. VISA comes
    // first although MASTERCARD is met first, so the list does not keep the order of the tables.
    EXPECT_EQ(settings.getCardBrandList(), (QVariantList{int(CardBrandEnum::VISA), int(CardBrandEnum::MASTERCARD)}));
    // With several tables the version is that of the first, "0042" and not "0099".
    EXPECT_EQ(settings.getTableVersion(), QStringLiteral("0042"));
    EXPECT_TRUE(settings.preAuthorizationSupported());
    EXPECT_FALSE(settings.issuerInstallmentSupported());
    EXPECT_EQ(settings.getFantasyName(), QStringLiteral("PADARIA"));
}

TEST_F(MerchantSettingsOldTest, NotActivatedGivesEmptyAnswers)
{
    // Has to exist before the settings object, whose construction already logs the message.
    tarvex::test::LogCapture log;
    MerchantSettingsOld settings(*facade);
    EXPECT_TRUE(log.lines(QtCriticalMsg).contains(QStringLiteral("Not activated!")));
    EXPECT_TRUE(settings.getFantasyName().isEmpty());
    EXPECT_TRUE(settings.getTableVersion().isEmpty());
    // The negated chain passes only if all four answers are false.
    EXPECT_FALSE(settings.preAuthorizationSupported() || settings.issuerInstallmentSupported()
                 || settings.contactlessEnabled() || settings.typedPanSupported());
    EXPECT_TRUE(settings.getPaymentTypes().isEmpty());
    EXPECT_TRUE(settings.getCardBrandList().isEmpty());
}

TEST_F(MerchantSettingsOldTest, RefreshTakesSuccessfulAnswersAndTheMerchantsColours)
{
    // Written before the settings object is built, so that these colours are the ones it starts
    // with.
    QSettings().setValue(QStringLiteral("Merchant/customization"),
                         QJsonObject{{QStringLiteral("primaryColor"), QStringLiteral("#111111")}});
    MerchantSettingsOld settings(*facade);
    EXPECT_EQ(settings.getCustomization().value(QStringLiteral("primaryColor")).toString(), QStringLiteral("#111111"));
    // Created after construction, so it counts only the signals caused by the refreshes below.
    QSignalSpy changed(&settings, &MerchantSettingsOld::merchantSettingsChanged);

    // A failed tables answer changes nothing.
    auto result = std::make_shared<InitOperationResponse>();
    // Only the activation is marked successful. The tables answer is not yet, and that alone must
    // keep the new name out.
    result->activationResponse.success = true;
    result->activationResponse.merchant = std::make_shared<tms::Merchant>();
    result->activationResponse.merchant->fantasyName = QStringLiteral("NOVA");
    // The facade shares this object, so the later changes to result reach it without another
    // assignment; each emit then triggers a new reading.
    facade->initResult = result;
    emit facade->initOperationResponseChanged();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(settings.getFantasyName().isEmpty());

    // A merchant without profile keeps the stored colours.
    result->emvTablesResponse.success = true;
    emit facade->initOperationResponseChanged();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(settings.getFantasyName(), QStringLiteral("NOVA"));
    EXPECT_EQ(settings.getCustomization().value(QStringLiteral("primaryColor")).toString(), QStringLiteral("#111111"));

    // The merchant's profile brings new colours, kept in the settings.
    tms::Profile profile;
    // The order is primary colour, secondary colour, host name, as the stored object below shows.
    profile.customization = tms::Customization{QStringLiteral("#48297c"), QStringLiteral("#9b2671"), QStringLiteral("loja")};
    result->activationResponse.merchant->profile = profile;
    emit facade->initOperationResponseChanged();
    EXPECT_EQ(changed.count(), 2);
    // Read through a fresh QSettings rather than from the settings object, which proves the
    // colours were stored. The whole object is compared, so nothing of the old "#111111" may
    // remain.
    EXPECT_EQ(QSettings().value(QStringLiteral("Merchant/customization")).toJsonObject(),
              (QJsonObject{{QStringLiteral("hostName"), QStringLiteral("loja")},
                           {QStringLiteral("primaryColor"), QStringLiteral("#48297c")},
                           {QStringLiteral("secondaryColor"), QStringLiteral("#9b2671")}}));
}

TEST_F(MerchantSettingsOldTest, LogoIsTheStoredImageElseAFileNamedLogoUnderData)
{
    // One object serves all three checks, so the path has to be worked out again at each call and
    // not remembered from the first.
    MerchantSettingsOld settings(*facade);
    const QString dataFolder = AppSettings::getAppDataDirPath() + QStringLiteral("/data/merchant");
    // Both sources are emptied first: a leftover file under data or a stored path would make the
    // first answer non-empty.
    QDir(AppSettings::getAppDataDirPath() + QStringLiteral("/data")).removeRecursively();
    DisplayMediaSettings::setInfo({AssetIdEnum::LOGO, "LOGO", QString(), QString()});
    EXPECT_TRUE(settings.getCustomLogoPath().isEmpty());

    ASSERT_TRUE(QDir().mkpath(dataFolder));
    QFile fallback(dataFolder + QStringLiteral("/logo_loja.png"));
    // Opening and closing creates an empty file; the lookup needs the file to exist, not to hold
    // an image.
    ASSERT_TRUE(fallback.open(QIODevice::WriteOnly));
    fallback.close();
    EXPECT_EQ(settings.getCustomLogoPath(), QStringLiteral("file:") + fallback.fileName());

    const QString stored = m_databaseDir.filePath(QStringLiteral("stored-logo.png"));
    QFile storedFile(stored);
    ASSERT_TRUE(storedFile.open(QIODevice::WriteOnly));
    storedFile.close();
    // The fallback file is still in place, so this answer shows that the stored image takes
    // precedence.
    DisplayMediaSettings::setInfo({AssetIdEnum::LOGO, "LOGO", stored, QString()});
    EXPECT_EQ(settings.getCustomLogoPath(), QStringLiteral("file:") + stored);
    // The folder and the media settings outlive this test's settings object, so both are cleared
    // again for whatever runs next.
    QDir(AppSettings::getAppDataDirPath() + QStringLiteral("/data")).removeRecursively();
    DisplayMediaSettings::setInfo({AssetIdEnum::LOGO, "LOGO", QString(), QString()});
}

} // namespace
