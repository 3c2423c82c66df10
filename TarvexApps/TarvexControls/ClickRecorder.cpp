/*
 * Sits as an event filter on the application and so sees pointer events before the windows do.
 * Each press is put to the registered stale-press filters; if one of them claims it, the whole
 * gesture up to its release is swallowed. Presses and releases also leave their time behind, which
 * the filters read when their target is shown.
 */
#include "ClickRecorder.h"

#include "StalePressFilter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPointerEvent>
#include <QQuickWindow>
#include <QThread>

#include <algorithm>

namespace tarvex {

ClickRecorder *ClickRecorder::instance()
{
    // The application owns the recorder; the QPointer turns null when it is destroyed, so late
    // callers get null instead of a dangling pointer.
    static QPointer<ClickRecorder> recorder;
    QCoreApplication *application = QCoreApplication::instance();
    if (!recorder && application && QThread::currentThread() == application->thread()) {
        recorder = new ClickRecorder(application);
        application->installEventFilter(recorder);
    }
    return recorder;
}

void ClickRecorder::add(StalePressFilter *filter)
{
    m_filters.append(filter);
}

void ClickRecorder::remove(StalePressFilter *filter)
{
    m_filters.removeAll(filter);
}

bool ClickRecorder::eventFilter(QObject *watched, QEvent *event)
{
    bool touch = false;
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        touch = true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        break;
    default:
        return false;
    }
    // Only what a window receives from the window system; the items' own deliveries pass.
    auto *window = qobject_cast<QQuickWindow *>(watched);
    if (!window)
        return false;
    auto *pointer = static_cast<QPointerEvent *>(event);
    bool &kept = touch ? m_touchKept : m_mouseKept;
    // Taken before the flag changes, so a release is still swallowed while the flag is cleared for
    // the next gesture: kept press true, move true, release true, next move false.
    bool keep = kept;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        keep = kept = keptByAFilter(window, *pointer);
        // A kept press counts as a click too, so a filter restarted after it measures from this
        // press.
        remember(pointer->timestamp());
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        kept = false;
        remember(pointer->timestamp());
        break;
    default:
        // The double-click, the moves and the touch's updates follow their press.
        break;
    }
    // Taken by nobody, yet handled: no mouse is made up from a touch kept away.
    if (keep)
        event->accept();
    return keep;
}

void ClickRecorder::remember(quint64 timestamp)
{
    // An event without a time leaves the last known one in place.
    if (timestamp != 0)
        m_lastClick = timestamp;
}

bool ClickRecorder::keptByAFilter(const QQuickWindow *window, const QPointerEvent &event) const
{
    const QList<QEventPoint> &points = event.points();
    return std::any_of(m_filters.cbegin(), m_filters.cend(), [&](const StalePressFilter *filter) {
        // Only points newly pressed in this event are tested, but one claimed point keeps the
        // entire event from the window.
        return std::any_of(points.cbegin(), points.cend(), [&](const QEventPoint &point) {
            return point.state() == QEventPoint::Pressed
                   && filter->keeps(window, point.scenePosition(), event.timestamp());
        });
    });
}

} // namespace tarvex
