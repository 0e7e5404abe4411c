#pragma once
// A throw-away certificate authority and a "localhost" server certificate made with the
// openssl command line into a temporary folder, once per test process. Clients trust the CA
// the way a deployment trusts its extra CA file; verification stays on.

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

namespace orvela::testing {

struct TestTls {
    QString caFile;  // PEM of the CA, for configurations that take a file
    QSslCertificate ca;
    QSslCertificate serverCertificate;
    QSslKey serverKey;

    // Client side: the system's CAs plus the test CA.
    [[nodiscard]] QSslConfiguration clientConfiguration() const;
    // Server side: the localhost certificate and key.
    [[nodiscard]] QSslConfiguration serverConfiguration() const;
};

// Made on first use; throws std::runtime_error when openssl fails.
[[nodiscard]] const TestTls& testTls();

}  // namespace orvela::testing
