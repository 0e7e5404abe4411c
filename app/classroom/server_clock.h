#pragma once
// The client's view of the lesson service's clock, one per classroom. Every lesson-time
// decision (countdown, lesson end, remaining time) reads adjustedNow(), never the local clock.
// The local clock is injectable so tests fix "now".

#include <QDateTime>

#include <chrono>
#include <functional>

namespace orvela::classroom {

class ServerClock {
public:
    using LocalClock = std::function<QDateTime()>;

    explicit ServerClock(LocalClock localNow = &QDateTime::currentDateTimeUtc);

    // After a successful pre-check: the service's time when it answered and the request's
    // whole round trip. The answer is taken to have left the service half a round trip ago.
    void update(const QDateTime& serverTime, std::chrono::microseconds roundTrip);

    [[nodiscard]] QDateTime serverTime() const { return serverTime_; }
    [[nodiscard]] std::chrono::microseconds halfRoundTrip() const { return halfRoundTrip_; }
    // Server time minus local time.
    [[nodiscard]] std::chrono::microseconds offset() const { return offset_; }
    [[nodiscard]] QDateTime localNow() const { return localNow_(); }
    [[nodiscard]] QDateTime adjustedNow() const;

private:
    LocalClock localNow_;
    QDateTime serverTime_;
    std::chrono::microseconds halfRoundTrip_{0};
    std::chrono::microseconds offset_{0};
};

}  // namespace orvela::classroom
