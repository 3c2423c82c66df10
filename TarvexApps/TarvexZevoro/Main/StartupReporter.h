#pragma once

#include <QString>

class QEventLoop;

#include <chrono>
#include <memory>

namespace tarvex {

// How the start-up tells the operator why the program cannot go on, or waits before it tries
// the servers again: message boxes on a screen, standard error (and the log once it runs) on a
// console or a screen nobody sees.
class StartupReporter
{
public:
    virtual ~StartupReporter();

    virtual void critical(const QString &title, const QString &text) = 0;
    virtual void warning(const QString &title, const QString &text) = 0;
    // Shows `text` for `delay`, then returns.
    virtual void waitBeforeRetry(const QString &title, const QString &text, std::chrono::milliseconds delay) = 0;
    // Ends a wait of waitBeforeRetry under way now (the program is to end); nothing otherwise.
    virtual void endWait() {}
    // A line for whoever watches a console; nothing on a screen.
    virtual void notice(const QString &text) = 0;

    // Boxes when the program has a screen someone can see, else the console.
    static std::unique_ptr<StartupReporter> create(bool graphical);
};

class ConsoleReporter : public StartupReporter
{
public:
    void critical(const QString &title, const QString &text) override;
    void warning(const QString &title, const QString &text) override;
    void waitBeforeRetry(const QString &title, const QString &text, std::chrono::milliseconds delay) override;
    void endWait() override;
    void notice(const QString &text) override;

private:
    QEventLoop *m_wait = nullptr;
};

class MessageBoxReporter : public StartupReporter
{
public:
    void critical(const QString &title, const QString &text) override;
    void warning(const QString &title, const QString &text) override;
    void waitBeforeRetry(const QString &title, const QString &text, std::chrono::milliseconds delay) override;
    void endWait() override;
    void notice(const QString &text) override;

private:
    bool m_waiting = false;
};

} // namespace tarvex
