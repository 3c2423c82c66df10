#pragma once

// The codes with which TefStation tells the loader that started it why it ended. The program's
// ExitCodeEnum and the loader both take their values from here, so the two cannot drift apart.
// Plain constants: the loader links no user-interface code.

namespace tarvex::exitcodes {

// Stopped from outside (SIGTERM from a service manager, SIGINT from Ctrl+C): the program ended in
// order, nothing asked for. The loader starts it again, as after every code but 102.
inline constexpr int Stopped = 0;

// An update waits unpacked in "extraction": install it, then start the program again.
inline constexpr int UpdateRequested = 100;
// The operator asked for a restart.
inline constexpr int RestartRequested = 101;
// Another instance already runs: the loader ends too.
inline constexpr int AlreadyRunning = 102;
// The computer cannot open a TLS 1.2 connection.
inline constexpr int TlsNotSupported = 103;
// A program folder cannot be written.
inline constexpr int FoldersNotWritable = 104;
// The daily restart: a waiting update is installed before the program starts again.
inline constexpr int TimeoutMidnight = 106;

} // namespace tarvex::exitcodes
