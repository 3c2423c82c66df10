#pragma once

// PLACEHOLDER until the updater is built: "$UpdaterProvider" as the screens and the root call it,
// recording the calls only; its status stays READY.

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QObject>
#include <QStringList>

namespace tarvex {

class IPowerModule;
class ITms;
class IUpdaterModule;

class TARVEXZEVORO_EXPORT UpdaterProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
public:
    enum UpdateStatus { READY = 0, CHECKING = 1, DOWNLOADING = 2, EXTRACTING = 3, INSTALLING = 4, INSTALLED = 5 };
    Q_ENUM(UpdateStatus)

    UpdaterProvider(IUpdaterModule &updater, ITms *tms, IPowerModule *power)
        : m_updater(updater), m_tms(tms), m_power(power)
    {
    }
    int status() const { return READY; }
    QStringList calls;

public slots:
    void init() { calls << QStringLiteral("init"); }
    void checkForNewVersion() { calls << QStringLiteral("checkForNewVersion"); }

signals:
    void statusChanged();
    void checkForNewVersionFinished(const QString &error);

private:
    IUpdaterModule &m_updater;
    ITms *m_tms;
    IPowerModule *m_power;
};

} // namespace tarvex
