#pragma once

// Helpers shared by the ABECS command tests.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <initializer_list>
#include <mutex>
#include <utility>

namespace abecstest {

// One TLV item: 2-byte tag, 2-byte length, value.
inline QByteArray item(quint16 tag, const QByteArray &value)
{
    QByteArray bytes;
    bytes.append(char(tag >> 8)).append(char(tag & 0xFF));
    bytes.append(char(value.size() >> 8)).append(char(value.size() & 0xFF));
    return bytes + value;
}

// A TLV reply: id, three-digit status, three-digit length, items.
inline QByteArray tlvReply(const char *id, const char *status, std::initializer_list<QByteArray> items)
{
    QByteArray body;
    for (const QByteArray &i : items)
        body += i;
    return QByteArray(id) + status + QByteArray::number(body.size()).rightJustified(3, '0') + body;
}

// A TLV command: id, three-digit length, items.
inline QByteArray tlvCommand(const char *id, std::initializer_list<QByteArray> items)
{
    QByteArray body;
    for (const QByteArray &i : items)
        body += i;
    return QByteArray(id) + QByteArray::number(body.size()).rightJustified(3, '0') + body;
}

// Collects every message Qt logs while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        std::lock_guard lock(mutex());
        buffer().clear();
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }

    QString text() const
    {
        std::lock_guard lock(mutex());
        return buffer();
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        std::lock_guard lock(mutex());
        buffer() += message + u'\n';
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QString &buffer()
    {
        static QString b;
        return b;
    }

    QtMessageHandler previous = nullptr;
};

} // namespace abecstest
