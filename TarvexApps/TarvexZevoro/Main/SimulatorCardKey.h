#pragma once

#include "TarvexEncryptionHelper/RsaKeyPair.h"

#include <QString>

#include <optional>

namespace tarvex {

// The card key of the simulators: the terminal-management simulator hands out its public half,
// under which the terminal encrypts the card data, and the simulated gateway reads the card number
// with its private half. It is made once per installation, at the first start over the
// simulators, and kept in a file only its owner may read, so that a terminal activated earlier
// (whose stored tables hold the public half) is still understood after a restart. Nothing of it is
// built into the program or written to a log.
class SimulatorCardKey
{
public:
    static constexpr const char *kFileName = "simulator-card-key.pem";

    // Reads the pair from `folder`, making and storing a new one when the file is missing or holds
    // no RSA private key. Nothing when no pair can be made or stored.
    static std::optional<RsaKeyPair> loadOrCreate(const QString &folder);
};

} // namespace tarvex
