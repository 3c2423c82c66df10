#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace tarvex {

// The kit's icon: one of a fixed set of glyphs drawn by name, in one colour, `size` pixels
// square. An unknown name draws nothing and logs a warning; an empty name draws nothing.
class VelmoraIcon : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)

public:
    explicit VelmoraIcon(QQuickItem *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal size() const { return m_size; }
    void setSize(qreal size);

    // Whether a glyph of this name exists.
    static bool knows(const QString &name);

    void paint(QPainter *painter) override;

signals:
    void nameChanged();
    void colorChanged();
    void sizeChanged();

private:
    QString m_name;
    QColor m_color = QColor(0x21, 0x21, 0x21);
    qreal m_size = 24;
};

} // namespace tarvex
