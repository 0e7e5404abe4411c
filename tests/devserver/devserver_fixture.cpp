/*
 * Implements the test helpers: TestServer starts an in-process DevServer in its own temporary
 * folder on ports 0, and throws if the start fails. fetch drives one QNetworkAccessManager request
 * to completion by polling. control, signIn and check are wrappers over fetch that add the control
 * authorization, JSON bodies or a Token header, and they throw or return parsed JSON. RawWebSocket
 * opens TLS to localhost and writes the upgrade request by hand. It then cuts frames out of
 * buffer_, a single byte buffer that handshake, next, fill and waitDisconnected all append to, so
 * bytes read early are never lost.
 */
#include "tests/devserver/devserver_fixture.h"

#include "devserver/devserver_log.h"
#include "tests/support/test_support.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QtEndian>

#include <gtest/gtest.h>

namespace orvela::devserver::testing {

// dir_ is a member, so it is constructed before this body runs and its path is ready to become the
// data folder. adjust runs after the defaults, so it can override even the ports.
TestServer::TestServer(const std::function<void(DevServerOptions&)>& adjust) {
    setQuiet(true);
    DevServerOptions options;
    options.dataDir = dir_.path();
    options.port = 0;
    options.controlPort = 0;
    if (adjust)
        adjust(options);
    server_ = std::make_unique<DevServer>(options);
    QString error;
    // A failed start throws instead of leaving a half-made fixture, and the error text from start
    // is carried into the exception message.
    if (!server_->start(error))
        throw std::runtime_error("the lesson service did not start: " + error.toStdString());
}

// Starts from the system defaults and adds the service's generated CA, so HTTPS to the test server
// is verified rather than skipped.
QSslConfiguration TestServer::trustingConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromPath(server_->caCertificateFile()));
    return configuration;
}

HttpResult TestServer::fetch(const QByteArray& method, const QString& pathOrUrl, const QByteArray& body,
                             const Headers& headers) {
    QNetworkAccessManager manager;
    // A leading slash means a path on the main HTTPS base URL. Anything else is taken as a full
    // URL, which is how presigned storage addresses and control URLs arrive here.
    const QUrl url = pathOrUrl.startsWith(u'/') ? QUrl(server_->baseUrl() + pathOrUrl) : QUrl(pathOrUrl);
    QNetworkRequest request(url);
    // Only https URLs get the trusting configuration; other URLs are sent as they are.
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(trustingConfiguration());
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    // sendCustomRequest takes any verb, so GET, POST, PUT, DELETE and PATCH all go through one
    // path, with the body exactly as given.
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
    // If the reply is still unfinished after 20 seconds, the result keeps status 0 with
    // networkError "timed out", and the reply is deleted while unfinished.
    const bool finished =
        orvela::testing::waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(20));
    HttpResult result;
    if (!finished) {
        result.networkError = QStringLiteral("timed out");
        return result;
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // Status 0 means no HTTP answer came, such as after a TLS failure. Only then is the error
    // string recorded, so 4xx answers leave networkError empty.
    if (result.status == 0)
        result.networkError = reply->errorString();
    return result;
}

HttpResult TestServer::control(const QByteArray& method, const QString& path, const nlohmann::json& body) {
    // A null json body becomes an empty request body rather than the text null.
    const QByteArray bytes = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    // controlUrl gives an absolute URL, so fetch uses it as given. Each call carries the JSON type
    // and the authorization value the server itself reports.
    return fetch(method, server_->controlUrl() + path, bytes,
                 {{"content-type", "application/json"}, {"authorization", server_->controlAuthorization()}});
}

QString TestServer::signIn(const QString& phone) {
    // The password is the one the server was started with, so signIn still works after adjust
    // changed the seed password.
    const nlohmann::json credentials = {{"type", "password"},
                                        {"phone", phone.toStdString()},
                                        {"password", server_->options().seedPassword.toStdString()}};
    const HttpResult r =
        fetch("POST", QStringLiteral("/api/auth/login/"), QByteArray::fromStdString(credentials.dump()),
              {{"content-type", "application/json; charset=utf-8"}});
    // Any non-200 answer throws with the server's body, so the failing test shows the error code
    // instead of a later parse failure.
    if (r.status != 200)
        throw std::runtime_error("sign-in failed: " + r.body.toStdString());
    return QString::fromStdString(r.json()["token"].get<std::string>());
}

nlohmann::ordered_json TestServer::check(const QString& token) {
    const HttpResult r = fetch("GET", QStringLiteral("/api/ws/chat/check/"), {},
                               {{"authorization", "Token " + token.toLatin1()}});
    if (r.status != 200)
        throw std::runtime_error("pre-check failed: " + r.body.toStdString());
    return r.json();
}

