#pragma once
// A TCP relay that dates what passes it: it sits between a client and a server on loopback,
// forwards both ways on a thread of its own, and keeps the time and size of every read. It does
// not look inside (TLS passes as it is).
//
// Thread contract: start, ask and destroy on one thread; the relay runs on its own.

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orvela::bench {

class WireTap {
public:
    using Clock = std::chrono::steady_clock;
    enum class Direction { up, down };  // up: client to server

    WireTap() = default;
    WireTap(const WireTap&) = delete;
    WireTap& operator=(const WireTap&) = delete;
    ~WireTap();

    // Listens on a free loopback port and relays each connection to `target`; false when it cannot.
    bool start(quint16 target);
    [[nodiscard]] quint16 port() const { return port_; }

    // When `direction` first carried at least `bytes` within 5 ms, at or after `since`.
    [[nodiscard]] std::optional<Clock::time_point> firstBurst(Direction direction, Clock::time_point since,
                                                              std::size_t bytes);

private:
    struct Read {
        Direction direction;
        Clock::time_point at;
        std::size_t size;
    };

    [[nodiscard]] int connectTarget() const;
    void loop();

    quint16 target_ = 0;
    quint16 port_ = 0;
    int listener_ = -1;
    std::map<int, int> peers_;
    std::map<int, bool> upstream_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Read> reads_;
};

}  // namespace orvela::bench
