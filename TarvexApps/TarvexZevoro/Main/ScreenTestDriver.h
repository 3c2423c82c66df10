#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QAction;
class QMenu;
class QQmlApplicationEngine;
class QQuickItem;

namespace tarvex {

// Test only, and only over the simulated terminal (TARVEX_TEST_SCREENS names a folder): lets a
// test that starts the program as a child process see and answer its screens through files.
// - "page" holds the name of the page on top of the window (its object name, else its QML type),
//   written again whenever it changes; empty while no page shows.
// - "choose" holds lines "<page name> <option text>", taken one at a time in order: once the
//   first line's page is on top, the page takes the option as the operator does (an entry of its
//   option list clicked, a button of its footer clicked with the mouse once it is enabled, or the
//   text typed into its text field and submitted) and the line is removed; the file goes with its
//   last line. An option "keys:<text>" types into the page's text field, key by key, after erasing
//   what it holds, and submits nothing; an option "row:<text>" clicks the shown text of a row of
//   a list whose rows are no options (the pending charges'); the option "X" clicks the title
//   bar's abort button once the page offers it. A line "tray <entry text>" takes that entry of the
//   tray's menu once it is shown, whatever page shows (or none).
// - "notices" gets a line with the text of each notice the window shows the operator.
// - "pages" gets a line with the name of each page as it comes on top of the window's page stack,
//   however briefly it stays there (a page the poll above would miss is written too).
class ScreenTestDriver : public QObject
{
    Q_OBJECT

public:
    ScreenTestDriver(QQmlApplicationEngine &engine, const QString &folder, QMenu *trayMenu = nullptr);

    // The page on top of the main window; null while none shows.
    static QQuickItem *currentPage(QQmlApplicationEngine &engine);
    // Its object name, else its QML type's name.
    static QString pageName(const QObject *page);
    // Takes the option of `page`'s list whose text is `option`; false when it has none (yet: a
    // page may show before its list is filled). With `act` false it only tells whether it could.
    static bool chooseOption(QObject *page, const QString &option, bool act = true);
    // Takes `option` on `page`: its list's option of that text, else its footer's button of that
    // text clicked (false while the button is disabled or its page still moves into place), else
    // the keys of a "keys:" option typed, else that text typed into its text field and submitted;
    // false when the page offers none of these. With `act` false it only tells whether it could.
    static bool takeOption(QObject *page, const QString &option, bool act = true);

private slots:
    // Adds the page now on top of the stack to "pages".
    void recordPageOnTop();

private:
    // Presses and releases the left mouse button at the middle of `button`.
    static bool click(QQuickItem *button);
    // Erases the text of the item with the keys, then types `text` into it.
    static bool typeKeys(QQuickItem *field, const QString &text);
    void poll();
    // Adds the window's notice to "notices" when it has come up (or changed) since the last look.
    void recordNotice();
    // The tray menu's entry of that text when it is shown; null otherwise.
    QAction *trayEntry(const QString &text) const;

    QQmlApplicationEngine &m_engine;
    QString m_folder;
    QPointer<QMenu> m_trayMenu;
    QPointer<QObject> m_stack;
    QString m_shown;
    bool m_written = false;
    // The text of the notice shown at the last look; empty while none shows.
    QString m_noticeShown;
    QTimer m_timer;
};

} // namespace tarvex
