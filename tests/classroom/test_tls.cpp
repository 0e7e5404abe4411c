/*
 * Builds the TLS settings for the lesson-connection tests. The client side is taken from the
 * shared test server helper. The server side loads the localhost certificate and key from the
 * files TestPki names. testTls hands out one instance built on first use, and each configuration
 * is rebuilt on every call.
 */
#include "tests/classroom/test_tls.h"

#include "tests/support/tls_test_server.h"

#include <QFile>
#include <QSslKey>

#include <stdexcept>

namespace orvela::testing {

namespace {

// Throws rather than returning empty bytes, so a missing PKI file stops the test at once instead
// of giving a server with no certificate.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

}  // namespace

QSslConfiguration TestTls::clientConfiguration() const {
    return TlsTestServer::clientTls();
}

QSslConfiguration TestTls::serverConfiguration() const {
    const TestPki& pki = TestPki::get();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(readFile(pki.serverCertFile), QSsl::Pem));
    const QByteArray key = readFile(pki.serverKeyFile);
    // The key's algorithm is not known in advance, so EC is tried first and RSA second; if both
    // fail it throws.
    QSslKey privateKey(key, QSsl::Ec, QSsl::Pem);
    if (privateKey.isNull())
        privateKey = QSslKey(key, QSsl::Rsa, QSsl::Pem);
    if (privateKey.isNull())
        throw std::runtime_error("the test server key does not load");
    configuration.setPrivateKey(privateKey);
    return configuration;
}

const TestTls& testTls() {
    static const TestTls tls;
    return tls;
}

}  // namespace orvela::testing
