#pragma once

#include <QObject>

class QSocketNotifier;

namespace tarvex {

// Turns SIGTERM and SIGINT into a Qt signal on the thread that created the watcher, so that a
// service manager's stop request ends the service through its own stop, in order. The handler
// itself only writes the signal's number into a socket pair. One watcher per process.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isWatching() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace tarvex
