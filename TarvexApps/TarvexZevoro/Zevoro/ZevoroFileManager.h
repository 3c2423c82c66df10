#pragma once

// PLACEHOLDER until the POS file exchange is built: what the user-interface root calls of the
// file manager, recording the calls only.

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QObject>
#include <QStringList>

namespace tarvex::zevoro {

class TARVEXZEVORO_EXPORT ZevoroFileManager : public QObject
{
    Q_OBJECT
public:
    ZevoroFileManager() = default;
    void pause() { calls << QStringLiteral("pause"); }
    void resume() { calls << QStringLiteral("resume"); }
    QStringList calls;
};

} // namespace tarvex::zevoro
