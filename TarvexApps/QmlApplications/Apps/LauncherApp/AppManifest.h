#pragma once

#include "QmlApplications/Apps/LauncherApp/AppIdEnum.h"
#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QMetaType>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <limits>

namespace tarvex {

// One application as its JSON manifest describes it: where its first page lies (and where in
// ZevOro mode), which gates it passes, whether the menu offers it, and its place in the menu.
class TARVEXZEVORO_EXPORT AppManifest
{
    Q_GADGET
    Q_PROPERTY(tarvex::AppIdEnum::CODE id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString location MEMBER location)
    Q_PROPERTY(QString zevoroLocation MEMBER zevoroLocation)
    Q_PROPERTY(bool needAuthentication MEMBER needAuthentication)
    Q_PROPERTY(bool needNetwork MEMBER needNetwork)
    Q_PROPERTY(bool showInMenu MEMBER showInMenu)
    Q_PROPERTY(bool zevoroOnly MEMBER zevoroOnly)

public:
    AppIdEnum::CODE id = AppIdEnum::UNDEFINED;
    QString name;
    QString location;
    QString zevoroLocation;
    bool needAuthentication = false;
    bool needNetwork = false;
    bool showInMenu = true;
    bool zevoroOnly = false;
    // The launcher's order; not seen by the QML.
    qint64 index = std::numeric_limits<qint32>::max();
};

// "id" and "name" are required (a missing one throws); "index" is a signed 32-bit number.
TARVEXZEVORO_EXPORT void from_json(const nlohmann::json &json, AppManifest &manifest);

} // namespace tarvex

Q_DECLARE_METATYPE(tarvex::AppManifest)
