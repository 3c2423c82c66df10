/*
 * Lets a test watch and operate the program's QML screens through files in one folder. A timer
 * polls: each round records a new notice, rewrites the current page's name if it changed, and
 * looks at the first waiting request line. That line is first tried without acting; once it could
 * be taken it is removed from the file, and the action is queued on the event loop. Page changes
 * come by a signal of the page stack instead. Clicks and single keys reach the window as events,
 * while list options and submitted texts go through the page's own method or signal.
 */
#include "TarvexZevoro/Main/ScreenTestDriver.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJSValue>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>

namespace tarvex {

ScreenTestDriver::ScreenTestDriver(QQmlApplicationEngine &engine, const QString &folder, QMenu *trayMenu)
    : m_engine(engine), m_folder(folder), m_trayMenu(trayMenu)
{
    qWarning().noquote() << "Test only: the screens are driven through" << folder;
    QDir().mkpath(folder);
    // Told by the stack itself, not by the poll: a page that gives way within one poll is seen.
    const QList<QObject *> roots = engine.rootObjects();
    // Looked up once, so the engine must have loaded its root object before the driver is made;
    // otherwise no page changes are recorded, though poll still finds the page afresh each time.
    m_stack = roots.isEmpty() ? nullptr : roots.front()->findChild<QObject *>(QStringLiteral("stack"));
    if (m_stack) {
        // The string form of connect resolves the signal at run time, since the stack is known
        // here only as a QObject. It needs recordPageOnTop to stay a declared slot.
        connect(m_stack, SIGNAL(currentItemChanged()), this, SLOT(recordPageOnTop()));
        // The page already on top sends no change signal any more, so it is recorded by hand.
        recordPageOnTop();
    }
    connect(&m_timer, &QTimer::timeout, this, &ScreenTestDriver::poll);
    m_timer.start(20);
}

QQuickItem *ScreenTestDriver::currentPage(QQmlApplicationEngine &engine)
{
    const QList<QObject *> roots = engine.rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.front());
    // A hidden window counts as showing no page, whatever its stack holds; poll then writes an
    // empty name.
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
    // A type name such as "MenuPage_QMLTYPE_12" is cut to "MenuPage". Without the "_QML" part
    // indexOf gives -1, and left(-1) keeps the whole name.
    return type.left(type.indexOf(QLatin1String("_QML")));
}

bool ScreenTestDriver::chooseOption(QObject *page, const QString &option, bool act)
{
    // The signature is that of a QML function with one untyped parameter; a page without it has no
    // option list to choose from.
    if (!page || page->metaObject()->indexOfMethod("submitOption(QVariant)") < 0)
        return false;
    // A list built in JavaScript may arrive wrapped in a QJSValue, which toList would turn into an
    // empty list, so it is unwrapped first.
    QVariant model = page->property("model");
    if (model.metaType() == QMetaType::fromType<QJSValue>())
        model = model.value<QJSValue>().toVariant();
    const QVariantList options = model.toList();
    for (int i = 0; i < options.size(); ++i) {
        // The page is given the option's index, not its text, and of two options with the same
        // name the first is taken.
        if (options[i].toMap().value(QStringLiteral("name")).toString() == option)
            return !act || QMetaObject::invokeMethod(page, "submitOption", Q_ARG(QVariant, i));
    }
    return false;
}

namespace {

const QLatin1String keysPrefix("keys:");
const QLatin1String rowPrefix("row:");

// The shown item under `root` whose text is `text` (a label of a list's row); null when none is.
QQuickItem *shownText(QQuickItem *root, const QString &text)
{
    QList<QQuickItem *> items;
    if (root)
        items << root;
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        if (item != root && item->isVisible() && item->property("text").toString() == text)
            return item;
        // Children join the end of the queue, so the search goes level by level and the match
        // nearest to the root wins.
        items += item->childItems();
    }
    return nullptr;
}

// The shown button of that text among the footer's items; null when there is none.
QQuickItem *footerButton(QQuickItem *footer, const QString &text)
{
    QList<QQuickItem *> items{footer};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        // Asking for a clicked() signal passes over a label inside the button that carries the
        // same text.
        if (item != footer && item->isVisible() && item->property("text").toString() == text
            && item->metaObject()->indexOfSignal("clicked()") >= 0)
            return item;
        items += item->childItems();
    }
    return nullptr;
}

// A page stack in a transition takes no clicks.
bool settled(const QQuickItem *item)
{
    // The item and all its ancestors are asked, because the transition is a property of the stack
    // further up. Items without a "busy" property count as not busy.
    for (; item; item = item->parentItem()) {
        if (item->property("busy").toBool())
            return false;
    }
    return true;
}

