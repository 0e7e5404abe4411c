#pragma once
// The service's TLS material in its data folder: a local certificate authority
// ("ca.pem", "ca.key") and a server certificate for localhost and 127.0.0.1 signed by it
// ("server.pem", "server.key"). Made with the openssl command on first start and reused
// afterwards; a server certificate that no longer verifies against the CA, or that expires
// within a week, is made again. Clients trust "ca.pem"; verification is never switched off.

#include <QSslConfiguration>
#include <QString>

#include <optional>

namespace orvela::devserver {

struct TlsMaterial {
    QString caCertificateFile;
    QString certificateFile;
    QString keyFile;
};

// Creates what is missing; on failure returns none and sets `error`.
[[nodiscard]] std::optional<TlsMaterial> ensureTlsMaterial(const QString& dataDir, QString& error);

// The server side configuration (certificate chain and key), or none with `error` set.
[[nodiscard]] std::optional<QSslConfiguration> serverSslConfiguration(const TlsMaterial& material,
                                                                      QString& error);

}  // namespace orvela::devserver
