#pragma once
// TLS settings for the lesson-connection tests, built on the shared throw-away test CA
// (TestPki): clients trust it the way a deployment trusts its extra CA file.

#include <QSslConfiguration>

namespace orvela::testing {

struct TestTls {
    // The system's CAs plus the test CA.
    [[nodiscard]] QSslConfiguration clientConfiguration() const;
    // The localhost certificate and key signed by the test CA.
    [[nodiscard]] QSslConfiguration serverConfiguration() const;
};

[[nodiscard]] const TestTls& testTls();

}  // namespace orvela::testing
