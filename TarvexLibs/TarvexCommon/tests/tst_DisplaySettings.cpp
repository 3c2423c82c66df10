/*
 * Checks the display texts and image descriptors kept in QSettings, the folder for customized
 * images, and the name chosen for a Bluetooth device. The settings tests write through the setters
 * and then read both through the getters and straight from QSettings, so key names and stored
 * bytes are fixed as well as the round trip. Other cases put raw bytes under a key first and watch
 * what the reader makes of them. They all depend on the fixture, which names the application
 * before QSettings is opened and empties it around each test.
 */
#include "TarvexCommon/Controller/Common/AppSettings.h"
#include "TarvexCommon/Controller/Common/BluetoothDeviceInfo.h"
#include "TarvexCommon/Controller/Common/DisplayMediaSettings.h"
#include "TarvexCommon/Controller/Common/DisplayMessageSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using tarvex::AssetIdEnum;
using tarvex::AssetInfo;
using tarvex::DisplayMediaSettings;
using tarvex::DisplayMessageSettings;

namespace {

// Every test starts from empty application settings of its own (the test entry point already
// points the settings folder at a temporary one).
class DisplaySettingsTest : public ::testing::Test
{
protected:
    // A QSettings built without arguments takes its location from the organization and application
    // names, so both are set before the first use. Clearing comes last and also drops values left
    // behind by a run that ended before TearDown.
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("TarvexTests"));
        QCoreApplication::setApplicationName(QStringLiteral("DisplaySettings"));
        QSettings().clear();
    }
    // Clears again so that later tests in the same process do not find texts or descriptors
    // written here.
    void TearDown() override { QSettings().clear(); }
};

// Paths in Qt's resource system (the ":/" prefix) that are expected whenever these two images have
// no usable stored descriptor.
const QString kApprovedResource = QStringLiteral(":/Tarvex/Controls/assets/messages/approved.png");
const QString kDeniedResource = QStringLiteral(":/Tarvex/Controls/assets/messages/denied.png");

// Reads the raw entry without going through DisplayMediaSettings, so a test can compare the exact
// JSON. Id 1 reads "DisplayMedia/1"; a missing key yields an empty array.
QByteArray storedBytes(int id)
{
    return QSettings().value(QStringLiteral("DisplayMedia/%1").arg(id)).toByteArray();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Texts

TEST_F(DisplaySettingsTest, TextsRoundTripAndKeepTheirDefaults)
{
    using Getter = std::function<QString()>;
    using Setter = std::function<void(DisplayMessageSettings &, const QString &)>;
    // One row per text. The getter is called without an object while the setter receives one,
    // which is why the two function types differ.
    struct Case
    {
        // Full settings key, checked literally: renaming one in the product code would leave texts
        // already stored under the old name unread.
        const char *key;
        QString defaultText;
        Getter get;
        Setter set;
    };
    // Runs of spaces in the defaults are part of the expected text and must match exactly. The
    // keys do not all follow the getter's name either: declinedMessage is stored under
    // "declinedMessageKey".
    const std::vector<Case> cases{
        {"DisplayMessage/mainMessage", QString(), &DisplayMessageSettings::mainMessage,
         &DisplayMessageSettings::setMainMessage},
        {"DisplayMessage/initializingMessage", QStringLiteral(" SINCRONIZANDO   DADOS DA LOJA"),
         &DisplayMessageSettings::initializingMessage, &DisplayMessageSettings::setInitializingMessage},
        {"DisplayMessage/processingMessage", QStringLiteral("Processando..."),
         &DisplayMessageSettings::processingMessage, &DisplayMessageSettings::setProcessingMessage},
        {"DisplayMessage/approvedMessage", QStringLiteral("    PAGAMENTO       APROVADO"),
         &DisplayMessageSettings::approvedMessage, &DisplayMessageSettings::setApprovedMessage},
        {"DisplayMessage/declinedMessageKey", QStringLiteral("    PAGAMENTO        NEGADO"),
         &DisplayMessageSettings::declinedMessage, &DisplayMessageSettings::setDeclinedMessage},
    };

    // A single object serves all rows. They do not disturb one another because the keys differ, so
    // each row still starts from its default.
    DisplayMessageSettings settings;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.get(), c.defaultText);

        // An empty text is no change, neither to the default...
        c.set(settings, QString());
        // Looks at the key itself, since a stored empty text and an absent one could look the same
        // through the getter.
        EXPECT_FALSE(QSettings().contains(QLatin1String(c.key)));
        EXPECT_EQ(c.get(), c.defaultText);

        // ...nor to a stored text, which is kept exactly (spaces and accents included).
        const QString custom = QStringLiteral("  LOJA DO JOÃO  ") + QLatin1String(c.key);
        // The key is appended to the text, so each row stores a different value and a setter or
        // getter tied to another row's key would show up.
        c.set(settings, custom);
        EXPECT_EQ(QSettings().value(QLatin1String(c.key)).toString(), custom);
        EXPECT_EQ(c.get(), custom);
        c.set(settings, QString());
        EXPECT_EQ(c.get(), custom);
    }
}