Headers upgradeHeaders(const QString& token, const QString& origin) {
    // A fixed key is sent. handshake reads only the status, so the Sec-WebSocket-Accept answer is
    // never checked.
    Headers headers = {{"Upgrade", "websocket"},
                       {"Connection", "Upgrade"},
                       {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                       {"Sec-WebSocket-Version", "13"}};
    if (!token.isEmpty())
        headers.emplace_back("authorization", "Token " + token.toLatin1());
    if (!origin.isEmpty())
        headers.emplace_back("origin", origin.toLatin1());
    return headers;
}

// connectToHostEncrypted starts the connection and the TLS handshake without waiting. handshake
// waits for encryption before it sends anything.
RawWebSocket::RawWebSocket(const QSslConfiguration& configuration, quint16 port) {
    socket_.setSslConfiguration(configuration);
    socket_.connectToHostEncrypted(QStringLiteral("localhost"), port);
}

// Appends whatever is readable until buffer_ holds at least bytes or the peer has closed. The
// result is true only when enough bytes arrived, so a close with a short buffer gives false.
bool RawWebSocket::fill(qsizetype bytes, std::chrono::milliseconds timeout) {
    return orvela::testing::waitUntil(
               [&] {
                   buffer_ += socket_.readAll();
                   return buffer_.size() >= bytes || socket_.state() == QAbstractSocket::UnconnectedState;
               },
               timeout) &&
           buffer_.size() >= bytes;
}

int RawWebSocket::handshake(const QString& target, const Headers& headers,
                            std::chrono::milliseconds timeout) {
    // If TLS does not come up in time, the result is 0, the same value as getting no answer at
    // all.
    if (!orvela::testing::waitUntil([&] { return socket_.isEncrypted(); }, timeout))
        return 0;
    // Host is always localhost, matching the name the socket connected to. target may include a
    // query string.
    QByteArray request = "GET " + target.toLatin1() + " HTTP/1.1\r\nHost: localhost\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    socket_.write(request + "\r\n");
    const bool complete = orvela::testing::waitUntil(
        [&] {
            buffer_ += socket_.readAll();
            return buffer_.contains("\r\n\r\n") || socket_.state() == QAbstractSocket::UnconnectedState;
        },
        timeout);
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    // A timed-out wait, or a head without the blank line, counts as no answer.
    if (!complete || end < 0)
        return 0;
    // Bytes after the blank line stay in buffer_. After a 101 they may already be the first frame.
    const QByteArray head = buffer_.left(end);
    buffer_.remove(0, end + 4);
    // The status is the second space-separated word of the status line, so "HTTP/1.1 101 Switching
    // Protocols" gives 101. An unparsable line gives 0.
    const int status = head.split(' ').value(1).toInt();
    if (status != 101) {
        // qsizetype(1) << 20 is 1048576 bytes, a bound the body normally does not reach. The wait
        // ends when the server closes or after two seconds.
        fill(qsizetype(1) << 20, std::chrono::milliseconds(2000));  // the body, until the server closes
        // std::exchange moves the body out and leaves buffer_ empty.
        responseBody_ = std::exchange(buffer_, QByteArray());
    }
    return status;
}

std::optional<Frame> RawWebSocket::next(std::chrono::milliseconds timeout) {
    // The first two bytes hold the opcode and a seven-bit length. No masking key is read, so
    // frames are taken as unmasked, the way a server sends them.
    if (!fill(2, timeout))
        return std::nullopt;
    const auto b0 = quint8(buffer_[0]);
    const auto b1 = quint8(buffer_[1]);
    qsizetype headerSize = 2;
    // The length values 126 and 127 are markers for a 16-bit or 64-bit big-endian length after the
    // first two bytes. A 300-byte payload arrives with 126 and then 0x012C, behind a 4-byte
    // header.
    quint64 length = b1 & 0x7F;
    if (length == 126)
        headerSize = 4;
    if (length == 127)
        headerSize = 10;
    if (!fill(headerSize, timeout))
        return std::nullopt;
    if (length == 126)
        length = qFromBigEndian<quint16>(buffer_.constData() + 2);
    if (length == 127)
        length = qFromBigEndian<quint64>(buffer_.constData() + 2);
    // The whole frame must be buffered before it is cut out. The FIN bit is not examined, so each
    // fragment comes back as a frame of its own.
    if (!fill(headerSize + qsizetype(length), timeout))
        return std::nullopt;
    Frame frame{b0 & 0x0F, buffer_.mid(headerSize, qsizetype(length))};
    buffer_.remove(0, headerSize + qsizetype(length));
    // A ping (opcode 9) is answered with a pong (opcode 10) carrying the same payload before the
    // frame is returned. With answerPings off, the ping goes unanswered.
    if (frame.opcode == 9 && answerPings)
        send(10, frame.payload);
    return frame;
}

std::optional<Frame> RawWebSocket::nextOf(int opcode, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout.count()) {
        // Each call gets only the time still left, so skipped frames do not stretch the total
        // wait. A frame of another opcode is discarded, and no frame at all ends the search.
        auto frame = next(timeout - std::chrono::milliseconds(clock.elapsed()));
        if (!frame || frame->opcode == opcode)
            return frame;
    }
    return std::nullopt;
}

void RawWebSocket::send(int opcode, const QByteArray& payload) {
    QByteArray frame;
    // 0x80 sets FIN, so every frame is sent whole. A text frame starts with 0x81 and a pong with
    // 0x8A.
    frame.append(char(0x80 | opcode));
    // Payloads under 126 bytes fit in the seven-bit length; larger ones use the 126 marker and a
    // 16-bit length. The 0x80 bit in this byte marks the frame as masked.
    if (payload.size() < 126) {
        frame.append(char(0x80 | payload.size()));
    } else {
        frame.append(char(0x80 | 126));
        char length[2];
        qToBigEndian<quint16>(quint16(payload.size()), length);
        frame.append(length, 2);
    }
    // The masking key is fixed. Payload byte i is XORed with mask[i % 4], so a five-byte payload
    // uses mask[0] again for its fifth byte.
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i) frame.append(char(payload[i] ^ mask[i % 4]));
    socket_.write(frame);
}

// Keeps draining into buffer_ while waiting, so a close frame that arrives meanwhile is still
// there for next.
bool RawWebSocket::waitDisconnected(std::chrono::milliseconds timeout) {
    return orvela::testing::waitUntil(
        [&] {
            buffer_ += socket_.readAll();
            return socket_.state() == QAbstractSocket::UnconnectedState;
        },
        timeout);
}

}  // namespace orvela::devserver::testing
