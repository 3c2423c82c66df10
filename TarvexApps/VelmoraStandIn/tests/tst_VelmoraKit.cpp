// The control-kit stand-in as the screens use it: loaded as a QML plug-in from the build's
// import folder, in real engines and windows.

#include "TestSupport/LogCapture.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Qt Quick Controls fixes its style when it is first loaded, so the style has to be chosen before
// a test creates an engine that imports it.
class KitEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { QQuickStyle::setStyle(QStringLiteral("Velmora")); }
};

// The variable exists so that the registration runs during static initialisation, ahead of the
// test run. GoogleTest takes ownership of the environment and calls SetUp before the first test.
const auto *const kitEnvironment = ::testing::AddGlobalTestEnvironment(new KitEnvironment);

// Each call makes a fresh engine, and with it a fresh theme, so colours written in one test do not
// reach another.
std::unique_ptr<QQmlEngine> kitEngine()
{
    auto engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral(TARVEX_QML_BUILD_IMPORT_DIR));
    return engine;
}

// Puts the two import lines in front of the given body, so line numbers in QML errors are two
// higher than in the body. A failure is only recorded here, because a function that returns a
// value cannot use ASSERT; callers check the pointer before they use it.
std::unique_ptr<QObject> create(QQmlEngine &engine, const QByteArray &qml)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nimport Velmora.Controls 1.0\n" + qml, QUrl(QStringLiteral("kit.qml")));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
}

// A property the object lacks gives an invalid colour, which equals none of the expected ones, so
// a misspelt name fails the comparison.
QColor colorOf(QObject *object, const char *property)
{
    return object->property(property).value<QColor>();
}

// Counts pixels darker than mid-grey. For black on white, a smoothed edge pixel counts only when
// the glyph covers about half of it or more.
int inkPixels(const QImage &image)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    }
    return ink;
}

// The reader's bindings must follow writes made through another object of the same engine, while
// an object in the second engine keeps the default colour.
TEST(VelmoraKitTheme, OneThemePerEngine)
{
    auto first = kitEngine();
    auto second = kitEngine();
    auto reader = create(*first, R"(Item {
        property color primary: Velmora.primaryColor
        property color secondary: Velmora.secondaryColor
        property int changes: 0
        Velmora.onThemeChanged: changes++
    })");
    auto otherEngineReader = create(*second, "Item { property color primary: Velmora.primaryColor }");
    ASSERT_TRUE(reader && otherEngineReader);
    EXPECT_EQ(colorOf(reader.get(), "primary"), QColor(QStringLiteral("#48297c")));
    EXPECT_EQ(colorOf(reader.get(), "secondary"), QColor(QStringLiteral("#9b2671")));

    // A colour written by any object of the engine applies to all of them.
    auto writer = create(*first, R"(Item { Velmora.primaryColor: "#112233"; Velmora.secondaryColor: "#445566" })");
    EXPECT_EQ(colorOf(reader.get(), "primary"), QColor(QStringLiteral("#112233")));
    EXPECT_EQ(colorOf(reader.get(), "secondary"), QColor(QStringLiteral("#445566")));
    // The writer sets two colours that differ from the defaults, so the theme announces itself
    // exactly twice.
    EXPECT_EQ(reader->property("changes").toInt(), 2);
    EXPECT_EQ(colorOf(otherEngineReader.get(), "primary"), QColor(QStringLiteral("#48297c")));
}

TEST(VelmoraKitTheme, ColoursByNameConstantAndOpacity)
{
    auto engine = kitEngine();
    auto colours = create(*engine, R"(Item {
        property color red: Velmora.color("Red")
        property color faded: Velmora.color("Red", 0.4)
        property color greenByConstant: Velmora.color(Velmora.Green)
        property color green: Velmora.color("Green")
        property color blueByConstant: Velmora.color(Velmora.Blue)
        property color yellowByConstant: Velmora.color(Velmora.Yellow)
        property color clear: Velmora.color("Transparent")
        property color grey1: Velmora.color("Grey1")
        property color grey2: Velmora.color("Grey2")
        property color white: Velmora.color("White")
        property color highlight: Velmora.listHighlightColor
        property color primary: Velmora.primaryColor
        property int margin: Velmora.defaultMargin
        property font receipts: Velmora.receiptsFont
        property bool effects: Velmora.enableEffect
    })");
    ASSERT_TRUE(colours);
    EXPECT_EQ(colorOf(colours.get(), "red"), QColor(QStringLiteral("#d32f2f")));
    // QColor keeps alpha as an integer, so the opacity is compared with a small margin for
    // rounding.
    EXPECT_NEAR(colorOf(colours.get(), "faded").alphaF(), 0.4, 0.01);
    // rgb() reports an opaque value whatever the alpha, so this compares the hue channels alone.
    EXPECT_EQ(colorOf(colours.get(), "faded").rgb(), colorOf(colours.get(), "red").rgb());
    EXPECT_EQ(colorOf(colours.get(), "greenByConstant"), colorOf(colours.get(), "green"));
    EXPECT_EQ(colorOf(colours.get(), "blueByConstant"), QColor(QStringLiteral("#1565c0")));
    EXPECT_EQ(colorOf(colours.get(), "yellowByConstant"), QColor(QStringLiteral("#f9a825")));
    EXPECT_EQ(colorOf(colours.get(), "clear").alpha(), 0);
    EXPECT_NE(colorOf(colours.get(), "grey1"), colorOf(colours.get(), "grey2"));
    EXPECT_EQ(colorOf(colours.get(), "white"), QColor(Qt::white));
    EXPECT_EQ(colorOf(colours.get(), "highlight").rgb(), colorOf(colours.get(), "primary").rgb());
    EXPECT_LT(colorOf(colours.get(), "highlight").alpha(), 255);
    EXPECT_GT(colours->property("margin").toInt(), 0);
    // Either sign of a monospaced font is enough: the fixed-pitch flag or a family name with
    // "Mono" in it.
    EXPECT_TRUE(colours->property("receipts").value<QFont>().fixedPitch()
                || colours->property("receipts").value<QFont>().family().contains(QStringLiteral("Mono")));
    EXPECT_FALSE(colours->property("effects").toBool());

    tarvex::test::LogCapture log;
    auto unknown = create(*engine, R"(Item { property color c: Velmora.color("Purple") })");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(colorOf(unknown.get(), "c").alpha(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("unknown colour \"Purple\"")));
}

