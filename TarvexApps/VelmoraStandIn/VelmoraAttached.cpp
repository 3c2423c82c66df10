/*
 * Answers the attached theme properties that QML reads. The primary and secondary colours are read
 * from and written to a VelmoraTheme found through the attachee's engine, and that theme's change
 * signals are relayed as this object's own, so a write comes back to bindings as a notification.
 * Fonts are built afresh on each call. Palette lookups by name go straight to VelmoraTheme and
 * need no engine.
 */
#include "VelmoraAttached.h"

#include "Velmora.h"
#include "VelmoraTheme.h"

#include <QQmlEngine>

namespace tarvex {

namespace {

QFont kitFont(int pixelSize, bool bold, const QString &family = QStringLiteral("DejaVu Sans"))
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace

VelmoraAttached::VelmoraAttached(QObject *attachee) : QObject(attachee), m_attachee(attachee)
{
}

// The relays are connected only here, so changes made before the first call are not signalled; a
// binding that reads a theme colour makes that call itself. If the theme is destroyed, the guarded
// pointer reads null and the next call looks it up and connects again.
VelmoraTheme *VelmoraAttached::theme() const
{
    // The engine is looked up on first use: an attached object can be made before its owner
    // has been given a context.
    if (!m_theme) {
        m_theme = VelmoraTheme::forEngine(qmlEngine(m_attachee));
        // The colour getters are const and reach this code, but connect() needs a non-const
        // receiver to emit the relayed signals.
        auto *self = const_cast<VelmoraAttached *>(this);
        connect(m_theme, &VelmoraTheme::primaryColorChanged, self, &VelmoraAttached::primaryColorChanged);
        connect(m_theme, &VelmoraTheme::secondaryColorChanged, self, &VelmoraAttached::secondaryColorChanged);
        connect(m_theme, &VelmoraTheme::themeChanged, self, &VelmoraAttached::themeChanged);
    }
    return m_theme;
}

QColor VelmoraAttached::primaryColor() const
{
    return theme()->primaryColor();
}

void VelmoraAttached::setPrimaryColor(const QColor &color)
{
    theme()->setPrimaryColor(color);
}

QColor VelmoraAttached::secondaryColor() const
{
    return theme()->secondaryColor();
}

void VelmoraAttached::setSecondaryColor(const QColor &color)
{
    theme()->setSecondaryColor(color);
}

QColor VelmoraAttached::listHighlightColor() const
{
    QColor tint = theme()->primaryColor();
    // Only the local copy is made translucent; the theme's primary colour keeps its own alpha.
    tint.setAlphaF(0.18f);
    return tint;
}

QFont VelmoraAttached::h1() const { return kitFont(26, true); }
QFont VelmoraAttached::h3() const { return kitFont(20, true); }
QFont VelmoraAttached::h4() const { return kitFont(17, true); }
QFont VelmoraAttached::h5() const { return kitFont(14, false); }
QFont VelmoraAttached::h6() const { return kitFont(12, false); }
QFont VelmoraAttached::mainFont() const { return kitFont(15, false); }
QFont VelmoraAttached::receiptsFont() const { return kitFont(16, false, QStringLiteral("DejaVu Sans Mono")); }

QColor VelmoraAttached::color(const QVariant &name, qreal alpha) const
{
    QString key;
    // A string is used as the palette key unchanged, so "1" is looked up as a name and not as the
    // constant Green.
    if (name.typeId() == QMetaType::QString) {
        key = name.toString();
    } else {
        bool isNumber = false;
        const int code = name.toInt(&isNumber);
        if (isNumber) {
            // Enum constants arrive from QML as numbers: Velmora.Green is 1 and becomes "Green". A
            // number outside 0 to 3 leaves the key empty.
            switch (code) {
            case Velmora::Red: key = QStringLiteral("Red"); break;
            case Velmora::Green: key = QStringLiteral("Green"); break;
            case Velmora::Blue: key = QStringLiteral("Blue"); break;
            case Velmora::Yellow: key = QStringLiteral("Yellow"); break;
            default: break;
            }
        }
    }
    QColor result;
    if (!VelmoraTheme::paletteColor(key, &result)) {
        qWarning("Velmora.color: unknown colour \"%s\"", qPrintable(name.toString()));
        return QColor(Qt::transparent);
    }
    // A palette entry that is fully transparent stays so; otherwise the default alpha of 1.0 would
    // make it opaque. For other entries alpha replaces the entry's own opacity, clamped first, so
    // 1.5 gives 1.0.
    if (result.alpha() != 0)
        result.setAlphaF(float(qBound<qreal>(0.0, alpha, 1.0)));
    return result;
}

} // namespace tarvex
