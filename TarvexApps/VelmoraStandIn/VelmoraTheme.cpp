/*
 * Keeps one theme object per QML engine in a static map, so everything that asks with the same
 * engine pointer shares the same two colours. The engine is the theme's parent and deletes it, and
 * the theme's destructor then takes its own entry out of the map. Palette colours are fixed and
 * belong to no engine.
 */
#include "VelmoraTheme.h"

#include <QHash>
#include <QQmlEngine>

namespace tarvex {

namespace {

// The program's own colours until the merchant's customisation replaces them.
const QColor kDefaultPrimary(QStringLiteral("#48297c"));
const QColor kDefaultSecondary(QStringLiteral("#9b2671"));

QHash<QQmlEngine *, VelmoraTheme *> &themes()
{
    static QHash<QQmlEngine *, VelmoraTheme *> map;
    return map;
}

} // namespace

VelmoraTheme *VelmoraTheme::forEngine(QQmlEngine *engine)
{
    auto &map = themes();
    if (VelmoraTheme *theme = map.value(engine))
        return theme;
    auto *theme = new VelmoraTheme(engine);
    map.insert(engine, theme);
    return theme;
}

VelmoraTheme::VelmoraTheme(QQmlEngine *engine)
    : QObject(engine), m_engine(engine), m_primaryColor(kDefaultPrimary), m_secondaryColor(kDefaultSecondary)
{
}

VelmoraTheme::~VelmoraTheme()
{
    // Without this, a later engine created at the same address would be handed a deleted theme.
    // The engine is already being destroyed here, so m_engine serves only as a key and must not be
    // dereferenced.
    themes().remove(m_engine);
}

void VelmoraTheme::setPrimaryColor(const QColor &color)
{
    if (color == m_primaryColor)
        return;
    m_primaryColor = color;
    emit primaryColorChanged();
    // Each real change sends both signals, so changing both colours sends themeChanged twice.
    emit themeChanged();
}

void VelmoraTheme::setSecondaryColor(const QColor &color)
{
    if (color == m_secondaryColor)
        return;
    m_secondaryColor = color;
    emit secondaryColorChanged();
    emit themeChanged();
}

// Returns false for an unknown name and leaves *color untouched, so the caller must supply its own
// fallback.
bool VelmoraTheme::paletteColor(const QString &name, QColor *color)
{
    static const QHash<QString, QColor> palette = {
        {QStringLiteral("Red"), QColor(QStringLiteral("#d32f2f"))},
        {QStringLiteral("Green"), QColor(QStringLiteral("#2e7d32"))},
        {QStringLiteral("Grey1"), QColor(QStringLiteral("#9e9e9e"))},
        {QStringLiteral("Grey2"), QColor(QStringLiteral("#c4c4c4"))},
        {QStringLiteral("White"), QColor(QStringLiteral("#ffffff"))},
        {QStringLiteral("Yellow"), QColor(QStringLiteral("#f9a825"))},
        {QStringLiteral("Transparent"), QColor(Qt::transparent)},
        {QStringLiteral("Blue"), QColor(QStringLiteral("#1565c0"))},
    };
    const auto it = palette.constFind(name);
    if (it == palette.constEnd())
        return false;
    *color = *it;
    return true;
}

} // namespace tarvex