// Renders the glyphs in a real window and counts the dark pixels inside each icon's box. Known
// names must leave ink, and the unknown one must leave none and log a single warning.
TEST(VelmoraKitIcon, DrawsItsGlyphsAndNothingForUnknownNames)
{
    auto engine = kitEngine();
    const QStringList names = {QStringLiteral("chevron-left"), QStringLiteral("chevron-right"),
                               QStringLiteral("cancel"), QStringLiteral("check-circle"),
                               QStringLiteral("close-circle"), QStringLiteral("circle"), QStringLiteral("close"),
                               QStringLiteral("visibility"), QStringLiteral("visibility-off"),
                               QStringLiteral("pay-contactless")};
    QQuickView view(engine.get(), nullptr);
    view.setColor(Qt::white);
    // Five icons fit in a row (5 x 56 + 4 x 4 = 296 of 300), so the eleven take three rows (3 x 56
    // + 2 x 4 = 176 of 190) and none is cut off.
    QByteArray gallery = "Flow { width: 300; height: 190; spacing: 4\n";
    for (const QString &name : names)
        gallery += "Icon { size: 56; color: 'black'; name: '" + name.toUtf8() + "' }\n";
    gallery += "Icon { objectName: 'unknown'; size: 56; color: 'black'; name: 'no-such-icon' } }";

    // The capture has to start before the component is created, because the warning comes when the
    // name is set, not when the icon is painted.
    tarvex::test::LogCapture log;
    QQmlComponent component(engine.get());
    component.setData("import QtQuick 2.15\nimport Velmora.Controls 1.0\n" + gallery, QUrl(QStringLiteral("icons.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    view.setContent(QUrl(), &component, root);
    view.resize(300, 190);
    view.show();
    const QImage picture = view.grabWindow();
    ASSERT_FALSE(picture.isNull());

    const QList<QQuickItem *> icons = root->childItems();
    ASSERT_EQ(icons.size(), names.size() + 1);
    for (QQuickItem *icon : icons) {
        // Scene coordinates are used directly as picture coordinates, which holds at a device
        // pixel ratio of 1.
        const QRectF box = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height()));
        const int ink = inkPixels(picture.copy(box.toRect()));
        if (icon->objectName() == QStringLiteral("unknown"))
            EXPECT_EQ(ink, 0) << "an unknown name draws nothing";
        else
            EXPECT_GT(ink, 40) << icon->property("name").toString().toStdString();
    }
    // One warning is expected although the icon is also painted, since painting an unknown name is
    // silent.
    EXPECT_EQ(log.count(QStringLiteral("no glyph named \"no-such-icon\"")), 1);
    EXPECT_EQ(log.count(QStringLiteral("no glyph named")), 1) << "known names are quiet";

    // A picture of the glyphs, for review.
    const QString shots = QStringLiteral(TARVEX_KIT_SCREENSHOT_DIR);
    // The picture is a by-product: failing to make the folder or save the file does not fail the
    // test.
    if (QDir().mkpath(shots))
        picture.save(QDir(shots).filePath(QStringLiteral("velmora_icons.png")));
}

// Checks that the style's buttons turn icon.name into a kit icon. The Page is not looked up, but
// the row cannot be created if the Page fails to load.
TEST(VelmoraKitStyle, ButtonsTakeKitIconsByName)
{
    auto engine = kitEngine();
    QQmlComponent component(engine.get());
    component.setData(R"(import QtQuick 2.15
import QtQuick.Controls 2.15
import Velmora.Controls 1.0
Row {
    Button { objectName: "button"; text: "OK"; icon.name: "check-circle" }
    ToolButton { objectName: "tool"; icon.name: "chevron-left" }
    Page { objectName: "page" }
})", QUrl(QStringLiteral("style.qml")));
    std::unique_ptr<QObject> row(component.create());
    ASSERT_TRUE(row) << component.errorString().toStdString();
    for (const char *name : {"button", "tool"}) {
        auto *control = row->findChild<QQuickItem *>(QLatin1String(name));
        ASSERT_TRUE(control);
        bool drawsIcon = false;
        for (QObject *child : control->findChildren<QObject *>()) {
            // The type is matched by its class name, so the test needs no header of the plug-in.
            // An icon with an empty name draws nothing and therefore does not count.
            if (child->metaObject()->className() == QByteArray("tarvex::VelmoraIcon")
                && !child->property("name").toString().isEmpty())
                drawsIcon = true;
        }
        EXPECT_TRUE(drawsIcon) << name;
    }
}

} // namespace
