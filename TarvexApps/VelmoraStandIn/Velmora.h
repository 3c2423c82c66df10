#pragma once

#include <QObject>
#include <QtQml/qqml.h>

namespace tarvex {

class VelmoraAttached;

// The QML type "Velmora" of the control kit: not creatable, it only carries the attached theme
// object (`Velmora.primaryColor`, `Velmora.color("Red")`, ...) and the colour constants
// (`Velmora.Green`), which `Velmora.color` turns into colours.
class Velmora : public QObject
{
    Q_OBJECT

public:
    enum Color { Red, Green, Blue, Yellow };
    Q_ENUM(Color)

    explicit Velmora(QObject *parent = nullptr) : QObject(parent) {}

    static VelmoraAttached *qmlAttachedProperties(QObject *object);
};

} // namespace tarvex

QML_DECLARE_TYPEINFO(tarvex::Velmora, QML_HAS_ATTACHED_PROPERTIES)
