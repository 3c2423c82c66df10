#pragma once

#include "TarvexCommon/Errors/AbecsResult.h"

#include <QByteArray>
#include <QString>

namespace tarvex {

class TLVCommand;

// Reading helpers shared by the command objects (not part of the library's interface).
namespace abecs {

// A fixed-field reply as text: the bytes up to the first zero byte, one character per byte
// (Latin-1), so that no byte can merge with the next and shift the fields behind it.
QString replyText(const QByteArray &raw);

// The result of a status field: its value when it is exactly three decimal digits,
// otherwise -1 (no valid reply).
AbecsResult statusResult(const QString &statusField);

// The result of a parsed TLV reply: the status the codec kept under tag 0.
AbecsResult statusResult(const TLVCommand &reply);

AbecsResult invalidReply();

// True when the reply starts with the three letters of `commandId`.
bool startsWith(const QByteArray &raw, const char *commandId);

// True when the reply answers `commandId`: it starts with that id or with "ERR".
bool answers(const QByteArray &raw, const char *commandId);

// A TLV value as text: UTF-8 up to its first zero byte.
QString valueText(const QByteArray &value);

// A whole text of ASCII digits as a number; `fallback` for anything else.
qint64 digitsValue(const QString &text, qint64 fallback);

// A media name as it travels: upper case, space-filled on the right or cut to 8 bytes.
QByteArray mediaNameField(const QByteArray &name);

} // namespace abecs
} // namespace tarvex