// The title bar's abort button (the X) of the window that shows `page`, when the page offers
// it; null otherwise. It is the right-most clickable item of the bar.
QQuickItem *abortButton(QQuickItem *page)
{
    QQuickWindow *window = page ? page->window() : nullptr;
    auto *bar = window ? window->findChild<QQuickItem *>(QStringLiteral("toolBar")) : nullptr;
    if (!bar || bar->property("rightIcon").toString().isEmpty())
        return nullptr;
    QQuickItem *rightMost = nullptr;
    QList<QQuickItem *> items = bar->childItems();
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        // Scene coordinates are compared because the items may have different parents, each with
        // its own origin.
        if (item->isVisible() && item->metaObject()->indexOfSignal("clicked()") >= 0
            && (!rightMost || item->mapToScene(QPointF()).x() > rightMost->mapToScene(QPointF()).x()))
            rightMost = item;
        items += item->childItems();
    }
    return rightMost;
}

} // namespace

bool ScreenTestDriver::click(QQuickItem *button)
{
    QQuickWindow *window = button->window();
    if (!window)
        return false;
    // Events sent to the window need its coordinates, not the button's: a 100 by 40 button at (20,
    // 300) in the scene is clicked at (70, 320).
    const QPointF at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    // The pointer comes over the button first, as a hand's does: some controls tell a press on
    // them from a press beside them by their hover.
    QMouseEvent move(QEvent::MouseMove, at, at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    // Read between press and release, as the release ends the pressed state and may run the
    // button's handler. An item without a "pressed" property, such as a plain text, gives false
    // even though the click was sent.
    const bool pressed = button->property("pressed").toBool();
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, window->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
    return pressed;
}

bool ScreenTestDriver::typeKeys(QQuickItem *field, const QString &text)
{
    QQuickWindow *window = field->window();
    if (!window)
        return false;
    const auto press = [window](int key, const QString &typed) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(window, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(window, &up);
    };
    // The length is taken once, before the first key, and each character costs one Backspace; this
    // relies on the cursor standing at the end of the text.
    for (qsizetype left = field->property("text").toString().size(); left > 0; --left)
        press(Qt::Key_Backspace, QString());
    // The digit 7 becomes Key_7 and the letter a becomes Key_A. Other characters go as an unknown
    // key, and the event's text carries what is to be inserted.
    for (const QChar c : text)
        press(c.isDigit() ? Qt::Key_0 + c.digitValue() : c.isLetter() ? int(c.toUpper().unicode()) : Qt::Key_unknown,
              QString(c));
    // Tells whether the field took the keys: one that filters characters out, or stops at a
    // maximum length, does not end with the whole text.
    return field->property("text").toString().endsWith(text);
}

bool ScreenTestDriver::takeOption(QObject *page, const QString &option, bool act)
{
    if (!page)
        return false;
    // "X" and the "row:" prefix are decided before the page's own options, so a list option or
    // footer button of such a name cannot be reached here.
    if (option == QLatin1String("X")) {
        QQuickItem *button = abortButton(qobject_cast<QQuickItem *>(page));
        if (!button || !button->isEnabled() || !settled(qobject_cast<QQuickItem *>(page)))
            return false;
        return !act || click(button);
    }
    if (option.startsWith(rowPrefix)) {
        // A row of a list whose rows are no options (the pending charges'): the click on its text
        // reaches the row's own mouse area, as the operator's touch does.
        QQuickItem *row = shownText(qobject_cast<QQuickItem *>(page), option.mid(rowPrefix.size()));
        if (!row || !settled(row))
            return false;
        // The click's result is left aside, since a text has no pressed state of its own to
        // report.
        if (act)
            click(row);
        return true;
    }
    if (chooseOption(page, option, act))
        return true;
    if (auto *footer = page->property("footer").value<QQuickItem *>()) {
        if (QQuickItem *button = footerButton(footer, option)) {
            // A matching button that cannot be clicked yet ends the search here. Going on would
            // submit its caption as input on a page that also has a text field.
            if (!button->isEnabled() || !settled(button))
                return false;
            return !act || click(button);
        }
    }
    auto *field = page->property("textField").value<QQuickItem *>();
    if (option.startsWith(keysPrefix)) {
        // Keys are sent to the window, which hands them to the item with active focus; without
        // this check they would land in another item.
        if (!field || !field->hasActiveFocus() || !field->isEnabled())
            return false;
        return !act || typeKeys(field, option.mid(keysPrefix.size()));
    }
    if (!field || page->metaObject()->indexOfSignal("submit(QString)") < 0)
        return false;
    if (!act)
        return true;
    // The field is filled first, so that a handler reading the field and one using the signal's
    // argument see the same text.
    field->setProperty("text", option);
    // Invoking a signal by its name emits it, which runs the page's submit handler.
    return QMetaObject::invokeMethod(page, "submit", Q_ARG(QString, option));
}

void ScreenTestDriver::recordPageOnTop()
{
    const QString name = m_stack ? pageName(m_stack->property("currentItem").value<QObject *>()) : QString();
    if (name.isEmpty())
        return;
    QFile pages(QDir(m_folder).filePath(QStringLiteral("pages")));
    if (pages.open(QIODevice::Append))
        pages.write(name.toUtf8() + '\n');
}

void ScreenTestDriver::recordNotice()
{
    const QList<QObject *> roots = m_engine.rootObjects();
    const QObject *notice =
        roots.isEmpty() ? nullptr : roots.front()->findChild<QObject *>(QStringLiteral("operatorNotice"));
    const QString shown =
        notice && notice->property("visible").toBool() ? notice->property("text").toString() : QString();
    if (!shown.isEmpty() && shown != m_noticeShown) {
        QFile notices(QDir(m_folder).filePath(QStringLiteral("notices")));
        if (notices.open(QIODevice::Append))
            notices.write(shown.toUtf8() + '\n');
    }
    // Also stored when empty, so a notice that goes and returns with the same text is written
    // again, while one that stays up is written once.
    m_noticeShown = shown;
}

QAction *ScreenTestDriver::trayEntry(const QString &text) const
{
    if (!m_trayMenu)
        return nullptr;
    for (QAction *entry : m_trayMenu->actions()) {
        if (entry->isVisible() && entry->isEnabled() && entry->text() == text)
            return entry;
    }
    return nullptr;
}

void ScreenTestDriver::poll()
{
    recordNotice();
    QQuickItem *page = currentPage(m_engine);
    const QString name = pageName(page);
    // The flag forces a first write even when no page shows, as the empty name would equal the
    // initial m_shown. Both change only after a successful commit, so a failed write is tried
    // again at the next poll.
    if (!m_written || name != m_shown) {
        QSaveFile shown(QDir(m_folder).filePath(QStringLiteral("page")));
        if (shown.open(QIODevice::WriteOnly) && shown.write(name.toUtf8()) >= 0 && shown.commit()) {
            m_shown = name;
            m_written = true;
        }
    }

    const QString choosePath = QDir(m_folder).filePath(QStringLiteral("choose"));
    QFile choose(choosePath);
    if (!choose.exists() || !choose.open(QIODevice::ReadOnly))
        return;
    QStringList lines = QString::fromUtf8(choose.readAll()).split(u'\n', Qt::SkipEmptyParts);
    choose.close();
    const QString wanted = lines.isEmpty() ? QString() : lines.takeFirst().trimmed();
    // Split at the first space, so only the option may contain spaces: "MenuPage Cancel payment"
    // asks page MenuPage for "Cancel payment".
    const qsizetype space = wanted.indexOf(u' ');
    if (space < 0)
        return;
    QAction *entry = wanted.left(space) == QLatin1String("tray") ? trayEntry(wanted.mid(space + 1)) : nullptr;
    // A page may be on top before its list or footer is filled: the line waits for the next poll
    // rather than being lost.
    if (!entry && (!page || wanted.left(space) != name || !takeOption(page, wanted.mid(space + 1), false)))
        return;
    // The line goes before its action runs, or a later poll would take it a second time. If the
    // remaining lines cannot be written, nothing is done and the line stays.
    if (lines.isEmpty()) {
        choose.remove();
    } else {
        QSaveFile rest(choosePath);
        if (!rest.open(QIODevice::WriteOnly) || rest.write(lines.join(u'\n').toUtf8()) < 0 || !rest.commit())
            return;
    }
    // Taken from the event loop, not inside this poll: an option may open a wait of its own (the
    // menu's cancellation runs its whole method), during which the later lines still come.
    if (entry) {
        // The entry is the timer's context object: if it is destroyed before the event loop gets
        // there, the call is dropped. The same holds for the page below.
        QTimer::singleShot(0, entry, &QAction::trigger);
        return;
    }
    QTimer::singleShot(0, page, [page, name, option = wanted.mid(space + 1)] {
        // The page may have changed since the trial run; the line is already gone from the file by
        // then, so a failure is only logged.
        if (!takeOption(page, option))
            qWarning().noquote() << "Test only: page" << name << "has no option" << option;
    });
}

} // namespace tarvex
