/*
 * Checks how Avatar picks between a downloaded picture and its default, using a local TLS test
 * server. The server's handler answers with a real PNG, with non-image bytes, with a PNG under
 * status 500, and with a 404 for anything else. Each test empties the process-wide picture cache,
 * builds avatars that fetch through the fixture's QNetworkAccessManager, sets an address and polls
 * shown() until it leaves loading. The tests cover which addresses end at the fallback, reuse of
 * decoded pictures per address without a new request, a newer address replacing a running load,
 * and destroying an avatar mid-load.
 */
#include "app/ui/avatar.h"
#include "tests/support/test_support.h"
#include "tests/support/tls_test_server.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvela::ui {
namespace {

using testing::HttpReply;
using testing::HttpRequest;
using testing::TlsTestServer;
using testing::waitUntil;

// Encodes a solid 8 by 6 image as PNG bytes in memory, so the server can send a picture that
// really decodes without needing any file on disk.
QByteArray pngBytes(const QColor& color) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class AvatarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache is static and outlives each test, so clearing it stops a picture decoded
        // earlier from answering at once and skipping the requests counted below.
        Avatar::clearCache();
        server_.setHandler([](const HttpRequest& request) -> HttpReply {
            if (request.target == "/red.png")
                return {.status = 200, .contentType = "image/png", .body = pngBytes(Qt::red)};
            if (request.target == "/text")
                return {.status = 200, .contentType = "image/png", .body = "this is not a picture"};
            if (request.target == "/error.png")  // a picture, but under an error status
                return {.status = 500, .contentType = "image/png", .body = pngBytes(Qt::red)};
            // Every other target, for example /missing.png, gets a 404 with an empty body.
            return {.status = 404, .body = {}};
        });
    }

    std::unique_ptr<Avatar> makeAvatar() {
        // The getter hands back the fixture's manager through a captured this, so an avatar must
        // be destroyed before the fixture is.
        return std::make_unique<Avatar>(networkGet([this] { return &network_; }, TlsTestServer::clientTls()));
    }

    // Appends a path to the server's base URL, for example the base followed by /red.png.
    QString address(const char* path) const { return server_.baseUrl().toString() + QLatin1String(path); }

    // Waits until the avatar has finished with its address.
    static Avatar::Shown settle(Avatar& avatar) {
        // The wait gives up after 20 seconds and records a failure, but it still returns the
        // current state so the caller's comparison reports what was actually shown.
        EXPECT_TRUE(
            waitUntil([&] { return avatar.shown() != Avatar::Shown::loading; }, std::chrono::seconds(20)));
        return avatar.shown();
    }

    QNetworkAccessManager network_;
    TlsTestServer server_;
};

TEST_F(AvatarTest, ShowsTheDefaultForEverythingButAPicture) {
    const struct {
        const char* name;
        QString address;
        Avatar::Shown expected;
    } cases[] = {
        {"empty", QString(), Avatar::Shown::fallback},
        {"picture", address("/red.png"), Avatar::Shown::picture},
        {"not a picture", address("/text"), Avatar::Shown::fallback},
        {"missing", address("/missing.png"), Avatar::Shown::fallback},
        {"server error", address("/error.png"), Avatar::Shown::fallback},
        {"nobody listening", QStringLiteral("https://127.0.0.1:%1/a.png").arg(testing::closedLoopbackPort()),
         Avatar::Shown::fallback},
        {"not a web address", QStringLiteral("file:///etc/hostname"), Avatar::Shown::fallback},
        {"garbage", QStringLiteral("::not an address::"), Avatar::Shown::fallback},
    };
    // A fresh avatar for each case keeps the state of one case from leaking into the next,
    // although the static cache is still shared.
    for (const auto& c : cases) {
        auto avatar = makeAvatar();
        avatar->setAddress(c.address);
        EXPECT_EQ(settle(*avatar), c.expected) << c.name;
    }
    // The four requests are the picture, text, missing and error cases; the other four addresses
    // never reach this server.
    EXPECT_EQ(server_.requests().size(), 4) << "only the web addresses are fetched";
}

TEST_F(AvatarTest, KeepsDecodedPicturesPerAddress) {
    auto first = makeAvatar();
    first->setAddress(address("/red.png"));
    ASSERT_EQ(settle(*first), Avatar::Shown::picture);
    // Forgets the first fetch so that the emptiness check below sees only the requests made by the
    // second avatar.
    server_.clearRequests();

    auto second = makeAvatar();
    second->setAddress(address("/red.png"));
    // Read straight after setAddress, with no event loop run in between, so the picture can only
    // have come from the cache.
    EXPECT_EQ(second->shown(), Avatar::Shown::picture) << "from memory, at once";
    EXPECT_TRUE(server_.requests().isEmpty());

    second->setAddress(QString());
    EXPECT_EQ(second->shown(), Avatar::Shown::fallback);
}

TEST_F(AvatarTest, ANewAddressReplacesALoadStillRunning) {
    auto avatar = makeAvatar();
    QSignalSpy shown(avatar.get(), &Avatar::shownChanged);
    avatar->setAddress(address("/red.png"));
    // An uncached address reports loading synchronously, before any reply has arrived.
    EXPECT_EQ(avatar->shown(), Avatar::Shown::loading);
    avatar->setAddress(address("/text"));
    EXPECT_EQ(settle(*avatar), Avatar::Shown::fallback);
    // Delivers any pending events, so a late reply for /red.png would already have changed the
    // state if it were still being listened for.
    testing::drainEvents();
    EXPECT_EQ(avatar->shown(), Avatar::Shown::fallback) << "the first answer arrives too late to count";
}

TEST_F(AvatarTest, GoingAwayWhileLoadingIsSafe) {
    auto avatar = makeAvatar();
    avatar->setAddress(address("/red.png"));
    avatar.reset();  // the reply is aborted; nothing may touch the avatar afterwards
    testing::drainEvents();
    // A second load of the same address must still reach the picture, which shows the manager and
    // the server keep working after the abort.
    auto next = makeAvatar();
    next->setAddress(address("/red.png"));
    EXPECT_EQ(settle(*next), Avatar::Shown::picture);
}

TEST(AvatarDefaultTest, TheDefaultIsTheAssetPicture) {
    const QImage picture = Avatar::defaultPicture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), picture.height());
    // 84 px, which is twice the 42 px avatar size.
    EXPECT_GE(picture.width(), 2 * 42) << "sharp at twice the avatar's size";
}

}  // namespace
}  // namespace orvela::ui
