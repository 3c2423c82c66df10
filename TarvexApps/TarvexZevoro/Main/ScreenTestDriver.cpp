#include "TarvexZevoro/Main/ScreenTestDriver.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>

namespace tarvex {

ScreenTestDriver::ScreenTestDriver(QQmlApplicationEngine &engine, const QString &folder)
    : m_engine(engine), m_folder(folder)
{
    qWarning().noquote() << "Test only: the screens are driven through" << folder;
    QDir().mkpath(folder);
    connect(&m_timer, &QTimer::timeout, this, &ScreenTestDriver::poll);
    m_timer.start(20);
}

QQuickItem *ScreenTestDriver::currentPage(QQmlApplicationEngine &engine)
{
    const QList<QObject *> roots = engine.rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.front());
    if (!window || !window->isVisible())
        return nullptr;
    QObject *stack = window->findChild<QObject *>(QStringLiteral("stack"));
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

QString ScreenTestDriver::pageName(const QObject *page)
{
    if (!page)
        return {};
    if (!page->objectName().isEmpty())
        return page->objectName();
    const QString type = QString::fromLatin1(page->metaObject()->className());
    return type.left(type.indexOf(QLatin1String("_QML")));
}

bool ScreenTestDriver::chooseOption(QObject *page, const QString &option)
{
    if (!page || page->metaObject()->indexOfMethod("submitOption(QVariant)") < 0)
        return false;
    QVariant model = page->property("model");
    if (model.metaType() == QMetaType::fromType<QJSValue>())
        model = model.value<QJSValue>().toVariant();
    const QVariantList options = model.toList();
    for (int i = 0; i < options.size(); ++i) {
        if (options[i].toMap().value(QStringLiteral("name")).toString() == option)
            return QMetaObject::invokeMethod(page, "submitOption", Q_ARG(QVariant, i));
    }
    return false;
}

void ScreenTestDriver::poll()
{
    QQuickItem *page = currentPage(m_engine);
    const QString name = pageName(page);
    if (!m_written || name != m_shown) {
        QSaveFile shown(QDir(m_folder).filePath(QStringLiteral("page")));
        if (shown.open(QIODevice::WriteOnly) && shown.write(name.toUtf8()) >= 0 && shown.commit()) {
            m_shown = name;
            m_written = true;
        }
    }

    QFile choose(QDir(m_folder).filePath(QStringLiteral("choose")));
    if (!page || !choose.exists() || !choose.open(QIODevice::ReadOnly))
        return;
    const QString wanted = QString::fromUtf8(choose.readAll()).trimmed();
    choose.close();
    const qsizetype space = wanted.indexOf(u' ');
    if (space < 0 || wanted.left(space) != name)
        return;
    choose.remove();
    const QString option = wanted.mid(space + 1);
    if (!chooseOption(page, option))
        qWarning().noquote() << "Test only: page" << name << "has no option" << option;
}

} // namespace tarvex
