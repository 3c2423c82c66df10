#pragma once

#include "TarvexCommon/Controller/Common/ExitCodes.h"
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
        UPDATE_REQUESTED = exitcodes::UpdateRequested,
        RESTART_REQUESTED = exitcodes::RestartRequested,
        ALREADY_RUNNING = exitcodes::AlreadyRunning,
        SSL_TLS_1_2_NOT_SUPORTED = exitcodes::TlsNotSupported,
        // 104: a program folder cannot be written (used as a plain number).
        TIMEOUT_MIDNIGHT = exitcodes::TimeoutMidnight,
    };
    Q_ENUM(CODE)

    // The code the event loop returns when the main window cannot be made.
    static constexpr int kMainWindowFailed = -1;
    static constexpr int kFoldersNotWritable = exitcodes::FoldersNotWritable;
};

} // namespace tarvex
