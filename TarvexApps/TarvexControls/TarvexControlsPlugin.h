#pragma once

#include <QQmlExtensionPlugin>
#include <QString>
#include <QUrl>

namespace tarvex {

// The QML module "Tarvex.Controls" 1.0: every control is a QML file of this plug-in's
// resources (":/Tarvex/Controls/"), registered here as a type of the module.
class TarvexControlsPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override;

    // "qrc:/<folder>/<file>".
    static QUrl resolvedUrl(const QString &folder, const QString &file);
};

} // namespace tarvex
