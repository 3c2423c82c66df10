#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

namespace tarvex {

// Keeps from an item the presses that belong to a click made before the item was shown. The
// second press of a double-click whose first click opened the item's page lands on what that
// click brought up: it is the end of a gesture aimed at the page before, not a choice on this
// one. A press is such a press when it comes within `interval()` of the window's last press or
// release from before the item was shown (or before `restart()`); that press and the rest of its
// gesture (moves, the double-click, the release) never reach the item. Times are the events' own,
// as the window system stamps them; an event without a time (0) is always let through.
class StalePressFilter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit StalePressFilter(QObject *parent = nullptr);
    ~StalePressFilter() override;

    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);

    // From now on, the presses that go on with the window's last click are kept from the target,
    // as when it is shown: a choice made on it with a click is made once.
    Q_INVOKABLE void restart();

    // How long after a click a press still belongs to it, in milliseconds: the platform's
    // double-click time, and never less than half a second (an operator's double tap on a touch
    // screen is slower than a desktop's double-click).
    static int interval();

    // Has the application record every window's clicks from its next turn of the event loop on
    // (once; later calls do nothing). The filters start it themselves; calling it earlier also
    // covers the clicks made before the first filter exists.
    static void recordClicks();

    // Whether a press on `window` at `scenePosition` (in the window's coordinates), stamped
    // `timestamp`, is kept from the target.
    bool keeps(const QQuickWindow *window, const QPointF &scenePosition, quint64 timestamp) const;

signals:
    void targetChanged();

private:
    QPointer<QQuickItem> m_target;
    QMetaObject::Connection m_shown;
    // The time of the last click before the target was shown; 0 when there was none.
    quint64 m_clickBefore = 0;
};

} // namespace tarvex
