/*
 * Relays each loopback TCP connection made to a free port on to the target port, and logs the
 * direction, time and size of every read it forwards. `start` binds the listener and then launches
 * `loop` on its own thread; `loop` alone touches the socket maps while it runs, and `reads_` is
 * shared with `firstBurst` under `mutex_`. The destructor stops and joins the thread before it
 * closes any descriptor.
 */
#include "bench/support/wire_tap.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvela::bench {

namespace {
using namespace std::chrono_literals;

// Loops over partial writes; a zero or failed write gives false.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}
}  // namespace

WireTap::~WireTap() {
    // The thread must be joined before the sockets it polls are closed; it sees `stop_` within one
    // 20 ms poll.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    // Each pair sits in `peers_` under both of its sockets, so closing the keys closes every
    // socket once.
    for (const auto& [a, b] : peers_) ::close(a);
    if (listener_ >= 0)
        ::close(listener_);
}

bool WireTap::start(quint16 target) {
    target_ = target;
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // With the port left at zero the kernel picks a free one, which `getsockname` reads back.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { loop(); });
    return true;
}

std::optional<WireTap::Clock::time_point> WireTap::firstBurst(Direction direction, Clock::time_point since,
                                                              std::size_t bytes) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < reads_.size(); ++i) {
        if (reads_[i].direction != direction || reads_[i].at < since)
            continue;
        std::size_t sum = 0;
        // Sums same-direction reads within 5 ms of read i. For example, up reads of 600 and 500
        // bytes 2 ms apart give 1100 ≥ 1000, so the first read's time is returned.
        for (std::size_t j = i; j < reads_.size() && reads_[j].at - reads_[i].at < 5ms; ++j) {
            if (reads_[j].direction == direction)
                sum += reads_[j].size;
        }
        if (sum >= bytes)
            return reads_[i].at;
    }
    return std::nullopt;
}

int WireTap::connectTarget() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(target_);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void WireTap::loop() {
    std::vector<char> buffer(1 << 16);
    while (!stop_) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const auto& [fd, peer] : peers_) fds.push_back({fd, POLLIN, 0});
        // The timeout lets `stop_` be rechecked; `fds` is rebuilt each pass because `peers_`
        // changes.
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept(listener_, nullptr, nullptr);
            const int service = client >= 0 ? connectTarget() : -1;
            if (service >= 0) {
                // Both sockets are mapped so a read on either side finds its partner.
                peers_[client] = service;
                peers_[service] = client;
                upstream_[client] = true;
                upstream_[service] = false;
            } else if (client >= 0) {
                ::close(client);
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int fd = fds[i].fd;
            // Skips a socket whose pair was closed earlier in this same pass.
            if (!peers_.contains(fd))
                continue;
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            const Clock::time_point at = Clock::now();
            const int other = peers_[fd];
            // End of stream or a failed forward closes both sides and drops the pair.
            if (n <= 0 || !writeAll(other, buffer.data(), std::size_t(n))) {
                ::close(fd);
                ::close(other);
                peers_.erase(fd);
                peers_.erase(other);
                continue;
            }
            std::lock_guard lock(mutex_);
            reads_.push_back({upstream_[fd] ? Direction::up : Direction::down, at, std::size_t(n)});
        }
    }
}

}  // namespace orvela::bench
