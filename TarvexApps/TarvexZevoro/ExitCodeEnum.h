#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QObject>

namespace tarvex {

// How the program tells the loader that started it why it ended: the loader installs an update
// on 100, starts the program again on 101 and 106, and gives up on the others.
class TARVEXZEVORO_EXPORT ExitCodeEnum : public QObject
{
    Q_OBJECT

public:
    enum CODE {
        UPDATE_REQUESTED = 100,
        RESTART_REQUESTED = 101,
        ALREADY_RUNNING = 102,
        SSL_TLS_1_2_NOT_SUPORTED = 103,
        // 104: a program folder cannot be written (used as a plain number).
        TIMEOUT_MIDNIGHT = 106,
    };
    Q_ENUM(CODE)

    // The code the event loop returns when the main window cannot be made.
    static constexpr int kMainWindowFailed = -1;
    static constexpr int kFoldersNotWritable = 104;
};

} // namespace tarvex
