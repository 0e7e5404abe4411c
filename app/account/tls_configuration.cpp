/*
 * Starts from the default configuration with peer verification forced on, then adds the PEM
 * certificates of the given file to the trusted set. An empty path returns the defaults. An
 * unreadable file, or one without any parsable PEM certificate, returns a FormatFailure instead of
 * a configuration.
 */
#include "app/account/tls_configuration.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslSocket>

namespace orvela::account {

Result<QSslConfiguration> tlsConfiguration(const QString& extraCaCertificateFile) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (extraCaCertificateFile.isEmpty())
        return Result<QSslConfiguration>::ok(config);

    QFile file(extraCaCertificateFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return Result<QSslConfiguration>::error(
            makeError<FormatFailure>(QStringLiteral("Cannot read CA certificate file %1: %2")
                                         .arg(extraCaCertificateFile, file.errorString())));
    }
    // An empty list is the only sign that nothing in the file parsed.
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty()) {
        return Result<QSslConfiguration>::error(makeError<FormatFailure>(
            QStringLiteral("No PEM certificate in CA certificate file %1").arg(extraCaCertificateFile)));
    }
    config.addCaCertificates(certificates);
    return Result<QSslConfiguration>::ok(config);
}

}  // namespace orvela::account
