#pragma once
// Opens lesson connections: the socket address and headers of each attempt, and the
// ChatConnection that runs the attempts. One instance lives in the service registry;
// AuthRepository installs its authorization provider into it. It outlives its connections.
//
//   auto connection = socketClient.connect(token, /*trial=*/false, scheduleId, validateSession);
//   QObject::connect(connection.get(), &ChatConnection::chatEvent, this, &Controller::onChatEvent);

#include "app/account/authorization.h"
#include "app/classroom/chat_connection.h"
#include "app/shell/secret.h"
#include "app/shell/settings.h"

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvela::classroom {

class ChatSocketClient {
public:
    using AuthorizationProvider = account::AuthorizationProvider;
    using SessionValidator = std::function<QCoro::Task<Result<void>>()>;

    struct Options {
        // Sent as "origin" exactly as configured.
        QUrl serviceBaseUrl;
        // The service base URL with the scheme "wss".
        QUrl chatSocketBaseUrl;
        WebSocketTransport::Options transport;
        // Jitter of the retry delays; uniformly random in [0, bound).
        std::function<int(int bound)> randomBelow;
        // Where received frames that do not parse are reported.
        std::function<void(const Error&)> reportError;
    };

    explicit ChatSocketClient(Options options);

    // The deployment's addresses and TLS trust, real time, system randomness; frames that
    // do not parse go to the application log.
    [[nodiscard]] static Options optionsFor(const shell::Addresses& addresses, QSslConfiguration tls);

    ChatSocketClient(const ChatSocketClient&) = delete;
    ChatSocketClient& operator=(const ChatSocketClient&) = delete;

    // Read for every attempt, so a reconnection carries the token current at that moment.
    void setAuthorizationProvider(AuthorizationProvider provider) { authorization_ = std::move(provider); }

    // `chatSocketBaseUrl` + "/ws/chat/" + "?ct=…[&trial=1][&scheduleId=…]"; "ct" stands bare
    // without a token. Whatever the base's scheme, the result's is "wss".
    [[nodiscard]] static QUrl socketUrl(const QUrl& chatSocketBaseUrl, const std::optional<Secret<>>& token,
                                        bool trial, std::optional<std::int64_t> scheduleId);

    // The address and headers of one attempt ("origin", and "authorization" while signed in).
    [[nodiscard]] ChatSocketRequest request(const std::optional<Secret<>>& token, bool trial,
                                            std::optional<std::int64_t> scheduleId) const;

    // A new connection whose first attempt starts on the next turn of the event loop.
    // `validateSession` runs before every attempt.
    [[nodiscard]] std::unique_ptr<ChatConnection> connect(std::optional<Secret<>> token, bool trial,
                                                          std::optional<std::int64_t> scheduleId,
                                                          SessionValidator validateSession) const;

    [[nodiscard]] const Options& options() const { return options_; }

private:
    Options options_;
    AuthorizationProvider authorization_;
};

}  // namespace orvela::classroom
