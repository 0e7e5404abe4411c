/*
 * Tests SingleInstance over a local socket placed in a temporary folder. The running instance
 * listens and emits received for each location that a later start passes with handOff. A stale
 * file at the socket path is replaced, and an oversized message is dropped. startAgain runs
 * handOff on another thread so the test thread's event loop can serve the listener, and finish
 * spins that loop until the thread's result is ready.
 */
#include "app/shell/single_instance.h"
#include "tests/support/test_support.h"

#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

namespace orvela::shell {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir folder_;
    // Initialized after folder_ because of declaration order, so the folder exists.
    QString name_ = folder_.filePath(QStringLiteral("orvela.sock"));

    // A later start runs in its own process; here, on its own thread, so the running client's
    // event loop can answer.
    std::future<bool> startAgain(const QString& location) {
        return std::async(std::launch::async,
                          [name = name_, location] { return SingleInstance::handOff(name, location); });
    }
    // If waitUntil times out, get() still blocks until handOff returns.
    static bool finish(std::future<bool>& started) {
        testing::waitUntil(
            [&] { return started.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return started.get();
    }
};

TEST_F(SingleInstanceTest, NobodyListeningTakesNothing) {
    // With a 200 ms limit and no listener, handOff reports false.
    EXPECT_FALSE(SingleInstance::handOff(name_, QStringLiteral("/settings"), std::chrono::milliseconds(200)));
}

TEST_F(SingleInstanceTest, LaterStartsHandTheirLocationsToTheRunningClient) {
    SingleInstance running(name_);
    ASSERT_TRUE(running.listen());
    QStringList received;
    QObject::connect(&running, &SingleInstance::received,
                     [&](const QString& location) { received << location; });

    auto first = startAgain(QStringLiteral("/app/wechat/classroom?code=1#x"));
    // An empty location is delivered as an empty string.
    auto second = startAgain(QString());
    EXPECT_TRUE(finish(first));
    EXPECT_TRUE(finish(second));
    ASSERT_TRUE(testing::waitUntil([&] { return received.size() == 2; }));
    // The two threads may arrive in either order; after sorting, the empty string comes first.
    received.sort();
    EXPECT_EQ(received, (QStringList{QString(), QStringLiteral("/app/wechat/classroom?code=1#x")}));

    // A second client on the same socket does not take it over.
    SingleInstance another(name_);
    // listen fails while the first instance still holds the name.
    EXPECT_FALSE(another.listen());
}

TEST_F(SingleInstanceTest, ASocketLeftBehindIsReplaced) {
    // What a crashed client leaves behind: a file where its socket was.
    QFile stale(name_);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    SingleInstance running(name_);
    EXPECT_TRUE(running.listen());
}

TEST_F(SingleInstanceTest, OversizedOrUnendedMessagesAreDropped) {
    SingleInstance running(name_);
    ASSERT_TRUE(running.listen());
    int received = 0;
    QObject::connect(&running, &SingleInstance::received, [&] { ++received; });

    QLocalSocket socket;
    socket.connectToServer(name_);
    ASSERT_TRUE(socket.waitForConnected(1000));
    // 100 bytes past the limit with no end marker; the instance closes the connection, which is
    // why the socket reaches UnconnectedState.
    socket.write(QByteArray(SingleInstance::kMaxMessageBytes + 100, 'a'));
    socket.flush();
    EXPECT_TRUE(testing::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(received, 0);
}

}  // namespace
}  // namespace orvela::shell
