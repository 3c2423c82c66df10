#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace tarvex {

// The test client's message handler: every message of every type is appended as one line,
// "<local date and time>|<category>|<message>", to "ZuvirirevezUdirorUvozev.log" in the log
// folder, which is looked up anew for each message. A message that cannot be written is lost;
// messages raised while the handler itself runs are dropped, never fed back into it.
void logToFile(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Where logToFile writes; the program's log folder unless a test sets another (an empty
// function restores it).
void setLogFolderResolver(std::function<QString()> resolver);

QString logFileName();

} // namespace tarvex
