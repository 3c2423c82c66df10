/*
 * Registers itself with the application's click recorder, which calls keeps() for each press a
 * window receives. Showing the target, or calling restart(), copies the recorder's last click time
 * into the filter; later presses are measured against that fixed copy, not against newer clicks.
 */
#include "StalePressFilter.h"

#include "ClickRecorder.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QStyleHints>

#include <algorithm>

namespace tarvex {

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
    // Otherwise the previous target's visibility changes would go on restarting the filter for the
    // new one.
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
    // The order check comes before the unsigned subtraction, which would wrap for an earlier
    // stamp. With an interval of 500 and a click at 10000, a press at 10300 is kept and one at
    // 10500 passes.
    if (m_clickBefore == 0 || timestamp == 0 || timestamp < m_clickBefore
        || timestamp - m_clickBefore >= quint64(interval()))
        return false;
    return m_target->contains(m_target->mapFromScene(scenePosition));
}

} // namespace tarvex
