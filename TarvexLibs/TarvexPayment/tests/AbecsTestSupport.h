#pragma once

// Helpers shared by the ABECS command tests.

#include "TestSupport/LogCapture.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <initializer_list>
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

// A text field: left-aligned, filled with spaces to `width` and cut there.
inline QByteArray alpha(const QByteArray &text, int width)
{
    return text.leftJustified(width, ' ', true);
}

// The frame of every command and reply: its head (id, and the status of a reply), the body's
// length in three digits, the body.
inline QByteArray framed(const QByteArray &head, const QByteArray &body)
{
    return head + QByteArray::number(body.size()).rightJustified(3, '0') + body;
}

// A TLV reply: id, three-digit status, three-digit length, items.
inline QByteArray tlvReply(const char *id, const char *status, std::initializer_list<QByteArray> items)
{
    return framed(QByteArray(id) + status, QList<QByteArray>(items).join());
}

// A TLV command: id, three-digit length, items.
inline QByteArray tlvCommand(const char *id, std::initializer_list<QByteArray> items)
{
    return framed(id, QList<QByteArray>(items).join());
}

// Collects every message Qt logs while it lives.
class LogCapture : public tarvex::test::LogCapture
{
public:
    // Every message, each ended by a line break.
    QString text() const
    {
        QString all;
        for (const QString &line : lines())
            all += line + u'\n';
        return all;
    }
};

} // namespace abecstest
