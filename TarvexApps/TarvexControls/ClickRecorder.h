#pragma once

#include <QList>
#include <QObject>

class QPointerEvent;
class QQuickWindow;

namespace tarvex {

class StalePressFilter;

// Watches the pointer events the application's windows receive, before the windows deliver them:
// it remembers when the last click (a press or a release) happened, and keeps from the windows
// the gestures whose press a stale-press filter keeps from its item.
class ClickRecorder : public QObject
{
public:
    // The application's recorder, made on the first call from the application's thread (an
    // application's event filter lives there); null before, and on other threads.
    static ClickRecorder *instance();

    // The time of the last press or release, as the window system stamped it; 0 while there was
    // none with a time.
    quint64 lastClick() const { return m_lastClick; }

    void add(StalePressFilter *filter);
    void remove(StalePressFilter *filter);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;

    void remember(quint64 timestamp);
    bool keptByAFilter(const QQuickWindow *window, const QPointerEvent &event) const;

    QList<StalePressFilter *> m_filters;
    quint64 m_lastClick = 0;
    // Whether the mouse's, or the touch's, gesture under way began with a press kept away.
    bool m_mouseKept = false;
    bool m_touchKept = false;
};

} // namespace tarvex
