#pragma once
// A crash-report DSN ("https://KEY@HOST[:PORT][/PATH]/PROJECT") and what the client derives
// from it: the envelope address and the authentication header.

#include "app/shell/result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace orvela::crash {

// The client was set up with an unusable argument (no DSN, a DSN it cannot read).
class ArgumentFailure final : public Failure {
public:
    explicit ArgumentFailure(QString message) : message_(std::move(message)) {}
    [[nodiscard]] QString message() const { return message_; }
    [[nodiscard]] QString toString() const override { return message_; }

private:
    QString message_;
};

struct Dsn {
    QString publicKey;
    QString projectId;
    // scheme://host[:port][/path]/api/PROJECT/envelope/
    QUrl envelopeUrl;

    // "DSN is required." for an empty text; a clear error for one that is not a DSN.
    [[nodiscard]] static Result<Dsn> parse(const QString& text);

    // The X-Sentry-Auth header value (the key is public by design; the secret part is never sent).
    [[nodiscard]] QByteArray authHeader(const QString& clientName) const;
};

}  // namespace orvela::crash
