#pragma once

class QTemporaryDir;

namespace tarvex::test {

// Prepares a test program before its application object exists: the "offscreen" platform
// unless the caller chose one, and settings, data, cache and runtime folders below `home`, so
// that a test never touches the user's own; QStandardPaths answers in its test mode. The
// program's own home (TARVEX_HOME) is `home` too, so no test writes beside the executable.
void useTestEnvironment(const QTemporaryDir &home);

} // namespace tarvex::test
