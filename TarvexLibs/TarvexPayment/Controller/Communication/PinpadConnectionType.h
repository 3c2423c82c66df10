#pragma once

namespace tarvex {

// How the payment device reaches its PIN pad; the device factory is asked for one of these.
enum PinpadConnectionType {
    SIMULATOR = 1, // no PIN pad: the device simulator
    BLUETOOTH = 2,
    WIRED = 3, // USB serial port
};

} // namespace tarvex
