#pragma once
// TLS settings for every connection to the lesson service: the system's trusted
// authorities plus the deployment's extra CA file. Peer verification is always on; a
// service with a private certificate is reached by trusting its CA, never by ignoring errors.

#include "app/shell/result.h"

#include <QSslConfiguration>
#include <QString>

namespace orvela::account {

// The default client configuration with the certificates of `extraCaCertificateFile`
// (PEM, may hold several) added to the trusted set. An empty path adds nothing; a file
// that cannot be read or holds no certificate is an error.
[[nodiscard]] Result<QSslConfiguration> tlsConfiguration(const QString& extraCaCertificateFile);

}  // namespace orvela::account
