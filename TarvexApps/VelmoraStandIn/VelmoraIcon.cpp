/*
 * Draws a named glyph as one filled outline. A static table maps each name to a function that
 * builds its path on a 24 unit grid, and painting looks up the current name, builds the path and
 * fills it in the item's colour. Since paths are only filled, line shapes first go through
 * stroked(), which turns a line into an area. The setters store the new value, announce it and
 * then ask for a repaint, so nothing is drawn directly from them.
 */
#include "VelmoraIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <functional>
#include <map>

namespace tarvex {

namespace {

// Every glyph is drawn on a 24 x 24 grid and scaled to the item.
constexpr qreal kGrid = 24.0;

// Gives the outline of a pen line drawn along the path, so the result can be filled, united or
// subtracted like any solid shape.
QPainterPath stroked(const QPainterPath &path, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

QPainterPath disc()
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 10, 10);
    return path;
}

// Cutting a disc of radius 8 out of one of radius 10 leaves a band 2 units wide.
QPainterPath ring()
{
    QPainterPath outer;
    outer.addEllipse(QPointF(12, 12), 10, 10);
    QPainterPath inner;
    inner.addEllipse(QPointF(12, 12), 8, 8);
    return outer.subtracted(inner);
}

QPainterPath cross(qreal half)
{
    QPainterPath path;
    path.moveTo(12 - half, 12 - half);
    path.lineTo(12 + half, 12 + half);
    path.moveTo(12 + half, 12 - half);
    path.lineTo(12 - half, 12 + half);
    return path;
}

QPainterPath tick()
{
    QPainterPath path;
    path.moveTo(7, 12.5);
    path.lineTo(10.5, 16);
    path.lineTo(17, 8.5);
    return path;
}

// The tip sits at x 8.5 for left and 15.5 for right, with both arms starting on the opposite side.
QPainterPath chevron(bool left)
{
    QPainterPath path;
    const qreal tip = left ? 8.5 : 15.5;
    const qreal back = left ? 15.5 : 8.5;
    path.moveTo(back, 5);
    path.lineTo(tip, 12);
    path.lineTo(back, 19);
    return stroked(path, 2.5);
}

// A quadratic curve only goes halfway to its control point: with ends at y 12 and control at y 1,
// the upper lid peaks at y 6.5.
QPainterPath eye()
{
    QPainterPath outline;
    outline.moveTo(2, 12);
    outline.quadTo(12, 1, 22, 12);
    outline.quadTo(12, 23, 2, 12);
    QPainterPath pupil;
    pupil.addEllipse(QPointF(12, 12), 3.2, 3.2);
    return stroked(outline, 1.8).united(pupil);
}

QPainterPath contactless()
{
    QPainterPath waves;
    for (int i = 0; i < 4; ++i) {
        const qreal radius = 3.0 + i * 4.0;
        // All arcs share the centre (4, 12), with radii 3, 7, 11 and 15. Each runs from -45 to 45
        // degrees and so bulges to the right.
        const QRectF box(4 - radius, 12 - radius, 2 * radius, 2 * radius);
        waves.arcMoveTo(box, -45);
        waves.arcTo(box, -45, 90);
    }
    return stroked(waves, 1.8);
}

using Glyph = std::function<QPainterPath()>;

const std::map<QString, Glyph> &glyphs()
{
    static const std::map<QString, Glyph> table = {
        {QStringLiteral("chevron-left"), [] { return chevron(true); }},
        {QStringLiteral("chevron-right"), [] { return chevron(false); }},
        {QStringLiteral("cancel"), [] { return ring().united(stroked(cross(4), 2.2)); }},
        {QStringLiteral("check-circle"), [] { return disc().subtracted(stroked(tick(), 2.4)); }},
        {QStringLiteral("close-circle"), [] { return disc().subtracted(stroked(cross(4), 2.4)); }},
        {QStringLiteral("circle"), [] { return ring(); }},
        {QStringLiteral("close"), [] { return stroked(cross(6), 2.4); }},
        {QStringLiteral("visibility"), [] { return eye(); }},
        {QStringLiteral("visibility-off"), [] {
             QPainterPath slash;
             slash.moveTo(3, 3);
             slash.lineTo(21, 21);
             // The wide stroke clears a band of 4.2 and the thin one puts back a line of 1.8,
             // leaving a gap of 1.2 on each side of the slash.
             return eye().subtracted(stroked(slash, 4.2)).united(stroked(slash, 1.8));
         }},
        {QStringLiteral("pay-contactless"), [] { return contactless(); }},
    };
    return table;
}

} // namespace

VelmoraIcon::VelmoraIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(m_size, m_size);
}

bool VelmoraIcon::knows(const QString &name)
{
    return glyphs().count(name) > 0;
}

void VelmoraIcon::setName(const QString &name)
{
    if (name == m_name)
        return;
    // The warning belongs here and not in paint(), so it comes once per change of name and not
    // with each repaint.
    m_name = name;
    if (!m_name.isEmpty() && !knows(m_name))
        qWarning("Velmora Icon: no glyph named \"%s\"", qPrintable(m_name));
    emit nameChanged();
    update();
}

void VelmoraIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void VelmoraIcon::setSize(qreal size)
{
    if (qFuzzyCompare(size, m_size))
        return;
    m_size = size;
    // This is only the implicit size: paint() goes by the item's real width and height, which a
    // layout may set differently.
    setImplicitSize(size, size);
    emit sizeChanged();
    update();
}

void VelmoraIcon::paint(QPainter *painter)
{
    const auto it = glyphs().find(m_name);
    if (it == glyphs().end())
        return;
    const qreal side = qMin(width(), height());
    if (side <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // Centres the square in the item before scaling. An item of 40 x 24 has side 24, so the glyph
    // moves 8 to the right at scale 1.
    painter->translate((width() - side) / 2, (height() - side) / 2);
    painter->scale(side / kGrid, side / kGrid);
    painter->fillPath(it->second(), m_color);
}

} // namespace tarvex
