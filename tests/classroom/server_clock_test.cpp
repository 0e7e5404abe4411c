#include "app/classroom/server_clock.h"

#include <gtest/gtest.h>

namespace orvela::classroom {
namespace {

using namespace std::chrono_literals;

TEST(ServerClock, StartsAtLocalTimeWithoutOffset) {
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T08:00:00Z"), Qt::ISODate);
    const ServerClock clock([&] { return now; });
    EXPECT_EQ(clock.serverTime(), now);
    EXPECT_EQ(clock.offset(), 0us);
    EXPECT_EQ(clock.halfRoundTrip(), 0us);
    now = now.addSecs(5);
    EXPECT_EQ(clock.adjustedNow(), now);
}

TEST(ServerClock, AddsHalfTheRoundTripToTheDifference) {
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T08:00:00.200Z"), Qt::ISODate);
    ServerClock clock([&] { return now; });
    // The service answers 2 s ahead of the local clock; the request took 200 ms there and back.
    clock.update(now.addSecs(2), 200'001us);
    EXPECT_EQ(clock.halfRoundTrip(), 100'000us);
    EXPECT_EQ(clock.offset(), 2'100'000us);
    EXPECT_EQ(clock.adjustedNow(), now.addMSecs(2100));
    now = now.addSecs(60);
    EXPECT_EQ(clock.adjustedNow(), now.addMSecs(2100));

    // A service behind the local clock gives a negative offset.
    clock.update(now.addSecs(-3), 0us);
    EXPECT_EQ(clock.offset(), -3'000'000us);
}

}  // namespace
}  // namespace orvela::classroom
