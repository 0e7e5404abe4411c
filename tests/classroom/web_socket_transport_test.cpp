// The WebSocket client against Qt's own, independently written server side.
#include "app/classroom/web_socket_transport.h"
#include "tests/classroom/test_tls.h"
#include "tests/support/test_support.h"

#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

namespace orvela::classroom {
namespace {

using namespace std::chrono_literals;
using orvela::testing::waitUntil;

// A TLS WebSocket server from QtWebSockets on localhost that echoes each binary message and
// records what the client sent and how it closed.
class QtPeer {
public:
    QtPeer() : server_(QStringLiteral("peer"), QWebSocketServer::SecureMode) {
        // Uses the test CA's server certificate, so a client trusts it only when given the
        // matching client configuration.
        server_.setSslConfiguration(orvela::testing::testTls().serverConfiguration());
        QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this] {
            QWebSocket* socket = server_.nextPendingConnection();
            // Parenting each socket to the server frees it along with the peer.
            socket->setParent(&server_);
            origin = socket->origin();
            requestUrl = socket->requestUrl();
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                             [this, socket](const QByteArray& m) {
                                 received << m;
                                 socket->sendBinaryMessage(m);  // echo
                             });
            QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
                closeCode = socket->closeCode();
                closeReason = socket->closeReason();
                disconnected = true;
            });
        });
        // No port is given, so the system picks one, and url() reads it back.
        server_.listen(QHostAddress::LocalHost);
    }

    QUrl url() const {
        // The first test checks this query string through requestUrl.
        return QUrl(QStringLiteral("wss://localhost:%1/ws/chat/?ct=t1").arg(server_.serverPort()));
    }

    QString origin;
    QUrl requestUrl;
    QList<QByteArray> received;
    int closeCode = 0;
    QString closeReason;
    bool disconnected = false;

private:
    QWebSocketServer server_;
};

// Records the transport's signals for tests that poll them with waitUntil.
struct Observed {
    bool opened = false;
    QString openFailed;
    QList<QByteArray> messages;
    // The outer optional shows that closed was emitted; the inner one holds the close code, which
    // may be absent.
    std::optional<std::optional<int>> closedCode;
    QString closedReason;

    void watch(WebSocketTransport& transport) {
        QObject::connect(&transport, &WebSocketTransport::opened, &transport, [this] { opened = true; });
        QObject::connect(&transport, &WebSocketTransport::openFailed, &transport,
                         [this](const QString& reason) { openFailed = reason; });
        QObject::connect(&transport, &WebSocketTransport::messageReceived, &transport,
                         [this](const QByteArray& m, bool) { messages << m; });
        QObject::connect(&transport, &WebSocketTransport::closed, &transport,
                         [this](std::optional<int> code, const QString& reason) {
                             closedCode = code;
                             closedReason = reason;
                         });
    }
};

TEST(WebSocketTransport, TalksToAnIndependentServerAndClosesWithItsCode) {
    QtPeer peer;
    WebSocketTransport::Options options;
    options.ssl = orvela::testing::testTls().clientConfiguration();
    WebSocketTransport transport(options);
    Observed seen;
    seen.watch(transport);

    // The origin entry among the headers is expected to arrive as the peer's origin.
    transport.open(peer.url(), {{"origin", "https://localhost:8443"}});
    // Waiting for either outcome lets a failure print its reason below instead of only timing out.
    ASSERT_TRUE(waitUntil([&] { return seen.opened || !seen.openFailed.isEmpty(); }, 10s));
    ASSERT_TRUE(seen.opened) << seen.openFailed.toStdString();
    EXPECT_EQ(peer.origin, QStringLiteral("https://localhost:8443"));
    EXPECT_EQ(peer.requestUrl.query(), QStringLiteral("ct=t1"));

    // Sizes across the 7-bit, 16-bit and 64-bit length forms.
    const QList<QByteArray> messages = {QByteArray("\x0a\x02\x08\x01", 4), QByteArray(300, 'a'),
                                        QByteArray(200'000, 'b')};
    // Each message is echoed back, so the peer's list and the client's list must both match, in
    // order.
    for (const auto& m : messages) ASSERT_TRUE(transport.sendBinary(m));
    ASSERT_TRUE(waitUntil([&] { return seen.messages.size() == messages.size(); }, 10s));
    EXPECT_EQ(peer.received, messages);
    EXPECT_EQ(seen.messages, messages);

    // The code 4999 and the reason must reach the peer and then come back as the code of closed.
    transport.close(4999, QStringLiteral("Client Initiated"));
    ASSERT_TRUE(waitUntil([&] { return peer.disconnected && seen.closedCode.has_value(); }, 10s));
    EXPECT_EQ(peer.closeCode, 4999);
    EXPECT_EQ(peer.closeReason, QStringLiteral("Client Initiated"));
    EXPECT_EQ(*seen.closedCode, 4999);
    // Once the transport is closed, sending is refused.
    EXPECT_FALSE(transport.sendBinary("late"));
}

TEST(WebSocketTransport, RefusesAServerItCannotVerify) {
    QtPeer peer;
    WebSocketTransport::Options options;  // the system's CAs only: the test CA is not among them
    WebSocketTransport transport(options);
    Observed seen;
    seen.watch(transport);
    transport.open(peer.url(), {});
    ASSERT_TRUE(waitUntil([&] { return seen.opened || !seen.openFailed.isEmpty(); }, 10s));
    EXPECT_FALSE(seen.opened);
    // A certificate the client cannot verify surfaces through openFailed instead of opened.
    EXPECT_TRUE(seen.openFailed.startsWith(QStringLiteral("TLS: "))) << seen.openFailed.toStdString();
}

TEST(WebSocketTransport, RejectsHeadersThatWouldSplitTheRequest) {
    QtPeer peer;
    WebSocketTransport::Options options;
    options.ssl = orvela::testing::testTls().clientConfiguration();
    WebSocketTransport transport(options);
    Observed seen;
    seen.watch(transport);
    // A CR LF inside a header value would start a new header line, so the transport must fail to
    // open instead of sending it.
    transport.open(peer.url(), {{"authorization", "Token x\r\nX-Injected: 1"}});
    ASSERT_TRUE(waitUntil([&] { return !seen.openFailed.isEmpty(); }));
    EXPECT_FALSE(seen.opened);
}

}  // namespace
}  // namespace orvela::classroom
