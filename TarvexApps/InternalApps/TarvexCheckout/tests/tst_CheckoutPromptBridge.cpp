// The prompt bridge: the library asks on a worker thread, the window shows the dialog on its
// own thread and the answer goes back; and a window that closes while a prompt is parked.

#include "CheckoutTestSupport.h"

#include "CheckoutCallbacks.h"

#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QThread>
#include <QFuture>
#include <QInputDialog>
#include <QMessageBox>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using namespace checkouttest;

// Calls the window's callbacks from worker threads and answers the dialogs from scripted steps.
// The script must be filled before the worker is waited for, because the dialogs open while events
// are being served.
class CheckoutPromptBridge : public SimulatedCheckout
{
protected:
    // Serves the test thread's events (where the dialogs run) until the worker has its answer.
    template <typename T>
    T answerOf(QFuture<T> future)
    {
        QElapsedTimer waited;
        waited.start();
        // Gives up after 20 seconds, so a prompt that is never answered fails the test instead of
        // hanging it.
        while (!future.isFinished() && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(future.isFinished());
        // result() on an unfinished future would block this thread, which is the one that has to
        // serve the dialog, so a default value is returned instead.
        return future.isFinished() ? future.result() : T();
    }

    static GetMenuSelectionRequest menu()
    {
        GetMenuSelectionRequest request;
        request.title = QStringLiteral("Escolha a bandeira");
        request.options = {QStringLiteral("VISA"), QStringLiteral("MASTER"), QStringLiteral("ELO")};
        return request;
    }
    // Leaving a size out means no limit on that side. The default code is one whose entry is shown
    // in clear.
    static GetClearDataRequest clearData(std::optional<quint8> minSize, std::optional<quint8> maxSize,
                                         GetClearDataMessageIndex::CODE code = GetClearDataMessageIndex::CPF)
    {
        GetClearDataRequest request;
        request.code = code;
        request.minSize = minSize;
        request.maxSize = maxSize;
        request.description = QStringLiteral("Digite o documento");
        request.title = QStringLiteral("DOCUMENTO");
        return request;
    }

    static ModalScript::Step type(const QString &text)
    {
        // Copies the text, because the step runs long after this function has returned.
        return [text](QWidget *modal) {
            auto *dialog = qobject_cast<QInputDialog *>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->setTextValue(text);
            dialog->accept();
        };
    }
    static ModalScript::Step cancel()
    {
        return [](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); };
    }
    // Closes a warning box and keeps its text.
    static ModalScript::Step warning(QStringList &texts)
    {
        // Keeps a reference to the caller's list, which has to outlive the script.
        return [&texts](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr);
            texts << box->windowTitle() + QStringLiteral(": ") + box->text();
            box->accept();
        };
    }
};

TEST_F(CheckoutPromptBridge, MenuChoiceCountsFromOneAndACancelledMenuGivesZero)
{
    makeWindow();
    QString label;
    QStringList items;
    ModalScript script;
    script.then([&](QWidget *modal) {
        auto *dialog = qobject_cast<QInputDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        label = dialog->labelText();
        items = dialog->comboBoxItems();
        EXPECT_EQ(dialog->textValue(), QStringLiteral("VISA")); // starts at the first option
        dialog->setTextValue(QStringLiteral("ELO"));
        dialog->accept();
    });
    script.then(cancel());

    // "ELO" is the third of three options and gives 3, so 0 is free to mean a cancelled menu. No
    // value at all is kept for a window that has closed.
    auto callbacks = window->callbacks();
    EXPECT_EQ(answerOf(QtConcurrent::run([callbacks] { return callbacks->getMenuSelection(menu()); })),
              std::optional<int>(3));
    EXPECT_EQ(answerOf(QtConcurrent::run([callbacks] { return callbacks->getMenuSelection(menu()); })),
              std::optional<int>(0));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(script.seen.first(), QStringLiteral("QInputDialog:Selecione uma opção"));
    EXPECT_EQ(label, QStringLiteral("Escolha a bandeira"));
    EXPECT_EQ(items, menu().options);
}

