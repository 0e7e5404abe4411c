/*
 * Builds lesson socket connections. The constructor fills in default randomness and error
 * reporting. socketUrl and request produce the address and headers of one attempt. connect packs a
 * request-producing closure, together with the transport options and hooks, into a ChatConnection
 * environment. Because that closure calls request on each attempt, the authorization header
 * follows the provider's answer at that moment.
 */
#include "app/classroom/chat_socket_client.h"

#include "app/shell/logger.h"

#include <QRandomGenerator>

namespace orvela::classroom {

namespace {

// Query-component encoding: everything but the unreserved characters is percent-encoded,
// a space becomes "+".
QByteArray queryComponent(const QString& text) {
    // Space is excluded from percent-encoding so that the next line can turn it into '+'; e.g. "a
    // b/c" becomes "a+b%2Fc".
    QByteArray encoded = QUrl::toPercentEncoding(text, QByteArrayLiteral(" "));
    encoded.replace(' ', '+');
    return encoded;
}

}  // namespace

ChatSocketClient::ChatSocketClient(Options options) : options_(std::move(options)) {
    // Defaults apply only to hooks left empty, so a caller can supply its own randomness or
    // reporting.
    if (!options_.randomBelow) {
        options_.randomBelow = [](int bound) {
            return static_cast<int>(QRandomGenerator::global()->bounded(bound));
        };
    }
    if (!options_.reportError) {
        options_.reportError = [](const Error& error) {
            appLogger().error(QStringLiteral("Failed to read a lesson message"), error);
        };
    }
}

ChatSocketClient::Options ChatSocketClient::optionsFor(const shell::Addresses& addresses,
                                                       QSslConfiguration tls) {
    Options options;
    options.serviceBaseUrl = addresses.serviceBaseUrl;
    options.chatSocketBaseUrl = addresses.chatSocketBaseUrl;
    options.transport.ssl = std::move(tls);
    return options;
}

QUrl ChatSocketClient::socketUrl(const QUrl& chatSocketBaseUrl, const std::optional<Secret<>>& token,
                                 bool trial, std::optional<std::int64_t> scheduleId) {
    // The query is built as already-encoded bytes; e.g. a token "x y", with trial set and
    // scheduleId 7, gives "ct=x+y&trial=1&scheduleId=7".
    QByteArray query = "ct";
    if (token)
        query += '=' + queryComponent(token->reveal());
    if (trial)
        query += "&trial=1";
    if (scheduleId)
        query += "&scheduleId=" + QByteArray::number(static_cast<qlonglong>(*scheduleId));

    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setUserInfo(chatSocketBaseUrl.userInfo());
    url.setHost(chatSocketBaseUrl.host());
    // Only the user info, host and port come from the base; its scheme and path are replaced.
    url.setPort(chatSocketBaseUrl.port());
    url.setPath(QStringLiteral("/ws/chat/"));
    // StrictMode takes the text as already encoded instead of correcting it, so the escapes made
    // above are kept as they are.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

ChatSocketRequest ChatSocketClient::request(const std::optional<Secret<>>& token, bool trial,
                                            std::optional<std::int64_t> scheduleId) const {
    ChatSocketRequest request;
    request.url = socketUrl(options_.chatSocketBaseUrl, token, trial, scheduleId);
    request.headers.append({QByteArrayLiteral("origin"), options_.serviceBaseUrl.toString().toUtf8()});
    // With no provider installed, or with one that returns nothing, the request carries only the
    // origin header.
    if (authorization_) {
        if (const std::optional<QString> value = authorization_()) {
            request.headers.append({QByteArrayLiteral("authorization"), value->toUtf8()});
        }
    }
    return request;
}

std::unique_ptr<ChatConnection> ChatSocketClient::connect(std::optional<Secret<>> token, bool trial,
                                                          std::optional<std::int64_t> scheduleId,
                                                          SessionValidator validateSession) const {
    ChatConnection::Environment environment;
    environment.validateSession = std::move(validateSession);
    // The provider is read per attempt, so a token replaced meanwhile is the one sent.
    environment.request = [this, token = std::move(token), trial, scheduleId] {
        return request(token, trial, scheduleId);
    };
    environment.transport = options_.transport;
    environment.randomBelow = options_.randomBelow;
    environment.reportError = options_.reportError;
    return std::make_unique<ChatConnection>(std::move(environment));
}

}  // namespace orvela::classroom
