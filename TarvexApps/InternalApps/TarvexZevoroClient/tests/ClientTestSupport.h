#pragma once

// The test client's window in a temporary home, with the test playing the terminal program: it
// reads the request file, writes the acknowledgement and the answer, and answers the boxes.

#include "MainWindow.h"
#include "ModalScript.h"

#include "TestSupport/QtPrinters.h"
#include "TarvexZevoroFormat/ZevoroSerializer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace clienttest {

using namespace tarvex;
using tarvex::test::ModalScript;

class ClientTest : public ::testing::Test
{
protected:
    // A long acknowledgement time unless a test waits for it on purpose.
    MainWindow &makeWindow(int acknowledgementTimeoutMs = 600000)
    {
        MainWindow::Options options;
        options.requestDir = m_home.filePath(QStringLiteral("req")) + QLatin1Char('/');
        options.responseDir = m_home.filePath(QStringLiteral("resp")) + QLatin1Char('/');
        options.acknowledgementTimeoutMs = acknowledgementTimeoutMs;
        window = std::make_unique<MainWindow>(options);
        return *window;
    }

    QString requestPath() const { return m_home.filePath(QStringLiteral("req/zevoro.001")); }
    QString responsePath(const QString &name) const { return m_home.filePath(QStringLiteral("resp/") + name); }

    // The request as the terminal program reads it.
    zevoro::ZevoroMap takeRequest()
    {
        QFile file(requestPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "no request file";
        const zevoro::ZevoroMap request = zevoro::ZevoroSerializer::read(file);
        file.remove();
        return request;
    }

    // Writes a file of the answer folder as the terminal program does: complete, then renamed.
    void writeResponse(const QString &name, const zevoro::ZevoroMap &fields)
    {
        QSaveFile file(responsePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        zevoro::ZevoroSerializer::write(fields, file);
        ASSERT_TRUE(file.commit());
    }

    // Acknowledges and answers the request, then waits until the window has shown the outcome.
    void answer(const zevoro::ZevoroMap &request, const zevoro::ZevoroMap &fields)
    {
        zevoro::ZevoroMap acknowledgement;
        zevoro::setValue(acknowledgement, 0, zevoro::firstValue(request, 0));
        zevoro::setValue(acknowledgement, 1, zevoro::firstValue(request, 1));
        writeResponse(QStringLiteral("zevoro.sts"), acknowledgement);
        zevoro::ZevoroMap full = fields;
        zevoro::setValue(full, 0, zevoro::firstValue(request, 0));
        zevoro::setValue(full, 1, zevoro::firstValue(request, 1));
        writeResponse(QStringLiteral("zevoro.001"), full);
        EXPECT_TRUE(waitUntil([&] { return boxes.done() && !QFile::exists(responsePath(QStringLiteral("zevoro.001"))); }));
    }

    static bool waitUntil(const std::function<bool()> &condition, int ms = 20000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition() && waited.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    }

    // Expects the next box: its title and text are recorded in `shown`, and it is closed.
    void expectBox()
    {
        boxes.then([this](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr);
            shown << box->windowTitle() + QStringLiteral(": ") + box->text();
            // A box the operator cannot press would hold the client for ever.
            EXPECT_TRUE(box->isEnabled()) << box->text().toStdString();
            box->accept();
        });
    }

    template <typename T>
    T *child(const char *name) const
    {
        T *found = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char *name) const { return window->findChild<QTextEdit *>(QString::fromLatin1(name))->toPlainText(); }
    void click(const char *name) { child<QPushButton>(name)->click(); }

    static zevoro::ZevoroMap fields(std::initializer_list<std::pair<int, QStringList>> entries)
    {
        zevoro::ZevoroMap map;
        for (const auto &[field, values] : entries)
            zevoro::setValues(map, field, values);
        return map;
    }

    QTemporaryDir m_home;
    std::unique_ptr<MainWindow> window;
    ModalScript boxes;
    QStringList shown;
};

} // namespace clienttest