TEST_F(CheckoutPromptBridge, TypedDataIsAskedAgainUntilItFitsAndAnEmptyEntryIsAccepted)
{
    makeWindow();
    QStringList warnings;
    ModalScript script;
    // With limits of 4 and 8, three characters are too few and nine too many. Each brings up a
    // warning, a dialog with a step of its own, before the question returns. Exactly four are
    // accepted, so the minimum itself is allowed.
    script.then(type(QStringLiteral("123")))
        .then(warning(warnings))
        .then(type(QStringLiteral("123456789")))
        .then(warning(warnings))
        .then(type(QStringLiteral("1234")));
    auto callbacks = window->callbacks();
    EXPECT_EQ(answerOf(QtConcurrent::run([callbacks] { return callbacks->getClearData(clearData(4, 8)); })),
              std::optional<QString>(QStringLiteral("1234")));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(warnings, (QStringList{QStringLiteral("Entrada inválida: Ao menos 4 caracteres necessários."),
                                     QStringLiteral("Entrada inválida: No máximo 8 caracteres permitidos.")}));
    EXPECT_EQ(script.seen.first(), QStringLiteral("QInputDialog:DOCUMENTO"));

    // An empty entry and a cancelled dialog are taken at once, whatever the minimum.
    ModalScript empty;
    empty.then(type(QString())).then(cancel());
    EXPECT_EQ(answerOf(QtConcurrent::run([callbacks] { return callbacks->getClearData(clearData(4, 8)); })),
              std::optional<QString>(QString()));
    EXPECT_EQ(answerOf(QtConcurrent::run([callbacks] { return callbacks->getClearData(clearData(4, {})); })),
              std::optional<QString>(QString()));
    EXPECT_TRUE(empty.done());
    // Two prompts, two dialogs: neither the empty entry nor the cancelled one led to a warning or
    // a second question.
    EXPECT_EQ(empty.seen.size(), 2);
}

TEST_F(CheckoutPromptBridge, TypedCardDataIsHiddenOnScreen)
{
    makeWindow();
    std::vector<QLineEdit::EchoMode> modes;
    ModalScript script;
    auto record = [&modes](QWidget *modal) {
        auto *dialog = qobject_cast<QInputDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        modes.push_back(dialog->textEchoMode());
        dialog->setTextValue(QStringLiteral("123"));
        dialog->accept();
    };
    // The same step serves both prompts; only the message code differs, and with it the echo mode:
    // hidden for the CVV, shown for the default code.
    script.then(record).then(record);
    auto callbacks = window->callbacks();
    answerOf(QtConcurrent::run(
        [callbacks] { return callbacks->getClearData(clearData({}, {}, GetClearDataMessageIndex::CVV)); }));
    answerOf(QtConcurrent::run([callbacks] { return callbacks->getClearData(clearData({}, {})); }));
    EXPECT_EQ(modes, (std::vector<QLineEdit::EchoMode>{QLineEdit::Password, QLineEdit::Normal}));
}

TEST_F(CheckoutPromptBridge, ClosingReleasesAParkedPromptWithoutAnswerAndShowsNoDialog)
{
    makeWindow();
    auto callbacks = window->callbacks();
    QFuture<std::optional<int>> parked = QtConcurrent::run([callbacks] { return callbacks->getMenuSelection(menu()); });
    // Most likely the question has reached the window (queued) by now, its dialog not up yet;
    // a worker that comes later is refused the same way.
    QThread::msleep(20);

    // The callbacks object is held by the test as well and outlives the window, so the worker
    // still has something to return through.
    window.reset();
    // Blocks this thread without serving events, so it returns only if closing the window has
    // released the worker.
    parked.waitForFinished();
    EXPECT_EQ(parked.result(), std::nullopt);
    // Gives a question still in the queue its chance to open a dialog, which the next check says
    // must not happen.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Later prompts are not shown either.
    EXPECT_EQ(callbacks->getClearData(clearData({}, {})), std::nullopt);
}

} // namespace
