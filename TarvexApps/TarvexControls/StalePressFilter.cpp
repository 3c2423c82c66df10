#include "StalePressFilter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QPointerEvent>
#include <QQuickWindow>
#include <QStyleHints>
#include <QThread>

#include <algorithm>

namespace tarvex {

// Watches the pointer events the windows of the application receive, before the windows deliver
// them: it remembers when the last click happened, and keeps from the windows the gestures whose
// press a filter keeps.
class ClickRecorder : public QObject
{
public:
    // The recorder, made on the first call from the application's thread (an application's
    // event filter lives there); null before.
    static ClickRecorder *instance()
    {
        static QPointer<ClickRecorder> recorder;
        QCoreApplication *application = QCoreApplication::instance();
        if (!recorder && application && QThread::currentThread() == application->thread()) {
            recorder = new ClickRecorder(application);
            application->installEventFilter(recorder);
        }
        return recorder;
    }

    quint64 lastClick() const { return m_lastClick; }

    void add(StalePressFilter *filter) { m_filters.append(filter); }
    void remove(StalePressFilter *filter) { m_filters.removeAll(filter); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            break;
        default:
            return false;
        }
        // Only what a window receives from the window system; the items' own deliveries pass.
        auto *window = qobject_cast<QQuickWindow *>(watched);
        if (!window)
            return false;
        auto *pointer = static_cast<QPointerEvent *>(event);
        const bool touch = event->type() == QEvent::TouchBegin || event->type() == QEvent::TouchUpdate
                           || event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel;
        bool &kept = touch ? m_touchKept : m_mouseKept;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            kept = keptByAFilter(window, *pointer);
            remember(pointer->timestamp());
            return kept;
        case QEvent::MouseButtonRelease:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel: {
            const bool wasKept = kept;
            kept = false;
            remember(pointer->timestamp());
            return wasKept;
        }
        default:
            // The double-click, the moves and the touch's updates follow their press.
            return kept;
        }
    }

private:
    using QObject::QObject;

    void remember(quint64 timestamp)
    {
        if (timestamp != 0)
            m_lastClick = timestamp;
    }

    bool keptByAFilter(const QQuickWindow *window, const QPointerEvent &event) const
    {
        const QList<QEventPoint> &points = event.points();
        return std::any_of(m_filters.cbegin(), m_filters.cend(), [&](const StalePressFilter *filter) {
            return std::any_of(points.cbegin(), points.cend(), [&](const QEventPoint &point) {
                return point.state() == QEventPoint::Pressed
                       && filter->keeps(window, point.scenePosition(), event.timestamp());
            });
        });
    }

    QList<StalePressFilter *> m_filters;
    quint64 m_lastClick = 0;
    bool m_mouseKept = false;
    bool m_touchKept = false;
};

StalePressFilter::StalePressFilter(QObject *parent) : QObject(parent)
{
    if (ClickRecorder *recorder = ClickRecorder::instance())
        recorder->add(this);
}

StalePressFilter::~StalePressFilter()
{
    if (ClickRecorder *recorder = ClickRecorder::instance())
        recorder->remove(this);
}

void StalePressFilter::setTarget(QQuickItem *target)
{
    if (m_target == target)
        return;
    disconnect(m_shown);
    m_target = target;
    if (target) {
        m_shown = connect(target, &QQuickItem::visibleChanged, this, [this] {
            if (m_target && m_target->isVisible())
                restart();
        });
        if (target->isVisible())
            restart();
    }
    emit targetChanged();
}

void StalePressFilter::restart()
{
    const ClickRecorder *recorder = ClickRecorder::instance();
    m_clickBefore = recorder ? recorder->lastClick() : 0;
}

int StalePressFilter::interval()
{
    const int platform = QGuiApplication::styleHints() ? QGuiApplication::styleHints()->mouseDoubleClickInterval() : 0;
    return std::max(platform, 500);
}

void StalePressFilter::recordClicks()
{
    // The module may be loaded on the engine's loading thread.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [] { ClickRecorder::instance(); }, Qt::QueuedConnection);
}

bool StalePressFilter::keeps(const QQuickWindow *window, const QPointF &scenePosition, quint64 timestamp) const
{
    if (!m_target || m_target->window() != window || !m_target->isVisible())
        return false;
    if (m_clickBefore == 0 || timestamp == 0 || timestamp < m_clickBefore
        || timestamp - m_clickBefore >= quint64(interval()))
        return false;
    return m_target->contains(m_target->mapFromScene(scenePosition));
}

} // namespace tarvex
