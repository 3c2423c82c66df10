#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>

class QSocketNotifier;

namespace tarvex {

// Turns SIGTERM and SIGINT into a Qt signal on the thread that created the watcher, so that a
// service manager's stop request or Ctrl+C ends the program through its own orderly end. The
// handler itself only writes the signal's number into a socket pair; the watcher reads it on its
// thread's event loop. One watcher per process; while it lives every further signal is reported
// too, and once it is gone the two signals end the process as they did before.
class TARVEXCOMMON_EXPORT TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isWatching() const { return m_notifier != nullptr; }
    // Reports the signals received and not reported yet, at once: for a thread that runs no
    // event loop for a while (a program's start-up).
    void reportPending();

signals:
    void received(int signalNumber);

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace tarvex
