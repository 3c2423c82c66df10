#pragma once

#include "TarvexZevoro/tarvexzevoro_export.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

namespace tarvex {

// The local API's TLS key pair. It is made once per installation, at the first start: a new
// P-256 key and a self-signed certificate for 127.0.0.1 and localhost. The key is kept in a file
// only its owner may read; the certificate lies beside it, so that point-of-sale programs can
// pin it. Nothing of it is built into the program or written to a log.
class TARVEXZEVORO_EXPORT LocalApiCertificate
{
public:
    static constexpr const char *kKeyFileName = "localapi-key.pem";
    static constexpr const char *kCertificateFileName = "localapi-certificate.pem";

    // Reads the pair from `folder`, making and storing a new one when either file is missing or
    // unreadable. Nothing when no pair can be made or stored.
    static std::optional<LocalApiCertificate> loadOrCreate(const QString &folder);
    // A new pair, valid for ten years, not stored.
    static std::optional<LocalApiCertificate> generate();

    QSslCertificate certificate;
    QSslKey key;
};

} // namespace tarvex
