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
// - "choose" holds "<page name> <option text>": once that page is on top, its option list takes
//   the option as a click on it does, and the file is removed.
class ScreenTestDriver : public QObject
{
public:
    ScreenTestDriver(QQmlApplicationEngine &engine, const QString &folder);

    // The page on top of the main window; null while none shows.
    static QQuickItem *currentPage(QQmlApplicationEngine &engine);
    // Its object name, else its QML type's name.
    static QString pageName(const QObject *page);
    // Takes the option of `page`'s list whose text is `option`; false when it has none.
    static bool chooseOption(QObject *page, const QString &option);

private:
    void poll();

    QQmlApplicationEngine &m_engine;
    QString m_folder;
    QString m_shown;
    bool m_written = false;
    QTimer m_timer;
};

} // namespace tarvex
