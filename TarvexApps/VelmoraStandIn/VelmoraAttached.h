/*
 * Declares the object through which QML reads colours, fonts and sizes. Properties fall into two
 * groups: the primary and secondary colours and the highlight derived from the primary depend on
 * the engine's theme and notify on change, while the rest are CONSTANT and fixed in code. The
 * theme is found lazily by the private accessor, which the theme-dependent getters and setters go
 * through. Each instance belongs to one attachee but keeps no colour of its own.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QVariant>

namespace tarvex {

class VelmoraTheme;

// What `Velmora.<name>` reads in QML: the theme of the object's engine. Writing a colour here
// writes the engine's theme, so every attached object of that engine follows.
class VelmoraAttached : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor primaryColor READ primaryColor WRITE setPrimaryColor NOTIFY primaryColorChanged)
    Q_PROPERTY(QColor secondaryColor READ secondaryColor WRITE setSecondaryColor NOTIFY secondaryColorChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor CONSTANT)
    Q_PROPERTY(QColor primaryTextColor READ primaryTextColor CONSTANT)
    Q_PROPERTY(QColor hintTextColor READ hintTextColor CONSTANT)
    Q_PROPERTY(QColor foregroundColor READ foregroundColor CONSTANT)
    Q_PROPERTY(QColor borderColor READ borderColor CONSTANT)
    Q_PROPERTY(QColor listHighlightColor READ listHighlightColor NOTIFY primaryColorChanged)
    Q_PROPERTY(QColor buttonDisabledColor READ buttonDisabledColor CONSTANT)
    Q_PROPERTY(int defaultMargin READ defaultMargin CONSTANT)
    Q_PROPERTY(int delegateHeight READ delegateHeight CONSTANT)
    Q_PROPERTY(int brandIconSize READ brandIconSize CONSTANT)
    Q_PROPERTY(qreal ratio READ ratio CONSTANT)
    Q_PROPERTY(bool enableEffect READ enableEffect CONSTANT)
    Q_PROPERTY(QFont h1 READ h1 CONSTANT)
    Q_PROPERTY(QFont h3 READ h3 CONSTANT)
    Q_PROPERTY(QFont h4 READ h4 CONSTANT)
    Q_PROPERTY(QFont h5 READ h5 CONSTANT)
    Q_PROPERTY(QFont h6 READ h6 CONSTANT)
    Q_PROPERTY(QFont mainFont READ mainFont CONSTANT)
    Q_PROPERTY(QFont receiptsFont READ receiptsFont CONSTANT)

public:
    // The attachee also becomes the QObject parent, so this object is deleted along with it.
    explicit VelmoraAttached(QObject *attachee);

    // Even a plain read may trigger the theme lookup and connect the change signals.
    QColor primaryColor() const;
    void setPrimaryColor(const QColor &color);
    QColor secondaryColor() const;
    void setSecondaryColor(const QColor &color);
    // Declared CONSTANT, so QML does not expect a change: making this or another CONSTANT getter
    // vary at run time would leave bindings showing the old value unless a NOTIFY signal is added.
    QColor backgroundColor() const { return QColor(0xff, 0xff, 0xff); }
    QColor primaryTextColor() const { return QColor(0x21, 0x21, 0x21); }
    QColor hintTextColor() const { return QColor(0x75, 0x75, 0x75); }
    QColor foregroundColor() const { return QColor(0xff, 0xff, 0xff); }
    QColor borderColor() const { return QColor(0xdd, 0xdd, 0xdd); }
    // Derived from the primary colour on each call, which is why its property shares
    // primaryColorChanged as its notifier.
    QColor listHighlightColor() const;
    QColor buttonDisabledColor() const { return QColor(0xbd, 0xbd, 0xbd); }
    int defaultMargin() const { return 10; }
    int delegateHeight() const { return 44; }
    int brandIconSize() const { return 40; }
    qreal ratio() const { return 1.0; }
    bool enableEffect() const { return false; }
    QFont h1() const;
    QFont h3() const;
    QFont h4() const;
    QFont h5() const;
    QFont h6() const;
    QFont mainFont() const;
    QFont receiptsFont() const;

    // A palette colour by name, or one of the constants Red, Green, Blue and Yellow, with an
    // opacity from 0 to 1. An unknown name logs a warning and gives transparent.
    Q_INVOKABLE QColor color(const QVariant &name, qreal alpha = 1.0) const;

signals:
    void primaryColorChanged();
    void secondaryColorChanged();
    // Relayed from the theme like the two colour signals, but no property names it as its
    // notifier, so it re-evaluates no binding by itself.
    void themeChanged();

private:
    VelmoraTheme *theme() const;

    // Kept to find the QML engine later, when the theme is first needed.
    QObject *m_attachee = nullptr;
    // Mutable because the const accessor fills it on first use. The QPointer does not own the
    // theme and turns null when the theme is destroyed.
    mutable QPointer<VelmoraTheme> m_theme;
};

} // namespace tarvex
