#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>

class QSocketNotifier;

namespace tarvex {

// Turns SIGTERM and SIGINT into a Qt signal on the thread that created the watcher, so that a
// service manager's stop request or Ctrl+C ends the program through its own orderly end. The
// handler itself only writes the signal's number into a socket pair; the watcher reads it on its
// thread's event loop. One watcher per process; while it lives every further signal is reported
// too, and once it is gone the two signals end the process as they did before, unless the program
// has asked for them to be ignored from then on (ignoreOnceGone).
class TARVEXCOMMON_EXPORT TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isWatching() const { return m_notifier != nullptr; }
    // A signal has come since the watcher was made, reported or not. Safe from any thread, also
    // while the watcher's own thread is blocked and reads nothing.
    static bool anyReceived();
    // Reports the signals received and not reported yet, at once: for a thread that runs no
    // event loop for a while (a program's start-up).
    void reportPending();
    // Once the watcher is gone the two signals are ignored rather than ending the process: for a
    // program whose own end decides its exit code, which a signal that comes after that end must
    // not turn into an end by the signal.
    void ignoreOnceGone() { m_ignoredOnceGone = true; }

signals:
    void received(int signalNumber);

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
    bool m_ignoredOnceGone = false;
};

} // namespace tarvex
