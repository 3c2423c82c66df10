#pragma once

namespace tarvex {

// Ends the loader on interrupt, termination, illegal instruction, abort and segmentation fault:
// writes "Interrupt signal (<number>) received." to the error output and exits with the
// signal's number. A running TefStation is left running.
void installLoaderSignalHandlers();

} // namespace tarvex