TEST(DisplayMessageSettingsFixed, CardRequestTexts)
{
    // The line break belongs to the text and falls after a different word in the two messages.
    // These are constants, not settings, so the test needs no fixture.
    EXPECT_EQ(DisplayMessageSettings::checkCardCtlsMessage, QStringLiteral("APROXIME, INSIRA\nOU PASSE CARTÃO"));
    EXPECT_EQ(DisplayMessageSettings::checkCardNoCtlsMessage, QStringLiteral("INSIRA OU\nPASSE O CARTÃO"));
}

// ---------------------------------------------------------------------------------------------
// Images

TEST_F(DisplaySettingsTest, DefaultsWhenNothingIsStored)
{
    // Images without a built-in default still return a descriptor carrying the requested id, but
    // with an empty path.
    const std::vector<std::pair<AssetIdEnum::CODE, QString>> cases{
        {AssetIdEnum::UNDEFINED, QString()},
        {AssetIdEnum::LOGO, QString()},
        {AssetIdEnum::APPROVED_MESSAGE, kApprovedResource},
        {AssetIdEnum::DENIED_MESSAGE, kDeniedResource},
    };
    for (const auto &[id, path] : cases) {
        const AssetInfo info = DisplayMediaSettings::assetInfo(id);
        EXPECT_EQ(info.id, id);
        EXPECT_EQ(info.filePath, path);
        EXPECT_TRUE(info.idOnPinpad.isEmpty());
        EXPECT_TRUE(info.checksum.isEmpty());
    }

    const QList<AssetInfo> list = DisplayMediaSettings::assetList();
    // Stops the test here on a wrong size, because the lines below index the list. Of the four ids
    // above, the two with an empty path are left out, which leaves two entries.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, AssetIdEnum::APPROVED_MESSAGE);
    EXPECT_EQ(list[1].id, AssetIdEnum::DENIED_MESSAGE);
}

TEST_F(DisplaySettingsTest, StoredDescriptorRoundTripsAndIsListedInIdOrder)
{
    // This descriptor fills all four members, with a space and accents in the path, while the next
    // one leaves both optional members empty. Together they cover the full and the shortest JSON.
    const AssetInfo logo{AssetIdEnum::LOGO, QByteArray("LOGO01.PNG"), QStringLiteral("/data/custom/logo ção.png"),
                         QStringLiteral("ab12cd")};
    const AssetInfo denied{AssetIdEnum::DENIED_MESSAGE, QByteArray(), QStringLiteral("/data/custom/negado.png"),
                           QString()};
    // Stored in reverse order (id 3, then id 1) so that the list order checked below cannot come
    // from the order of writing.
    DisplayMediaSettings::setInfo(denied);
    DisplayMediaSettings::setInfo(logo);

    EXPECT_EQ(DisplayMediaSettings::assetInfo(AssetIdEnum::LOGO), logo);
    EXPECT_EQ(DisplayMediaSettings::assetInfo(AssetIdEnum::DENIED_MESSAGE), denied);

    // Compact JSON with the keys in name order; empty optional members left out.
    EXPECT_EQ(storedBytes(AssetIdEnum::LOGO),
              QByteArray(R"({"checksum":"ab12cd","filePath":"/data/custom/logo ção.png","id":1,"idOnPinpad":"LOGO01.PNG"})"));
    EXPECT_EQ(storedBytes(AssetIdEnum::DENIED_MESSAGE), QByteArray(R"({"filePath":"/data/custom/negado.png","id":3})"));

    // Stored and default entries are merged: id 1 from the settings, id 2 from its built-in
    // resource because nothing was stored for it, id 3 from the settings.
    const QList<AssetInfo> list = DisplayMediaSettings::assetList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0], logo);
    EXPECT_EQ(list[1].filePath, kApprovedResource);
    EXPECT_EQ(list[2], denied);
}

TEST_F(DisplaySettingsTest, DescriptorWithoutFileRemovesTheEntry)
{
    DisplayMediaSettings::setInfo({AssetIdEnum::APPROVED_MESSAGE, "APR.PNG", QStringLiteral("/x/ok.png"), "c1"});
    EXPECT_EQ(DisplayMediaSettings::assetInfo(AssetIdEnum::APPROVED_MESSAGE).filePath, QStringLiteral("/x/ok.png"));

    // Only the path is empty here; the other members are still filled, which shows that the path
    // alone decides on removal.
    DisplayMediaSettings::setInfo({AssetIdEnum::APPROVED_MESSAGE, "APR.PNG", QString(), "c1"});
    EXPECT_FALSE(QSettings().contains(QStringLiteral("DisplayMedia/2")));
    const AssetInfo info = DisplayMediaSettings::assetInfo(AssetIdEnum::APPROVED_MESSAGE);
    // With the entry gone the built-in image is back, and the earlier "APR.PNG" must not survive
    // beside it.
    EXPECT_EQ(info.filePath, kApprovedResource);
    EXPECT_TRUE(info.idOnPinpad.isEmpty());
}

