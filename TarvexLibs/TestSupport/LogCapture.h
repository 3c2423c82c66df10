#pragma once

// Records what the code under test logs through Qt's message functions, for the tests that check
// what is written (or that a secret is not). Header-only, so every test executable that includes
// it has its own.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <vector>

namespace tarvex::test {

// Records every message of the process, from any thread, while it lives; a capture made while
// another lives takes the messages until it ends. Nothing is passed on to the handler it
// replaced, so a test's output stays quiet.
class LogCapture
{
public:
    LogCapture()
    {
        std::lock_guard lock(mutex());
        m_outer = current();
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        std::lock_guard lock(mutex());
        qInstallMessageHandler(m_previous);
        current() = m_outer;
    }

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Every message, in the order logged.
    QStringList lines() const
    {
        std::lock_guard lock(mutex());
        QStringList texts;
        for (const Message &message : m_messages)
            texts << message.text;
        return texts;
    }
    // The messages of one kind (debug, warning, ...), in the order logged.
    QStringList lines(QtMsgType type) const
    {
        std::lock_guard lock(mutex());
        QStringList texts;
        for (const Message &message : m_messages) {
            if (message.type == type)
                texts << message.text;
        }
        return texts;
    }
    // Every message, one a line.
    QString all() const { return lines().join(QLatin1Char('\n')); }
    // Whether a message holds `text`.
    bool contains(const QString &text) const { return count(text) > 0; }
    // How many messages hold `text`.
    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    struct Message
    {
        QtMsgType type;
        QString text;
    };

    static void handler(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        std::lock_guard lock(mutex());
        if (current())
            current()->m_messages.push_back({type, text});
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static LogCapture *&current()
    {
        static LogCapture *capture = nullptr;
        return capture;
    }

    std::vector<Message> m_messages;
    LogCapture *m_outer = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace tarvex::test
