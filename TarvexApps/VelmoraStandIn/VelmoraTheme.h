#pragma once

#include <QColor>
#include <QFont>
#include <QObject>

class QQmlEngine;

namespace tarvex {

// The colours, sizes and fonts of the control kit. There is one theme per QML engine, so a
// colour written through any attached `Velmora` object applies to every screen of that engine.
class VelmoraTheme : public QObject
{
    Q_OBJECT

public:
    // The theme of `engine`, made on first use and owned by the engine. A null engine gets a
    // theme shared by everything that has no engine (objects made outside QML).
    static VelmoraTheme *forEngine(QQmlEngine *engine);

    ~VelmoraTheme() override;

    QColor primaryColor() const { return m_primaryColor; }
    void setPrimaryColor(const QColor &color);
    QColor secondaryColor() const { return m_secondaryColor; }
    void setSecondaryColor(const QColor &color);

    // A colour of the kit's palette by name ("Red", "Green", "Grey1", "Grey2", "White",
    // "Yellow", "Transparent", "Blue") with the given opacity; an unknown name is transparent.
    static bool paletteColor(const QString &name, QColor *color);

signals:
    void primaryColorChanged();
    void secondaryColorChanged();
    void themeChanged();

private:
    explicit VelmoraTheme(QQmlEngine *engine);

    QQmlEngine *m_engine = nullptr;
    QColor m_primaryColor;
    QColor m_secondaryColor;
};

} // namespace tarvex
