#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QQmlApplicationEngine;
class QQuickItem;

namespace tarvex {

// Test only, and only over the simulated terminal (TARVEX_TEST_SCREENS names a folder): lets a
// test that starts the program as a child process see and answer its screens through files.
// - "page" holds the name of the page on top of the window (its object name, else its QML type),
//   written again whenever it changes; empty while no page shows.
// - "choose" holds lines "<page name> <option text>", taken one at a time in order: once the
//   first line's page is on top, the page takes the option as the operator does (an entry of its
//   option list clicked, a button of its confirmation footer pressed, or the text typed into its
//   text field and submitted) and the line is removed; the file goes with its last line.
class ScreenTestDriver : public QObject
{
public:
    ScreenTestDriver(QQmlApplicationEngine &engine, const QString &folder);

    // The page on top of the main window; null while none shows.
    static QQuickItem *currentPage(QQmlApplicationEngine &engine);
    // Its object name, else its QML type's name.
    static QString pageName(const QObject *page);
    // Takes the option of `page`'s list whose text is `option`; false when it has none (yet: a
    // page may show before its list is filled). With `act` false it only tells whether it could.
    static bool chooseOption(QObject *page, const QString &option, bool act = true);
    // Takes `option` on `page`: its list's option of that text, else its confirmation footer's
    // button of that text, else that text typed into its text field and submitted; false when
    // the page offers none of these. With `act` false it only tells whether it could.
    static bool takeOption(QObject *page, const QString &option, bool act = true);

private:
    void poll();

    QQmlApplicationEngine &m_engine;
    QString m_folder;
    QString m_shown;
    bool m_written = false;
    QTimer m_timer;
};

} // namespace tarvex
