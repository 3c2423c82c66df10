#pragma once

// Answers the dialogs of the desktop tools from their tests. Header-only.

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

namespace tarvex::test {

// Answers the modal dialogs as they come up, one step each, oldest step first. The dialogs run
// their own event loops on the test's thread, where this object's timer keeps firing.
class ModalScript : public QObject
{
public:
    using Step = std::function<void(QWidget *modal)>;

    ModalScript()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start();
    }

    ModalScript &then(Step step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }
    bool done() const { return m_steps.empty(); }
    // Every dialog answered, by class name and window title.
    QStringList seen;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || m_steps.empty() || modal->property("answeredByTest").toBool())
            return;
        modal->setProperty("answeredByTest", true);
        seen << QString::fromLatin1(modal->metaObject()->className()) + QLatin1Char(':') + modal->windowTitle();
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        step(modal);
    }

    QTimer m_timer;
    std::deque<Step> m_steps;
};

} // namespace tarvex::test