TEST_F(DisplaySettingsTest, UnreadableDescriptorsGiveTheDefault)
{
    // The rows go from text that is not JSON, through valid JSON that is not an object, to objects
    // with a missing or mistyped member. A wrong type in an optional member spoils the whole
    // descriptor too: the row with "checksum":true does not keep its "/x.png".
    const std::vector<QByteArray> stored{
        QByteArray("not json"),
        QByteArray("[1,2]"),
        QByteArray(R"({"id":2})"),                                     // no filePath
        QByteArray(R"({"filePath":"/x.png"})"),                        // no id
        QByteArray(R"({"id":"2","filePath":"/x.png"})"),               // id of the wrong type
        QByteArray(R"({"id":2,"filePath":5})"),                        // filePath of the wrong type
        QByteArray(R"({"id":2,"filePath":"/x.png","checksum":true})"), // checksum of the wrong type
        QByteArray(),
    };
    for (const QByteArray &bytes : stored) {
        SCOPED_TRACE(bytes.toStdString());
        // Each row overwrites the same key, so no clearing is needed between them.
        QSettings().setValue(QStringLiteral("DisplayMedia/2"), bytes);
        const AssetInfo info = DisplayMediaSettings::assetInfo(AssetIdEnum::APPROVED_MESSAGE);
        // The extra parentheses are required: without them the preprocessor would split the braced
        // list at its commas and pass too many arguments to the macro.
        EXPECT_EQ(info, (AssetInfo{AssetIdEnum::APPROVED_MESSAGE, {}, kApprovedResource, {}}));
    }
}

TEST_F(DisplaySettingsTest, ReadingIsLenientWhereTheFormatAllows)
{
    // Null optional members, a null file path and an id other than the key's are all accepted.
    QSettings().setValue(QStringLiteral("DisplayMedia/1"),
                         QByteArray(R"({"id":3,"filePath":null,"idOnPinpad":null,"checksum":null})"));
    // Read through key 1 (LOGO), yet the result carries id 3 (DENIED_MESSAGE): the id comes from
    // the JSON, not from the key. The null members arrive as empty values.
    const AssetInfo info = DisplayMediaSettings::assetInfo(AssetIdEnum::LOGO);
    EXPECT_EQ(info, (AssetInfo{AssetIdEnum::DENIED_MESSAGE, {}, {}, {}}));
    // An empty file path keeps the image out of the list.
    const QList<AssetInfo> list = DisplayMediaSettings::assetList();
    // The two entries left are the approved and denied defaults.
    EXPECT_EQ(list.size(), 2);
}

TEST_F(DisplaySettingsTest, CustomizationFolderIsCreatedInTheProgramData)
{
    // No step creates the folder beforehand, so asking for it has to be enough to make it exist.
    const QDir dir = DisplayMediaSettings::customizationDir();
    EXPECT_TRUE(dir.exists());
    // Both sides are made absolute first, so a relative spelling of either path does not fail the
    // comparison.
    EXPECT_EQ(QFileInfo(dir.path()).absoluteFilePath(),
              QFileInfo(tarvex::AppSettings::getAppDataDirPath() + QStringLiteral("/assets/customization"))
                  .absoluteFilePath());
}

// ---------------------------------------------------------------------------------------------
// Bluetooth descriptor

namespace {

// Gives the descriptor's constructor the one call it needs from an address, so no real Bluetooth
// address type is involved.
struct FakeAddress
{
    QString text;
    QString toString() const { return text; }
};

// Offers address() and name(), the calls through which the descriptor is filled. Being an
// aggregate, it is initialized in member order: the address in its own braces, then the name.
struct FakeDevice
{
    FakeAddress addr;
    QString deviceName;
    FakeAddress address() const { return addr; }
    QString name() const { return deviceName; }
};

} // namespace

TEST(BluetoothDeviceInfo, NameFallsBackToTheAddress)
{
    const tarvex::BluetoothDeviceInfo named(FakeDevice{{QStringLiteral("00:11:22:33:44:55")}, QStringLiteral("PPC930")});
    EXPECT_EQ(named.address, QStringLiteral("00:11:22:33:44:55"));
    EXPECT_EQ(named.name, QStringLiteral("PPC930"));

    // A null device name is replaced by the address text, so the name is not left blank.
    const tarvex::BluetoothDeviceInfo unnamed(FakeDevice{{QStringLiteral("AA:BB:CC:DD:EE:FF")}, QString()});
    EXPECT_EQ(unnamed.address, QStringLiteral("AA:BB:CC:DD:EE:FF"));
    EXPECT_EQ(unnamed.name, QStringLiteral("AA:BB:CC:DD:EE:FF"));
}
