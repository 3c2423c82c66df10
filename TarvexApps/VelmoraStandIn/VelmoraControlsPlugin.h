#pragma once

#include <QQmlExtensionPlugin>

namespace tarvex {

// Registers the stand-in control kit "Velmora.Controls" 1.0: the theme type `Velmora` (used as
// an attached object), the `Icon` item, and the QML types `ApplicationWindow`, `Page`,
// `ToolBar` and `ToolButton` kept in this plug-in's resources.
class VelmoraControlsPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override;
};

} // namespace tarvex
