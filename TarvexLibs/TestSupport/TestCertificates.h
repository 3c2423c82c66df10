#pragma once

#include <QSslCertificate>
#include <QSslKey>

namespace tarvex::test {

// A private certificate authority and one server certificate it signed, made in memory with
// OpenSSL when a test runs, so no key material lives in the repository. The server
// certificate names both IP:127.0.0.1 and DNS:localhost, so a client that verifies host names
// accepts either spelling of the loopback address.
struct TestCertificates
{
    QSslCertificate caCertificate;
    QSslKey caKey;
    QSslCertificate serverCertificate;
    QSslKey serverKey;

    bool isNull() const { return caCertificate.isNull() || serverCertificate.isNull() || serverKey.isNull(); }

    // The chain every test of the process shares (generated once, on first use). Clients that
    // are meant to trust the test server add `shared().caCertificate` to their trusted CAs.
    static const TestCertificates &shared();

    // A new, independent chain: a server presenting it is not trusted by a client that only
    // trusts `shared()`.
    static TestCertificates generate();

    // The same CA with a new server certificate naming only `subjectAltNames` (OpenSSL's
    // notation, e.g. "DNS:other.example"): a trusting client refuses it for any other host.
    TestCertificates reissued(const QByteArray &subjectAltNames) const;
};

} // namespace tarvex::test
