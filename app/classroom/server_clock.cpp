/*
 * Estimates the lesson service's clock offset from one timestamped answer and its round trip, and
 * applies that offset to the local clock.
 */
#include "app/classroom/server_clock.h"

namespace orvela::classroom {

using std::chrono::microseconds;
using std::chrono::milliseconds;

ServerClock::ServerClock(LocalClock localNow) : localNow_(std::move(localNow)), serverTime_(localNow_()) {}

void ServerClock::update(const QDateTime& serverTime, microseconds roundTrip) {
    serverTime_ = serverTime;
    halfRoundTrip_ = microseconds(roundTrip.count() / 2);
    const milliseconds sinceLocal(localNow_().msecsTo(serverTime));
    // For example, a server 1000 ms ahead of local time and a 300 ms round trip give an offset of
    // 1000 + 150 = 1150 ms.
    offset_ = sinceLocal + halfRoundTrip_;
}

QDateTime ServerClock::adjustedNow() const {
    return localNow_().addMSecs(std::chrono::duration_cast<milliseconds>(offset_).count());
}

}  // namespace orvela::classroom
