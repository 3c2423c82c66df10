#pragma once

// PLACEHOLDER until the app is built: the creatable QML type "SupportApp" of "Tarvex.Apps".

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QObject>

namespace tarvex {

class TARVEXZEVORO_EXPORT SupportApp : public QObject
{
    Q_OBJECT
public:
    explicit SupportApp(QObject *parent = nullptr) : QObject(parent) {}
};

} // namespace tarvex
