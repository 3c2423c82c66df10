/*
 * Fills the QML module, at version 1.0 under the URI the engine passes in, with C++ types and QML
 * files from resources.
 */
#include "VelmoraControlsPlugin.h"

#include "Velmora.h"
#include "VelmoraAttached.h"
#include "VelmoraIcon.h"

#include <QUrl>
#include <QtQml/qqml.h>

namespace tarvex {

void VelmoraControlsPlugin::registerTypes(const char *uri)
{
    qmlRegisterModule(uri, 1, 0);
    qmlRegisterUncreatableType<Velmora>(uri, 1, 0, "Velmora",
                                        QStringLiteral("Velmora is the kit's theme, read as an attached object"));
    qmlRegisterType<VelmoraIcon>(uri, 1, 0, "Icon");
    // Each name serves as both type and file name: "Page" loads qrc:/Velmora/Controls/Page.qml, so
    // the two must match.
    for (const char *name : {"ApplicationWindow", "Page", "ToolBar", "ToolButton"}) {
        const QUrl url(QStringLiteral("qrc:/Velmora/Controls/%1.qml").arg(QLatin1String(name)));
        qmlRegisterType(url, uri, 1, 0, name);
    }
}

} // namespace tarvex
