#include "TarvexZevoro/Main/ScreenTestDriver.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>

#include <utility>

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

bool ScreenTestDriver::chooseOption(QObject *page, const QString &option, bool act)
{
    if (!page || page->metaObject()->indexOfMethod("submitOption(QVariant)") < 0)
        return false;
    QVariant model = page->property("model");
    if (model.metaType() == QMetaType::fromType<QJSValue>())
        model = model.value<QJSValue>().toVariant();
    const QVariantList options = model.toList();
    for (int i = 0; i < options.size(); ++i) {
        if (options[i].toMap().value(QStringLiteral("name")).toString() == option)
            return !act || QMetaObject::invokeMethod(page, "submitOption", Q_ARG(QVariant, i));
    }
    return false;
}

bool ScreenTestDriver::takeOption(QObject *page, const QString &option, bool act)
{
    if (!page)
        return false;
    if (chooseOption(page, option, act))
        return true;
    if (QObject *footer = page->property("footer").value<QObject *>()) {
        for (const auto &[text, clicked] : {std::pair{"confirmButtonText", "confirmClicked"},
                                             std::pair{"cancelButtonText", "cancelClicked"}}) {
            const QVariant buttonText = footer->property(text);
            if (buttonText.isValid() && buttonText.toString() == option)
                return !act || QMetaObject::invokeMethod(footer, clicked);
        }
    }
    QObject *field = page->property("textField").value<QObject *>();
    if (!field || page->metaObject()->indexOfSignal("submit(QString)") < 0)
        return false;
    if (!act)
        return true;
    field->setProperty("text", option);
    return QMetaObject::invokeMethod(page, "submit", Q_ARG(QString, option));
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

    const QString choosePath = QDir(m_folder).filePath(QStringLiteral("choose"));
    QFile choose(choosePath);
    if (!page || !choose.exists() || !choose.open(QIODevice::ReadOnly))
        return;
    QStringList lines = QString::fromUtf8(choose.readAll()).split(u'\n', Qt::SkipEmptyParts);
    choose.close();
    const QString wanted = lines.isEmpty() ? QString() : lines.takeFirst().trimmed();
    const qsizetype space = wanted.indexOf(u' ');
    if (space < 0 || wanted.left(space) != name)
        return;
    // A page may be on top before its list or footer is filled: the line waits for the next poll
    // rather than being lost.
    if (!takeOption(page, wanted.mid(space + 1), false))
        return;
    if (lines.isEmpty()) {
        choose.remove();
    } else {
        QSaveFile rest(choosePath);
        if (!rest.open(QIODevice::WriteOnly) || rest.write(lines.join(u'\n').toUtf8()) < 0 || !rest.commit())
            return;
    }
    // Taken from the event loop, not inside this poll: an option may open a wait of its own (the
    // menu's cancellation runs its whole method), during which the later lines still come.
    QTimer::singleShot(0, page, [page, name, option = wanted.mid(space + 1)] {
        if (!takeOption(page, option))
            qWarning().noquote() << "Test only: page" << name << "has no option" << option;
    });
}

} // namespace tarvex
