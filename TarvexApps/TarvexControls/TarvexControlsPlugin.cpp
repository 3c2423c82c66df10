/*
 * Registers the controls' QML types under the URI the engine passes in. Each type is a QML file in
 * the resources, in a folder derived from that URI; only the stale-press filter is a C++ class.
 * Click recording is requested here too, before any page can create a filter.
 */
#include "TarvexControlsPlugin.h"

#include "StalePressFilter.h"

#include <QtQml/qqml.h>

namespace tarvex {

QUrl TarvexControlsPlugin::resolvedUrl(const QString &folder, const QString &file)
{
    return QUrl(QStringLiteral("qrc:/%1/%2").arg(folder, file));
}

void TarvexControlsPlugin::registerTypes(const char *uri)
{
    // For instance, "Tarvex.Controls" becomes "Tarvex/Controls", and Button then resolves to
    // qrc:/Tarvex/Controls/Button.qml.
    const QString folder = QString::fromLatin1(uri).replace(QLatin1Char('.'), QLatin1Char('/'));
    qmlRegisterModule(uri, 1, 0);
    // The clicks made before the first list shows count as well.
    StalePressFilter::recordClicks();
    qmlRegisterType<StalePressFilter>(uri, 1, 0, "StalePressFilter");

    auto composite = [&](const char *name) {
        // One name serves as both file name and type name, so the two must match exactly,
        // including case.
        qmlRegisterType(resolvedUrl(folder, QLatin1String(name) + QStringLiteral(".qml")), uri, 1, 0, name);
    };
    for (const char *name : {"Disclaimer", "AuthenticationPage", "ButtonCancel", "ButtonConfirm", "Button",
                             "CardBrandIcon", "ChangePasswordPage", "ConfirmationDialog", "ConfirmFooter",
                             "ConfirmRandomSequencePage", "Dialog", "Disclaimer", "Footer", "ItemDelegate"})
        composite(name);
    qmlRegisterSingletonType(resolvedUrl(folder, QStringLiteral("Launcher.qml")), uri, 1, 0, "Launcher");
    for (const char *name : {"Loading", "ListOptionsPage", "ListOptionsView", "OptionItemDelegate",
                             "OptionSwitchDelegate", "Page", "Printable", "Resume", "ScrollablePage", "StackView",
                             "StatePage", "TabButton", "TextFieldPage", "TextField", "ToolBar"})
        composite(name);
}

} // namespace tarvex
