#pragma once

// The screens of a TefStation child over the simulators as its test-only folder
// (TARVEX_TEST_SCREENS) shows them: the page on top, and the option the operator takes once a
// page shows.

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

namespace stationtest {

// The program's screens as the test-only folder shows them.
class Screens
{
public:
    explicit Screens(const QString &folder) : m_folder(folder) {}

    QString folder() const { return m_folder; }
    // The variable that has the program show its screens in this folder and take the choices.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment testOnly;
        testOnly.insert(QStringLiteral("TARVEX_TEST_SCREENS"), m_folder);
        // As on a desktop, the controls follow the pointer that comes over them before a click
        // (the offscreen platform turns hover off).
        testOnly.insert(QStringLiteral("QT_QUICK_CONTROLS_HOVER_ENABLED"), QStringLiteral("1"));
        return testOnly;
    }
    // The name of the page on top; empty while none shows.
    QString page() const
    {
        QFile file(QDir(m_folder).filePath(QStringLiteral("page")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<unknown>");
    }
    bool waitForPage(const QString &name, int boundMs = 30000) const
    {
        return QTest::qWaitFor([&] { return page() == name; }, boundMs);
    }
    // The option the operator takes once `pageName` shows.
    void choose(const QString &pageName, const QString &option) const { chooseInTurn({{pageName, option}}); }
    // Options the operator takes in turn, each once its page shows: an entry of a list, a button
    // of the page's footer clicked once it is enabled ("Sim"), keys typed into the page's text
    // field in place of its text ("keys:3"), the title bar's abort button ("X"), or a text typed
    // and submitted (a password). The page "tray" stands for the tray's menu, whose entry of that
    // text ("Reiniciar") is taken whatever the window shows.
    void chooseInTurn(const QList<QPair<QString, QString>> &choices) const
    {
        QStringList lines;
        for (const auto &[pageName, option] : choices)
            lines << pageName + u' ' + option;
        QSaveFile file(QDir(m_folder).filePath(QStringLiteral("choose")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines.join(u'\n').toUtf8());
        ASSERT_TRUE(file.commit());
    }
    // The texts of the notices the window has shown the operator, in order.
    QStringList notices() const
    {
        QFile file(QDir(m_folder).filePath(QStringLiteral("notices")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }
    // The names of the pages in the order they came on top of the window's page stack, each
    // time it came (the first ones may have come before a page showed).
    QStringList pages() const
    {
        QFile file(QDir(m_folder).filePath(QStringLiteral("pages")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }
    bool choiceTaken() const { return !QFile::exists(QDir(m_folder).filePath(QStringLiteral("choose"))); }
    // The operator opens the pending list from the tray's menu, takes the charge shown with
    // `amount` ("R$ 50,00"), clicks `button` ("Confirmar", "Estornar") and closes the list; true
    // once every choice was taken and no page shows any more.
    bool settleOnTheTraysPendingList(const QString &amount, const QString &button) const
    {
        chooseInTurn({{QStringLiteral("tray"), QStringLiteral("Menu Administrativo")},
                      {QStringLiteral("AppMenuPage"), QStringLiteral("Transações Pendentes")},
                      {QStringLiteral("PendingChargesPage"), QStringLiteral("row:") + amount},
                      {QStringLiteral("PendingChargesDetailPage"), button},
                      {QStringLiteral("PendingChargesPage"), QStringLiteral("X")}});
        return QTest::qWaitFor([&] { return choiceTaken(); }, 60000) && waitForPage(QString());
    }
    // The choices not taken yet, one a line.
    QString choicesLeft() const
    {
        QFile file(QDir(m_folder).filePath(QStringLiteral("choose")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString m_folder;
};

} // namespace stationtest
